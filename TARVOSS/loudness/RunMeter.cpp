// Both sides of a run measured at once.
#include "RunMeter.h"

namespace tarvoss::loudness {

namespace {

// The figures of one side, or its error prefixed with the side's name.
std::optional<LoudnessFigures> sideFigures(BackgroundMeter* meter, const char* side,
                                           std::string& error) {
    // No meter means the side never saw a frame, so it gets the default figures, not an error.
    if (meter == nullptr) {
        return LoudnessFigures{};
    }
    // finish() comes before error(), because blocks still being measured on the other thread can
    // yet fail.
    const LoudnessFigures figures = meter->finish();
    if (meter->error().empty()) {
        return figures;
    }
    // When both sides fail, the text reads "input: ...; output: ...".
    error += (error.empty() ? "" : "; ") + std::string(side) + ": " + meter->error();
    return std::nullopt;
}

} // namespace

void RunMeter::add(std::unique_ptr<BackgroundMeter>& meter, const FrameBlock& block) {
    if (meter == nullptr) {
        // An empty block creates no meter, so its format is not the one the side is held to.
        if (block.frames() == 0) {
            return;
        }
        meter = std::make_unique<BackgroundMeter>(block.format());
    }
    meter->add(block);
}

void RunMeter::inputBlock(const FrameBlock& block) {
    add(input_, block);
    if (next_ != nullptr) {
        next_->inputBlock(block);
    }
}

void RunMeter::outputBlock(const FrameBlock& block) {
    add(output_, block);
    if (next_ != nullptr) {
        next_->outputBlock(block);
    }
}

RunLoudness RunMeter::finish() {
    RunLoudness result;
    result.input = sideFigures(input_.get(), "input", result.error);
    result.output = sideFigures(output_.get(), "output", result.error);
    return result;
}

} // namespace tarvoss::loudness
