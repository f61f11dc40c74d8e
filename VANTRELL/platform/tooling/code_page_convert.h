// Conversion of text between UTF-16 and the system's code pages, by code-page number, for
// readers and writers of files in any encoding (the XML file mode installs these).
//
// On Windows these are MultiByteToWideChar and WideCharToMultiByte; on Linux the C library's
// iconv, with the Windows code-page numbers mapped to its character-set names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

/// Appends the UTF-16 form of `bytes` in `codePage` to `out`; `consumed` receives the bytes
/// converted: all of them, except that with `final` false a multibyte sequence cut off at the
/// end is left for the caller to carry over. Malformed bytes become U+FFFD. Returns false,
/// with the last error set and `out` unchanged, when the code page is not supported.
bool ConvertToUtf16(unsigned codePage, std::string_view bytes, bool final, std::u16string& out,
                    std::size_t& consumed);

/// Appends `text` converted to `codePage` to `out`. `*lossy` (when not null) tells whether a
/// character had no form in the code page and was replaced by the default character; it stays
/// false for code pages that cannot tell. Returns false, with the last error set and `out`
/// unchanged, when the code page is not supported.
bool ConvertFromUtf16(unsigned codePage, std::u16string_view text, std::string& out, bool* lossy);

/// The system's ANSI code page: GetACP on Windows; on Linux the code page of the locale's
/// character set (65001 for UTF-8, 20127 for ASCII, 28591 for ISO-8859-1, ...).
unsigned GetAnsiCodePage();

} // namespace platform
