// Both sides of a run measured at once.
#include "RunMeter.h"

namespace tarvoss::loudness {

namespace {

// The figures of one side, or its error prefixed with the side's name.
std::optional<LoudnessFigures> sideFigures(BackgroundMeter* meter, const char* side,
                                           std::string& error) {
    // A null meter means that no block with frames reached this side, so it gets default figures
    // and adds no error.
    if (meter == nullptr) {
        return LoudnessFigures{};
    }
    // The error is read only after finish() has returned, so one met while finishing counts too.
    const LoudnessFigures figures = meter->finish();
    if (meter->error().empty()) {
        return figures;
    }
    // Appends, so when both sides fail with x and y the text reads "input: x; output: y".
    error += (error.empty() ? "" : "; ") + std::string(side) + ": " + meter->error();
    return std::nullopt;
}

} // namespace

// Returns null until the first block that has frames; later blocks, empty ones included, go to the
// meter already made, whose format and finePeaks stay as first set.
BackgroundMeter* RunMeter::meterFor(std::unique_ptr<BackgroundMeter>& meter,
                                    const FrameBlock& block, bool finePeaks) {
    if (meter == nullptr && block.frames() > 0) {
        meter = std::make_unique<BackgroundMeter>(block.format(),
                                                  BackgroundMeter::Setup{.finePeaks = finePeaks});
    }
    return meter.get();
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
    // A side not asked for keeps a null meter, yet its blocks still reach next_ below.
    BackgroundMeter* meter = sides_.input ? meterFor(input_, block, false) : nullptr;
    if (meter != nullptr) {
        meter->add(block);
    }
    if (next_ != nullptr) {
        next_->blockRead(block);
    }
}

void RunMeter::blockWriting(const FrameBlock& block) {
    BackgroundMeter* meter =
        sides_.output ? meterFor(output_, block, sides_.fineOutputPeak) : nullptr;
    if (meter != nullptr) {
        // Opens the add that blockWritten() closes with finishAdd(), so the two events must come
        // in pairs.
        meter->beginAdd(block);
    }
    if (next_ != nullptr) {
        next_->blockWriting(block);
    }
}

void RunMeter::blockWritten(const FrameBlock& block) {
    // output_ exists only once blockWriting() has made it, so this test also covers an unmeasured
    // output.
    if (output_ != nullptr) {
        output_->finishAdd();
    }
    if (next_ != nullptr) {
        next_->blockWritten(block);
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
