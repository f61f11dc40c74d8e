// The stop signal of the tone player: an event handle that the player reads anew before every
// wait, so that its owner can signal it or take it away.
#pragma once

#include "platform/handle.h"

#include <atomic>
#include <cstdint>

/// Waits up to timeoutMs (0 only tests) for a stop; true if the player must stop: there is no
/// stop event any more, or the wait on it ended for another reason than its time-out
/// (signalled, which consumes an auto-reset event's signal, or the handle closed meanwhile).
inline bool WaitForStop(const std::atomic<platform::Handle>& stopEvent, uint32_t timeoutMs) {
    platform::Handle event = stopEvent.load(std::memory_order_acquire);
    return event == nullptr ||
           platform::WaitForSingleObject(event, timeoutMs) != platform::kWaitTimeout;
}
