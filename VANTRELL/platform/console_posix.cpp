// Console and debugger outputs on POSIX systems: UTF-8 to standard output and standard error.
#include "platform/console.h"
#include "platform/system_calls.h"

#include "platform/text.h"

#include <cerrno>
#include <string>
#include <unistd.h>

namespace platform {

namespace {

// Trace lines (up to 4196 characters) are encoded on the stack; longer texts on the heap.
constexpr size_t kStackCharacters = 4200;

// One write call for the whole text; the loop only finishes a write the system cut short.
void WriteAll(int fd, const char* data, size_t rest) {
    while (rest != 0) {
        const ssize_t written = ::write(fd, data, rest);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        data += written;
        rest -= static_cast<size_t>(written);
    }
}

void WriteUtf8(int fd, const char16_t* text, size_t length) {
    const std::u16string_view utf16(text, length);
    if (length <= kStackCharacters) {
        char utf8[kMaxUtf8PerUtf16 * kStackCharacters];
        WriteAll(fd, utf8, EncodeUtf8(utf16, utf8).bytes);
    } else {
        const std::string utf8 = Utf16ToUtf8(utf16);
        WriteAll(fd, utf8.data(), utf8.size());
    }
}

} // namespace

bool AttachConsole() {
    return true;
}

void SystemWriteConsole(const char16_t* text, size_t length) {
    WriteUtf8(STDOUT_FILENO, text, length);
}

void SystemWriteDebugger(const char16_t* text) {
    WriteUtf8(STDERR_FILENO, text, std::char_traits<char16_t>::length(text));
}

} // namespace platform
