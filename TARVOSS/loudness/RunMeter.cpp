// Both sides of a run measured at once.
#include "RunMeter.h"

namespace tarvoss::loudness {

RunMeter::RunMeter(const FrameFormat& inputFormat, const FrameFormat& outputFormat)
    : input_(inputFormat), output_(outputFormat) {}

RunLoudness RunMeter::finish() {
    RunLoudness result;
    const LoudnessFigures input = input_.finish();
    const LoudnessFigures output = output_.finish();
    if (input_.error().empty()) {
        result.input = input;
    } else {
        result.error = "input: " + input_.error();
    }
    if (output_.error().empty()) {
        result.output = output;
    } else {
        result.error += (result.error.empty() ? "output: " : "; output: ") + output_.error();
    }
    return result;
}

} // namespace tarvoss::loudness
