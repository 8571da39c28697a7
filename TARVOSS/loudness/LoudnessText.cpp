// Formatting of loudness figures.
#include "LoudnessText.h"

#include <cmath>
#include <cstdio>

namespace tarvoss::loudness {

// Turns loudness figures into text. Both sentence builders pass every number through
// decibelText(), so rounding and infinities look the same in each, and neither prints the sample
// peak.
std::string decibelText(double value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    const double tenths = std::round(value * 10.0) / 10.0;
    char text[32];
    // -0.04 rounds to -0.0, which compares equal to 0 and is replaced by 0.0; otherwise the minus
    // sign would be printed.
    std::snprintf(text, sizeof text, "%.1f", tenths == 0 ? 0.0 : tenths);
    return text;
}

std::string loudnessText(const LoudnessFigures& figures) {
    return decibelText(figures.integratedLufs) + " LUFS, LRA " + decibelText(figures.rangeLu) +
           " LU, true peak " + decibelText(figures.truePeakDbtp) + " dBTP";
}

std::string loudnessChangeText(const LoudnessFigures& before, const LoudnessFigures& after) {
    const auto change = [](double from, double to) {
        return decibelText(from) + " \u2192 " + decibelText(to);
    };
    return change(before.integratedLufs, after.integratedLufs) + " LUFS, LRA " +
           change(before.rangeLu, after.rangeLu) + " LU, true peak " +
           change(before.truePeakDbtp, after.truePeakDbtp) + " dBTP";
}

} // namespace tarvoss::loudness
