// Renders recorded tones as a WAV file.
#pragma once

#include "speaker_model.h"

#include <ostream>
#include <vector>

namespace pqbusio {

inline constexpr uint32_t kWavSampleRate = 44100;

/// Writes 16-bit mono PCM at 44100 Hz: a square wave for each tone and silence
/// between tones, from the start of the first tone to the end of the last.
void WriteWav(std::ostream& out, const std::vector<RecordedTone>& tones);

} // namespace pqbusio
