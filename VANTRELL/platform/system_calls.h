// The system's own operations under the services' portable files. Each is defined in its
// service's file for the system (name_posix.cpp, name_win.cpp), which holds only system calls;
// the portable file (name.cpp) holds the logic, and where a test may put a replacement in front
// of the system (clock, console, version, process counters) calls the test's while one is
// installed and these otherwise. A test's replacement is installed with SetNameForTesting, which
// returns the replacement in force before (so that the test puts it back) and takes an empty
// one to restore the system's.
#pragma once

#include "platform/clock.h"
#include "platform/file.h"
#include "platform/os_version.h"
#include "platform/process.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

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

// file_*.cpp

/// Opens an existing regular file for reading, shared with writers, without waiting for the
/// other end of a pipe; kInvalidFile with the last error set otherwise (5 for anything but a
/// regular file).
FileHandle OpenFileForReading(const char16_t* path);

/// Reads up to count bytes at the file's position; fewer only at its end or on an error (which
/// sets the last error).
size_t ReadFromFile(FileHandle file, char* buffer, size_t count);

// system_info_*.cpp: GetSystemDirectory, GetSystemWow64Directory,
// GetNativeProcessorArchitecture and GetProcessorArchitecture as the system answers them.

std::u16string SystemDirectory();
std::optional<std::u16string> SystemWow64Directory();
std::optional<uint16_t> SystemNativeProcessorArchitecture();
uint16_t SystemProcessorArchitecture();

// os_version_*.cpp

/// GetOsVersion as the system answers it.
bool SystemOsVersion(OsVersion& version);

// process_*.cpp

/// GetProcessMemoryInfo as the system answers it.
bool SystemMemoryInfo(ProcessMemoryCounters& counters);

/// GetProcessHandleCount as the system answers it.
bool SystemHandleCount(uint32_t& count);

} // namespace platform
