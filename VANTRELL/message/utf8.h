// UTF-16 to UTF-8 conversion for the byte values that "TEXT" message data decodes to.
#pragma once

#include <string>
#include <string_view>

namespace message {

/// Appends `text` to `out` as UTF-8. A surrogate that is not part of a pair is written as
/// U+FFFD, the replacement character, as the system's own wide-to-UTF-8 conversion does.
void AppendUtf8(std::string& out, std::u16string_view text);

} // namespace message

/// Converts the zero-terminated wide `text` to UTF-8 in `out` (emptied first). Returns false for
/// a null or empty text, true otherwise.
bool WideToUtf8(std::string& out, const char16_t* text);
