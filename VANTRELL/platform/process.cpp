// Process facts that are the same on every platform, and the tests' replacements of the
// system's counters.
#include "platform/process.h"
#include "platform/system_calls.h"

#include <atomic>

namespace platform {

namespace {

std::atomic<ProcessMemoryInfoSource> g_memoryInfoSource{nullptr};
std::atomic<ProcessHandleCountSource> g_handleCountSource{nullptr};

} // namespace

bool ProcessorNumberAcrossGroups(uint16_t group, uint32_t numberInGroup,
                                 const uint32_t* activeCountsPerGroup, size_t groupCount,
                                 uint32_t& number) {
    if (group >= groupCount) {
        return false;
    }
    number = numberInGroup;
    for (size_t lower = 0; lower < group; ++lower) {
        number += activeCountsPerGroup[lower];
    }
    return true;
}

bool GetProcessMemoryInfo(ProcessMemoryCounters& counters) {
    if (auto source = g_memoryInfoSource.load(std::memory_order_acquire)) {
        return source(counters);
    }
    return SystemMemoryInfo(counters);
}

bool GetProcessHandleCount(uint32_t& count) {
    if (auto source = g_handleCountSource.load(std::memory_order_acquire)) {
        return source(count);
    }
    return SystemHandleCount(count);
}

ProcessMemoryInfoSource SetProcessMemoryInfoSourceForTesting(ProcessMemoryInfoSource source) {
    return g_memoryInfoSource.exchange(source, std::memory_order_acq_rel);
}

ProcessHandleCountSource SetProcessHandleCountSourceForTesting(ProcessHandleCountSource source) {
    return g_handleCountSource.exchange(source, std::memory_order_acq_rel);
}

} // namespace platform
