// Both sides of a run measured at once.
#include "RunMeter.h"

namespace tarvoss::loudness {

namespace {

// The figures of one side, or its error prefixed with the side's name.
std::optional<LoudnessFigures> sideFigures(BackgroundMeter* meter, const char* side,
                                           std::string& error) {
    if (meter == nullptr) {
        return LoudnessFigures{};
    }
    const LoudnessFigures figures = meter->finish();
    if (meter->error().empty()) {
        return figures;
    }
    error += (error.empty() ? "" : "; ") + std::string(side) + ": " + meter->error();
    return std::nullopt;
}

} // namespace

void RunMeter::add(std::unique_ptr<BackgroundMeter>& meter, const FrameBlock& block,
                   bool finePeaks) {
    if (meter == nullptr) {
        if (block.frames() == 0) {
            return;
        }
        meter = std::make_unique<BackgroundMeter>(block.format(),
                                                  BackgroundMeter::Setup{.finePeaks = finePeaks});
    }
    meter->add(block);
}

void RunMeter::inputBlock(const FrameBlock& block) {
    if (next_ != nullptr) {
        next_->inputBlock(block);
    }
}

void RunMeter::outputBlock(const FrameBlock& block) {
    if (next_ != nullptr) {
        next_->outputBlock(block);
    }
}

void RunMeter::blockRead(const FrameBlock& block) {
    if (sides_.input) {
        add(input_, block, false);
    }
    if (next_ != nullptr) {
        next_->blockRead(block);
    }
}

void RunMeter::blockWriting(const FrameBlock& block) {
    if (sides_.output) {
        add(output_, block, sides_.fineOutputPeak);
    }
    if (next_ != nullptr) {
        next_->blockWriting(block);
    }
}

RunLoudness RunMeter::finish() {
    RunLoudness result;
    if (sides_.input) {
        result.input = sideFigures(input_.get(), "input", result.error);
    }
    if (sides_.output) {
        result.output = sideFigures(output_.get(), "output", result.error);
    }
    return result;
}

} // namespace tarvoss::loudness
