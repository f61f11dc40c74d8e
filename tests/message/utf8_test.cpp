// Wide text to UTF-8 conversion used for "TEXT" message data.
#include "message/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The output starts as "old" before each call, so the empty string afterwards proves that a
// failing conversion clears the caller's text instead of leaving it in place.
TEST(WideToUtf8, NullOrEmptyTextFailsAndEmptiesTheOutput) {
    std::string out = "old";
    EXPECT_FALSE(WideToUtf8(out, nullptr));
    EXPECT_EQ(out, "");
    out = "old";
    EXPECT_FALSE(WideToUtf8(out, u""));
    EXPECT_EQ(out, "");
}

TEST(WideToUtf8, EncodesEveryLengthOfSequence) {
    struct Row {
        const char* name;
        std::u16string text;
        std::string utf8;
    };
    // Worked row: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, four bytes. An
    // unpaired surrogate becomes U+FFFD (EF BF BD) and the call still succeeds. The literals
    // before "b" are split because a hex escape would swallow the b as another digit.
    const Row rows[] = {
        {"ascii", u"ab", "ab"},
        {"two bytes", u"\u00E9", "\xC3\xA9"},
        {"three bytes", u"\u20AC", "\xE2\x82\xAC"},
        {"highest of three", u"\uFFFF", "\xEF\xBF\xBF"},
        {"surrogate pair", u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        {"highest code point", u"\xDBFF\xDFFF", "\xF4\x8F\xBF\xBF"},
        {"lone high surrogate",
         u"a\xD83D"
         u"b",
         "a\xEF\xBF\xBD"
         "b"},
        {"lone low surrogate", u"\xDE00", "\xEF\xBF\xBD"},
        {"high surrogate at the end", u"a\xD83D", "a\xEF\xBF\xBD"},
        {"two high surrogates", u"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
    };
    for (const Row& row : rows) {
        std::string out = "old";
        EXPECT_TRUE(WideToUtf8(out, row.text.c_str())) << row.name;
        EXPECT_EQ(out, row.utf8) << row.name;
    }
}

TEST(WideToUtf8, StopsAtTheTerminator) {
    const char16_t text[] = {u'a', u'\0', u'b', u'\0'};
    std::string out;
    EXPECT_TRUE(WideToUtf8(out, text));
    EXPECT_EQ(out, "a");
}

} // namespace
