// Tone sequences: their byte format, the default warning and error sequences, and the
// player that runs on the beep thread.
//
// A sequence is a byte string of 32-bit little-endian unsigned integers in groups of
// three, one BEEP_TONE each: frequency in Hz, duration in ms, pause after the tone in ms.
// The last tone may lack its pause (8 bytes); trailing bytes too short for a tone are
// ignored, so a sequence shorter than 8 bytes plays nothing.
#pragma once

#include "platform/handle.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

struct BEEP_TONE {
    uint32_t dwFrequency; ///< Hz
    uint32_t dwDuration;  ///< ms
    uint32_t dwPause;     ///< ms of silence after the tone
};

/// The bytes of a sequence of tones.
template <size_t N>
constexpr std::array<uint8_t, N * 12> EncodeBeepSequence(const std::array<BEEP_TONE, N>& tones) {
    std::array<uint8_t, N * 12> bytes{};
    size_t at = 0;
    for (const BEEP_TONE& tone : tones) {
        for (uint32_t value : {tone.dwFrequency, tone.dwDuration, tone.dwPause}) {
            for (int shift = 0; shift < 32; shift += 8) {
                bytes[at++] = static_cast<uint8_t>(value >> shift);
            }
        }
    }
    return bytes;
}

/// Warning: 2300 Hz 150 ms, 2400 Hz 400 ms, 2300 Hz 150 ms, each followed by 100 ms.
inline constexpr std::array<BEEP_TONE, 3> kDefaultWarningTones{{
    {2300, 150, 100},
    {2400, 400, 100},
    {2300, 150, 100},
}};
/// Error: the pair 2300 Hz 150 ms, 2400 Hz 400 ms three times, each followed by 100 ms.
inline constexpr std::array<BEEP_TONE, 6> kDefaultErrorTones{{
    {2300, 150, 100},
    {2400, 400, 100},
    {2300, 150, 100},
    {2400, 400, 100},
    {2300, 150, 100},
    {2400, 400, 100},
}};
inline constexpr std::array<uint8_t, 36> kDefaultWarningSequence =
    EncodeBeepSequence(kDefaultWarningTones);
inline constexpr std::array<uint8_t, 72> kDefaultErrorSequence =
    EncodeBeepSequence(kDefaultErrorTones);

/// Plays the sequence in `data` (size bytes), tone by tone through CDeviceBeeper::BeepTone,
/// until it has played its passes or is stopped. repeatCount: -1 (or any negative) plays
/// until stopped, N >= 1 gives N passes, 0 one pass; pauseMs is the silence between passes.
/// Before each tone, during it (a tone is a wait on the stop event), after it, in its pause and
/// between passes the player checks the stop event: the handle read anew from `stopEvent` each
/// time; a null handle, or a wait on it that ends for any reason but its time-out, stops the
/// player (consuming the signal). A stop mid-tone silences the speaker at once.
/// Returns true once a pass over at least 8 bytes has begun; false for null data.
bool PlayBeepSequence(const uint8_t* data, size_t size, int32_t repeatCount, uint32_t pauseMs,
                      const std::atomic<platform::Handle>& stopEvent);
