// Tests of the file mode's encodings: names and code pages, the UTF-8 coder, detection.
#include "xml/xml_code_page_table.h"
#include "xml/xml_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_view_literals;

// ---------------------------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------------------------

struct NameCase {
    const char* label;
    // Looked up without regard to case: "UTF-8" and "Utf-8" must give the same code page.
    std::u16string_view name;
    // 0 is the answer for a name that is not found, so no real entry may use it.
    unsigned codePage;
};

// Several names may share one code page ("latin1" and "ISO-8859-1" are both 28591), but a match
// must cover the whole name: "latin" is only the start of "latin1" and gives 0. UTF-32 is 65005 by
// name, while detection by bytes answers 12000 or 12001, so numbers from the two sources cannot
// simply be compared.
const NameCase kNames[] = {
    {"utf8 upper", u"UTF-8", 65001},
    {"utf8 mixed case", u"Utf-8", 65001},
    {"utf16", u"utf-16", 1200},
    {"utf32", u"UTF-32", 65005},
    {"latin1 alias", u"latin1", 28591},
    {"iso-8859-1 capitals", u"ISO-8859-1", 28591},
    {"latin9", u"ISO-8859-15", 28605},
    {"shift_jis as declared", u"Shift_JIS", 932},
    {"sjis", u"sjis", 932},
    {"euc-jp", u"EUC-JP", 20932},
    {"windows-1252", u"windows-1252", 1252},
    {"cp1252", u"CP1252", 1252},
    {"us-ascii", u"US-ASCII", 20127},
    {"koi8-r", u"KOI8-R", 20866},
    {"gb18030", u"GB18030", 54936},
    {"ibm437", u"IBM437", 437},
    {"macintosh", u"macintosh", 10000},
    {"mac cyrillic as declared", u"MacCyrillic", 10007},
    {"mac cyrillic, the Windows name", u"x-mac-cyrillic", 10007},
    {"mac central european", u"x-mac-ce", 10029},
    {"mac greek", u"x-mac-greek", 10006},
    {"mac turkish", u"x-mac-turkish", 10081},
    {"mac icelandic", u"x-mac-icelandic", 10079},
    {"mac japanese", u"x-mac-japanese", 10001},
    {"ebcdic with the euro", u"IBM01141", 1141},
    {"ebcdic french", u"ebcdic-cp-fr", 20297},
    {"euc-cn", u"EUC-CN", 51936},
    {"utf-16be", u"UTF-16BE", 1201},
    {"unknown", u"no-such-charset", 0},
    {"empty", u"", 0},
    {"prefix of a name", u"latin", 0},
};

TEST(EncodingNames, CodePageOfName) {
    // EXPECT lets the remaining rows run after a failure, and the label tells which row it was.
    for (const NameCase& row : kNames)
        EXPECT_EQ(xml::CodePageOfName(row.name), row.codePage) << row.label;
}

// The code page behind "ANSI" comes from the services in force, so the test compares with their
// answer and not with a fixed number.
TEST(EncodingNames, AnsiAsksTheServices) {
    EXPECT_EQ(xml::CodePageOfName(u"ANSI"), xml::GetFileModeServices().ansiCodePage());
    EXPECT_EQ(xml::CodePageOfName(u"ansi"), xml::GetFileModeServices().ansiCodePage());
}

TEST(EncodingNames, NamesOfAHundredCharactersAreNeverFound) {
    // A name of 99 characters is looked up (and not found); one of 100 is refused before.
    EXPECT_EQ(xml::CodePageOfName(std::u16string(99, u'a')), 0u);
    // 6 characters of a known name plus 94 spaces make exactly 100, the first length that is
    // refused.
    EXPECT_EQ(xml::CodePageOfName(u"latin1" + std::u16string(94, u' ')), 0u);
}

// Every entry is well-formed and lies in the bucket its name hashes to.
TEST(EncodingNames, TableEntriesLieInTheirBuckets) {
    size_t entries = 0;
    for (size_t bucket = 0; bucket < xml::detail::kCodePageBucketCount; ++bucket) {
        const std::u16string_view text = xml::detail::kCodePageBuckets[bucket];
        // Entries stand end to end without separators, so the step to the next one is taken in the
        // body, once the length is known. One wrong length would put all later entries of the
        // bucket out of step.
        for (size_t at = 0; at < text.size();) {
            // An entry has seven characters before its name, the first two being the name's length
            // in decimal: "12" gives 1 * 10 + 2 = 12. The check must stop the test, as the next
            // lines index into those characters.
            ASSERT_LE(at + 7, text.size()) << "bucket " << bucket;
            const size_t length = (text[at] - u'0') * 10 + (text[at + 1] - u'0');
            const std::u16string_view name = text.substr(at + 7, length);
            // substr cuts at the end of the text without an error, so a name that runs over the
            // end shows only as a shorter result.
            ASSERT_EQ(name.size(), length) << "bucket " << bucket;
            // The bucket is the sum of the name's UTF-16 units modulo the bucket count: "ab" sums
            // to 97 + 98 = 195. Capitals would change the sum, which is why stored names have to
            // be free of them.
            unsigned sum = 0;
            for (char16_t c : name) {
                EXPECT_FALSE(c >= u'A' && c <= u'Z') << "bucket " << bucket;
                sum += c;
            }
            EXPECT_EQ(sum % xml::detail::kCodePageBucketCount, bucket);
            // Looking the stored name up again shows that the real search reaches this entry, not
            // only that its form is right.
            EXPECT_NE(xml::CodePageOfName(name), 0u);
            at += 7 + length;
            ++entries;
        }
    }
    // Without this an empty table would pass, as none of the checks in the loops would have run.
    EXPECT_GT(entries, 0u);
}

