// JSON string output for the vantrell-xml tool.
#pragma once

#include <string>
#include <string_view>

namespace tool {

/// Appends `text` to `out` as a quoted JSON string in UTF-8: quote and backslash escaped,
/// control characters as \u00XX, surrogate pairs as one UTF-8 sequence, a lone surrogate as
/// its \uXXXX escape.
void AppendJsonString(std::string& out, std::u16string_view text);

} // namespace tool
