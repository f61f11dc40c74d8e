// Formatting and reading of the numbers in host messages.
#include "message/message_numbers.h"

#include <array>
#include <optional>

namespace message {

namespace {

constexpr char16_t kUpperDigits[] = u"0123456789ABCDEF";
constexpr char16_t kLowerDigits[] = u"0123456789abcdef";

/// Digit values of the characters below 128, kNotDigit for the others.
constexpr std::uint8_t kNotDigit = 0xFF;
constexpr auto kHexDigitValues = [] {
    std::array<std::uint8_t, 128> values{};
    values.fill(kNotDigit);
    for (int i = 0; i < 10; ++i)
        values[u'0' + i] = static_cast<std::uint8_t>(i);
    for (int i = 0; i < 6; ++i)
        values[u'a' + i] = values[u'A' + i] = static_cast<std::uint8_t>(10 + i);
    return values;
}();

/// Value of a hexadecimal digit, or -1 for any other character.
int HexDigitValue(char16_t c) {
    const std::uint8_t value = c < kHexDigitValues.size() ? kHexDigitValues[c] : kNotDigit;
    return value == kNotDigit ? -1 : value;
}

/// The value of a text of one to eight digits and nothing else (what messages carry), or
/// nothing: such a text has no white space, sign or prefix and cannot overflow.
std::optional<std::uint32_t> PlainHex(std::u16string_view text) {
    if (text.empty() || text.size() > 8)
        return std::nullopt;
    std::uint32_t value = 0;
    for (const char16_t c : text) {
        const int digit = HexDigitValue(c);
        if (digit < 0)
            return std::nullopt;
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    return value;
}

bool IsCSpace(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

/// Writes the `minDigits` or more hexadecimal digits of `value` at the start of `out`.
std::size_t WriteHex(char16_t* out, std::uint32_t value, std::size_t minDigits,
                     const char16_t* digits) {
    char16_t reversed[8];
    std::size_t count = 0;
    do {
        reversed[count++] = digits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    std::size_t length = 0;
    for (; count + length < minDigits; ++length)
        out[length] = u'0';
    while (count > 0)
        out[length++] = reversed[--count];
    out[length] = u'\0';
    return length;
}

} // namespace

NumberText FormatHexUpper2(std::uint32_t value) {
    NumberText text;
    text.m_length = WriteHex(text.m_text, value, 2, kUpperDigits);
    return text;
}

NumberText FormatHexLower(std::uint32_t value) {
    NumberText text;
    text.m_length = WriteHex(text.m_text, value, 1, kLowerDigits);
    return text;
}

NumberText FormatDecimal(std::int32_t value) {
    NumberText text;
    std::uint32_t magnitude =
        value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    char16_t reversed[10];
    std::size_t count = 0;
    do {
        reversed[count++] = static_cast<char16_t>(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        text.m_text[text.m_length++] = u'-';
    while (count > 0)
        text.m_text[text.m_length++] = reversed[--count];
    text.m_text[text.m_length] = u'\0';
    return text;
}

std::uint32_t ParseHex(std::u16string_view text) {
    if (const auto value = PlainHex(text))
        return *value;
    std::size_t i = 0;
    while (i < text.size() && IsCSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // The prefix counts only when a digit follows it; otherwise its "0" is the number.
    if (i + 2 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X') &&
        HexDigitValue(text[i + 2]) >= 0)
        i += 2;
    std::uint64_t value = 0;
    bool overflow = false;
    for (int digit; i < text.size() && (digit = HexDigitValue(text[i])) >= 0; ++i) {
        value = value * 16 + static_cast<unsigned>(digit);
        if (value > 0xFFFFFFFFu) {
            overflow = true;
            value = 0xFFFFFFFFu;
        }
    }
    if (overflow)
        return 0xFFFFFFFFu;
    const auto result = static_cast<std::uint32_t>(value);
    return negative ? 0u - result : result;
}

} // namespace message
