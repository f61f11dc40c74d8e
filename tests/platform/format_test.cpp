// Tests of the printf-style UTF-16 formatter.
#include "platform/format.h"

#include "platform/text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cwchar>
#include <string>

namespace {

using platform::Format;
using platform::FormatString;

// One formatted text beside the text it should be. `actual` is computed while the table is being
// built, so every conversion has run before the first comparison.
struct FormatRow {
    const char* name;
    std::u16string actual;
    std::u16string expected;
};

TEST(Format, ConversionsAsTheModuleTextsUseThem) {
    // The variable gives the null pointer the type const char16_t*, which a bare nullptr would not
    // have.
    const char16_t* const kNull = nullptr;
    // Width pads but never cuts, while precision cuts a string and sets the least number of digits
    // of an integer. Width counts the sign: -42 with "%05d" is "-0042", five characters. "%ld"
    // reads 32 bits on every system, so its arguments are int-sized and not long, which has 64
    // bits on 64-bit Linux. "%hd" keeps the low 16 bits: 65537 is 0x10001 and gives 1. A
    // conversion the formatter does not know is copied as it stands, flags included.
    const FormatRow rows[] = {
        {"string", FormatString(u"<%s>", u"abc"), u"<abc>"},
        {"string left 10", FormatString(u"<%-10s>", u"Beep"), u"<Beep      >"},
        {"string left 13", FormatString(u"<%-13s>", u"VANTRELL"), u"<VANTRELL     >"},
        {"string left 20", FormatString(u"<%-20s>", u"CDeviceBeeper"), u"<CDeviceBeeper       >"},
        {"string right 6", FormatString(u"<%6s>", u"ab"), u"<    ab>"},
        {"string longer than width", FormatString(u"<%-3s>", u"abcdef"), u"<abcdef>"},
        {"string precision", FormatString(u"<%.3s>", u"abcdef"), u"<abc>"},
        {"null string", FormatString(u"<%s>", kNull), u"<(null)>"},
        {"narrow string", FormatString(u"<%hs>", "ab"), u"<ab>"},
        {"decimal", FormatString(u"%d", 1234), u"1234"},
        {"integer", FormatString(u"%i", -17), u"-17"},
        {"zero", FormatString(u"%d", 0), u"0"},
        {"int min", FormatString(u"%d", INT_MIN), u"-2147483648"},
        {"02d", FormatString(u"%02d", 7), u"07"},
        {"03d", FormatString(u"%03d", 45), u"045"},
        {"04d", FormatString(u"%04d", 2024), u"2024"},
        {"05d", FormatString(u"%05d", 312), u"00312"},
        {"05d wider value", FormatString(u"%05d", 1234567), u"1234567"},
        {"05d negative", FormatString(u"%05d", -42), u"-0042"},
        {"5d negative", FormatString(u"<%5d>", -42), u"<  -42>"},
        {"left overrides zero", FormatString(u"<%-05d>", 42), u"<42   >"},
        {"plus", FormatString(u"%+d", 5), u"+5"},
        {"space", FormatString(u"% d", 5), u" 5"},
        {"unsigned", FormatString(u"%u", 4294967295u), u"4294967295"},
        {"hex upper", FormatString(u"0x%X", 0xBEEFu), u"0xBEEF"},
        {"hex lower", FormatString(u"%x", 0xBEEFu), u"beef"},
        {"hex of negative", FormatString(u"%X", -1), u"FFFFFFFF"},
        {"02X", FormatString(u"%02X", 0xAu), u"0A"},
        {"04X", FormatString(u"%04X", 0x2322u), u"2322"},
        {"08X", FormatString(u"%08X", 0x1Fu), u"0000001F"},
        {"alternate hex", FormatString(u"%#x", 255u), u"0xff"},
        {"octal", FormatString(u"%o", 8u), u"10"},
        {"character", FormatString(u"%c%c", u'A', u'\u00e9'), u"A\u00e9"},
        {"percent", FormatString(u"100%%"), u"100%"},
        {"star width", FormatString(u"<%*d>", 4, 7), u"<   7>"},
        {"negative star width", FormatString(u"<%*d>", -4, 7), u"<7   >"},
        {"star precision", FormatString(u"<%.*s>", 2, u"abc"), u"<ab>"},
        {"precision on integer", FormatString(u"%.3d", 7), u"007"},
        {"zero precision of zero", FormatString(u"<%.0d>", 0), u"<>"},
        {"long is 32 bits", FormatString(u"%ld %lu %lX", -5, 7u, 0xABu), u"-5 7 AB"},
        {"long long", FormatString(u"%lld", LLONG_MIN), u"-9223372036854775808"},
        {"unsigned long long", FormatString(u"%llu", ULLONG_MAX), u"18446744073709551615"},
        {"I64", FormatString(u"%I64d %I64X", int64_t{-3}, uint64_t{0x123456789A}),
         u"-3 123456789A"},
        {"I32", FormatString(u"%I32d", 9), u"9"},
        {"size_t", FormatString(u"%zu", size_t{1} << 40), u"1099511627776"},
        {"short", FormatString(u"%hd", 65537), u"1"},
        {"unknown conversion copied", FormatString(u"a%qb", 1), u"a%qb"},
        {"unknown with flags copied", FormatString(u"%-5q"), u"%-5q"},
        {"percent at end copied", FormatString(u"50%"), u"50%"},
        {"trace line", FormatString(u"\nCDeviceBeeper       : Beep %d Hz %d msec", 880, 250),
         u"\nCDeviceBeeper       : Beep 880 Hz 250 msec"},
    };
    for (const FormatRow& row : rows) {
        // Compared as UTF-8 so that a failure shows both texts in readable form.
        EXPECT_EQ(platform::Utf16ToUtf8(row.actual), platform::Utf16ToUtf8(row.expected))
            << row.name;
    }
}

// The integer conversions agree with the C library's wide printf.
TEST(Format, IntegersMatchTheCLibrary) {
    // Each of the 16 formats takes exactly one int, so it can be paired with each of the 9 values.
    // The unsigned, hex and octal ones read the bits of a negative value as unsigned.
    const char* const formats[] = {"%d",     "%5d", "%-5d", "%05d", "%+d",  "% d", "%.3d", "%8.3d",
                                   "%-8.3d", "%u",  "%x",   "%#x",  "%08X", "%o",  "%#o",  "%+05d"};
    const int values[] = {0, 1, -1, 42, -42, 255, 4096, INT_MAX, INT_MIN};
    for (const char* format : formats) {
        // The formats are plain ASCII, so copying them character by character gives the right
        // UTF-16 and wide texts. Both are needed because wchar_t has 32 bits on Linux.
        const std::u16string format16(format, format + std::char_traits<char>::length(format));
        const std::wstring wideFormat(format, format + std::char_traits<char>::length(format));
        for (const int value : values) {
            wchar_t expected[64];
            // 64 is ample: the longest result is INT_MIN with "%#o", 12 characters.
            std::swprintf(expected, 64, wideFormat.c_str(), value);
            const std::u16string actual = FormatString(format16.c_str(), value);
            EXPECT_EQ(std::wstring(actual.begin(), actual.end()), std::wstring(expected))
                << format << " with " << value;
        }
    }
}

TEST(Format, OutputIsCutAndAlwaysEndsWithAZeroInsideTheBuffer) {
    char16_t buffer[8];
    // Filled with a visible character so that a terminating zero found later must have been
    // written by the formatter.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    // The whole text "abcdef-12345" has 12 characters. A capacity of 8 includes the zero, so 7
    // fit. The result is the count actually stored, unlike snprintf, which returns the length the
    // full text would have had.
    EXPECT_EQ(Format(buffer, 8, u"%s-%d", u"abcdef", 12345), 7u);
    EXPECT_EQ(std::u16string(buffer), u"abcdef-");

    // A capacity of 1 has room for the zero alone.
    EXPECT_EQ(Format(buffer, 1, u"%d", 5), 0u);
    EXPECT_EQ(buffer[0], u'\0');

    // The call before left a zero here, so the mark is set again to show that capacity 0 touches
    // nothing.
    buffer[0] = u'#';
    EXPECT_EQ(Format(buffer, 0, u"%d", 5), 0u);
    EXPECT_EQ(buffer[0], u'#') << "capacity 0 writes nothing";

    // Padding is cut like any other text: "ab" is padded to 10, and only its first 4 characters
    // fit before the zero.
    EXPECT_EQ(Format(buffer, 5, u"%-10s", u"ab"), 4u);
    EXPECT_EQ(std::u16string(buffer), u"ab  ");
}

TEST(Format, FormatStringReturnsTextsOfAnyLength) {
    const std::u16string longText(1000, u'x');
    // The result has 1008 characters: the bracket, 1000 times "x" and the 7 of "] 00042". Unlike
    // the buffer version, this one must not cut it.
    const std::u16string text = FormatString(u"[%s] %05d", longText.c_str(), 42);
    EXPECT_EQ(text, u"[" + longText + u"] 00042");
}

} // namespace
