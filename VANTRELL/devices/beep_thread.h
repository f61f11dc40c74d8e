// CBeepThread: the worker thread that plays one tone sequence at a time, and its stop event.
#pragma once

#include "devices/thread.h"
#include "platform/handle.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

/// The block handed to a new beep thread, which owns and releases it. The sequence's bytes
/// follow the fields in the same allocation (see Sequence()).
struct BEEP_THREAD_PARAMS {
    uint64_t qwSequenceLength;                  ///< bytes of the sequence
    std::atomic<platform::Handle>* phStopEvent; ///< the owner's hStopEvent, read before every wait
    int32_t nRepeatCount;
    uint32_t dwPause;                           ///< ms between passes

    uint8_t* Sequence() { return reinterpret_cast<uint8_t*>(this + 1); }
};

/// Thread procedure of the beep thread: plays the block's sequence, releases the block and
/// ends with exit code 0.
uint32_t BeepThreadProc(void* params);

/// Plays tone sequences on a thread of its own, one at a time, until stopped.
class CBeepThread : public CThread {
public:
    /// Creates the stop event (auto-reset, not signalled); dwEventError tells whether it failed.
    CBeepThread();
    /// Stops the sequence, then closes the stop event, which also ends a player that did not
    /// see the signal; then CThread's destructor.
    ~CBeepThread();

    /// Stops a playing sequence and plays a copy of data[0, size) on a new thread with
    /// PlayBeepSequence (repeatCount -1: until stopped; pauseMs between passes). False if
    /// data is null or shorter than 8 bytes (a playing sequence then goes on), or if the
    /// thread could not be started.
    bool Start(const void* data, size_t size, int32_t repeatCount, uint32_t pauseMs);
    /// Signals the stop event and waits up to the stop time-out (10 s) for the thread's end.
    /// True if no thread runs or it ended within the wait.
    bool Stop();

    /// Auto-reset stop event. Atomic, because the beep thread reads it while the owner may
    /// close it.
    std::atomic<platform::Handle> hStopEvent{nullptr};
    uint32_t dwEventError = 0; ///< 0 if the stop event was created, else the system error
};
