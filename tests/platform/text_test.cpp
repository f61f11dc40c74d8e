// Tests of the UTF-8 <-> UTF-16 conversions.
#include "platform/text.h"

#include <gtest/gtest.h>

namespace {

using platform::Utf16ToUtf8;
using platform::Utf8ToUtf16;

// Checks the conversions between UTF-8 and UTF-16 with tables of paired texts. Valid text is
// converted both ways; broken text only from its broken side, because the replacement character
// U+FFFD does not lead back to the original units.
struct RoundTripRow {
    const char *name;
    std::string utf8;
    std::u16string utf16;
};

TEST(Text, ValidTextRoundTrips) {
    // U+1F514 takes four bytes in UTF-8 and the surrogate pair D83D DD14 in UTF-16. The embedded
    // zero needs the explicit length 3, as a plain literal would end after the a.
    const RoundTripRow rows[] = {
        {"empty", "", u""},
        {"ascii", "CDeviceBeeper : Beep", u"CDeviceBeeper : Beep"},
        {"two bytes", "\xC3\xA9t\xC3\xA9", u"\u00e9t\u00e9"},
        {"three bytes", "\xE2\x82\xAC", u"\u20ac"},
        {"four bytes", "\xF0\x9F\x94\x94", u"\U0001F514"},
        {"largest", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"embedded zero", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const RoundTripRow &row : rows) {
        EXPECT_EQ(Utf8ToUtf16(row.utf8), row.utf16) << row.name;
        EXPECT_EQ(Utf16ToUtf8(row.utf16), row.utf8) << row.name;
    }
}

TEST(Text, InvalidUtf8BecomesReplacementCharacters) {
    // A broken sequence gives one U+FFFD for all its bytes, as E0 80 80 shows. F8 cannot start a
    // sequence, so it and the 88 after it give one each.
    const RoundTripRow rows[] = {
        {"lone continuation", "a\x80z", u"a\ufffdz"},
        {"truncated at end", "a\xE2\x82", u"a\ufffd"},
        {"truncated before ascii", "\xE2\x82z", u"\ufffdz"},
        {"overlong two bytes", "\xC0\x80z", u"\ufffdz"},
        {"overlong three bytes", "\xE0\x80\x80z", u"\ufffdz"},
        {"encoded surrogate", "\xED\xA0\x80z", u"\ufffdz"},
        {"above U+10FFFF", "\xF4\x90\x80\x80z", u"\ufffdz"},
        {"invalid lead", "\xF8\x88z", u"\ufffd\ufffdz"},
        {"two broken in a row", "\xC3\xC3", u"\ufffd\ufffd"},
    };
    for (const RoundTripRow &row : rows) {
        EXPECT_EQ(Utf8ToUtf16(row.utf8), row.utf16) << row.name;
    }
}

TEST(Text, LoneSurrogatesBecomeReplacementCharacters) {
    // EF BF BD is U+FFFD in UTF-8. A low surrogate before a high one forms no pair, so each is
    // replaced by itself.
    const RoundTripRow rows[] = {
        {"lone high", "a\xEF\xBF\xBDz", u"a\xD800z"},
        {"lone low", "a\xEF\xBF\xBDz", u"a\xDC00z"},
        {"high at end", "a\xEF\xBF\xBD", u"a\xDBFF"},
        {"reversed pair", "\xEF\xBF\xBD\xEF\xBF\xBD", u"\xDC00\xD800"},
    };
    for (const RoundTripRow &row : rows) {
        EXPECT_EQ(Utf16ToUtf8(row.utf16), row.utf8) << row.name;
    }
}

} // namespace