// Byte order is not part of a preferred name: 1201 gives plain "UTF-16" and 12001 plain "UTF-32".
// A code page without an entry gives an empty name.
TEST(EncodingNames, PreferredNames) {
    EXPECT_EQ(xml::PreferredEncodingName(28591), u"ISO-8859-1");
    EXPECT_EQ(xml::PreferredEncodingName(932), u"Shift_JIS");
    EXPECT_EQ(xml::PreferredEncodingName(1252), u"windows-1252");
    EXPECT_EQ(xml::PreferredEncodingName(10007), u"MacCyrillic");
    EXPECT_EQ(xml::PreferredEncodingName(65001), u"UTF-8");
    EXPECT_EQ(xml::PreferredEncodingName(1201), u"UTF-16");
    EXPECT_EQ(xml::PreferredEncodingName(12001), u"UTF-32");
    EXPECT_EQ(xml::PreferredEncodingName(59999), u"");
    // Every preferred name is an alias of its own code page.
    for (const xml::detail::PreferredName& entry : xml::detail::kPreferredNames) {
        // Wider encodings are left out because their names do not lead back: 1201 prefers
        // "UTF-16", and that name means 1200.
        if (xml::CharacterWidth(entry.codePage) == 1) {
            EXPECT_EQ(xml::CodePageOfName(entry.name), entry.codePage) << entry.codePage;
        }
    }
}

// One call of DeclareEncoding: a document text, the code page it is about to be written in, and
// the text that should result.
struct DeclareCase {
    const char* label;
    std::u16string_view text;
    unsigned codePage;
    std::u16string_view written; ///< The text as written; "" when it stays.
};

