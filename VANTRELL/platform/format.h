// Printf-style formatting of UTF-16 text, the same on every platform.
//
// Conversions: %s (const char16_t*, a null pointer prints "(null)"; %hs takes const char*,
// each byte widened), %c, %d, %i, %u, %x, %X, %o, %p and %%; flags '-', '0', '+', ' ', '#';
// width and precision as digits or '*'. Size prefixes: hh, h, l (32 bits, as Windows' long,
// where the module's texts come from), ll and I64 (64 bits), I32, z and I (size_t), j, t.
// An unknown conversion is copied literally.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

namespace platform {

/// Formats into buffer: at most capacity - 1 characters and always a terminating zero
/// inside the buffer (nothing at all when capacity is 0). Output that does not fit is cut.
/// Returns the number of characters written, without the zero.
size_t FormatV(char16_t* buffer, size_t capacity, const char16_t* format, va_list args);

/// FormatV with the arguments given directly.
size_t Format(char16_t* buffer, size_t capacity, const char16_t* format, ...);

/// The whole formatted text, of any length.
std::u16string FormatStringV(const char16_t* format, va_list args);

/// FormatStringV with the arguments given directly.
std::u16string FormatString(const char16_t* format, ...);

} // namespace platform
