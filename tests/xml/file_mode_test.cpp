// Tests of CXmlDocument's file mode: whole files loaded and saved in any encoding, the
// streaming reader element by element across block ends, the streaming writer, Close.
#include "xml/xml_document.h"
#include "xml/xml_encoding.h"

#include "platform/text.h"
#include "platform/tooling/code_page_convert.h"
#include "platform/tooling/program.h"
#include "support/file_mode_services.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_view_literals;

// For messages and ASCII searches only. Each UTF-16 unit from 128 up becomes "?", so a character
// outside the basic plane gives two of them.
std::string Narrow(std::u16string_view text) {
    std::string out;
    for (char16_t c : text)
        out += c < 128 ? char(c) : '?';
    return out;
}

// The part must be ASCII, and a "?" in it would also match any character that Narrow replaced.
bool Contains(std::u16string_view text, std::string_view part) {
    return Narrow(text).find(part) != std::string::npos;
}

// ---------------------------------------------------------------------------------------------
// Whole files
// ---------------------------------------------------------------------------------------------

struct LoadCase {
    const char* label;
    // Given as a view with its length, since the UTF-16 rows are full of zero bytes.
    std::string_view bytes;
};

// "<r><t>é日</t></r>" (Shift_JIS has no é: "ﾃ" stands in) in the encodings of a file.
const LoadCase kLoads[] = {
    {"utf-8", "<r><t>\xC3\xA9\xE6\x97\xA5</t></r>"},
    {"utf-8 with a mark", "\xEF\xBB\xBF<r><t>\xC3\xA9\xE6\x97\xA5</t></r>"},
    {"utf-16le", "\xFF\xFE<\0r\0>\0<\0t\0>\0\xE9\0\xE5\x65<\0/\0t\0>\0<\0/\0r\0>\0"sv},
    {"utf-16be", "\xFE\xFF\0<\0r\0>\0<\0t\0>\0\xE9\x65\xE5\0<\0/\0t\0>\0<\0/\0r\0>"sv},
};

TEST(FileModeLoad, EncodingsReadTheSameDocument) {
    ScratchFolder folder;
    for (const LoadCase& row : kLoads) {
        WriteBytes(folder / "in.xml", row.bytes);
        // A new document for each row, so a load that did nothing could not pass with the text of
        // the row before.
        CXmlDocument document;
        // The path string is a temporary, but it lives until the whole expression ends, so its
        // pointer holds for the call.
        ASSERT_TRUE(document.Load((folder / "in.xml").u16string().c_str())) << row.label;
        EXPECT_TRUE(document.IsWellFormed()) << row.label;
        // The byte-order mark tells the encoding and is not part of the text, so rows with and
        // without one agree.
        EXPECT_EQ(document.GetDocumentText(), u"<r><t>\u00E9\u65E5</t></r>") << row.label;
    }
}

TEST(FileModeLoad, DeclaredLatin1AndShiftJis) {
    // Not used by name again, but it has to exist while files are read: the built-in services
    // cannot convert Shift_JIS, and the second file needs that.
    PlatformFileModeServices services;
    ScratchFolder folder;
    WriteBytes(folder / "latin1.xml", "<?xml version='1.0' encoding='latin1'?><t>caf\xE9</t>");
    WriteBytes(folder / "sjis.xml",
               "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><t>\x93\xFA\x96\x7B</t>");
    CXmlDocument document;
    std::u16string fileResult;
    // A null encoding leaves the choice to the file. The last argument receives the report about
    // the file.
    ASSERT_TRUE(document.Load((folder / "latin1.xml").u16string().c_str(), nullptr, &fileResult));
    ASSERT_TRUE(document.FindElement(u"t"));
    EXPECT_EQ(document.GetDataAt(document.GetMainPosition()), u"caf\u00E9");
    EXPECT_TRUE(Contains(fileResult, R"(<read encoding="latin1")")) << Narrow(fileResult);
    // With a string given for the report, the document's own result text stays empty after a good
    // load.
    EXPECT_EQ(document.GetResultText(), u"");

    // The same document takes the second file, so this load must replace the text and the position
    // left by the first.
    ASSERT_TRUE(document.Load((folder / "sjis.xml").u16string().c_str()));
    ASSERT_TRUE(document.FindElement(u"t"));
    EXPECT_EQ(document.GetDataAt(document.GetMainPosition()), u"\u65E5\u672C");
}

