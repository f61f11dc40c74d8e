// The system's own process counters, which each platform's process file supplies. The shared
// process file puts a test's replacement before them.
#pragma once

#include "platform/process.h"

namespace platform {

/// GetProcessMemoryInfo as the system answers it.
bool SystemMemoryInfo(ProcessMemoryCounters& counters);

/// GetProcessHandleCount as the system answers it.
bool SystemHandleCount(uint32_t& count);

} // namespace platform
