// Draws recorded tones as a picture of frequency against time.
#pragma once

#include "speaker_model.h"

#include <ostream>
#include <vector>

namespace pqbusio {

/// Writes an SVG picture: time in seconds from the first tone across, frequency in
/// Hz upwards, one bar per tone (its tooltip gives frequency, length and start).
void WriteTimelineSvg(std::ostream& out, const std::vector<RecordedTone>& tones);

} // namespace pqbusio
