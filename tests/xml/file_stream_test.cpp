// Tests of the file mode's block reader and writer: encodings detected and named, sequences
// cut at block ends, the result entries of each step.
#include "xml/xml_encoding.h"
#include "xml/xml_file_stream.h"

#include "support/file_mode_services.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_view_literals;

// Runs the block stream against real files in a scratch folder and compares three things per case:
// the text or bytes produced, the success flags, and the list of result entries. Most cases are
// table rows that one loop feeds through a full open, transfer, close and result sequence; reads
// share ReadAll for this. The rest cover what a table can't hold, such as refused conversions, the
// system's own code pages, appending and failed opens. Conversion services are shared by all
// streams, so a test that needs others installs them before it opens its stream.
std::u16string PathOf(const std::filesystem::path& path) {
    return path.u16string();
}

struct ReadOutcome {
    bool opened = false;
    std::u16string text;
    std::u16string result;
    int blocks = 0;
};

// Drains a whole file into one outcome. A failed open isn't returned early: the loop still asks
// for a block, so the stream must answer false there, and the caller gets empty text with the
// error entries. A null encoding leaves the choice to the stream's detection.
ReadOutcome ReadAll(const std::filesystem::path& path, size_t blockSize,
                    const char16_t* encoding = nullptr) {
    ReadOutcome outcome;
    xml::CFileStream stream;
    outcome.opened = stream.OpenRead(PathOf(path).c_str(), encoding, blockSize);
    // Each call adds to the same string, so text from small blocks ends up joined in file order.
    while (stream.ReadBlock(outcome.text))
        ++outcome.blocks;
    stream.Close();
    // Taken after Close, so entries made by the last steps are included.
    outcome.result = stream.Result();
    return outcome;
}

// Makes result entries printable and comparable with plain literals. Each UTF-16 unit from 128 up
// becomes one '?', so a surrogate pair gives two and the length stays the same.
std::string Narrow(std::u16string_view text) {
    std::string out;
    for (char16_t c : text)
        out += c < 128 ? char(c) : '?';
    return out;
}

struct ReadCase {
    const char* label;
    // A view with its own length, because some rows contain zero bytes. Those rows need the sv
    // suffix; a plain literal would end at its first zero.
    std::string_view bytes;
    size_t blockSize;
    std::u16string_view text;
    std::string_view result; ///< The result entries (ASCII).
};

