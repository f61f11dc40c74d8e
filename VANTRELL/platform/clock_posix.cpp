// Tick count and local time on POSIX systems: the monotonic clock and localtime_r.
#include "platform/clock.h"

#include <atomic>
#include <ctime>

namespace platform {

namespace {

// Answers the tick count and the local time from the system clocks, unless a test has installed a
// source, which each getter looks up on every call. The pointers are atomic, stored with release
// and loaded with acquire, so a source can be swapped while other threads read the time.
std::atomic<uint32_t (*)()> g_tickCountSource{nullptr};
std::atomic<LocalTime (*)()> g_localTimeSource{nullptr};

uint64_t MonotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u +
           static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

} // namespace

uint32_t GetTickCount() {
    // Keeps the low 32 bits, so 4294967297 ms reads as 1.
    return static_cast<uint32_t>(GetTickCount64());
}

uint64_t GetTickCount64() {
    if (auto source = g_tickCountSource.load(std::memory_order_acquire)) {
        return source();
    }
    return MonotonicMilliseconds();
}

LocalTime GetLocalTime() {
    if (auto source = g_localTimeSource.load(std::memory_order_acquire)) {
        return source();
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
    return LocalTime{local.tm_year + 1900,
                     local.tm_mon + 1,
                     local.tm_mday,
                     local.tm_hour,
                     local.tm_min,
                     local.tm_sec,
                     static_cast<int>(now.tv_nsec / 1000000)};
}

void SetTickCountSourceForTesting(uint32_t (*source)()) {
    g_tickCountSource.store(source, std::memory_order_release);
}

void SetLocalTimeSourceForTesting(LocalTime (*source)()) {
    g_localTimeSource.store(source, std::memory_order_release);
}

} // namespace platform
