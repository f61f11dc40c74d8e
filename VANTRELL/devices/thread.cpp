// CThread: the thread's end at destruction, by grace period or termination.
#include "devices/thread.h"

#include "debug/trace.h"
#include "platform/last_error.h"
#include "platform/thread.h"

#include <atomic>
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

bool CThread::StillActive() {
    if (hLibraryLeft != nullptr &&
        platform::WaitForSingleObject(hLibraryLeft, 0) == platform::kWaitObject0) {
        return false;
    }
    uint32_t exitCode = 0;
    if (!platform::GetExitCodeThread(hThread, exitCode)) {
        dwLastError = platform::GetLastError();
        return false;
    }
    dwLastError = platform::kErrorSuccess;
    return exitCode == platform::kStillActive;
}

bool CThread::WaitUntilLeft(uint32_t timeoutMs) {
    return platform::WaitForThreadToLeave(hThread, hLibraryLeft, timeoutMs) ==
           platform::kWaitObject0;
}

CThread::~CThread() {
    VANTRELL_TRACE(5, u"\n~CThread - name=\"%s\" (bTerminateThread=%d)", NameOrEmpty(pszName),
                   bTerminateThread);
    ThreadTimeouts timeouts = Timeouts();
    if (hThread && StillActive()) {
        WaitUntilLeft(timeouts.graceWaitMs);
    }
    if (bTerminateThread && hThread) {
        if (StillActive() && !WaitUntilLeft(timeouts.terminateWaitMs) && StillActive() &&
            !WaitUntilLeft(0)) {
            if (platform::TerminateThread(hThread, 0)) {
                VANTRELL_TRACE(1, u"\n\n ###  WARNING! RUNNING THREAD %d (%s) TEMINATED!  ###\n",
                               dwThreadId, NameOrEmpty(pszName));
                // The thread ends at its next blocking call; it must not outlive this object.
                platform::WaitForSingleObject(hThread, timeouts.terminateWaitMs);
            } else {
                dwLastError = platform::GetLastError();
            }
        }
        platform::CloseHandle(hThread);
        hThread = nullptr;
    }
    std::free(pszName);
    pszName = nullptr;
    if (hThread) {
        platform::CloseHandle(hThread);
        hThread = nullptr;
    }
    if (hLibraryLeft) {
        platform::CloseHandle(hLibraryLeft);
        hLibraryLeft = nullptr;
    }
}
