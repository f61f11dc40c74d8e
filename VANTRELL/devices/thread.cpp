// CThread: the thread's end at destruction, by grace period or termination, and the threads
// still ending after their owners are gone, which the library's unload waits for.
#include "devices/thread.h"

#include "debug/trace.h"
#include "platform/abi.h"
#include "platform/critical_section.h"
#include "platform/last_error.h"
#include "platform/thread.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>

namespace {

struct AtomicTimeouts {
    std::atomic<uint32_t> startWaitMs{ThreadTimeouts{}.startWaitMs};
    std::atomic<uint32_t> graceWaitMs{ThreadTimeouts{}.graceWaitMs};
    std::atomic<uint32_t> terminateWaitMs{ThreadTimeouts{}.terminateWaitMs};
};

AtomicTimeouts g_timeouts;

const char16_t* NameOrEmpty(const char16_t* name) {
    return name ? name : u"";
}

/// A thread as its owner holds it: what ending it takes.
struct OwnedThread {
    platform::Handle thread = nullptr;
    platform::Handle libraryLeft = nullptr; ///< may be null
    uint32_t id = 0;
    int32_t terminate = 1; ///< non-zero: it may be terminated as the last resort
};

/// True while the thread runs the library's code; a failed query stores its error and counts
/// as not running.
bool StillActive(const OwnedThread& owned, uint32_t& error) {
    if (owned.libraryLeft != nullptr &&
        platform::WaitForSingleObject(owned.libraryLeft, 0) == platform::kWaitObject0) {
        return false;
    }
    uint32_t exitCode = 0;
    if (!platform::GetExitCodeThread(owned.thread, exitCode)) {
        error = platform::GetLastError();
        return false;
    }
    error = platform::kErrorSuccess;
    return exitCode == platform::kStillActive;
}

/// Waits up to timeoutMs for the thread to end or to leave the library's code; true if it did.
bool WaitUntilLeft(const OwnedThread& owned, uint32_t timeoutMs) {
    return platform::WaitForThreadToLeave(owned.thread, owned.libraryLeft, timeoutMs) ==
           platform::kWaitObject0;
}

/// Closes the handles its owner held.
void CloseHandles(const OwnedThread& owned) {
    platform::CloseHandle(owned.thread);
    if (owned.libraryLeft != nullptr) {
        platform::CloseHandle(owned.libraryLeft);
    }
}

/// Gives a running thread graceWaitMs to leave the library's code and, if it may be
/// terminated, terminateWaitMs more before it is terminated (traced at level 1); then closes
/// its handles. A failing system call leaves its error in `error`.
void EndAndClose(const OwnedThread& owned, const char16_t* name, uint32_t& error) {
    ThreadTimeouts timeouts = CThread::Timeouts();
    if (StillActive(owned, error)) {
        WaitUntilLeft(owned, timeouts.graceWaitMs);
    }
    if (owned.terminate && StillActive(owned, error) &&
        !WaitUntilLeft(owned, timeouts.terminateWaitMs) && StillActive(owned, error) &&
        !WaitUntilLeft(owned, 0)) {
        if (platform::TerminateThread(owned.thread, 0)) {
            VANTRELL_TRACE(1, u"\n\n ###  WARNING! RUNNING THREAD %d (%s) TEMINATED!  ###\n",
                           owned.id, NameOrEmpty(name));
            // The thread ends at its next blocking call; it must not outlive its owner.
            platform::WaitForSingleObject(owned.thread, timeouts.terminateWaitMs);
        } else {
            error = platform::GetLastError();
        }
    }
    CloseHandles(owned);
}

/// The threads whose owners are gone while they still end.
///
/// Destroying the module must not wait for its tone thread: the thread is told to end (which
/// silences the speaker at once) and handed over here, and the host's call returns. What the
/// waiting was for still holds: no thread may run the library's code once the library is
/// unmapped. So the library's unload waits for the threads listed here, with the destructor's
/// grace period and termination as the last resort (CThread::WaitForEndingThreads, called by
/// the library's detach), and a later hand-over or thread start closes the handles of those
/// that have left meanwhile, so the list stays short. Each thread signals the event of
/// hLibraryLeft as the last thing it does in the library's code, so a listed thread is done
/// with the library as soon as that event is set, and the unload may wait for it under the
/// loader lock on Windows (see platform/thread_win.cpp).
///
/// A fixed array under a lock, with nothing to construct at run time beyond the lock and
/// nothing to destroy: it is used by the library's detach, which runs when the ordinary globals
/// may be gone already, and it allocates nothing, so a hand-over cannot fail for want of memory.
/// Only one module lives at a time, so one thread at most is normally listed; should the list be
/// full, the owner waits for its thread itself, as before.
class EndingThreads {
public:
    bool Add(const OwnedThread& owned) {
        platform::CriticalSectionGuard guard(m_lock);
        ReapLocked();
        for (OwnedThread& slot : m_threads) {
            if (slot.thread == nullptr) {
                slot = owned;
                return true;
            }
        }
        return false;
    }

