// Handles of kernel objects (events, threads, devices): waiting on them and closing them.
//
// A handle stays usable by every thread that is inside a call on it until that call ends,
// even when another thread closes it meanwhile; a closed handle is never handed out again,
// so using it afterwards fails cleanly with error 6 (invalid handle).
#pragma once

#include <cstdint>

namespace platform {

/// An open kernel object; null when there is none.
using Handle = void*;

/// The value OpenDevice returns on failure (not null: null is a valid "no handle" state).
inline const Handle kInvalidHandleValue = reinterpret_cast<Handle>(~uintptr_t{0});

/// Results of WaitForSingleObject.
inline constexpr uint32_t kWaitObject0 = 0;         ///< the object was signalled
inline constexpr uint32_t kWaitTimeout = 258;       ///< the time-out ran out first
inline constexpr uint32_t kWaitFailed = 0xFFFFFFFF; ///< see the last error
/// A time-out that never runs out.
inline constexpr uint32_t kInfinite = 0xFFFFFFFF;

/// Waits until the object is signalled (an event set, a thread ended) or timeoutMs passes;
/// 0 only tests. Waiting on an auto-reset event consumes its signal. Returns kWaitFailed,
/// last error 6, for a null, closed or unwaitable handle.
uint32_t WaitForSingleObject(Handle handle, uint32_t timeoutMs);

/// Closes the handle; the object goes when its last user is done. False, last error 6, for
/// a null or already closed handle.
bool CloseHandle(Handle handle);

} // namespace platform
