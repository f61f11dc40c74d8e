// The console and debugger outputs, routed to a test's writers while they are installed.
#include "platform/console.h"
#include "platform/system_calls.h"

#include <atomic>

namespace platform {

namespace {

std::atomic<ConsoleWriter> g_consoleWriter{nullptr};
std::atomic<DebuggerWriter> g_debuggerWriter{nullptr};

} // namespace

void WriteConsole(const char16_t* text, size_t length) {
    if (auto writer = g_consoleWriter.load(std::memory_order_acquire)) {
        writer(text, length);
        return;
    }
    SystemWriteConsole(text, length);
}

void WriteDebugger(const char16_t* text) {
    if (auto writer = g_debuggerWriter.load(std::memory_order_acquire)) {
        writer(text);
        return;
    }
    SystemWriteDebugger(text);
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
