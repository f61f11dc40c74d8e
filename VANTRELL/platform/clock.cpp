// The tick count and local time, taken from a test's sources while they are installed.
#include "platform/clock.h"
#include "platform/system_calls.h"

#include <atomic>

namespace platform {

namespace {

// Both tick functions share one source pointer while local time has its own, so either can be
// replaced alone.
std::atomic<uint32_t (*)()> g_tickCountSource{nullptr};
std::atomic<LocalTime (*)()> g_localTimeSource{nullptr};

} // namespace

uint32_t GetTickCount() {
    // Keeps the low 32 bits, so 4294967301 ms comes back as 5.
    return static_cast<uint32_t>(GetTickCount64());
}

uint64_t GetTickCount64() {
    // The pointer is loaded once, so a reset to null from another thread cannot fall between the
    // test and the call.
    if (auto source = g_tickCountSource.load(std::memory_order_acquire)) {
        return source();
    }
    return SystemTickCount64();
}

LocalTime GetLocalTime() {
    if (auto source = g_localTimeSource.load(std::memory_order_acquire)) {
        return source();
    }
    return SystemLocalTime();
}

uint32_t (*SetTickCountSourceForTesting(uint32_t (*source)()))() {
    return g_tickCountSource.exchange(source, std::memory_order_acq_rel);
}

LocalTime (*SetLocalTimeSourceForTesting(LocalTime (*source)()))() {
    return g_localTimeSource.exchange(source, std::memory_order_acq_rel);
}

} // namespace platform
