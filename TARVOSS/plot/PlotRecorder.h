// What a picture of one levelling run is drawn from: the peak of the input and of the output
// and the multiplier in force, collected while the run goes (as one of its observers and the
// engine's change recorder), in a fixed number of columns of time. A column starts at 10 ms of
// sound; when the columns run out, neighbours are merged in pairs and each column covers twice the
// time, so the memory stays the same however long the recording is.
#pragma once

#include "MultiplierChange.h"
#include "frames/FrameBlock.h"
#include "run/RunObserver.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tarvoss {

// One stretch of time.
struct PlotColumn {
    // The largest magnitude of any sample in the stretch, on the left-justified 32-bit scale
    // (full scale is 2^31: a 16-bit sample x counts as |x| << 16, a float x as |x| * 2^31,
    // limited to full scale). 0 when no sample of that side has come yet.
    std::uint32_t inputPeak = 0;
    std::uint32_t outputPeak = 0;
    // When the multiplier changed in the stretch: the lowest and highest multiplier in force in
    // it (the one before the first change included) and the one in force at its end, 8.8 fixed
    // point (256 is unity). Otherwise the multiplier of the stretch before holds.
    bool gainChanged = false;
    std::int32_t gainLow = 0;
    std::int32_t gainHigh = 0;
    std::int32_t gainLast = 0;

    bool operator==(const PlotColumn&) const = default;
};

class PlotRecorder final : public RunObserver, public qelvan::MultiplierChangeRecorder {
public:
    static constexpr std::size_t defaultColumns = 2048;

    // For frames at sampleRate (non-zero) that start with initialMultiplier in force.
    // columnCapacity (at least 2; an odd one is taken one lower) bounds the columns kept.
    PlotRecorder(std::uint32_t sampleRate, std::int32_t initialMultiplier,
                 std::size_t columnCapacity = defaultColumns);

    // Every event is handed on to these as well, when they are given: the run's other
    // observers and the engine's other recorder.
    void passOnTo(RunObserver* observer, qelvan::MultiplierChangeRecorder* recorder) {
        nextObserver_ = observer;
        nextRecorder_ = recorder;
    }

    // Each block read from the input, and each block of levelled frames, in order.
    void inputBlock(const FrameBlock& block) override;
    void outputBlock(const FrameBlock& block) override;
    bool goOn() override { return nextObserver_ == nullptr || nextObserver_->goOn(); }
    void blockRead(const FrameBlock& block) override {
        if (nextObserver_ != nullptr) {
            nextObserver_->blockRead(block);
        }
    }
    void blockWriting(const FrameBlock& block) override {
        if (nextObserver_ != nullptr) {
            nextObserver_->blockWriting(block);
        }
    }
    void blockWritten(const FrameBlock& block) override {
        if (nextObserver_ != nullptr) {
            nextObserver_->blockWritten(block);
        }
    }
    // The engine's changes; change.frame counts the frames handed out, as the output blocks do.
    void multiplierChanged(const qelvan::MultiplierChange& change) noexcept override;

    std::uint32_t sampleRate() const { return sampleRate_; }
    std::int32_t initialMultiplier() const { return initialMultiplier_; }
    // Frames per column: 10 ms of sound (at least 1 frame), doubled at each merge.
    std::uint64_t framesPerColumn() const { return framesPerColumn_; }
    // Column i covers frames [i * framesPerColumn(), (i + 1) * framesPerColumn()).
    std::span<const PlotColumn> columns() const { return columns_; }
    std::uint64_t inputFrames() const { return inputFrames_; }
    std::uint64_t outputFrames() const { return outputFrames_; }
    // The length of the recording: the larger of the two frame counts.
    std::uint64_t frames() const {
        return inputFrames_ > outputFrames_ ? inputFrames_ : outputFrames_;
    }

private:
    // The column of frame, merging until it fits; columns up to it exist afterwards.
    PlotColumn& columnOf(std::uint64_t frame);
    void mergePairs();
    // Takes block's samples into the input or the output peaks, from frame position first on.
    void takePeaks(const FrameBlock& block, std::uint64_t first, std::uint32_t PlotColumn::*peak);

    std::uint32_t sampleRate_;
    std::int32_t initialMultiplier_;
    std::size_t capacity_;
    std::uint64_t framesPerColumn_;
    std::vector<PlotColumn> columns_; // reserved to capacity_ up front: no allocation later
    std::uint64_t inputFrames_ = 0;
    std::uint64_t outputFrames_ = 0;
    RunObserver* nextObserver_ = nullptr;
    qelvan::MultiplierChangeRecorder* nextRecorder_ = nullptr;
};

} // namespace tarvoss
