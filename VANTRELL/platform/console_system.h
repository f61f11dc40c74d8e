// The system's own console and debugger outputs, which each platform's console file supplies.
// The shared console file puts a test's writers before them.
#pragma once

#include <cstddef>

namespace platform {

/// WriteConsole to the system's console.
void SystemWriteConsole(const char16_t* text, size_t length);

/// WriteDebugger to the system's debugger output.
void SystemWriteDebugger(const char16_t* text);

} // namespace platform
