// The console and debugger outputs of the trace facility.
//
// The console receives UTF-8 on standard output, the debugger UTF-8 on standard error; each
// call is written with one write, so that lines of different threads do not interleave.
#pragma once

#include <cstddef>

namespace platform {

/// Makes the console available to the process. Standard output is the console here, so this
/// always succeeds and returns true.
bool AttachConsole();

/// Writes length characters of text to the console. Failures are ignored.
void WriteConsole(const char16_t* text, size_t length);

/// Sends a zero-terminated text to the debugger. Failures are ignored.
void WriteDebugger(const char16_t* text);

/// Receives console output in place of the console: the text and its length.
using ConsoleWriter = void (*)(const char16_t* text, size_t length);
/// Receives debugger output in place of the debugger: a zero-terminated text.
using DebuggerWriter = void (*)(const char16_t* text);

/// Routes console output to `writer` (which may be called from several threads at once);
/// nullptr restores the real console. Returns the writer in force before.
ConsoleWriter SetConsoleWriterForTesting(ConsoleWriter writer);

/// Routes debugger output to `writer` (which may be called from several threads at once);
/// nullptr restores the real debugger output. Returns the writer in force before.
DebuggerWriter SetDebuggerWriterForTesting(DebuggerWriter writer);

} // namespace platform
