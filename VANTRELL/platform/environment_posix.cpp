// Environment expansion from the process environment (getenv).
#include "platform/environment.h"

#include "platform/text.h"

#include <cstdlib>

namespace platform {

// Copies literal text and looks up one %NAME% pair per pass. With X set to 1, "a%X%b" appends "a",
// then "1", then continues at "b", giving "a1b". Inserted values are not scanned again, so a '%'
// inside a value stays literal.
std::u16string ExpandEnvironmentStrings(std::u16string_view text) {
    std::u16string result;
    result.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        size_t open = text.find(u'%', pos);
        size_t close = open == text.npos ? text.npos : text.find(u'%', open + 1);
        if (close == text.npos) {
            result.append(text.substr(pos));
            break;
        }
        result.append(text.substr(pos, open - pos));
        std::u16string_view name = text.substr(open + 1, close - open - 1);
        // An empty name ("%%") skips the lookup, so both signs are copied unchanged.
        const char* value = name.empty() ? nullptr : std::getenv(Utf16ToUtf8(name).c_str());
        if (value != nullptr) {
            result.append(Utf8ToUtf16(value));
        } else {
            result.append(text.substr(open, close - open + 1));
        }
        pos = close + 1;
    }
    return result;
}

} // namespace platform
