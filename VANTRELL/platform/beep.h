// The system's beep service: a tone of a frequency and length on the PC speaker.
#pragma once

#include "platform/handle.h"

#include <cstdint>

namespace platform {

/// How a tone of Beep ended.
enum class ToneEnd {
    Played,  ///< it sounded its whole length
    Stopped, ///< the wait on the stop event ended first (signalled, or the handle closed)
    Refused, ///< the frequency is outside 37 to 32767 Hz: nothing sounded, last error 87
};

/// Sounds `frequency` Hz for `durationMs`, or until `stop` is signalled (a wait on it, so an
/// auto-reset event's signal is consumed), and returns with the speaker silent. Without a
/// speaker the call still takes the tone's time. A refused frequency returns at once.
ToneEnd Beep(uint32_t frequency, uint32_t durationMs, Handle stop);

} // namespace platform
