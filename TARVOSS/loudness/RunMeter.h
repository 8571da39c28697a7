// Loudness of a levelling run's input and output, measured in the same pass as the levelling:
// each side on a background meter of its own, fed the blocks as they are read and as they are
// written, so the input is read only once and the levelling goes on while they measure.
#pragma once

#include "BackgroundMeter.h"

#include <optional>
#include <string>

namespace tarvoss::loudness {

// What a run's measurement found: the figures of each side that could be measured, and why
// not when one could not.
struct RunLoudness {
    std::optional<LoudnessFigures> input;
    std::optional<LoudnessFigures> output;
    std::string error;
};

class RunMeter {
public:
    RunMeter(const FrameFormat& inputFormat, const FrameFormat& outputFormat);

    void inputBlock(const FrameBlock& block) { input_.add(block); }
    void outputBlock(const FrameBlock& block) { output_.add(block); }
    // Waits for both meters and gives their figures.
    RunLoudness finish();

private:
    BackgroundMeter input_;
    BackgroundMeter output_;
};

} // namespace tarvoss::loudness