// Entry lengths count units of the named encoding, without the mark and after zeros are removed.
// In the carried UTF-8 row, blocks of 4 split 10 bytes: the first yields `<a>` (3) and keeps E2,
// the second is that byte plus 4 more (5 bytes, 3 UTF-16 units), the third is `a>`. The two rows
// ending in E2 82 differ only by the declaration: undeclared, the bytes rule UTF-8 out and are
// read as ANSI; declared, they become one U+FFFD and a truncation error, so 44 bytes give 43
// units.
const ReadCase kReads[] = {
    {"utf-8 detected", "<a>\xC3\xA9</a>", 64, u"<a>\u00E9</a>",
     R"(<read encoding="UTF-8" length="9"/><utf8_detection encoding="UTF-8"/>)"
     R"(<converted_to encoding="UTF-16" length="8"/>)"},
    {"utf-8 mark", "\xEF\xBB\xBF<a/>", 64, u"<a/>",
     R"(<byte_order_mark encoding="UTF-8"/><read encoding="UTF-8" length="4"/><converted_to encoding="UTF-16" length="4"/>)"},
    {"utf-16le", "\xFF\xFE<\0a\0/\0>\0"sv, 64, u"<a/>",
     R"(<byte_order_mark encoding="UTF-16"/><read encoding="UTF-16" length="4"/>)"},
    {"utf-16be swapped", "\xFE\xFF\0<\0a\0/\0>"sv, 64, u"<a/>",
     R"(<byte_order_mark encoding="UTF-16"/><read encoding="UTF-16" length="4"/><endian_swap/>)"},
    {"utf-16le without a mark", "<\0b\0/\0>\0"sv, 64, u"<b/>",
     R"(<width_detection encoding="UTF-16"/><read encoding="UTF-16" length="4"/>)"},
    {"utf-32le", "\xFF\xFE\0\0<\0\0\0\x00\xF6\x01\0"sv, 64, u"<\U0001F600",
     R"(<byte_order_mark encoding="UTF-32"/><read encoding="UTF-32" length="2"/>)"
     R"(<converted_to encoding="UTF-16" length="3"/>)"},
    {"latin-1 declared", "<?xml version='1.0' encoding='ISO-8859-1'?><a>\xE9</a>", 64,
     u"<?xml version='1.0' encoding='ISO-8859-1'?><a>\u00E9</a>",
     R"(<declared_encoding encoding="ISO-8859-1"/><read encoding="ISO-8859-1" length="51"/>)"
     R"(<converted_to encoding="UTF-16" length="51"/>)"},
    {"not utf-8 falls back to ansi", "<a>caf\xE9</a>", 64, u"<a>caf\u00E9</a>",
     R"(<read encoding="ANSI" length="11"/><utf8_detection encoding="ANSI"/>)"
     R"(<converted_to encoding="UTF-16" length="11"/>)"},
    {"nul characters removed", "<a>\0\0</a>"sv, 64, u"<a></a>",
     R"(<read encoding="UTF-8" length="7"/><nulls_removed count="2"/>)"
     R"(<utf8_detection encoding="UTF-8"/><converted_to encoding="UTF-16" length="7"/>)"},
    {"utf-8 sequence cut at a block end is carried", "<a>\xE2\x82\xAC</a>", 4, u"<a>\u20AC</a>",
     R"(<read encoding="UTF-8" length="3"/><utf8_detection encoding="UTF-8"/>)"
     R"(<converted_to encoding="UTF-16" length="3"/><read encoding="UTF-8" length="5"/>)"
     R"(<converted_to encoding="UTF-16" length="3"/><read encoding="UTF-8" length="2"/>)"
     R"(<converted_to encoding="UTF-16" length="2"/>)"},
    {"utf-16 unit cut at a block end is carried", "\xFF\xFE<\0a\0>\0"sv, 5, u"<a>",
     R"(<byte_order_mark encoding="UTF-16"/><read encoding="UTF-16" length="1"/>)"
     R"(<read encoding="UTF-16" length="2"/>)"},
    {"a cut sequence at the end of the file is not UTF-8", "<a/>\xE2\x82", 64, u"<a/>\u00E2\u0082",
     R"(<read encoding="ANSI" length="6"/><utf8_detection encoding="ANSI"/>)"
     R"(<converted_to encoding="UTF-16" length="6"/>)"},
    {"sequence cut at the end of a utf-8 file",
     "<?xml version='1.0' encoding='utf-8'?><a/>\xE2\x82", 64,
     u"<?xml version='1.0' encoding='utf-8'?><a/>\uFFFD",
     R"(<declared_encoding encoding="utf-8"/><read encoding="utf-8" length="44"/>)"
     R"(<converted_to encoding="UTF-16" length="43"/>)"
     R"(<truncation_error encoding="utf-8"/>)"},
};

TEST(FileStreamRead, EncodingsAndEntries) {
    ScratchFolder folder;
    for (const ReadCase& row : kReads) {
        // One file name serves all rows; each row replaces the previous content.
        WriteBytes(folder / "in.xml", row.bytes);
        const ReadOutcome outcome = ReadAll(folder / "in.xml", row.blockSize);
        EXPECT_TRUE(outcome.opened) << row.label;
        EXPECT_EQ(outcome.text, row.text) << row.label;
        EXPECT_EQ(Narrow(outcome.result), row.result) << row.label;
    }
}

TEST(FileStreamRead, MissingFileReportsTheError) {
    ScratchFolder folder;
    const ReadOutcome builtIn = ReadAll(folder / "missing.xml", 64);
    EXPECT_FALSE(builtIn.opened);
    // Only the start and end of the entry are compared, since the message between them is the
    // system's wording. The number must be the same with both sets of services.
    EXPECT_TRUE(Narrow(builtIn.result).starts_with("<file_error msg=\"")) << Narrow(builtIn.result);
    EXPECT_TRUE(Narrow(builtIn.result).ends_with("\" n=\"2\"/>")) << Narrow(builtIn.result);

    PlatformFileModeServices services;
    const ReadOutcome platform = ReadAll(folder / "missing.xml", 64);
    EXPECT_FALSE(platform.opened);
    EXPECT_TRUE(Narrow(platform.result).ends_with("\" n=\"2\"/>")) << Narrow(platform.result);
}

// A system conversion that accepts the code page when asked at the open and refuses the
// text: the text is lost, and the operation says so and fails.
bool RefusingToUtf16(unsigned, std::string_view bytes, bool, std::u16string&, size_t& consumed) {
    consumed = 0;
    // Succeeds for empty input only, which is how the code page can be accepted at the open and
    // the text refused later.
    return bytes.empty();
}

// Refuses even empty text and leaves the output and the flag untouched. The write test still
// expects its open to succeed, so opening must not depend on this function.
bool RefusingFromUtf16(unsigned, std::u16string_view, std::string&, bool*) {
    return false;
}

