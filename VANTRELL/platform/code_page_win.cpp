// The 8-bit character set on Windows: the ANSI code page (WideCharToMultiByte).
#include "platform/code_page.h"

#include "win32.h"

namespace platform {

bool AppendAnsiCodePage(std::string& out, std::u16string_view text) {
    if (text.empty()) {
        return true;
    }
    const auto* wide = reinterpret_cast<LPCWCH>(text.data());
    const int length = int(text.size());
    // No best-fit mapping, and a default character counts as a failure: every character must
    // have its exact form.
    BOOL usedDefault = FALSE;
    const int needed = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, length, nullptr, 0,
                                           nullptr, &usedDefault);
    if (needed <= 0 || usedDefault) {
        return false;
    }
    const size_t start = out.size();
    out.resize(start + size_t(needed));
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, length, out.data() + start, needed,
                        nullptr, nullptr);
    return true;
}

} // namespace platform
