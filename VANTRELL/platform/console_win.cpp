// Console and debugger outputs on Windows: WriteConsoleW to the process's console (UTF-8 when
// standard output is a file or a pipe instead), OutputDebugStringW to the debugger.
#include "platform/console.h"
#include "platform/system_calls.h"

#include "platform/text.h"
#include "win32.h"

#include <string>

namespace platform {

namespace {

// GetStdHandle gives null when the process has no standard output and INVALID_HANDLE_VALUE when it
// fails. Both become null here, so callers need a single test.
HANDLE StandardOutput() {
    HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    return output == INVALID_HANDLE_VALUE ? nullptr : output;
}

void WriteToFile(HANDLE output, const char16_t* text, size_t length) {
    const std::string utf8 = Utf16ToUtf8(std::u16string_view(text, length));
    const char* data = utf8.data();
    size_t rest = utf8.size();
    while (rest != 0) {
        DWORD written = 0;
        const DWORD chunk = rest > 0x10000000 ? 0x10000000 : static_cast<DWORD>(rest);
        if (!::WriteFile(output, data, chunk, &written, nullptr) || written == 0) {
            return;
        }
        data += written;
        rest -= written;
    }
}

} // namespace

bool AttachConsole() {
    // Output redirected to a file or a pipe counts as attached too. After AllocConsole the handle
    // is fetched again, because the new console brings its own standard handles.
    if (StandardOutput() != nullptr) {
        return true;
    }
    // A service has no console of its own: give it one.
    return ::AllocConsole() != FALSE && StandardOutput() != nullptr;
}

void SystemWriteConsole(const char16_t* text, size_t length) {
    HANDLE output = StandardOutput();
    if (output == nullptr || length == 0) {
        return;
    }
    DWORD mode = 0;
    if (!::GetConsoleMode(output, &mode)) {
        WriteToFile(output, text, length); // redirected to a file or a pipe
        return;
    }
    while (length != 0) {
        DWORD written = 0;
        const DWORD chunk = length > 0x7FFF ? 0x7FFF : static_cast<DWORD>(length);
        if (!::WriteConsoleW(output, win32::Wide(text), chunk, &written, nullptr) || written == 0) {
            return;
        }
        text += written;
        length -= written;
    }
}

void SystemWriteDebugger(const char16_t* text) {
    ::OutputDebugStringW(win32::Wide(text));
}

} // namespace platform
