// The loudness of one recording, as the summary line, the JSON report and analyze show it.
#pragma once

#include <limits>

namespace tarvoss::loudness {

// A recording with nothing above the absolute gate (silence, or shorter than one 400 ms block)
// has no integrated loudness; one of only zero samples has no peak. Both read as -infinity.
inline constexpr double noLevel = -std::numeric_limits<double>::infinity();

struct LoudnessFigures {
    double integratedLufs = noLevel; // integrated loudness, LUFS (gated over the whole recording)
    double rangeLu = 0;              // loudness range, LU
    double samplePeakDbfs = noLevel; // largest sample of any channel, dBFS
    double truePeakDbtp = noLevel;   // largest 4x oversampled peak of any channel, dBTP
    // The true peak at 16x at every rate, where it was asked for (a ceiling's); else the same
    // as truePeakDbtp.
    double finePeakDbtp = noLevel;

    bool operator==(const LoudnessFigures&) const = default;
};

} // namespace tarvoss::loudness
