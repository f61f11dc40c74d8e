// Number texts of host messages: the written forms and the strtoul-style hexadecimal reading.
#include "message/message_numbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using message::FormatDecimal;
using message::FormatHexLower;
using message::FormatHexUpper2;
using message::ParseHex;

// Two digits are a minimum and not a fixed width: 0xC is padded to "0C", but 0x400 stays "400"
// with no fourth digit. -1 converts to the largest unsigned value and gives the longest text,
// eight digits.
TEST(MessageNumbers, HeaderNumbersAreUpperCaseHexWithAtLeastTwoDigits) {
    EXPECT_EQ(FormatHexUpper2(0).view(), u"00");
    EXPECT_EQ(FormatHexUpper2(0xC).view(), u"0C");
    EXPECT_EQ(FormatHexUpper2(0x400).view(), u"400");
    EXPECT_EQ(FormatHexUpper2(0xE001).view(), u"E001");
    EXPECT_EQ(FormatHexUpper2(static_cast<std::uint32_t>(-1)).view(), u"FFFFFFFF");
    EXPECT_EQ(std::u16string(FormatHexUpper2(0xAB).c_str()), u"AB");
}

// Unlike the header numbers this form has no padding, so 0 is a single digit; 19 is 16 + 3 and
// gives "13".
TEST(MessageNumbers, StatusIsLowerCaseHexWithoutLeadingZeros) {
    EXPECT_EQ(FormatHexLower(0).view(), u"0");
    EXPECT_EQ(FormatHexLower(19).view(), u"13");
    EXPECT_EQ(FormatHexLower(255).view(), u"ff");
    EXPECT_EQ(FormatHexLower(0x80000000u).view(), u"80000000");
}

TEST(MessageNumbers, DecimalCoversTheWholeRange) {
    EXPECT_EQ(FormatDecimal(1).view(), u"1");
    EXPECT_EQ(FormatDecimal(0).view(), u"0");
    EXPECT_EQ(FormatDecimal(-42).view(), u"-42");
    // INT32_MIN has no positive counterpart in 32 bits, so the digits cannot come from simply
    // negating the signed value.
    EXPECT_EQ(FormatDecimal(INT32_MIN).view(), u"-2147483648");
    EXPECT_EQ(FormatDecimal(INT32_MAX).view(), u"2147483647");
}

TEST(MessageNumbers, HexReadingFollowsStrtoulBase16) {
    struct Row {
        const char* name;
        std::u16string text;
        std::uint32_t value;
    };
    // A minus negates modulo 2^32, so -FFFFFFFF reads as 1, but a value too large for 32 bits
    // gives FFFFFFFF with either sign. In " - 1" the space after the sign ends the number before
    // any digit, which reads as 0. U+0141 has the low byte 0x41, the letter A, so a reader that
    // cut characters to bytes would give 0x1A instead of 1.
    const Row rows[] = {
        {"plain", u"2322", 0x2322},
        {"lower case", u"ff", 0xFF},
        {"empty", u"", 0},
        {"no digit", u"zz", 0},
        {"stops at first non-digit", u"1Ag5", 0x1A},
        {"leading white space", u" \t\r\n\v\f7", 7},
        {"trailing white space stops", u"7 8", 7},
        {"plus sign", u"+1A", 0x1A},
        {"minus negates unsigned", u"-1", 0xFFFFFFFF},
        {"minus of the largest value", u"-FFFFFFFF", 1},
        {"prefix", u"0x1A", 0x1A},
        {"upper-case prefix", u"0X1a", 0x1A},
        {"sign then prefix", u"-0x2", 0xFFFFFFFE},
        {"prefix without digit is zero", u"0xg", 0},
        {"lone prefix", u"0x", 0},
        {"eight digits", u"FFFFFFFF", 0xFFFFFFFF},
        {"leading zeros", u"000000000001", 1},
        {"overflow saturates", u"100000000", 0xFFFFFFFF},
        {"negative overflow saturates", u"-100000000", 0xFFFFFFFF},
        {"sign after space only", u" - 1", 0},
        {"fullwidth digit is no digit", u"\uFF11", 0},
        {"a low byte like a digit is no digit", u"1\u0141", 1},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ParseHex(row.text), row.value) << row.name;
}

} // namespace