    void Reap() {
        platform::CriticalSectionGuard guard(m_lock);
        ReapLocked();
    }

    /// Takes the threads out one at a time, so that a hand-over meanwhile does not wait for the
    /// lock while a thread is given its time.
    void WaitForAll() {
        for (;;) {
            OwnedThread next;
            {
                platform::CriticalSectionGuard guard(m_lock);
                for (OwnedThread& slot : m_threads) {
                    if (slot.thread != nullptr) {
                        next = slot;
                        slot = OwnedThread{};
                        break;
                    }
                }
            }
            if (next.thread == nullptr) {
                return;
            }
            uint32_t error = 0;
            EndAndClose(next, nullptr, error);
        }
    }

private:
    void ReapLocked() {
        for (OwnedThread& slot : m_threads) {
            if (slot.thread != nullptr && WaitUntilLeft(slot, 0)) {
                CloseHandles(slot);
                slot = OwnedThread{};
            }
        }
    }

    static constexpr size_t kCapacity = 8;

    platform::CriticalSection m_lock;
    OwnedThread m_threads[kCapacity];
};

// Constructed before and destroyed after the library's load hooks, which use it at detach.
VANTRELL_INIT_FIRST EndingThreads g_endingThreads;

/// At a program's end the threads still ending are waited for as at the library's unload, so
/// that none runs on while the globals it uses (the trace, the platform's handles) are
/// destroyed. An ordinary global, so destroyed before those.
struct WaitAtProgramEnd {
    ~WaitAtProgramEnd() { g_endingThreads.WaitForAll(); }
} g_waitAtProgramEnd;

} // namespace

ThreadTimeouts CThread::Timeouts() {
    return ThreadTimeouts{g_timeouts.startWaitMs, g_timeouts.graceWaitMs,
                          g_timeouts.terminateWaitMs};
}

ThreadTimeouts CThread::SetTimeoutsForTesting(ThreadTimeouts timeouts) {
    ThreadTimeouts previous = Timeouts();
    g_timeouts.startWaitMs = timeouts.startWaitMs;
    g_timeouts.graceWaitMs = timeouts.graceWaitMs;
    g_timeouts.terminateWaitMs = timeouts.terminateWaitMs;
    return previous;
}

bool CThread::HandOverToEndingThreads() {
    if (hThread == nullptr) {
        return true;
    }
    if (!g_endingThreads.Add({hThread, hLibraryLeft, dwThreadId, bTerminateThread})) {
        return false;
    }
    hThread = nullptr;
    hLibraryLeft = nullptr;
    return true;
}

void CThread::ReapEndedThreads() {
    g_endingThreads.Reap();
}

void CThread::WaitForEndingThreads() {
    g_endingThreads.WaitForAll();
}

CThread::~CThread() {
    VANTRELL_TRACE(5, u"\n~CThread - name=\"%s\" (bTerminateThread=%d)", NameOrEmpty(pszName),
                   bTerminateThread);
    if (hThread) {
        OwnedThread owned{hThread, hLibraryLeft, dwThreadId, bTerminateThread};
        EndAndClose(owned, pszName, dwLastError);
    } else if (hLibraryLeft) {
        platform::CloseHandle(hLibraryLeft);
    }
    hThread = nullptr;
    hLibraryLeft = nullptr;
    std::free(pszName);
    pszName = nullptr;
}
