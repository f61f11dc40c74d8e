// Turning fuzzer bytes into UTF-16 text for the XML fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

/// Escape byte: the two bytes after it form one UTF-16 unit, little endian.
inline constexpr std::uint8_t kUnitEscape = 0xFF;

/// Each byte becomes one character (so ASCII seeds and dictionary words stay readable), except
/// that kUnitEscape and the two bytes after it give any UTF-16 unit, surrogates included.
inline std::u16string BytesToText(const std::uint8_t* data, std::size_t size) {
    std::u16string text;
    text.reserve(size);
    for (std::size_t at = 0; at < size; ++at) {
        if (data[at] == kUnitEscape && at + 2 < size) {
            text.push_back(char16_t(data[at + 1] | data[at + 2] << 8));
            at += 2;
        } else {
            text.push_back(data[at]);
        }
    }
    return text;
}

/// The length of the text part of an input that carries operations after it: the bytes before
/// the first 0 byte (all of them without one).
inline std::size_t TextPartSize(const std::uint8_t* data, std::size_t size) {
    std::size_t textSize = 0;
    while (textSize < size && data[textSize] != 0) {
        ++textSize;
    }
    return textSize;
}

} // namespace fuzz