TEST(FileModeLoad, MissingFileLeavesTheDocument) {
    ScratchFolder folder;
    CXmlDocument document;
    document.SetDocumentText(u"<kept/>");
    // A failed load changes neither the text nor the well-formedness; the error appears only in
    // the result text.
    EXPECT_FALSE(document.Load((folder / "missing.xml").u16string().c_str()));
    EXPECT_EQ(document.GetDocumentText(), u"<kept/>");
    EXPECT_TRUE(document.IsWellFormed());
    // 2 is the system's number for a file that does not exist, on Windows as on POSIX. The message
    // before it differs between systems, so the search starts at its closing quote.
    EXPECT_TRUE(Contains(document.GetResultText(), R"(" n="2"/>)"))
        << Narrow(document.GetResultText());
}

/// Saves a text with one, two, three and four byte UTF-8 characters in `encoding` and loads it
/// back (after the declaration that the save puts before it where the file needs one).
void ExpectRoundTrip(const char16_t* encoding, std::u16string_view declaration = u"") {
    ScratchFolder folder;
    const std::u16string text = u"<r a=\"\u00E9\">\U0001F600\u65E5</r>";
    CXmlDocument document;
    document.SetDocumentText(text.c_str());
    const std::u16string path = (folder / "out.xml").u16string();
    // A failed ASSERT leaves only this helper, not the calling test, so a loop over encodings goes
    // on with the next one.
    ASSERT_TRUE(document.Save(path.c_str(), encoding)) << Narrow(encoding);
    CXmlDocument back;
    // The encoding is named for the load as well, so this checks the conversion in both directions
    // and not the detection.
    ASSERT_TRUE(back.Load(path.c_str(), encoding)) << Narrow(encoding);
    EXPECT_EQ(back.GetDocumentText(), std::u16string(declaration) + text) << Narrow(encoding);
}

// No declaration is expected for these: UTF-8 needs none and the wider encodings are known by
// their byte-order mark. The text must come back exactly as it was set.
TEST(FileModeSave, RoundTripsThroughEveryWidth) {
    PlatformFileModeServices services;
    for (const char16_t* encoding : {u"UTF-8", u"UTF-16", u"UTF-16BE", u"UTF-32"})
        ExpectRoundTrip(encoding);
}

TEST(FileModeSave, RoundTripsThroughGb18030) {
    PlatformFileModeServices services;
    std::string probe;
    // Skips only on Windows. Elsewhere a missing conversion goes on and fails the test.
    if (platform::CurrentSystemKind() == platform::SystemKind::Windows &&
        !platform::ConvertFromUtf16(54936, u"x", probe, nullptr))
        GTEST_SKIP() << "this Windows has no code page 54936 (GB18030); Wine lacks it";
    // The document has no declaration and a reader could not guess GB18030, so the save puts one
    // before the text, and the load returns it as part of the document.
    ExpectRoundTrip(u"GB18030", u"<?xml version=\"1.0\" encoding=\"GB18030\"?>");
}

TEST(FileModeSave, CharactersTheEncodingLacksAreReported) {
    ScratchFolder folder;
    CXmlDocument document;
    document.SetDocumentText(u"<r>\u00E9\u20AC</r>");
    // Loss is no failure: Save returns true and writes "?" for the euro sign, while "é" has its
    // own byte 0xE9. A caller learns of the loss only from the result text.
    ASSERT_TRUE(document.Save((folder / "out.xml").u16string().c_str(), u"ISO-8859-1"));
    EXPECT_EQ(ReadBytes(folder / "out.xml"),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xE9?</r>");
    EXPECT_EQ(document.GetDocumentText(), u"<r>\u00E9\u20AC</r>"); // the document is unchanged
    EXPECT_TRUE(Contains(document.GetResultText(), R"(<conversion_loss encoding="ISO-8859-1"/>)"))
        << Narrow(document.GetResultText());
}

// ---------------------------------------------------------------------------------------------
// Streaming reader
// ---------------------------------------------------------------------------------------------

constexpr std::string_view kItems =
    "<?xml version=\"1.0\"?>\r\n<r>\r\n<item id=\"1\">a</item>\r\n<skip><item id=\"x\"/></skip>\r\n"
    "<!-- c --><item id=\"2\">b&amp;<![CDATA[<c>]]></item>\r\n<item "
    "id=\"3\"><n/></item>\r\n</r>\r\n";

/// The ids and texts of the items under "r", read with blocks of `blockSize` bytes.
std::vector<std::string> ReadItems(const std::u16string& path, size_t blockSize,
                                   std::u16string* result = nullptr) {
    // The helper returns a value, and ASSERT works only in functions that return void, so failures
    // here are recorded with EXPECT and the reading goes on.
    std::vector<std::string> items;
    CXmlDocument document;
    EXPECT_TRUE(document.Open(path.c_str(), CXmlDocument::kFileRead, nullptr, blockSize));
    EXPECT_TRUE(document.FindElement(u"r"));
    EXPECT_TRUE(document.EnterElement());
    // FindElement moves on along the current level only. The item with the id "x" lies inside
    // "skip", one level deeper, and must be passed over.
    while (document.FindElement(u"item"))
        items.push_back(Narrow(document.GetAttribute(u"id")) + "=" +
                        Narrow(document.GetDataAt(document.GetMainPosition())));
    // Back at the level of "r", where nothing follows it; the search after this has to read to the
    // end of the file to find that out.
    EXPECT_TRUE(document.LeaveElement());
    EXPECT_FALSE(document.FindElement());
    EXPECT_TRUE(document.IsWellFormed());
    EXPECT_TRUE(document.Close());
    // The streamed text is not kept: after Close the document is empty and only the result text
    // remains.
    EXPECT_EQ(document.GetDocumentText(), u"");
    if (result)
        *result = document.GetResultText();
    return items;
}

TEST(FileModeRead, FindsTheElementsOfALevelAcrossBlockEnds) {
    ScratchFolder folder;
    WriteBytes(folder / "items.xml", kItems);
    // The second text joins a resolved reference and a CDATA section: "b&amp;" and "<c>" give
    // "b&<c>". The third item holds an element and no text, so its data is empty.
    const std::vector<std::string> expected = {"1=a", "2=b&<c>", "3="};
    // Running through the block sizes moves the cut through tags, comments, references and CDATA
    // marks. The last two sizes hold the whole file, exactly and with one byte to spare.
    for (size_t blockSize = 4; blockSize <= kItems.size() + 1; ++blockSize)
        EXPECT_EQ(ReadItems((folder / "items.xml").u16string(), blockSize), expected)
            << "block " << blockSize;
}

TEST(FileModeRead, ShiftJisCutAtBlockEnds) {
    PlatformFileModeServices services;
    ScratchFolder folder;
    // Each Japanese character takes two bytes. The second byte of one is 0x7B, a brace in ASCII,
    // so a reader that lost track of the pairs would also see a false character.
    const std::string bytes =
        "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><r><item id=\"\x93\xFA\">"
        "\x96\x7B\x8C\xEA</item></r>";
    WriteBytes(folder / "items.xml", bytes);
    // A block as long as the offset of a character's second byte ends between its two bytes, so
    // each character is cut at least once. The odd byte has to be carried into the next block.
    for (size_t blockSize = 4; blockSize <= bytes.size(); ++blockSize) {
        CXmlDocument document;
        ASSERT_TRUE(document.Open((folder / "items.xml").u16string().c_str(),
                                  CXmlDocument::kFileRead, nullptr, blockSize));
        ASSERT_TRUE(document.FindElement(u"r")) << blockSize;
        ASSERT_TRUE(document.EnterElement());
        ASSERT_TRUE(document.FindElement(u"item")) << blockSize;
        EXPECT_EQ(document.GetAttribute(u"id"), u"\u65E5") << blockSize;
        EXPECT_EQ(document.GetDataAt(document.GetMainPosition()), u"\u672C\u8A9E") << blockSize;
        EXPECT_TRUE(document.Close());
        // A character completed by the next block is not a truncated one and must leave no such
        // report.
        EXPECT_FALSE(Contains(document.GetResultText(), "truncation_error")) << blockSize;
        EXPECT_TRUE(Contains(document.GetResultText(), R"(<read encoding="Shift_JIS")"));
    }
}

TEST(FileModeRead, EditsAndInMemoryOperationsAreRefused) {
    ScratchFolder folder;
    WriteBytes(folder / "items.xml", kItems);
    CXmlDocument document;
    ASSERT_TRUE(document.Open((folder / "items.xml").u16string().c_str(), CXmlDocument::kFileRead));
    ASSERT_TRUE(document.FindElement(u"r"));
    // The position is valid, so the refusals below are due to the file mode and not to a missing
    // element.
    const int main = document.GetMainPosition();
    // Only part of the file is in memory while it is read, so calls that edit, save a position or
    // replace the text return false. The element and the open file must be left as they were.
    EXPECT_FALSE(document.SetAttributeAt(main, u"x", u"1"));
    EXPECT_FALSE(document.SetDataAt(main, u"x"));
    EXPECT_FALSE(document.AddElementEx(u"x", nullptr, 0));
    EXPECT_FALSE(document.FindChildElement());
    EXPECT_FALSE(document.SavePosition(u"p"));
    EXPECT_FALSE(document.SetDocumentText(u"<x/>"));
    EXPECT_FALSE(document.FindElement(u"r/item")); // paths beyond one name are not followed
    // The document still has its file open, and a second Open is refused instead of closing the
    // first.
    EXPECT_FALSE(
        document.Open((folder / "items.xml").u16string().c_str(), CXmlDocument::kFileRead));
}

TEST(FileModeRead, SyntaxErrorsMakeTheFileNotWellFormed) {
    ScratchFolder folder;
    // Two errors of different kinds: an end tag "b" that was not opened, and a tag with a space
    // before its name. Neither stops the reading, since both must be reported.
    WriteBytes(folder / "bad.xml", "<r><a></b></a>< x/></r>");
    CXmlDocument document;
    ASSERT_TRUE(document.Open((folder / "bad.xml").u16string().c_str(), CXmlDocument::kFileRead));
    // Every element of the file, depth first.
    for (;;) {
        // Going down after each element found and up when a level is used up visits them all.
        // LeaveElement fails at the top level, which ends the loop. If an element cannot be
        // entered, the next search simply continues on the same level.
        if (document.FindElement())
            document.EnterElement();
        else if (!document.LeaveElement())
            break;
    }
    EXPECT_FALSE(document.IsWellFormed());
    // The result text is read after Close, when the report on the file is complete.
    document.Close();
    EXPECT_TRUE(Contains(document.GetResultText(), R"(<lone_end_tag tagname="b"/>)"))
        << Narrow(document.GetResultText());
    EXPECT_TRUE(Contains(document.GetResultText(), "first_tag_syntax"));
}

TEST(FileModeRead, MissingFile) {
    ScratchFolder folder;
    CXmlDocument document;
    EXPECT_FALSE(
        document.Open((folder / "missing.xml").u16string().c_str(), CXmlDocument::kFileRead));
    // The message itself depends on the system, so only the beginning of the report is compared.
    EXPECT_TRUE(Contains(document.GetResultText(), "<file_error msg=\""))
        << Narrow(document.GetResultText());
    // A failed Open must not leave the document in file mode, where in-memory calls would be
    // refused.
    EXPECT_EQ(document.GetDocumentFlags() & CXmlDocument::kFileRead, 0u);
}

// ---------------------------------------------------------------------------------------------
// Streaming writer
// ---------------------------------------------------------------------------------------------

/// The in-memory form of the document the writer tests build.
std::u16string BuiltInMemory() {
    CXmlDocument document;
    document.AddElementEx(u"r", nullptr, 0);
    document.SetAttributeAt(document.GetMainPosition(), u"v", u"1");
    // In memory, children are added while "r" stays the main element. The writer test gets the
    // same structure by entering "r" and adding one sibling after another.
    document.AddElementEx(u"a", u"x<y", CXmlDocument::kAddAsChild);
    document.AddElementEx(u"b", nullptr, CXmlDocument::kAddAsChild);
    // The new child is at the child position, as "r" is still the main element.
    document.SetDataAt(document.GetChildPosition(), u"t");
    document.AddElementEx(u"c", nullptr, CXmlDocument::kAddAsChild);
    // Makes "c" the main element, so that "d" becomes its child and not another child of "r".
    document.EnterElement();
    document.AddElementEx(u"d", nullptr, CXmlDocument::kAddAsChild);
    return document.GetDocumentText();
}

TEST(FileModeWrite, WritesWhatTheInMemoryDocumentBuilds) {
    ScratchFolder folder;
    const std::u16string path = (folder / "out.xml").u16string();
    CXmlDocument document;
    ASSERT_TRUE(document.Open(path.c_str(), CXmlDocument::kFileWrite));
    ASSERT_TRUE(document.AddElementEx(u"r", nullptr, 0));
    // Set right after the element was added, while its start tag can still change. The streaming
    // writer has nothing like the in-memory document's freedom to return to an older element.
    ASSERT_TRUE(document.SetAttributeAt(document.GetMainPosition(), u"v", u"1"));
    ASSERT_TRUE(document.EnterElement());
    ASSERT_TRUE(document.AddElementEx(u"a", u"x<y", 0));
    EXPECT_FALSE(document.EnterElement()); // "a" has its text already
    ASSERT_TRUE(document.AddElementEx(u"b", nullptr, 0));
    ASSERT_TRUE(document.SetDataAt(document.GetMainPosition(), u"t"));
    // The element has its text already, and a second one is refused instead of replacing or
    // extending it.
    EXPECT_FALSE(document.SetDataAt(document.GetMainPosition(), u"again"));
    ASSERT_TRUE(document.AddElementEx(u"c", nullptr, 0));
    ASSERT_TRUE(document.EnterElement());
    ASSERT_TRUE(document.AddElementEx(u"d", nullptr, 0));
    // Leaves "c" and thereby ends it. "r" stays open, and the document counts as well-formed all
    // the same.
    ASSERT_TRUE(document.LeaveElement());
    EXPECT_TRUE(document.IsWellFormed());
    ASSERT_TRUE(document.Close()); // ends "r"
    // No encoding was given to Open, so this also shows that UTF-8 is the default.
    EXPECT_TRUE(Contains(document.GetResultText(), R"(<write encoding="UTF-8")"));

    const std::u16string expected = BuiltInMemory();
    // The in-memory form is itself checked against a literal. Comparing only the two ways of
    // building would miss an error that both share.
    EXPECT_EQ(Narrow(expected),
              "<r v=\"1\">\r\n<a>x&lt;y</a>\r\n<b>t</b>\r\n<c>\r\n<d/>\r\n</c>\r\n"
              "</r>\r\n");
    // Compared byte for byte, so a mark, a declaration or another line end in the file would fail.
    EXPECT_EQ(ReadBytes(folder / "out.xml"), platform::Utf16ToUtf8(expected));
}

TEST(FileModeWrite, InMemoryOperationsAreRefused) {
    ScratchFolder folder;
    CXmlDocument document;
    ASSERT_TRUE(document.Open((folder / "out.xml").u16string().c_str(), CXmlDocument::kFileWrite));
    ASSERT_TRUE(document.AddElementEx(u"r", nullptr, 0));
    // The writer adds behind what is already written. Children are made by entering the element
    // first, and nothing can be put before an element that exists.
    EXPECT_FALSE(document.AddElementEx(u"x", nullptr, CXmlDocument::kAddAsChild));
    EXPECT_FALSE(document.AddElementEx(u"x", nullptr, CXmlDocument::kAddBefore));
    // Written elements cannot be searched, as the writer goes forward only.
    EXPECT_FALSE(document.FindElement());
    EXPECT_FALSE(document.FindChildElement());
    EXPECT_FALSE(document.SetDocumentText(u"<x/>"));
}

TEST(FileModeWrite, DestructorClosesOpenElements) {
    ScratchFolder folder;
    {
        // The inner scope ends the document before the file is read. There is no Close, so the
        // destructor has to write what is still pending.
        CXmlDocument document;
        ASSERT_TRUE(document.Open((folder / "out.xml").u16string().c_str(),
                                  CXmlDocument::kFileWrite, u"UTF-16"));
        // Without line breaks the expected bytes are the bare tags after the mark.
        document.AddElementEx(u"r", nullptr, CXmlDocument::kAddNoLineBreak);
        document.EnterElement();
        document.AddElementEx(u"e", u"\u00E9", CXmlDocument::kAddNoLineBreak);
    }
    // "</r>" stands here although LeaveElement was not called. The text starts with the UTF-16LE
    // mark, and the sv suffix keeps the zero bytes in the comparison.
    EXPECT_EQ(ReadBytes(folder / "out.xml"),
              "\xFF\xFE<\0r\0>\0<\0e\0>\0\xE9\0<\0/\0e\0>\0<\0/\0r\0>\0"sv);
}

TEST(FileModeWrite, LossInAMultibyteEncoding) {
    PlatformFileModeServices services;
    ScratchFolder folder;
    CXmlDocument document;
    // The writer puts the declaration for EUC-JP at the start by itself; the test adds only the
    // element.
    ASSERT_TRUE(document.Open((folder / "out.xml").u16string().c_str(), CXmlDocument::kFileWrite,
                              u"EUC-JP"));
    ASSERT_TRUE(document.AddElementEx(u"t", u"\u65E5\U0001F600", 0));
    ASSERT_TRUE(document.Close());
    // U+65E5 becomes the two bytes 0xC6 0xFC. U+1F600 has no form in EUC-JP, and its surrogate
    // pair is replaced by a single "?".
    EXPECT_EQ(ReadBytes(folder / "out.xml"),
              "<?xml version=\"1.0\" encoding=\"EUC-JP\"?><t>\xC6\xFC?</t>\r\n");
    EXPECT_TRUE(Contains(document.GetResultText(), R"(<conversion_loss encoding="EUC-JP"/>)"))
        << Narrow(document.GetResultText());
}

TEST(FileModeWrite, AppendContinuesAFile) {
    ScratchFolder folder;
    const std::u16string path = (folder / "log.xml").u16string();
    // The first pass finds no file and has to create it, the second continues it. Each pass uses
    // its own document, so nothing but the file links them.
    for (const char16_t* name : {u"a", u"b"}) {
        CXmlDocument document;
        ASSERT_TRUE(
            document.Open(path.c_str(), CXmlDocument::kFileWrite | CXmlDocument::kFileAppend));
        ASSERT_TRUE(document.AddElementEx(name, nullptr, 0));
        ASSERT_TRUE(document.Close());
    }
    // The second element follows directly, with no mark or declaration between the two, which
    // would be out of place in the middle of a file.
    EXPECT_EQ(ReadBytes(folder / "log.xml"), "<a/>\r\n<b/>\r\n");
}

// ---------------------------------------------------------------------------------------------
// Round trips: what a save writes reads back as the document, or the save says what it lost
// ---------------------------------------------------------------------------------------------

/// True when the platform converts the code page (Wine lacks a few that Windows has).
bool PlatformConverts(unsigned codePage) {
    std::string probe;
    // Encodings of wider characters count as available without asking the platform. For the rest,
    // one converted letter is the probe; only the return value matters.
    return xml::CharacterWidth(codePage) != 1 ||
           platform::ConvertFromUtf16(codePage, u"x", probe, nullptr);
}

struct SaveCase {
    const char16_t* encoding;
    bool lossy; ///< Some of the source's "中文€" has no form in it.
};

// One character without a form is enough for loss: windows-1252 has the euro sign but not the
// Chinese characters. Big5 must be lossless, since the source text comes from a Big5 file.
const SaveCase kSaves[] = {
    {u"UTF-8", false},       {u"UTF-16", false},  {u"UTF-16BE", false},
    {u"UTF-32", false},      {u"Big5", false},    {u"Shift_JIS", true},
    {u"EUC-JP", true},       {u"GB18030", false}, {u"UTF-7", false},
    {u"ISO-2022-JP", true},  {u"EUC-KR", false},  {u"ISO-8859-1", true},
    {u"windows-1252", true}, {u"KOI8-R", true},   {u"x-mac-cyrillic", true},
    {u"US-ASCII", true},
};

// A declared-Big5 file saved in each encoding: the file declares what it is in, and reads back
// as the same document, or the save reports the loss.
TEST(FileModeSave, EveryEncodingDeclaresItselfAndReadsBack) {
    PlatformFileModeServices services;
    ScratchFolder folder;
    // <?xml version="1.0" encoding="Big5"?><r a="中">文 €</r> ("€" is 0xA3E1 in Big5).
    WriteBytes(
        folder / "big5.xml",
        "<?xml version=\"1.0\" encoding=\"Big5\"?>\r\n<r a=\"\xA4\xA4\">\xA4\xE5 \xA3\xE1</r>");
    CXmlDocument source;
    ASSERT_TRUE(source.Load((folder / "big5.xml").u16string().c_str()));
    // Everything after the declaration, beginning with its line break, so that it can be compared
    // while the declaration changes from save to save.
    const std::u16string body = u"\r\n<r a=\"\u4E2D\">\u6587 \u20AC</r>";
    // Checks the starting point first: if the Big5 file were read wrongly, all rows below would
    // fail for a reason that is not theirs.
    ASSERT_EQ(source.GetDocumentText(), u"<?xml version=\"1.0\" encoding=\"Big5\"?>" + body);
    for (const SaveCase& row : kSaves) {
        const unsigned codePage = xml::CodePageOfName(row.encoding);
        // Leaves out only this encoding; the others are still checked.
        if (!PlatformConverts(codePage))
            continue;
        const std::u16string path = (folder / "out.xml").u16string();
        ASSERT_TRUE(source.Save(path.c_str(), row.encoding)) << Narrow(row.encoding);
        // Checked both ways: a loss must be reported and a lossless save must not claim one. The
        // result text has to belong to the latest save alone, as the lossless UTF-7 comes after
        // the lossy EUC-JP.
        EXPECT_EQ(Contains(source.GetResultText(), "<conversion_loss"), row.lossy)
            << Narrow(row.encoding) << ": " << Narrow(source.GetResultText());
        CXmlDocument back;
        // No encoding is named here, in contrast to the other round trips: the mark or the
        // declaration in the file has to be enough.
        ASSERT_TRUE(back.Load(path.c_str())) << Narrow(row.encoding);
        const std::u16string& text = back.GetDocumentText();
        const std::u16string declared = xml::DeclaredEncoding(text);
        // A declared UTF-16 does not tell the byte order: the file for 1201 declares a name that
        // means 1200. For a wide declared encoding the code page is therefore compared with
        // itself, and only the others are compared by name.
        EXPECT_EQ(xml::CharacterWidth(xml::CodePageOfName(declared)) == 1
                      ? xml::CodePageOfName(declared)
                      : codePage,
                  codePage)
            << Narrow(row.encoding) << " declared as " << Narrow(declared);
        if (!row.lossy) {
            // The 2 skips the "?>" itself. Lossy rows are left out, since their replaced
            // characters cannot return.
            EXPECT_EQ(text.substr(text.find(u"?>") + 2), body) << Narrow(row.encoding);
        }
    }
    // The name in the declaration was changed only in what was written. After all the saves the
    // document still declares Big5.
    EXPECT_EQ(source.GetDocumentText(), u"<?xml version=\"1.0\" encoding=\"Big5\"?>" + body);
}

// Conversions that map a character to another one without admitting it are found by reading
// back: "¥" becomes "\" in EUC-JP.
TEST(FileModeSave, LossTheConverterDoesNotAdmitIsReported) {
    PlatformFileModeServices services;
    ScratchFolder folder;
    CXmlDocument document;
    document.SetDocumentText(u"<r>\u00A5</r>");
    ASSERT_TRUE(document.Save((folder / "out.xml").u16string().c_str(), u"EUC-JP"));
    EXPECT_TRUE(Contains(document.GetResultText(), R"(<conversion_loss encoding="EUC-JP"/>)"))
        << Narrow(document.GetResultText());
}

TEST(FileModeSave, LoneSurrogatesInUtf8AreReported) {
    ScratchFolder folder;
    CXmlDocument document;
    document.SetDocumentText(u"<r>\xD800</r>");
    ASSERT_TRUE(document.Save((folder / "out.xml").u16string().c_str(), u"UTF-8"));
    EXPECT_TRUE(Contains(document.GetResultText(), R"(<conversion_loss encoding="UTF-8"/>)"))
        << Narrow(document.GetResultText());
}

TEST(FileModeSave, ATextThatStartsWithAByteOrderMarkKeepsIt) {
    ScratchFolder folder;
    CXmlDocument document;
    // Loading takes one leading mark as the sign of the encoding and drops it. If the file held
    // only the text's own mark, it would be lost, so the save has to make sure that one is left
    // over.
    document.SetDocumentText(u"\uFEFF<r/>");
    const std::u16string path = (folder / "out.xml").u16string();
    ASSERT_TRUE(document.Save(path.c_str()));
    CXmlDocument back;
    ASSERT_TRUE(back.Load(path.c_str()));
    EXPECT_EQ(back.GetDocumentText(), u"\uFEFF<r/>");
}

// ---------------------------------------------------------------------------------------------
// Declared encodings
// ---------------------------------------------------------------------------------------------

TEST(FileModeLoad, UnknownDeclaredEncodingIsReportedAndTheReadingGoesOn) {
    ScratchFolder folder;
    // The name is well-formed but unknown, so the load cannot follow it and has to fall back on
    // the bytes, which are valid UTF-8.
    WriteBytes(folder / "in.xml", "<?xml version=\"1.0\" encoding=\"no-such-charset\"?><r>a</r>");
    CXmlDocument document;
    std::u16string fileResult;
    ASSERT_TRUE(document.Load((folder / "in.xml").u16string().c_str(), nullptr, &fileResult));
    EXPECT_TRUE(
        Contains(fileResult, R"(<unknown_encoding encoding="no-such-charset" offset="30"/>)"))
        << Narrow(fileResult);
    EXPECT_TRUE(Contains(fileResult, R"(<utf8_detection encoding="UTF-8"/>)"))
        << Narrow(fileResult);
    ASSERT_TRUE(document.FindElement(u"r"));
    EXPECT_EQ(document.GetDataAt(document.GetMainPosition()), u"a");
}

TEST(FileModeLoad, MacCyrillic) {
    PlatformFileModeServices services;
    if (!PlatformConverts(10007))
        GTEST_SKIP() << "the system has no Mac Cyrillic conversion";
    ScratchFolder folder;
    // "Мир" (peace) in Mac Cyrillic: 0x8C 0xE8 0xF0.
    WriteBytes(folder / "in.xml",
               "<?xml version=\"1.0\" encoding=\"MacCyrillic\"?><r>\x8C\xE8\xF0</r>");
    CXmlDocument document;
    std::u16string fileResult;
    ASSERT_TRUE(document.Load((folder / "in.xml").u16string().c_str(), nullptr, &fileResult));
    EXPECT_TRUE(Contains(fileResult, R"(<declared_encoding encoding="MacCyrillic"/>)"))
        << Narrow(fileResult);
    ASSERT_TRUE(document.FindElement(u"r"));
    // The three bytes lie above 127 and would be other letters in another Cyrillic code page, so
    // this text proves which one was used.
    EXPECT_EQ(document.GetDataAt(document.GetMainPosition()), u"\u041C\u0438\u0440");
}

// An EBCDIC file, named by the reader (its declaration cannot be found in ASCII).
TEST(FileModeLoad, NamedEbcdic) {
    PlatformFileModeServices services;
    if (!PlatformConverts(1047))
        GTEST_SKIP() << "the system has no EBCDIC 1047 conversion";
    ScratchFolder folder;
    WriteBytes(folder / "in.xml", "\x4C\x99\x6E\x81\x4C\x61\x99\x6E"); // <r>a</r>
    CXmlDocument document;
    // The encoding argument is the only hint the load gets: the file has neither a mark nor a
    // declaration.
    ASSERT_TRUE(document.Load((folder / "in.xml").u16string().c_str(), u"IBM1047"));
    EXPECT_EQ(document.GetDocumentText(), u"<r>a</r>");
}

// ISO-2022-JP and UTF-7 read in small blocks: the shift state of one block holds in the next.
TEST(FileModeRead, StatefulEncodingsInSmallBlocks) {
    PlatformFileModeServices services;
    ScratchFolder folder;
    // "+" starts a shifted run in UTF-7 and "-" can end one, so as plain text they test that the
    // coder keeps text and control characters apart.
    const std::u16string text = u"<r><t>\u65E5\u672C\u8A9E</t><t>a+b -\u65E5</t></r>";
    for (const char16_t* encoding : {u"ISO-2022-JP", u"UTF-7"}) {
        if (!PlatformConverts(xml::CodePageOfName(encoding)))
            continue;
        CXmlDocument document;
        document.SetDocumentText(text.c_str());
        const std::u16string path = (folder / "out.xml").u16string();
        ASSERT_TRUE(document.Save(path.c_str(), encoding));
        // In ISO-2022-JP the three Japanese characters take six bytes after a three-byte escape
        // sequence, so blocks of 4 or 5 bytes begin in the middle of the run. 64 is the easy case
        // for comparison.
        for (size_t blockSize : {4u, 5u, 7u, 64u}) {
            CXmlDocument back;
            ASSERT_TRUE(back.Open(path.c_str(), CXmlDocument::kFileRead, encoding, blockSize));
            ASSERT_TRUE(back.FindElement(u"r"));
            ASSERT_TRUE(back.EnterElement());
            // The "|" after each text shows where it ended, so characters that slipped from one
            // element into the next would be noticed.
            std::u16string texts;
            while (back.FindElement(u"t"))
                texts += back.GetDataAt(back.GetMainPosition()) + u"|";
            EXPECT_EQ(texts, u"\u65E5\u672C\u8A9E|a+b -\u65E5|")
                << Narrow(encoding) << " block " << blockSize;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The streaming reader reads what the in-memory document reads
// ---------------------------------------------------------------------------------------------

/// Every element in document order with its depth and GetDataAt, through FindElement,
/// EnterElement and LeaveElement (the same calls in memory and in the file mode).
void Walk(CXmlDocument& document, int depth, std::string& out) {
    // When no element is left on the level, the call returns and the caller steps back up. An
    // element "t" at depth 1 with the text "x" adds "1t=x;".
    while (document.FindElement()) {
        out += std::to_string(depth) + Narrow(document.GetElementName(document.GetMainPosition())) +
               "=" + Narrow(document.GetDataAt(document.GetMainPosition())) + ";";
        // An element that cannot be entered leaves the position on this level. LeaveElement must
        // then not be called, or the walk would climb one level too far.
        if (!document.EnterElement())
            continue;
        Walk(document, depth + 1, out);
        document.LeaveElement();
    }
}

TEST(FileModeRead, LeafTextsAreThoseOfTheInMemoryDocument) {
    // Leaf texts broken up by comments, CDATA sections, stray end tags, bad tags and a missing end
    // tag. Some are not well-formed on purpose: what the in-memory document makes of them is the
    // standard, and the stream has to agree.
    const char16_t* const kTexts[] = {
        u"<r>t<!DOCTYPE x></r>",
        u"<r>t<!-- c -->u<?p x?>v</r>",
        u"<r>a<![CDATA[<b>]]>c</r>",
        u"<r>t</x>u</r>",
        u"<r>t< x>u</r>",
        u"<o><r>t</o>",
        u"<o><r>t<r/>u</r><s> w </s></o>",
        u"<o><r>t&amp;u</r><!DOCTYPE y [<!ENTITY e 'v'>]><s>w</s></o>",
    };
    ScratchFolder folder;
    const std::u16string path = (folder / "in.xml").u16string();
    for (const char16_t* text : kTexts) {
        CXmlDocument memory;
        memory.SetDocumentText(text);
        std::string expected;
        // Computed once for each text, before the loops, because neither the encoding nor the
        // block size may change what is read.
        Walk(memory, 0, expected);
        for (const char16_t* encoding : {u"UTF-8", u"UTF-16"}) {
            ASSERT_TRUE(memory.Save(path.c_str(), encoding));
            // The small sizes cut inside marks such as "<![CDATA[", which is 9 bytes in UTF-8 and
            // 18 in UTF-16. 4096 takes each file in one block, which separates errors at block
            // ends from errors in the parsing itself.
            for (size_t blockSize : {4u, 6u, 9u, 13u, 4096u}) {
                CXmlDocument stream;
                ASSERT_TRUE(
                    stream.Open(path.c_str(), CXmlDocument::kFileRead, encoding, blockSize));
                std::string walked;
                Walk(stream, 0, walked);
                EXPECT_EQ(walked, expected)
                    << Narrow(text) << " " << Narrow(encoding) << " block " << blockSize;
            }
        }
    }
}

} // namespace
