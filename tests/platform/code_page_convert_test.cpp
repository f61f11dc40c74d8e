// Tests of the code-page conversions and the C runtime streams opened by UTF-16 path.
#include "platform/last_error.h"
#include "platform/tooling/code_page_convert.h"
#include "platform/tooling/program.h"
#include "platform/tooling/stdio_file.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// "日本" (Japanese for Japan) in the two Japanese encodings the tests use.
constexpr std::u16string_view kNihon = u"\u65E5\u672C";
// Each character takes two bytes here, 0x93 0xFA and then 0x96 0x7B, so cutting the text after an
// odd number of bytes leaves a lead byte without its trail byte.
constexpr std::string_view kNihonShiftJis = "\x93\xFA\x96\x7B";
constexpr std::string_view kNihonEucJp = "\xC6\xFC\xCB\xDC";

// One conversion to UTF-16 with its expected outcome. `final` says whether `bytes` end the input
// or are one block with more to follow, and `consumed` is the number of bytes the call must report
// as used up.
struct ToUtf16Case {
    const char* label;
    unsigned codePage;
    std::string_view bytes;
    bool final;
    std::u16string_view text;
    size_t consumed;
};

// The cut rows show what `final` changes. With more to come, "a\x93\xFA\x96" gives two characters
// and consumes 3 of 4 bytes, leaving 0x96 for the caller to put in front of the next block. At the
// end of the input nothing can complete a lead byte, so "a\x93" gives U+FFFD and both bytes count
// as consumed. In "a\x93 " the space must survive as a character of its own and not be swallowed
// as a trail byte.
const ToUtf16Case kToUtf16[] = {
    {"shift_jis", 932, kNihonShiftJis, true, kNihon, 4},
    {"euc-jp", 20932, kNihonEucJp, true, kNihon, 4},
    {"latin1", 28591, "caf\xE9", true, u"caf\u00E9", 4},
    {"windows-1252 euro", 1252, "\x80", true, u"\u20AC", 1},
    {"shift_jis cut at a block end", 932, "a\x93\xFA\x96", false, u"a\u65E5", 3},
    {"euc-jp cut at a block end", 20932, "\xC6", false, u"", 0},
    {"shift_jis cut at the last block end", 932, "a\x93", true, u"a\uFFFD", 2},
    {"malformed byte replaced", 65001, "a\xFFz", true, u"a\uFFFDz", 3},
    {"lead byte without a trail byte replaced", 932, "a\x93 ", true, u"a\uFFFD ", 3},
    {"utf-8", 65001, "\xC3\xA9", true, u"\u00E9", 2},
};

TEST(CodePageConvert, ToUtf16) {
    for (const ToUtf16Case& row : kToUtf16) {
        // The text already in `out` must still be there afterwards, because the conversion
        // appends.
        std::u16string out = u">";
        // No row expects 99, so a call that leaves the count unset fails, even in the row that
        // expects 0.
        size_t consumed = 99;
        ASSERT_TRUE(platform::ConvertToUtf16(row.codePage, row.bytes, row.final, out, consumed))
            << row.label;
        EXPECT_EQ(out, std::u16string(u">").append(row.text)) << row.label;
        EXPECT_EQ(consumed, row.consumed) << row.label;
    }
}

TEST(CodePageConvert, AsciiReplacesEightBitBytes) {
    if (platform::CurrentSystemKind() == platform::SystemKind::Windows)
        GTEST_SKIP() << "Windows (and Wine) code page 20127 maps bytes above 0x7F by dropping the "
                        "high bit";
    std::u16string out;
    size_t consumed = 0;
    // The bad byte becomes one U+FFFD and still counts as consumed, so all 3 bytes are used.
    ASSERT_TRUE(platform::ConvertToUtf16(20127, "a\xFFz", true, out, consumed));
    EXPECT_EQ(out, u"a\uFFFDz");
    EXPECT_EQ(consumed, 3u);
}

TEST(CodePageConvert, FromUtf16ReportsCharactersWithoutAForm) {
    std::string out;
    // Starts as true so that the check for false below proves the call wrote the flag.
    bool lossy = true;
    ASSERT_TRUE(platform::ConvertFromUtf16(932, kNihon, out, &lossy));
    EXPECT_EQ(out, kNihonShiftJis);
    EXPECT_FALSE(lossy);

    // Emptied so that the next comparison sees the bytes of the second conversion alone.
    out.clear();
    // U+1F600 is a surrogate pair, two UTF-16 units, but must give a single question mark: 6 units
    // go in and 5 bytes come out.
    ASSERT_TRUE(platform::ConvertFromUtf16(28591, u"a\u65E5b\U0001F600c", out, &lossy));
    EXPECT_EQ(out, "a?b?c");
    EXPECT_TRUE(lossy);
}