TEST(FileStream, ConversionsRefusedAfterTheOpenFail) {
    xml::FileModeServices refusing = xml::BuiltInFileModeServices();
    refusing.toUtf16 = &RefusingToUtf16;
    refusing.fromUtf16 = &RefusingFromUtf16;
    xml::SetFileModeServices(refusing);
    ScratchFolder folder;
    WriteBytes(folder / "in.xml", "<a>\xE9</a>");
    // The encoding is named here, so the byte E9 goes to the refusing conversion without any
    // detection first.
    const ReadOutcome outcome = ReadAll(folder / "in.xml", 64, u"latin1");
    EXPECT_NE(Narrow(outcome.result).find(R"(<conversion_error encoding="latin1"/>)"),
              std::string::npos)
        << Narrow(outcome.result);

    xml::CFileStream stream;
    ASSERT_TRUE(stream.OpenWrite(PathOf(folder / "out.xml").c_str(), u"latin1", false));
    EXPECT_FALSE(stream.Write(u"<a/>"));
    // The failed write must also show in Close, so a caller that checks only the last step still
    // learns of it.
    EXPECT_FALSE(stream.Close());
    EXPECT_NE(Narrow(stream.Result()).find(R"(<conversion_error encoding="latin1"/>)"),
              std::string::npos)
        << Narrow(stream.Result());
    // Later tests in this process would otherwise convert through the refusing functions.
    xml::SetFileModeServices(xml::BuiltInFileModeServices());
}

TEST(FileStreamRead, UnknownEncodingNameIsRefused) {
    ScratchFolder folder;
    WriteBytes(folder / "in.xml", "<a/>");
    const ReadOutcome outcome = ReadAll(folder / "in.xml", 64, u"no-such-charset");
    EXPECT_FALSE(outcome.opened);
    // The whole result is compared: a refused name leaves this one entry and no trace of a read.
    EXPECT_EQ(Narrow(outcome.result), R"(<unknown_encoding encoding="no-such-charset"/>)");
}

