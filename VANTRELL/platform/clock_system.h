// The system's own clocks, which each platform's clock file supplies. The shared clock file puts
// a test's sources before them.
#pragma once

#include "platform/clock.h"

namespace platform {

/// GetTickCount64 as the system counts it.
uint64_t SystemTickCount64();

/// GetLocalTime as the system tells it.
LocalTime SystemLocalTime();

} // namespace platform
