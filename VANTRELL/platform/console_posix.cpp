// Console and debugger outputs on POSIX systems: UTF-8 to standard output and standard error.
#include "platform/console.h"

#include "platform/text.h"

#include <atomic>
#include <cerrno>
#include <string>
#include <unistd.h>

namespace platform {

namespace {

std::atomic<ConsoleWriter> g_consoleWriter{nullptr};
std::atomic<DebuggerWriter> g_debuggerWriter{nullptr};

// One write call for the whole text; the loop only finishes a write the system cut short.
void WriteUtf8(int fd, const char16_t* text, size_t length) {
    std::string utf8;
    utf8.reserve(length + length / 2);
    AppendUtf8(utf8, std::u16string_view(text, length));
    const char* data = utf8.data();
    size_t rest = utf8.size();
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

size_t Length(const char16_t* text) {
    size_t length = 0;
    while (text[length] != 0) {
        ++length;
    }
    return length;
}

} // namespace

bool AttachConsole() { return true; }

void WriteConsole(const char16_t* text, size_t length) {
    if (auto writer = g_consoleWriter.load(std::memory_order_acquire)) {
        writer(text, length);
        return;
    }
    WriteUtf8(STDOUT_FILENO, text, length);
}

void WriteDebugger(const char16_t* text) {
    if (auto writer = g_debuggerWriter.load(std::memory_order_acquire)) {
        writer(text);
        return;
    }
    WriteUtf8(STDERR_FILENO, text, Length(text));
}

void SetOutputSinksForTesting(ConsoleWriter console, DebuggerWriter debugger) {
    g_consoleWriter.store(console, std::memory_order_release);
    g_debuggerWriter.store(debugger, std::memory_order_release);
}

ConsoleWriter GetConsoleWriterForTesting() {
    return g_consoleWriter.load(std::memory_order_acquire);
}

DebuggerWriter GetDebuggerWriterForTesting() {
    return g_debuggerWriter.load(std::memory_order_acquire);
}

} // namespace platform
