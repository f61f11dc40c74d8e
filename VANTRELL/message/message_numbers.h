// Number texts of host messages: the hexadecimal and decimal forms written into message
// attributes and elements, and the hexadecimal reading that every message number goes through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace message {

/// A short formatted number: zero-terminated, so it serves both as a C string and as a view.
class NumberText {
public:
    const char16_t* c_str() const { return m_text; }
    std::u16string_view view() const { return {m_text, m_length}; }

private:
    friend NumberText FormatHexUpper2(std::uint32_t value);
    friend NumberText FormatHexLower(std::uint32_t value);
    friend NumberText FormatDecimal(std::int32_t value);

    char16_t m_text[12] = {};
    std::size_t m_length = 0;
};

/// `value` as upper-case hexadecimal with at least two digits and no prefix (printf "%02X"):
/// 0 -> "00", 0x400 -> "400", 0xFFFFFFFF -> "FFFFFFFF".
NumberText FormatHexUpper2(std::uint32_t value);

/// `value` as lower-case hexadecimal without leading zeros or prefix: 0 -> "0", 255 -> "ff".
NumberText FormatHexLower(std::uint32_t value);

/// `value` in decimal, with a "-" when negative.
NumberText FormatDecimal(std::int32_t value);

/// Reads `text` as an unsigned hexadecimal number, as the C library's strtoul does with base 16
/// and a 32-bit unsigned long: leading white space (tab, line feed, vertical tab, form feed,
/// carriage return, space) is skipped, then an optional "+" or "-" and an optional "0x"/"0X";
/// the digits run to the first character that is not a hexadecimal digit. A "-" negates the
/// result as an unsigned value ("-1" -> 0xFFFFFFFF). A value beyond 32 bits reads as
/// 0xFFFFFFFF whatever its sign. A text without digits reads as 0.
std::uint32_t ParseHex(std::u16string_view text);

} // namespace message
