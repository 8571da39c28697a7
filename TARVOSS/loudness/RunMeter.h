// Loudness of a levelling run's input and output, measured in the same pass as the levelling:
// a run observer that hands the blocks, as they are read and as they are written, to one
// background meter for each side, so the input is read only once and the levelling goes on
// while they measure. The blocks are taken on the run's reader and writer threads
// (blockRead, blockWriting), so that not even the meters' copies hold up the levelling.
#pragma once

#include "BackgroundMeter.h"
#include "run/RunObserver.h"

#include <memory>
#include <optional>
#include <string>

namespace tarvoss::loudness {

// What a run's measurement found: the figures of each side that could be measured, and why
// not when one could not. A side the meter was not asked to measure has no figures and no
// error.
struct RunLoudness {
    std::optional<LoudnessFigures> input;
    std::optional<LoudnessFigures> output;
    std::string error;
};

class RunMeter final : public RunObserver {
public:
    // Which sides a meter measures.
    struct Sides {
        bool input = true;
        bool output = true;
        bool fineOutputPeak = false; // the output's finePeakDbtp worked out
    };

    // Every event is handed on to next as well, when it is given.
    explicit RunMeter(RunObserver* next = nullptr) : next_(next) {}
    RunMeter(RunObserver* next, Sides sides) : next_(next), sides_(sides) {}

    void inputBlock(const FrameBlock& block) override;
    void outputBlock(const FrameBlock& block) override;
    bool goOn() override { return next_ == nullptr || next_->goOn(); }
    // The blocks measured: the output's copied beside the sink's write.
    void blockRead(const FrameBlock& block) override;
    void blockWriting(const FrameBlock& block) override;
    void blockWritten(const FrameBlock& block) override;

    // Waits for both meters and gives their figures; a measured side that saw no frame reads
    // as silence.
    RunLoudness finish();

private:
    // Each side's meter takes the format of the first block it sees.
    static BackgroundMeter* meterFor(std::unique_ptr<BackgroundMeter>& meter,
                                     const FrameBlock& block, bool finePeaks);

    RunObserver* next_;
    Sides sides_;
    std::unique_ptr<BackgroundMeter> input_;
    std::unique_ptr<BackgroundMeter> output_;
};

} // namespace tarvoss::loudness
