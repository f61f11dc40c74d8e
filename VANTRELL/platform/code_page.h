// Conversion of UTF-16 text to the system's 8-bit character set ("ANSI code page").
//
// On Windows that is the ANSI code page; on Linux the character set of the locale that the
// environment names (LC_ALL, LC_CTYPE, LANG), in practice UTF-8, and ASCII when it names none.
#pragma once

#include <string>
#include <string_view>

namespace platform {

/// Appends text in the system's character set to out. Returns false, leaving out as it was,
/// when a character has no exact form in that set (a lone surrogate never has one).
bool AppendAnsiCodePage(std::string& out, std::u16string_view text);

} // namespace platform
