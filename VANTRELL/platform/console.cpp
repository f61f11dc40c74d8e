// The console and debugger outputs, routed to a test's writers while they are installed.
#include "platform/console.h"
#include "platform/system_calls.h"

#include <atomic>

namespace platform {

namespace {

// Console and debugger output each have their own writer pointer, so one can be redirected alone;
// null means the system output.
std::atomic<ConsoleWriter> g_consoleWriter{nullptr};
std::atomic<DebuggerWriter> g_debuggerWriter{nullptr};

} // namespace

void WriteConsole(const char16_t* text, size_t length) {
    // A call that loaded this writer may still run it after a swap, so a writer must stay callable
    // after its removal.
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

ConsoleWriter SetConsoleWriterForTesting(ConsoleWriter writer) {
    // Swapping in one atomic step returns exactly the writer displaced.
    return g_consoleWriter.exchange(writer, std::memory_order_acq_rel);
}

DebuggerWriter SetDebuggerWriterForTesting(DebuggerWriter writer) {
    return g_debuggerWriter.exchange(writer, std::memory_order_acq_rel);
}

} // namespace platform
