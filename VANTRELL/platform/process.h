// Facts about the running process and thread: ids, processor, memory, handles, module file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

/// The system's identifier of the calling thread.
uint32_t GetCurrentThreadId();

/// The number of the processor the calling thread runs on, counted across all processor
/// groups (0 when the system has no way to tell). Returns false when the processor's group
/// is not among the active groups, so that no number can be given.
bool GetCurrentProcessorNumber(uint32_t& number);

/// A processor's number across groups: its number within its group plus the active processor
/// counts of all lower groups. Returns false when group is not below groupCount.
bool ProcessorNumberAcrossGroups(uint16_t group, uint32_t numberInGroup,
                                 const uint32_t* activeCountsPerGroup, size_t groupCount,
                                 uint32_t& number);

/// The process's memory counters, in the layout of the extended Windows record.
struct ProcessMemoryCounters {
    uint32_t cb = 0;            ///< bytes of the record the system filled (80: all of it)
    uint64_t pagefileUsage = 0; ///< bytes of committed memory (filled from 72 bytes on)
    uint64_t privateBytes = 0;  ///< bytes private to the process (filled at 80 bytes)
    uint64_t workingSet = 0;    ///< bytes resident in memory
};

/// Byte counts of the extended record and of the basic record it extends.
inline constexpr uint32_t kMemoryCountersExtendedSize = 80;
inline constexpr uint32_t kMemoryCountersBasicSize = 72;

/// Fills counters for the current process. On Linux the private bytes are the process's
/// anonymous resident memory plus its swapped-out memory (RssAnon + VmSwap), which is
/// reported as the page-file usage too, and the working set is VmRSS; cb is 80.
/// Returns false, with the last error set, when the counters cannot be read.
bool GetProcessMemoryInfo(ProcessMemoryCounters& counters);

/// The number of open handles (file descriptors) of the process. Returns false, with the
/// last error set, when it cannot be counted.
bool GetProcessHandleCount(uint32_t& count);

/// The full path of the library (or program) that holds this code; empty when unknown.
std::u16string GetModuleFileName();

/// Answers GetProcessMemoryInfo in place of the system.
using ProcessMemoryInfoSource = bool (*)(ProcessMemoryCounters&);
/// Answers GetProcessHandleCount in place of the system.
using ProcessHandleCountSource = bool (*)(uint32_t&);

/// Lets a test replace GetProcessMemoryInfo; nullptr restores the system's counters. Returns
/// the source in force before.
ProcessMemoryInfoSource SetProcessMemoryInfoSourceForTesting(ProcessMemoryInfoSource source);

/// Lets a test replace GetProcessHandleCount; nullptr restores the system's count. Returns the
/// source in force before.
ProcessHandleCountSource SetProcessHandleCountSourceForTesting(ProcessHandleCountSource source);

} // namespace platform
