// CBeepThread: starting and stopping the tone sequence thread.
#include "devices/beep_thread.h"

#include "devices/beep_sequence.h"
#include "platform/event.h"
#include "platform/last_error.h"
#include "platform/thread.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Runs one tone sequence at a time on a worker thread and ends it through an auto-reset event.
// Start ends the old player, copies the tones and settings into one heap block and passes it to
// BeepThreadProc, which frees it after playing. Owner and player share hStopEvent, so the
// CBeepThread object must outlive its thread. Start and Stop use hThread without a lock, so calls
// to them must not overlap.
constexpr size_t kShortestSequence = 8;

struct FreeParams {
    void operator()(BEEP_THREAD_PARAMS* params) const { std::free(params); }
};
using ParamsBlock = std::unique_ptr<BEEP_THREAD_PARAMS, FreeParams>;

ParamsBlock NewParams(const void* data, size_t size, std::atomic<platform::Handle>* stopEvent,
                      int32_t repeatCount, uint32_t pauseMs) {
    // Fields and tones share one allocation, the bytes right behind the struct, where Sequence()
    // looks for them. With 8-byte pointers the fields take 24 bytes, so a 36-byte sequence needs
    // 60.
    void* memory = std::malloc(sizeof(BEEP_THREAD_PARAMS) + size);
    if (!memory) {
        return nullptr;
    }
    ParamsBlock params(new (memory) BEEP_THREAD_PARAMS{size, stopEvent, repeatCount, pauseMs});
    std::memcpy(params->Sequence(), data, size);
    return params;
}

} // namespace

uint32_t BeepThreadProc(void* params) {
    // Released also when the thread is terminated while it plays.
    ParamsBlock block(static_cast<BEEP_THREAD_PARAMS*>(params));
    PlayBeepSequence(block->Sequence(), block->qwSequenceLength, block->nRepeatCount,
                     block->dwPause, *block->phStopEvent);
    return 0;
}

CBeepThread::CBeepThread() {
    platform::Handle event = platform::CreateEvent(platform::EventReset::Automatic, false);
    dwEventError = event ? platform::kErrorSuccess : platform::GetLastError();
    hStopEvent.store(event, std::memory_order_release);
}

CBeepThread::~CBeepThread() {
    Stop();
    // Null replaces the handle before the close, so a player that reads it from then on finds null
    // and ends.
    if (platform::Handle event = hStopEvent.exchange(nullptr, std::memory_order_acq_rel)) {
        platform::CloseHandle(event);
    }
}

bool CBeepThread::Start(const void* data, size_t size, int32_t repeatCount, uint32_t pauseMs) {
    if (!data || size < kShortestSequence) {
        return false;
    }
    Stop();
    // A signal left over from an earlier stop must not end the new thread.
    if (platform::Handle event = hStopEvent.load(std::memory_order_acquire)) {
        platform::ResetEvent(event);
    }
    ParamsBlock params = NewParams(data, size, &hStopEvent, repeatCount, pauseMs);
    if (!params) {
        return false;
    }
    // Stop leaves the handle of an ended thread open; without this close each replay would leak
    // one.
    if (hThread) {
        platform::CloseHandle(hThread);
        hThread = nullptr;
    }
    // Created suspended, so the player cannot run and free the block while `params` still owns it.
    // If creation fails, `params` frees the block on return.
    hThread = platform::CreateThread(BeepThreadProc, params.get(), platform::ThreadStart::Suspended,
                                     &dwThreadId);
    if (!hThread) {
        dwLastError = platform::GetLastError();
        return false;
    }
    params.release(); // the thread owns it now
    dwLastError = platform::kErrorSuccess;
    platform::SetThreadPriority(hThread, platform::ThreadPriority::Normal);
    if (platform::ResumeThread(hThread) == platform::kResumeFailed) {
        return false;
    }
    platform::Sleep(0);
    return true;
}

bool CBeepThread::Stop() {
    if (platform::Handle event = hStopEvent.load(std::memory_order_acquire)) {
        platform::SetEvent(event);
    }
    // With no thread to consume it, the signal stays set until Start resets the event.
    if (!hThread) {
        return true;
    }
    uint32_t exitCode = 0;
    if (!platform::GetExitCodeThread(hThread, exitCode)) {
        dwLastError = platform::GetLastError();
        return true;
    }
    dwLastError = platform::kErrorSuccess;
    if (exitCode == platform::kStillActive) {
        return platform::WaitForSingleObject(hThread, Timeouts().stopWaitMs) ==
               platform::kWaitObject0;
    }
    return true;
}
