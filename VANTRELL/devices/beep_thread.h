// CBeepThread: the worker thread that plays one tone sequence at a time, and what it shares
// with its owner.
#pragma once

#include "devices/thread.h"

#include <cstddef>
#include <cstdint>

/// One sequence for the beep thread, which owns and releases the block. The sequence's bytes
/// follow the fields in the same allocation (see Sequence()).
struct BEEP_THREAD_PARAMS {
    uint64_t qwSequenceLength; ///< bytes of the sequence
    int32_t nRepeatCount;
    uint32_t dwPause; ///< ms between passes

    uint8_t* Sequence() { return reinterpret_cast<uint8_t*>(this + 1); }
};

class BeepPlayerState;

/// Plays tone sequences on a thread of its own, one at a time, until stopped. The thread is
/// started by the first Start and is told to end when the object is destroyed; Start and Stop only
/// hand it work and signal it, so neither ever waits for a tone. A tone is a wait on the thread's
/// stop event, so a stop or a new sequence silences the speaker at once, mid-tone included.
class CBeepThread : public CThread {
public:
    /// Creates what the thread will share (its stop event among it); dwEventError tells whether
    /// that failed (then nothing can be played).
    CBeepThread();
    /// Stops the sequence, tells the thread to end and hands it to the threads still ending,
    /// without waiting for it: the library's unload waits for it (CThread::WaitForEndingThreads),
    /// terminating it only if it is stuck in a device request.
    ~CBeepThread();

    /// Plays a copy of data[0, size) with PlayBeepSequence (repeatCount -1: until stopped;
    /// pauseMs between passes) in place of whatever plays or waits to play, which is stopped.
    /// False if data is null or shorter than 8 bytes (a playing sequence then goes on), or if
    /// the thread could not be started (dwLastError says why).
    bool Start(const void* data, size_t size, int32_t repeatCount, uint32_t pauseMs);
    /// Stops the playing sequence, or drops one not yet begun, without waiting. True if nothing
    /// plays any more; false while the thread is still switching the speaker off.
    bool Stop();

    uint32_t dwEventError = 0; ///< 0 if the stop event was created, else the system error

private:
    /// Starts the thread if it does not run yet, and waits until it runs.
    bool StartThread();

    BeepPlayerState* m_state = nullptr; ///< shared with the thread; null if it could not be made
};
