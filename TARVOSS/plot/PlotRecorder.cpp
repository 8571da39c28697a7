// Collecting a run's peaks and gains into columns of time.
#include "PlotRecorder.h"

#include <algorithm>
#include <cmath>

namespace tarvoss {

namespace {

constexpr std::uint32_t fullScale = 0x80000000u;

// A sample's magnitude on the left-justified 32-bit scale.
std::uint32_t magnitude(std::int16_t x) {
    const auto bits = static_cast<std::uint32_t>(x < 0 ? -static_cast<std::int32_t>(x) : x);
    return bits << 16;
}
std::uint32_t magnitude(std::int32_t x) {
    return x < 0 ? 0u - static_cast<std::uint32_t>(x) : static_cast<std::uint32_t>(x);
}
template <class Float>
std::uint32_t magnitudeOfFloat(Float x) {
    const Float size = std::fabs(x);
    if (!(size < Float(1))) { // full scale and past it; a NaN counts as silence
        return std::isnan(size) ? 0u : fullScale;
    }
    return static_cast<std::uint32_t>(size * Float(fullScale));
}

// The largest magnitude of integer samples [begin, end): from the lowest and the highest, which
// a vector unit finds many samples at a time.
template <class Sample>
std::uint32_t peakOf(const Sample* begin, const Sample* end) {
    Sample lowest = 0;
    Sample highest = 0;
    for (const Sample* sample = begin; sample != end; ++sample) {
        lowest = std::min(lowest, *sample);
        highest = std::max(highest, *sample);
    }
    return std::max(magnitude(lowest), magnitude(highest));
}

// Floats: the largest size first, on the float scale, and one conversion; a NaN is passed over.
template <class Float>
std::uint32_t peakOfFloats(const Float* begin, const Float* end) {
    Float largest = 0;
    for (const Float* sample = begin; sample != end; ++sample) {
        const Float size = std::fabs(*sample);
        largest = size > largest ? size : largest;
    }
    return magnitudeOfFloat(largest);
}

} // namespace

PlotRecorder::PlotRecorder(std::uint32_t sampleRate, std::int32_t initialMultiplier,
                           std::size_t columnCapacity)
    : sampleRate_(sampleRate == 0 ? 1 : sampleRate), initialMultiplier_(initialMultiplier),
      capacity_(std::max<std::size_t>(2, columnCapacity & ~std::size_t{1})),
      framesPerColumn_(std::max<std::uint32_t>(1, sampleRate_ / 100)) {
    columns_.reserve(capacity_);
}

void PlotRecorder::mergePairs() {
    const std::size_t merged = (columns_.size() + 1) / 2;
    for (std::size_t i = 0; i < merged; ++i) {
        PlotColumn column = columns_[2 * i];
        if (2 * i + 1 < columns_.size()) {
            const PlotColumn& later = columns_[2 * i + 1];
            column.inputPeak = std::max(column.inputPeak, later.inputPeak);
            column.outputPeak = std::max(column.outputPeak, later.outputPeak);
            if (later.gainChanged) {
                if (column.gainChanged) {
                    column.gainLow = std::min(column.gainLow, later.gainLow);
                    column.gainHigh = std::max(column.gainHigh, later.gainHigh);
                } else {
                    column.gainChanged = true;
                    column.gainLow = later.gainLow;
                    column.gainHigh = later.gainHigh;
                }
                column.gainLast = later.gainLast;
            }
        }
        columns_[i] = column;
    }
    columns_.resize(merged);
    framesPerColumn_ *= 2;
}

PlotColumn& PlotRecorder::columnOf(std::uint64_t frame) {
    while (frame / framesPerColumn_ >= capacity_) {
        mergePairs();
    }
    const auto index = static_cast<std::size_t>(frame / framesPerColumn_);
    if (index >= columns_.size()) {
        columns_.resize(index + 1); // within the reserved capacity
    }
    return columns_[index];
}

void PlotRecorder::takePeaks(const FrameBlock& block, std::uint64_t first,
                             std::uint32_t PlotColumn::*peak) {
    const std::size_t channels = block.format().channels;
    std::size_t frame = 0;
    while (frame < block.frames()) {
        const std::uint64_t position = first + frame;
        PlotColumn& column = columnOf(position);
        const std::uint64_t columnEnd = (position / framesPerColumn_ + 1) * framesPerColumn_;
        const std::size_t end =
            static_cast<std::size_t>(std::min<std::uint64_t>(block.frames(), columnEnd - first));
        std::uint32_t found = 0;
        switch (block.format().type) {
        case SampleType::int16: {
            const auto* samples = block.samples<std::int16_t>().data();
            found = peakOf(samples + frame * channels, samples + end * channels);
            break;
        }
        case SampleType::int32: {
            const auto* samples = block.samples<std::int32_t>().data();
            found = peakOf(samples + frame * channels, samples + end * channels);
            break;
        }
        case SampleType::float32: {
            const auto* samples = block.samples<float>().data();
            found = peakOfFloats(samples + frame * channels, samples + end * channels);
            break;
        }
        case SampleType::float64: {
            const auto* samples = block.samples<double>().data();
            found = peakOfFloats(samples + frame * channels, samples + end * channels);
            break;
        }
        }
        column.*peak = std::max(column.*peak, found);
        frame = end;
    }
}

void PlotRecorder::inputBlock(const FrameBlock& block) {
    takePeaks(block, inputFrames_, &PlotColumn::inputPeak);
    inputFrames_ += block.frames();
    if (nextObserver_ != nullptr) {
        nextObserver_->inputBlock(block);
    }
}

void PlotRecorder::outputBlock(const FrameBlock& block) {
    takePeaks(block, outputFrames_, &PlotColumn::outputPeak);
    outputFrames_ += block.frames();
    if (nextObserver_ != nullptr) {
        nextObserver_->outputBlock(block);
    }
}

void PlotRecorder::multiplierChanged(const qelvan::MultiplierChange& change) noexcept {
    PlotColumn& column = columnOf(change.frame);
    if (column.gainChanged) {
        column.gainLow = std::min(column.gainLow, change.newMultiplier);
        column.gainHigh = std::max(column.gainHigh, change.newMultiplier);
    } else {
        column.gainChanged = true;
        column.gainLow = std::min(change.oldMultiplier, change.newMultiplier);
        column.gainHigh = std::max(change.oldMultiplier, change.newMultiplier);
    }
    column.gainLast = change.newMultiplier;
    if (nextRecorder_ != nullptr) {
        nextRecorder_->multiplierChanged(change);
    }
}

} // namespace tarvoss
