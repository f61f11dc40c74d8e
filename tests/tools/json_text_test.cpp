// JSON strings of the vantrell-xml tool.
#include "json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks that AppendJsonString quotes a UTF-16 text, writes it as UTF-8 and escapes quotes,
// backslashes, control characters and unpaired surrogates.
struct JsonCase {
    const char* name;
    std::u16string text;
    std::string expected;
};

TEST(AppendJsonString, EscapesAndEncodes) {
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
        // The string starts non-empty to prove that the call appends: "abc" must give x"abc" with
        // the x still in front.
        std::string out = "x";
        tool::AppendJsonString(out, row.text);
        EXPECT_EQ(out, "x" + row.expected) << row.name;
    }
}

} // namespace
