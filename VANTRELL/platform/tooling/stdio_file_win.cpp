// C runtime streams on Windows: _wfopen, and the system's message text for the error code.
#include "platform/tooling/stdio_file.h"

#include "platform/last_error.h"

#include "platform/win32.h"

#include <stdlib.h>

namespace platform {

std::FILE* OpenStdioFile(const char16_t* path, const char* mode) {
    wchar_t wideMode[8] = {};
    for (size_t i = 0; mode[i] != '\0' && i + 1 < sizeof wideMode / sizeof wideMode[0]; ++i)
        wideMode[i] = wchar_t(mode[i]);
    return _wfopen(win32::Wide(path), wideMode);
}

uint32_t LastStdioError(std::u16string& message) {
    // The C runtime keeps the system's own code of a failed call beside errno.
    const unsigned long code = _doserrno != 0 ? _doserrno : ErrorFromErrno(errno);
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, DWORD(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    message.assign(reinterpret_cast<const char16_t*>(text), length);
    LocalFree(text);
    return uint32_t(code);
}

} // namespace platform