// Names are compared by code page, so "latin1" may stay for 28591 although "ISO-8859-1" is
// preferred. A missing declaration is added only where a reader needs it: 28591 gets one, 65001
// and 1200 do not. The quote character and the other attributes of an existing declaration are
// kept.
const DeclareCase kDeclares[] = {
    {"another encoding replaced", u"<?xml version=\"1.0\" encoding=\"Big5\"?><r/>", 65001,
     u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><r/>"},
    {"single quotes kept", u"<?xml version='1.0' encoding='latin1' standalone='yes'?><r/>", 1200,
     u"<?xml version='1.0' encoding='UTF-16' standalone='yes'?><r/>"},
    {"the same code page by another name stays", u"<?xml version='1.0' encoding='latin1'?><r/>",
     28591, u""},
    {"any UTF-16 name for UTF-16BE stays", u"<?xml version='1.0' encoding='utf-16'?><r/>", 1201,
     u""},
    {"added after the version", u"<?xml version=\"1.0\" standalone=\"no\"?><r/>", 20932,
     u"<?xml version=\"1.0\" encoding=\"EUC-JP\" standalone=\"no\"?><r/>"},
    {"none needed for UTF-8", u"<?xml version=\"1.0\"?><r/>", 65001, u""},
    {"none needed with a byte-order mark", u"<r/>", 1200, u""},
    {"declaration put before", u"<r>\u00E9</r>", 28591,
     u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\u00E9</r>"},
    {"an unterminated declaration is left", u"<?xml version='1.0' encoding='Big5'", 65001, u""},
};

TEST(EncodingNames, DeclareEncoding) {
    for (const DeclareCase& row : kDeclares) {
        const auto edit =
            xml::DeclareEncoding(row.text, row.codePage, xml::PreferredEncodingName(row.codePage));
        // No edit is the expected result here, and there is then no value to read, so the row ends
        // before the edit is used.
        if (row.written.empty()) {
            EXPECT_FALSE(edit.has_value()) << row.label;
            continue;
        }
        ASSERT_TRUE(edit.has_value()) << row.label;
        // An edit is a new beginning and the number of characters it takes the place of. Joining
        // the head to the text from that offset on gives the full document, and the part behind it
        // is taken over unchanged.
        EXPECT_EQ(edit->head + std::u16string(row.text.substr(edit->replaced)), row.written)
            << row.label;
    }
}

// ---------------------------------------------------------------------------------------------
// Detection
// ---------------------------------------------------------------------------------------------

struct MarkCase {
    const char* label;
    std::string_view bytes;
    // 0 when the bytes show no Unicode encoding.
    unsigned codePage;
    // Bytes to skip before the text. It is 0 when the encoding was told from the zero bytes around
    // the first characters, since those belong to the text.
    size_t length;
};

// The sv suffix keeps the zero bytes, where a plain literal would end at the first one. The
// UTF-32LE mark begins with the two bytes of the UTF-16LE mark, so the longer one has to be tried
// first. Likewise "<" with one zero byte after it is UTF-16LE and with three is UTF-32LE.
const MarkCase kMarks[] = {
    {"utf-8 mark", "\xEF\xBB\xBF<a/>", 65001, 3},
    {"utf-16le mark", "\xFF\xFE<\0"sv, 1200, 2},
    {"utf-16be mark", "\xFE\xFF\0<"sv, 1201, 2},
    {"utf-32le mark", "\xFF\xFE\0\0<\0\0\0"sv, 12000, 4},
    {"utf-32be mark", "\0\0\xFE\xFF\0\0\0<"sv, 12001, 4},
    {"utf-16le without mark", "<\0a\0"sv, 1200, 0},
    {"utf-16be without mark", "\0<\0a"sv, 1201, 0},
    {"utf-32le without mark", "<\0\0\0"sv, 12000, 0},
    {"8-bit text", "<a/>", 0, 0},
    {"empty", "", 0, 0},
};

TEST(EncodingDetection, ByteOrderMark) {
    for (const MarkCase& row : kMarks) {
        const xml::ByteOrderMark mark = xml::DetectByteOrderMark(row.bytes);
        EXPECT_EQ(mark.codePage, row.codePage) << row.label;
        EXPECT_EQ(mark.length, row.length) << row.label;
    }
}

struct DeclarationCase {
    const char* label;
    std::u16string_view text;
    // Empty when the text declares nothing that counts.
    std::u16string_view encoding;
};

// An XML declaration counts only from the very first character, and its name keeps its case. A
// meta element counts only inside the head of an html document and with http-equiv "Content-Type";
// its name comes back in small letters, so "EUC-JP" is expected as "euc-jp".
const DeclarationCase kDeclarations[] = {
    {"xml declaration", u"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a/>", u"Shift_JIS"},
    {"single quotes and spaces", u"<?xml version='1.0' encoding = 'latin1' ?><a/>", u"latin1"},
    {"declaration without encoding", u"<?xml version=\"1.0\"?><a/>", u""},
    {"no declaration", u"<a encoding=\"x\"/>", u""},
    {"declaration not at the start", u" <?xml version='1.0' encoding='latin1'?>", u""},
    {"html meta",
     u"<html><head><title>t</title>"
     u"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-15\">",
     u"iso-8859-15"},
    {"html meta in capitals",
     u"<!DOCTYPE html><HTML><HEAD><META HTTP-EQUIV='content-type' "
     u"CONTENT='text/html;charset = EUC-JP'></HEAD></HTML>",
     u"euc-jp"},
    {"meta of another kind",
     u"<html><head><meta name=\"charset\" content=\"charset=latin1\"></head></html>", u""},
    {"meta after the head",
     u"<html><head></head><meta http-equiv=\"Content-Type\" content=\"charset=latin1\">", u""},
    {"first element not html",
     u"<doc><meta http-equiv=\"Content-Type\" content=\"charset=latin1\"/></doc>", u""},
};

TEST(EncodingDetection, DeclaredEncoding) {
    for (const DeclarationCase& row : kDeclarations)
        EXPECT_EQ(xml::DeclaredEncoding(row.text), row.encoding) << row.label;
}

// ---------------------------------------------------------------------------------------------
// Built-in services
// ---------------------------------------------------------------------------------------------

TEST(BuiltInServices, ConvertLatin1AndReportLoss) {
    // Taken directly and not through the installed services, so the results do not depend on what
    // the platform can convert.
    const xml::FileModeServices& services = xml::BuiltInFileModeServices();
    std::u16string text;
    size_t consumed = 0;
    ASSERT_TRUE(services.toUtf16(28591, "caf\xE9", false, text, consumed));
    EXPECT_EQ(text, u"caf\u00E9");
    EXPECT_EQ(consumed, 4u);

    std::string bytes;
    // Starts as true so that the check below proves the call clears it.
    bool lossy = true;
    ASSERT_TRUE(services.fromUtf16(28591, u"caf\u00E9", bytes, &lossy));
    EXPECT_EQ(bytes, "caf\xE9");
    EXPECT_FALSE(lossy);
    bytes.clear();
    // Three UTF-16 units go in, as U+1F600 is a surrogate pair, but only two "?" come out: a pair
    // is replaced as one character.
    ASSERT_TRUE(services.fromUtf16(28591, u"\u20AC\U0001F600", bytes, &lossy));
    EXPECT_EQ(bytes, "??");
    EXPECT_TRUE(lossy);

    // Shift_JIS is beyond the built-in services, and they say so by returning false.
    EXPECT_FALSE(services.toUtf16(932, "x", true, text, consumed));
}

} // namespace
