// The system's beep service: a tone of a frequency and length on the PC speaker.
#pragma once

#include <cstdint>

namespace platform {

/// Sounds `frequency` Hz for `durationMs` and returns when the tone is over. Without a
/// speaker the call still takes the tone's time. Frequencies outside 37 to 32767 Hz fail at
/// once with last error 87 (invalid parameter).
bool Beep(uint32_t frequency, uint32_t durationMs);

} // namespace platform
