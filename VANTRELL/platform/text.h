// Conversions between UTF-8 and the UTF-16 text the module uses everywhere.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

/// UTF-8 to UTF-16. Each invalid or truncated sequence, overlong form, encoded surrogate or
/// value above U+10FFFF becomes one U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);

/// UTF-16 to UTF-8. A lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

/// Appends the UTF-8 form of utf16 to out (same rules as Utf16ToUtf8).
void AppendUtf8(std::string &out, std::u16string_view utf16);

/// Most UTF-8 bytes one UTF-16 unit can need.
inline constexpr size_t kMaxUtf8PerUtf16 = 3;

/// Writes the UTF-8 form of utf16 to out, which must hold kMaxUtf8PerUtf16 * utf16.size()
/// bytes; returns the number of bytes written (same rules as Utf16ToUtf8).
size_t EncodeUtf8(std::u16string_view utf16, char *out);

} // namespace platform