/// True when the system converts the code page (Wine lacks ISO-2022-JP, which Windows has).
bool Converts(unsigned codePage) {
    std::string probe;
    return platform::ConvertFromUtf16(codePage, u"x", probe, nullptr);
}

// A stateful encoding ends in its initial state whatever room the text's own bytes leave:
// every length of text reads back whole, its last characters included.
TEST(CodePageConvert, StatefulEncodingsEndInTheirInitialState) {
    for (unsigned codePage : {65000u, 50220u}) {
        if (!Converts(codePage))
            continue;
        std::u16string text = u"<r>";
        // The text grows by one character a round, and every third one is Japanese, so the
        // encoding keeps switching state and the output ends at a different place each time.
        for (int length = 0; length < 48; ++length) {
            text += length % 3 == 0 ? u'\u65E5' : u'a';
            // The Japanese character just before the closing ">" forces a switch back to the
            // initial state at the very end of the text.
            const std::u16string whole = text + u"\u672C>";
            std::string bytes;
            ASSERT_TRUE(platform::ConvertFromUtf16(codePage, whole, bytes, nullptr)) << codePage;
            std::u16string back;
            size_t consumed = 0;
            ASSERT_TRUE(platform::ConvertToUtf16(codePage, bytes, true, back, consumed));
            EXPECT_EQ(back, whole) << codePage << " length " << length;
            if (codePage == 50220) {
                // ESC ( B selects ASCII again in ISO-2022-JP. It must stand before the last ">",
                // which would otherwise be read as half of a two-byte character.
                EXPECT_TRUE(bytes.ends_with("\x1B(B>")) << length;
            }
        }
    }
}

TEST(CodePageConvert, ReplacementInAStatefulEncodingIsInTheInitialState) {
    if (!Converts(50220))
        GTEST_SKIP() << "the system has no ISO-2022-JP conversion";
    std::string bytes;
    bool lossy = false;
    // The euro sign has no form in this encoding and stands between two characters written in the
    // two-byte state. Its "?" has to come after a switch to ASCII, or reading the bytes back would
    // not give the same three characters.
    ASSERT_TRUE(platform::ConvertFromUtf16(50220, u"\u65E5\u20AC\u672C", bytes, &lossy));
    std::u16string back;
    size_t consumed = 0;
    ASSERT_TRUE(platform::ConvertToUtf16(50220, bytes, true, back, consumed));
    EXPECT_EQ(back, u"\u65E5?\u672C");
}

TEST(CodePageConvert, UnknownCodePageFails) {
    std::u16string text;
    std::string bytes;
    size_t consumed = 0;
    EXPECT_FALSE(platform::ConvertToUtf16(59999, "x", true, text, consumed));
    // Checked before the second conversion, which fails too and could set the error again.
    EXPECT_EQ(platform::GetLastError(), platform::kErrorInvalidParameter);
    EXPECT_FALSE(platform::ConvertFromUtf16(59999, u"x", bytes, nullptr));
    // A failed conversion must add nothing to either output.
    EXPECT_TRUE(text.empty());
    EXPECT_TRUE(bytes.empty());
}

TEST(CodePageConvert, AnsiCodePageIsKnown) {
    std::u16string text;
    size_t consumed = 0;
    // The system's own code page varies from one machine to another, so the test keeps to ASCII
    // letters.
    EXPECT_TRUE(platform::ConvertToUtf16(platform::GetAnsiCodePage(), "abc", true, text, consumed));
    EXPECT_EQ(text, u"abc");
}

TEST(StdioFile, MissingFileReportsFileNotFound) {
    ScratchFolder folder;
    EXPECT_EQ(platform::OpenStdioFile((folder / "file.xml").u16string().c_str(), "rb"), nullptr);
    std::u16string message;
    // One call gives both the error code and a message text, and it is made right after the failed
    // open, before other stream calls.
    EXPECT_EQ(platform::LastStdioError(message), platform::kErrorFileNotFound);
    EXPECT_FALSE(message.empty());
}

TEST(StdioFile, MissingFolderReportsPathNotFoundOnWindows) {
    ScratchFolder folder;
    // Only the last folder is missing, since the scratch folder itself exists. That is what
    // separates this case from the missing file above.
    const std::u16string path = (folder / "no-folder" / "file.xml").u16string();
    EXPECT_EQ(platform::OpenStdioFile(path.c_str(), "rb"), nullptr);
    std::u16string message;
    // Windows tells a missing folder from a missing file; the C library on Linux does not.
    const uint32_t expected = platform::CurrentSystemKind() == platform::SystemKind::Windows
                                  ? platform::kErrorPathNotFound
                                  : platform::kErrorFileNotFound;
    EXPECT_EQ(platform::LastStdioError(message), expected);
}

} // namespace
