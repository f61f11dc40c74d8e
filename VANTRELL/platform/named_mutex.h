// A mutex shared by every process that opens the same name, as the trace file uses it.
//
// Like a Windows mutex object it belongs to a thread, may be taken again by the thread that
// holds it (each wait needs its release), and is handed on as "abandoned" when the thread that
// holds it ends, so a process that dies while holding it blocks nobody for good.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

struct NamedMutexData;

/// An open named mutex; nullptr is none.
using NamedMutexHandle = NamedMutexData*;

/// How a wait ended.
enum class MutexWait {
    Acquired,  ///< the caller holds the mutex
    Abandoned, ///< the caller holds the mutex; its former holder ended without releasing it
    TimedOut,  ///< the mutex stayed held by another thread
    Failed,    ///< the wait could not be made; the last error says why
};

/// Waits for ever.
inline constexpr uint32_t kWaitInfinite = 0xFFFFFFFF;

/// Opens the mutex of this name, creating it when no process has it open. Any text is a valid
/// name; every process maps it to the system's name the same way. Returns nullptr, with the
/// last error set, on failure.
NamedMutexHandle CreateNamedMutex(std::u16string_view name);

/// Waits up to timeoutMs milliseconds (kWaitInfinite: no limit) to take the mutex.
MutexWait WaitForNamedMutex(NamedMutexHandle mutex, uint32_t timeoutMs);

/// Releases one wait that the calling thread made through this handle. Returns false, with the
/// last error set (288, not the owner), when the calling thread does not hold it that way.
bool ReleaseNamedMutex(NamedMutexHandle mutex);

/// Closes the handle (nullptr is ignored). Release what the handle holds first; after the last
/// handle of every process is closed, the mutex is gone.
void CloseNamedMutex(NamedMutexHandle mutex);

/// The name under which the system knows the mutex of this name (for tests and diagnostics).
std::string SystemMutexName(std::u16string_view name);

} // namespace platform
