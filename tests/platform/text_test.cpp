// Tests of the UTF-8 <-> UTF-16 codec and the code-page capabilities.
#include "platform/text.h"

#include <gtest/gtest.h>

namespace {

using platform::Utf16ToUtf8;
using platform::Utf8ToUtf16;

// Tests the conversion between UTF-8 and UTF-16 on literal sequences: valid text in both
// directions, then broken input, where U+FFFD takes the place of what cannot be converted.
// Decoding in blocks and the validity check treat a sequence cut off at the end as unfinished,
// unless they are told that no more follows. The code page test stands apart and checks two flags
// for chosen pages.
struct RoundTripRow {
    const char* name;
    std::string utf8;
    std::u16string utf16;
};

TEST(Text, ValidTextRoundTrips) {
    // The rows include the edges of the encoding: U+FFFF is the last code point of three bytes and
    // U+10FFFF the last of all. The embedded zero needs explicit lengths, as a plain literal would
    // end there.
    const RoundTripRow rows[] = {
        {"empty", "", u""},
        {"ascii", "CDeviceBeeper : Beep", u"CDeviceBeeper : Beep"},
        {"two bytes", "\xC3\xA9t\xC3\xA9", u"\u00e9t\u00e9"},
        {"three bytes", "\xE2\x82\xAC", u"\u20ac"},
        {"highest of three", "\xEF\xBF\xBF", u"\uFFFF"},
        {"four bytes", "\xF0\x9F\x94\x94", u"\U0001F514"},
        {"largest", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"embedded zero", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const RoundTripRow& row : rows) {
        EXPECT_EQ(Utf8ToUtf16(row.utf8), row.utf16) << row.name;
        EXPECT_EQ(Utf16ToUtf8(row.utf16), row.utf8) << row.name;
    }
}

// One U+FFFD for each maximal part of a sequence that could have begun a valid one.
TEST(Text, InvalidUtf8BecomesReplacementCharacters) {
    // E2 82 can begin a valid sequence, so the two bytes share one U+FFFD. C0 can begin none and
    // 80 is then a stray continuation, which makes two. After ED only 80 to 9F may follow, so ED
    // A0 80 makes three.
    const RoundTripRow rows[] = {
        {"lone continuation", "a\x80z", u"a\ufffdz"},
        {"truncated at end", "a\xE2\x82", u"a\ufffd"},
        {"truncated before ascii", "\xE2\x82z", u"\ufffdz"},
        {"overlong two bytes", "\xC0\x80z", u"\ufffd\ufffdz"},
        {"overlong three bytes", "\xE0\x80\x80z", u"\ufffd\ufffd\ufffdz"},
        {"encoded surrogate", "\xED\xA0\x80z", u"\ufffd\ufffd\ufffdz"},
        {"above U+10FFFF", "\xF4\x90\x80\x80z", u"\ufffd\ufffd\ufffd\ufffdz"},
        {"invalid lead", "\xF8\x88z", u"\ufffd\ufffdz"},
        {"two broken in a row", "\xC3\xC3", u"\ufffd\ufffd"},
    };
    for (const RoundTripRow& row : rows) {
        EXPECT_EQ(Utf8ToUtf16(row.utf8), row.utf16) << row.name;
    }
}

TEST(Text, DecodingInBlocksLeavesACutSequenceForTheNext) {
    std::u16string out;
    // The result is the number of bytes used: 1 for the a, while E2 82 is left for the caller.
    EXPECT_EQ(platform::DecodeUtf8("a\xE2\x82", false, out), 1u);
    EXPECT_EQ(out, u"a");
    // The caller passes the unused bytes again with the missing AC. The output is appended to, so
    // the a stays.
    EXPECT_EQ(platform::DecodeUtf8("\xE2\x82\xAC", false, out), 3u);
    EXPECT_EQ(out, u"a\u20ac");
    // Broken inside the block, not cut: replaced at once.
    EXPECT_EQ(platform::DecodeUtf8("\xE2z", false, out), 2u);
    EXPECT_EQ(out, u"a\u20ac\ufffdz");
}

TEST(Text, LoneSurrogatesBecomeReplacementCharacters) {
    struct Row {
        const char* name;
        std::u16string utf16;
        std::string utf8;
        std::size_t loneSurrogates;
    };
    // In the last row the first D83D has no partner and becomes EF BF BD; the second pairs with
    // DE00 to U+1F600, so one lone surrogate is counted.
    const Row rows[] = {
        {"lone high", u"a\xD800z", "a\xEF\xBF\xBDz", 1},
        {"lone low", u"a\xDC00z", "a\xEF\xBF\xBDz", 1},
        {"high at end", u"a\xDBFF", "a\xEF\xBF\xBD", 1},
        {"reversed pair", u"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD", 2},
        {"two highs before a low", u"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80", 1},
    };
    for (const Row& row : rows) {
        std::string out = "old ";
        EXPECT_EQ(platform::AppendUtf8(out, row.utf16), row.loneSurrogates) << row.name;
        EXPECT_EQ(out, "old " + row.utf8) << row.name;
    }
}

TEST(Text, CodePointsAppendAsUnitsOrSurrogatePairs) {
    std::u16string out;
    // For 0x1F600, subtracting 0x10000 leaves 0xF600. Its upper ten bits, 0x3D, are added to D800
    // and its lower ten, 0x200, to DC00, which gives D83D DE00.
    for (char32_t code : {0x41, 0xFFFF, 0x10000, 0x1F600, 0x10FFFF})
        platform::AppendUtf16(out, code);
    EXPECT_EQ(out, (std::u16string{0x41, 0xFFFF, 0xD800, 0xDC00, 0xD83D, 0xDE00, 0xDBFF, 0xDFFF}));
}

TEST(Text, ValidityTreatsACutSequenceAsValidUnlessFinal) {
    EXPECT_TRUE(platform::IsValidUtf8("plain", true));
    EXPECT_TRUE(platform::IsValidUtf8("\xC3\xA9\xF0\x9F\x98\x80", true));
    EXPECT_TRUE(platform::IsValidUtf8("a\xF0\x9F", false));
    EXPECT_FALSE(platform::IsValidUtf8("a\xF0\x9F", true));
    // The blank after E9 breaks the sequence inside the text, so more input could not repair it.
    EXPECT_FALSE(platform::IsValidUtf8("caf\xE9 au lait", false)); // Latin-1 e acute
    EXPECT_FALSE(platform::IsValidUtf8("\xC0\x80", false));
}

TEST(Text, CodePageCapabilities) {
    for (unsigned cp :
         {50220u, 50221u, 50222u, 50225u, 50227u, 50229u, 52936u, 57002u, 57011u, 65000u}) {
        EXPECT_TRUE(platform::CapabilitiesOf(cp).stateful) << cp;
        EXPECT_FALSE(platform::CapabilitiesOf(cp).reportsLoss) << cp;
    }
    // Neither flag is set for these pages, so one cannot be derived from the other.
    for (unsigned cp : {42u, 54936u, 65001u}) {
        EXPECT_FALSE(platform::CapabilitiesOf(cp).stateful) << cp;
        EXPECT_FALSE(platform::CapabilitiesOf(cp).reportsLoss) << cp;
    }
    // 57001 and 57012 lie just outside the range whose ends, 57002 and 57011, are tested as
    // stateful above.
    for (unsigned cp : {932u, 1252u, 28591u, 57001u, 57012u, 20932u}) {
        EXPECT_FALSE(platform::CapabilitiesOf(cp).stateful) << cp;
        EXPECT_TRUE(platform::CapabilitiesOf(cp).reportsLoss) << cp;
    }
}

} // namespace
