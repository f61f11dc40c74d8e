// CBeepThread: the tone sequence thread, and how its owner hands it sequences and stops.
#include "devices/beep_thread.h"

#include "devices/beep_sequence.h"
#include "platform/critical_section.h"
#include "platform/event.h"
#include "platform/last_error.h"
#include "platform/thread.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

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

ParamsBlock NewParams(const void* data, size_t size, int32_t repeatCount, uint32_t pauseMs) {
    void* memory = std::malloc(sizeof(BEEP_THREAD_PARAMS) + size);
    if (!memory) {
        return nullptr;
    }
    ParamsBlock params(new (memory) BEEP_THREAD_PARAMS{size, repeatCount, pauseMs});
    std::memcpy(params->Sequence(), data, size);
    return params;
}

} // namespace

/// What the beep thread shares with its owner: the sequence to play next, whether one plays,
/// and the auto-reset event that tells the thread of a change (a new sequence, a stop, the
/// end), which is also the stop event of the sequence it plays. Held by both; the last one to
/// let go deletes it, so a thread that outlives its owner still finds it.
class BeepPlayerState {
public:
    /// Null, with the system error in `error`, if its events cannot be created.
    static BeepPlayerState* Create(uint32_t& error) {
        auto* state = new (std::nothrow) BeepPlayerState;
        if (state == nullptr) {
            error = platform::kErrorNotEnoughMemory;
            return nullptr;
        }
        state->m_change = platform::CreateEvent(platform::EventReset::Automatic, false);
        state->m_started = platform::CreateEvent(platform::EventReset::Manual, false);
        if (state->m_change == nullptr || state->m_started == nullptr) {
            error = platform::GetLastError();
            state->Release();
            return nullptr;
        }
        error = platform::kErrorSuccess;
        return state;
    }

    void AddReference() { m_references.fetch_add(1, std::memory_order_relaxed); }
    void Release() {
        if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete this;
        }
    }

    /// Makes `sequence` the next to play and stops the one that plays. False after Quit.
    bool Post(ParamsBlock sequence) {
        ParamsBlock replaced;
        platform::CriticalSectionGuard guard(m_lock);
        if (m_quit) {
            return false;
        }
        replaced = std::exchange(m_next, std::move(sequence));
        platform::SetEvent(m_change);
        return true;
    }

    /// Drops the sequence not yet begun and stops the one that plays; true if none plays.
    bool StopPlaying() {
        ParamsBlock dropped;
        platform::CriticalSectionGuard guard(m_lock);
        dropped = std::move(m_next);
        if (m_playing) {
            platform::SetEvent(m_change);
        }
        return !m_playing;
    }

    /// Tells the thread to stop and end.
    void Quit() {
        ParamsBlock dropped;
        platform::CriticalSectionGuard guard(m_lock);
        m_quit = true;
        dropped = std::move(m_next);
        platform::SetEvent(m_change);
    }

    /// On the thread: the next sequence to play, waiting for one; null when the thread must end.
    ParamsBlock TakeNext() {
        for (;;) {
            {
                platform::CriticalSectionGuard guard(m_lock);
                m_playing = false;
                if (m_quit) {
                    return nullptr;
                }
                if (m_next) {
                    // A stop meant for the sequence before must not end this one.
                    platform::ResetEvent(m_change);
                    m_playing = true;
                    return std::move(m_next);
                }
            }
            platform::WaitForSingleObject(m_change, platform::kInfinite);
        }
    }

    const std::atomic<platform::Handle>& StopEvent() const { return m_change; }

    /// On the thread, first of all: it runs.
    void MarkStarted() { platform::SetEvent(m_started); }
    void WaitUntilStarted(uint32_t timeoutMs) {
        platform::WaitForSingleObject(m_started, timeoutMs);
    }

private:
    BeepPlayerState() = default;
    ~BeepPlayerState() {
        if (platform::Handle change = m_change.load()) {
            platform::CloseHandle(change);
        }
        if (m_started != nullptr) {
            platform::CloseHandle(m_started);
        }
    }

    std::atomic<int> m_references{1};
    std::atomic<platform::Handle> m_change{nullptr};
    platform::Handle m_started = nullptr;
    platform::CriticalSection m_lock; ///< guards what follows
    ParamsBlock m_next;
    bool m_playing = false;
    bool m_quit = false;
};

namespace {

/// The thread's reference to the shared state, released however the thread ends (a terminated
/// thread unwinds its stack where the platform can).
class StateReference {
public:
    explicit StateReference(BeepPlayerState* state) : m_state(state) {}
    ~StateReference() { m_state->Release(); }
    StateReference(const StateReference&) = delete;
    StateReference& operator=(const StateReference&) = delete;
    BeepPlayerState* operator->() const { return m_state; }

private:
    BeepPlayerState* m_state;
};

/// The beep thread: plays each sequence handed to it until told to end; exit code 0.
uint32_t BeepThreadProc(void* parameter) {
    StateReference state(static_cast<BeepPlayerState*>(parameter));
    state->MarkStarted();
    while (ParamsBlock block = state->TakeNext()) {
        PlayBeepSequence(block->Sequence(), block->qwSequenceLength, block->nRepeatCount,
                         block->dwPause, state->StopEvent());
    }
    return 0;
}

} // namespace

CBeepThread::CBeepThread() : m_state(BeepPlayerState::Create(dwEventError)) {}

CBeepThread::~CBeepThread() {
    if (m_state != nullptr) {
        m_state->Quit();
        m_state->Release();
        m_state = nullptr;
    }
    // The thread switches the speaker off and ends on its own; the library's unload waits for
    // it (CThread::WaitForEndingThreads), so the host's call that destroys the module does not.
    HandOverToEndingThreads();
}

bool CBeepThread::StartThread() {
    if (hThread != nullptr) {
        return true; // it lives as long as this object
    }
    ReapEndedThreads(); // those of modules destroyed before
    platform::Handle left = platform::CreateEvent(platform::EventReset::Manual, false);
    if (left == nullptr) {
        dwLastError = platform::GetLastError();
        return false;
    }
    m_state->AddReference(); // the thread's
    hThread = platform::CreateThread(BeepThreadProc, m_state, platform::ThreadStart::Suspended,
                                     &dwThreadId, left);
    if (hThread == nullptr) {
        dwLastError = platform::GetLastError();
        m_state->Release();
        platform::CloseHandle(left);
        return false;
    }
    hLibraryLeft = left;
    dwLastError = platform::kErrorSuccess;
    platform::SetThreadPriority(hThread, platform::ThreadPriority::Normal);
    if (platform::ResumeThread(hThread) == platform::kResumeFailed) {
        dwLastError = platform::GetLastError();
        return false;
    }
    // Once, for the life of the object: the thread's start in the system (on Windows, its
    // DLL_THREAD_ATTACH round under the loader lock) is over before the host can unload the
    // library, so an unload finds it in the library's code, where it can be stopped.
    m_state->WaitUntilStarted(Timeouts().startWaitMs);
    return true;
}

bool CBeepThread::Start(const void* data, size_t size, int32_t repeatCount, uint32_t pauseMs) {
    if (!data || size < kShortestSequence || m_state == nullptr) {
        return false;
    }
    ParamsBlock params = NewParams(data, size, repeatCount, pauseMs);
    if (!params || !StartThread()) {
        return false;
    }
    return m_state->Post(std::move(params));
}

bool CBeepThread::Stop() {
    return m_state == nullptr || m_state->StopPlaying();
}
