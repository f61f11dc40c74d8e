// The system's own operations behind the services that let a test put a replacement in front of
// the system: the service's portable file (clock.cpp, console.cpp, os_version.cpp, process.cpp)
// calls the test's replacement while one is installed and these otherwise. Each is defined in its
// service's file for the system (name_posix.cpp, name_win.cpp), which holds only system calls.
#pragma once

#include "platform/clock.h"
#include "platform/os_version.h"
#include "platform/process.h"

#include <cstddef>
#include <cstdint>

namespace platform {

// clock_*.cpp

/// GetTickCount64 as the system counts it.
uint64_t SystemTickCount64();

/// GetLocalTime as the system tells it.
LocalTime SystemLocalTime();

// console_*.cpp

/// WriteConsole to the system's console.
void SystemWriteConsole(const char16_t* text, size_t length);

/// WriteDebugger to the system's debugger output.
void SystemWriteDebugger(const char16_t* text);

// os_version_*.cpp

/// GetOsVersion as the system answers it.
bool SystemOsVersion(OsVersion& version);

// process_*.cpp

/// GetProcessMemoryInfo as the system answers it.
bool SystemMemoryInfo(ProcessMemoryCounters& counters);

/// GetProcessHandleCount as the system answers it.
bool SystemHandleCount(uint32_t& count);

} // namespace platform
