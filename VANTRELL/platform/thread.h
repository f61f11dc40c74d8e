// Threads: created suspended behind a start gate, resumed, waited on with
// WaitForSingleObject, asked for their exit code, and terminated as a last resort.
#pragma once

#include "platform/handle.h"

#include <cstdint>

namespace platform {

/// A thread's procedure; its result becomes the thread's exit code.
using ThreadProc = uint32_t (*)(void* parameter);

/// The exit code of a thread that has not ended.
inline constexpr uint32_t kStillActive = 259;
/// What ResumeThread returns on failure.
inline constexpr uint32_t kResumeFailed = 0xFFFFFFFF;

enum class ThreadStart { Running, Suspended };
enum class ThreadPriority { Normal };

/// Creates a thread with the default stack size that runs proc(parameter), held at its start
/// gate until ResumeThread if `start` is Suspended. Stores the thread's identifier in
/// *threadId (if given) and returns its handle, to be closed with CloseHandle; null with the
/// last error set on failure. Closing the handle of a thread that was never resumed ends the
/// thread without running proc.
///
/// `leftLibrary`, if not null, is an event that the thread signals, through a handle of its own,
/// as the very last thing it does in this library's code once proc has returned: from then on
/// the library may be unmapped under the thread. A library's unload waits for that instead of
/// the thread's end, which on Windows cannot come while the unload holds the loader lock (see
/// WaitForThreadToLeave).
Handle CreateThread(ThreadProc proc, void* parameter, ThreadStart start, uint32_t* threadId,
                    Handle leftLibrary = nullptr);

/// Waits until `thread` has ended or, when `leftLibrary` (the event given to CreateThread) is not
/// null, has signalled that it left this library's code, whichever comes first; 0 only tests.
/// Returns kWaitObject0, kWaitTimeout, or kWaitFailed (last error 6) for a handle that is not a
/// thread.
uint32_t WaitForThreadToLeave(Handle thread, Handle leftLibrary, uint32_t timeoutMs);

/// Opens the start gate of a suspended thread. Returns the previous suspend count (1 for a
/// thread created suspended, 0 for one already running), or kResumeFailed with the last
/// error set.
uint32_t ResumeThread(Handle thread);

/// Sets the thread's scheduling priority. False, last error 6, for a handle that is not a thread.
bool SetThreadPriority(Handle thread, ThreadPriority priority);

/// Stores kStillActive while the thread runs, else its exit code. False, last error 6, for
/// a handle that is not a thread.
bool GetExitCodeThread(Handle thread, uint32_t& exitCode);

/// Ends the thread with exitCode without its cooperation: a last resort. The thread ends in
/// its current or next blocking call of this layer (a wait, a sleep, a device request),
/// which does not return: its stack is unwound, so it releases what its stack's objects
/// hold. A thread that makes no such call does not end. Waiting on the handle tells when it
/// has ended; a thread that has ended already is left as it is.
bool TerminateThread(Handle thread, uint32_t exitCode);

/// Suspends the calling thread for ms milliseconds; 0 gives up the rest of its time slice.
void Sleep(uint32_t ms);

} // namespace platform
