// CThread: one operating-system thread, with a grace period and forced termination as the
// last resort when it is destroyed.
#pragma once

#include "platform/handle.h"

#include <cstdint>

/// The waits of CThread and CBeepThread, in milliseconds.
struct ThreadTimeouts {
    uint32_t startWaitMs = 1000;     ///< CBeepThread's wait for its new thread to run
    uint32_t graceWaitMs = 10;       ///< the destructor's first wait
    uint32_t terminateWaitMs = 5000; ///< the destructor's wait before it terminates the thread
};

/// Owns one thread: its handle, identifier, name and the last system error. No operation
/// raises; failing system calls leave their error code in dwLastError.
class CThread {
public:
    CThread() = default;
    /// Gives a running thread graceWaitMs to end (or to leave the library's code, see
    /// hLibraryLeft) and, with bTerminateThread set, another terminateWaitMs before it terminates
    /// the thread (traced at level 1); closes the handles.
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
    /// Optional, owned: the event given to platform::CreateThread that the thread signals when
    /// it has run the last of the library's code. The destructor waits for that rather than
    /// for the thread's end, which cannot come while a library's unload holds the loader lock.
    platform::Handle hLibraryLeft = nullptr;

    /// Hands the thread, told to end already, to the process-wide list of threads still
    /// ending, so that the destructor does not wait for it; closes the handles of listed threads
    /// that have ended meanwhile. False if the list is full: the destructor then waits as usual.
    bool HandOverToEndingThreads();
    /// Closes the handles of listed threads that have left the library's code, waiting for none.
    static void ReapEndedThreads();
    /// Gives each listed thread the destructor's waits (graceWaitMs, then terminateWaitMs and
    /// termination as the last resort) and empties the list. For the library's unload, after
    /// which none of its threads may run its code, and for programs that must see them gone.
    static void WaitForEndingThreads();
};
