// Environment expansion on Windows: ExpandEnvironmentStringsW.
#include "platform/environment.h"

#include "win32.h"

namespace platform {

std::u16string ExpandEnvironmentStrings(std::u16string_view text) {
    const std::wstring source(text.begin(), text.end());
    std::wstring expanded(source.size() + 64, L'\0');
    for (;;) {
        const DWORD needed =
            ExpandEnvironmentStringsW(source.c_str(), expanded.data(), DWORD(expanded.size()));
        if (needed == 0) {
            return std::u16string(text);
        }
        if (needed <= expanded.size()) {
            return std::u16string(expanded.begin(), expanded.begin() + (needed - 1));
        }
        expanded.resize(needed);
    }
}

} // namespace platform
