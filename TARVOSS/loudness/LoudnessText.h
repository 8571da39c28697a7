// The loudness figures in words for the summary line and the measuring table.
#pragma once

#include "LoudnessFigures.h"

#include <string>

namespace tarvoss::loudness {

// One decimal, "-inf" for no level, never "-0.0": -22.74 -> "-22.7", noLevel -> "-inf".
std::string decibelText(double value);

// "-22.7 LUFS, LRA 19.7 LU, true peak -6.0 dBTP"
std::string loudnessText(const LoudnessFigures& figures);
// "-22.7 → -16.0 LUFS, LRA 19.7 → 5.1 LU, true peak -6.0 → -1.0 dBTP"
std::string loudnessChangeText(const LoudnessFigures& before, const LoudnessFigures& after);

} // namespace tarvoss::loudness
