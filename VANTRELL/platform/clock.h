// The system tick count and the local time.
#pragma once

#include <cstdint>

namespace platform {

/// Milliseconds since an arbitrary start; wraps after 2^32 ms like Windows' tick count.
uint32_t GetTickCount();

/// Milliseconds since the same start, without wrapping.
uint64_t GetTickCount64();

/// A local calendar time with milliseconds.
struct LocalTime {
    int year;        ///< full year, e.g. 2024
    int month;       ///< 1 to 12
    int day;         ///< 1 to 31
    int hour;        ///< 0 to 23
    int minute;      ///< 0 to 59
    int second;      ///< 0 to 59 (60 for a leap second)
    int millisecond; ///< 0 to 999
};

/// The current local time.
LocalTime GetLocalTime();

/// Lets a test drive GetTickCount (and GetTickCount64, which then returns the same value);
/// nullptr restores the system clock. Returns the source in force before.
uint32_t (*SetTickCountSourceForTesting(uint32_t (*source)()))();

/// Lets a test fix the local time; nullptr restores the system clock. Returns the source in
/// force before.
LocalTime (*SetLocalTimeSourceForTesting(LocalTime (*source)()))();

} // namespace platform
