// Reading an XML file into UTF-16 text and writing JSON strings, for the vantrell-xml tool.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tool {

/// Decodes the bytes of a file: UTF-16 little or big endian after its byte-order mark,
/// otherwise UTF-8 (a UTF-8 byte-order mark is skipped). Malformed sequences and an odd last
/// byte of UTF-16 become U+FFFD.
std::u16string DecodeText(std::string_view bytes);

/// The whole content of the file at `path`, or nothing when it cannot be read.
std::optional<std::string> ReadFile(const std::string& path);

/// Appends `text` to `out` as a quoted JSON string in UTF-8: quote and backslash escaped,
/// control characters as \u00XX, surrogate pairs as one UTF-8 sequence, a lone surrogate as
/// its \uXXXX escape.
void AppendJsonString(std::string& out, std::u16string_view text);

} // namespace tool
