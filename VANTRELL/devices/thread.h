// CThread: one operating-system thread, with a grace period and forced termination as the
// last resort when it is destroyed.
#pragma once

#include "platform/handle.h"

#include <cstdint>

/// The waits of CThread and CBeepThread, in milliseconds.
struct ThreadTimeouts {
    uint32_t stopWaitMs = 10000;     ///< CBeepThread::Stop waits this long for the thread's end
    uint32_t graceWaitMs = 10;       ///< the destructor's first wait
    uint32_t terminateWaitMs = 5000; ///< the destructor's wait before it terminates the thread
};

/// Owns one thread: its handle, identifier, name and the last system error. No operation
/// raises; failing system calls leave their error code in dwLastError.
class CThread {
public:
    CThread() = default;
    /// Gives a running thread graceWaitMs to end and, with bTerminateThread set, another
    /// terminateWaitMs before it terminates the thread (traced at level 1); closes the handle.
    ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    /// The waits in force (the defaults unless a test changed them).
    static ThreadTimeouts Timeouts();
    /// Replaces the waits for every CThread and returns the previous ones (for tests that
    /// must not wait the full times). Safe while threads run.
    static ThreadTimeouts SetTimeoutsForTesting(ThreadTimeouts timeouts);

    platform::Handle hThread = nullptr; ///< null when no thread was created
    char16_t* pszName = nullptr;        ///< optional name, owned; allocated with std::malloc
    uint32_t dwThreadId = 0;
    uint32_t dwLastError = 0;     ///< 0 after a successful thread operation
    int32_t bTerminateThread = 1; ///< non-zero: the destructor may terminate the thread

protected:
    /// True while the thread runs; a failed query stores its error and counts as not running.
    bool StillActive();
};
