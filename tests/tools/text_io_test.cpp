// Text decoding and JSON strings of the vantrell-xml tool.
#include "text_io.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks how the tool turns bytes into UTF-16, writes JSON strings and reads whole files.
// DecodeText picks the encoding from a byte-order mark, takes UTF-8 without one, and puts U+FFFD
// where the input is malformed instead of failing. ReadFile does report failure, through a result
// that tests false.
struct DecodeCase {
    const char* name;
    std::string bytes;
    std::u16string expected;
};

TEST(DecodeText, EncodingsAndMalformedInput) {
    // Strings holding a NUL need an explicit length, or they would end there. In the little-endian
    // row the bytes 3D D8 00 DE form the pair D83D DE00, which is U+1F600. A malformed sequence
    // gives one U+FFFD as a whole: two bytes in the overlong row, four in the row above the last
    // code point.
    const DecodeCase cases[] = {
        {"ascii", "<a/>", u"<a/>"},
        {"utf-8 multibyte", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", u"\u00e9\u20ac\U0001F600"},
        {"utf-8 byte-order mark skipped", "\xEF\xBB\xBFx", u"x"},
        {"utf-16 little endian", std::string("\xFF\xFE<\0\xE9\0=\xD8\0\xDE", 10),
         u"<\u00e9\U0001F600"},
        {"utf-16 big endian", std::string("\xFE\xFF\0<\0\xE9", 6), u"<\u00e9"},
        {"odd last byte of utf-16", std::string("\xFF\xFEx\0y", 5), u"x\uFFFD"},
        {"stray continuation byte", "a\x80z", u"a\uFFFDz"},
        {"cut sequence", "a\xE2\x82", u"a\uFFFD"},
        {"cut sequence before ascii", "\xE2\x82z", u"\uFFFDz"},
        {"overlong form", "\xC0\xAF", u"\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD"},
        {"above the last code point", "\xF4\x90\x80\x80", u"\uFFFD"},
        {"NUL kept", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"empty", "", u""},
    };
    for (const DecodeCase& row : cases) {
        EXPECT_EQ(tool::DecodeText(row.bytes), row.expected) << row.name;
    }
}

struct JsonCase {
    const char* name;
    std::u16string text;
    std::string expected;
};

TEST(AppendJsonString, EscapesAndEncodes) {
    // A lone surrogate has no valid UTF-8 form, hence the escape, while a proper pair becomes one
    // four-byte sequence.
    const JsonCase cases[] = {
        {"plain", u"abc", "\"abc\""},
        {"quote and backslash", u"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"control characters", std::u16string(u"\t\r\n\0\x1F", 5),
         "\"\\u0009\\u000D\\u000A\\u0000\\u001F\""},
        {"delete and slash stay", u"\x7F/", "\"\x7F/\""},
        {"two- and three-byte forms", u"\u00e9\u20ac", "\"\xC3\xA9\xE2\x82\xAC\""},
        {"surrogate pair as one sequence", u"\U0001F600", "\"\xF0\x9F\x98\x80\""},
        {"lone high surrogate", std::u16string{0xD83D, u'x'}, "\"\\uD83Dx\""},
        {"lone low surrogate", std::u16string{0xDE00}, "\"\\uDE00\""},
        {"high surrogate at the end", std::u16string{u'a', 0xD83D}, "\"a\\uD83D\""},
    };
    for (const JsonCase& row : cases) {
        std::string out = "x";
        tool::AppendJsonString(out, row.text);
        EXPECT_EQ(out, "x" + row.expected) << row.name;
    }
}

TEST(ReadFile, MissingFileAndFolderCannotBeRead) {
    EXPECT_FALSE(tool::ReadFile(VANTRELL_SOURCE_DIR "/tests/tools/data/no-such-file.xml"));
    // Some systems let a program open a folder like a file, so this case is tested apart from the
    // missing file.
    EXPECT_FALSE(tool::ReadFile(VANTRELL_SOURCE_DIR "/tests/tools/data"));
    const auto bytes = tool::ReadFile(VANTRELL_SOURCE_DIR "/tests/tools/data/broken.xml");
    ASSERT_TRUE(bytes);
    // The mismatched tags come back byte for byte, as reading does not parse.
    EXPECT_EQ(*bytes, "<a><b></a></c>");
}

} // namespace