// Multibyte code pages through the platform's conversion: "日本語" in Shift_JIS and EUC-JP,
// with every block size from one byte up, so each character is cut at some block end.
TEST(FileStreamRead, MultibyteCodePagesAcrossBlockEnds) {
    PlatformFileModeServices services;
    ScratchFolder folder;
    struct Row {
        const char* label;
        std::string_view bytes;
    } rows[] = {
        {"shift_jis",
         "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a>\x93\xFA\x96\x7B\x8C\xEA</a>"},
        {"euc-jp", "<?xml version=\"1.0\" encoding=\"EUC-JP\"?><a>\xC6\xFC\xCB\xDC\xB8\xEC</a>"},
    };
    for (const Row& row : rows) {
        WriteBytes(folder / "in.xml", row.bytes);
        const std::string_view ascii = row.bytes.substr(0, row.bytes.find("?>") + 2);
        // Widening byte by byte is right only because the declaration is ASCII; the multibyte
        // characters after `?>` are written as escapes below.
        const std::u16string declaration(ascii.begin(), ascii.end());
        // A block of 4 holds just `<?xm`, well before the encoding's name, while the largest size
        // exceeds the file. In the Shift_JIS row the first character starts at offset 45, so a
        // block of 46 splits it.
        for (size_t blockSize = 4; blockSize <= row.bytes.size() + 1; ++blockSize) {
            const ReadOutcome outcome = ReadAll(folder / "in.xml", blockSize);
            EXPECT_EQ(outcome.text, declaration + u"<a>\u65E5\u672C\u8A9E</a>")
                << row.label << " block " << blockSize;
            // A character split between blocks is completed by the next one, so it must not count
            // as truncated.
            EXPECT_EQ(Narrow(outcome.result).find("truncation_error"), std::string::npos)
                << row.label << " block " << blockSize;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------------------------

struct WriteCase {
    const char* label;
    const char16_t* encoding;
    std::u16string_view text;
    // The complete file, including any mark or declaration the stream adds by itself.
    std::string_view bytes;
    std::string_view result;
};

// Lengths count what is written in the target encoding: eight UTF-16 units with one é become 9
// UTF-8 bytes. The mark isn't counted, so the UTF-16 file of 10 bytes reports 4 units. For latin1
// the declaration is a write of its own (43 bytes) and uses the standard name, while the write
// entries keep the caller's spelling.
const WriteCase kWrites[] = {
    {"utf-8 by default", nullptr, u"<a>\u00E9</a>", "<a>\xC3\xA9</a>",
     R"(<converted_from encoding="UTF-16" length="9"/><write encoding="UTF-8" length="9"/>)"},
    {"utf-16 with a mark", u"UTF-16", u"<a/>", "\xFF\xFE<\0a\0/\0>\0"sv,
     R"(<write encoding="UTF-16" length="4"/>)"},
    {"utf-16be swapped", u"UTF-16BE", u"<a/>", "\xFE\xFF\0<\0a\0/\0>"sv,
     R"(<endian_swap/><write encoding="UTF-16BE" length="4"/>)"},
    {"latin-1 with a loss and a declaration", u"latin1", u"<a>\u00E9\u20AC</a>",
     "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9?</a>",
     R"(<declaration_written encoding="ISO-8859-1"/><converted_from encoding="UTF-16" length="43"/>)"
     R"(<write encoding="latin1" length="43"/><converted_from encoding="UTF-16" length="9"/>)"
     R"(<conversion_loss encoding="latin1"/><write encoding="latin1" length="9"/>)"},
};

TEST(FileStreamWrite, EncodingsAndEntries) {
    ScratchFolder folder;
    for (const WriteCase& row : kWrites) {
        xml::CFileStream stream;
        ASSERT_TRUE(stream.OpenWrite(PathOf(folder / "out.xml").c_str(), row.encoding, false))
            << row.label;
        // Must be true for the row with a loss as well: a character replaced by '?' is reported,
        // but doesn't fail the write.
        EXPECT_TRUE(stream.Write(row.text)) << row.label;
        EXPECT_TRUE(stream.Close()) << row.label;
        // Read back only after Close, when the stream is done with the file.
        EXPECT_EQ(ReadBytes(folder / "out.xml"), row.bytes) << row.label;
        EXPECT_EQ(Narrow(stream.Result()), row.result) << row.label;
    }
}

TEST(FileStreamWrite, ShiftJisThroughThePlatformReportsLoss) {
    PlatformFileModeServices services;
    ScratchFolder folder;
    xml::CFileStream stream;
    ASSERT_TRUE(stream.OpenWrite(PathOf(folder / "out.xml").c_str(), u"Shift_JIS", false));
    // The two Japanese characters exist in Shift_JIS and é doesn't, so exactly one '?' is
    // expected.
    EXPECT_TRUE(stream.Write(u"<a>\u65E5\u672C\u00E9</a>"));
    EXPECT_TRUE(stream.Close());
    EXPECT_EQ(ReadBytes(folder / "out.xml"),
              "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a>\x93\xFA\x96\x7B?</a>");
    EXPECT_NE(Narrow(stream.Result()).find(R"(<conversion_loss encoding="Shift_JIS"/>)"),
              std::string::npos)
        << Narrow(stream.Result());
}

// The steps of a long file fill the result text; a loss after them is still reported.
TEST(FileStreamWrite, ALossPastTheResultLimitIsReported) {
    ScratchFolder folder;
    xml::CFileStream stream;
    ASSERT_TRUE(stream.OpenWrite(PathOf(folder / "out.xml").c_str(), u"latin1", false));
    // Each write adds a conversion and a write entry, about 83 characters together, so the
    // thousand checked below is passed after a dozen or so.
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(stream.Write(u"<a/>"));
    ASSERT_GE(stream.Result().size(), 1000u);
    EXPECT_TRUE(stream.Write(u"<a>\u20AC</a>"));
    // A second loss, to show that the entry isn't repeated.
    EXPECT_TRUE(stream.Write(u"<a>\u20AC</a>"));
    EXPECT_TRUE(stream.Close());
    const std::string result = Narrow(stream.Result());
    const std::string loss = R"(<conversion_loss encoding="latin1"/>)";
    ASSERT_NE(result.find(loss), std::string::npos);
    EXPECT_EQ(result.find(loss), result.rfind(loss)); // once
}

TEST(FileStreamWrite, AppendAddsWithoutASecondMark) {
    ScratchFolder folder;
    for (bool append : {false, true}) {
        // A new stream per pass, closed before the next opens. The first pass creates the file
        // with its mark; the second must find content there and leave the mark out, giving 2 + 8 +
        // 8 bytes.
        xml::CFileStream stream;
        ASSERT_TRUE(stream.OpenWrite(PathOf(folder / "out.xml").c_str(), u"UTF-16", append));
        EXPECT_TRUE(stream.Write(u"<a/>"));
        EXPECT_TRUE(stream.Close());
    }
    EXPECT_EQ(ReadBytes(folder / "out.xml"), "\xFF\xFE<\0a\0/\0>\0<\0a\0/\0>\0"sv);
}

TEST(FileStreamWrite, UnwritablePathReportsTheError) {
    ScratchFolder folder;
    xml::CFileStream stream;
    // The parent folder is never created, so the open itself fails, and the entry is available
    // without a call to Close.
    EXPECT_FALSE(
        stream.OpenWrite(PathOf(folder / "no-folder" / "out.xml").c_str(), nullptr, false));
    EXPECT_TRUE(Narrow(stream.Result()).starts_with("<file_error msg=\""))
        << Narrow(stream.Result());
}

} // namespace
