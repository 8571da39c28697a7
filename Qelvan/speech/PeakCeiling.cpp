// The lookahead ceiling of the speech mode.
#include "PeakCeiling.h"

#include <algorithm>

namespace qelvan::speech {

namespace {

// Interpolation weights, /1024, at a quarter, a half and three quarters of the way between the
// second and the third of four samples (cubic through the four, a Catmull-Rom spline).
constexpr std::int32_t weights[3][4] = {
    {-72, 888, 232, -24},
    {-64, 576, 576, -64},
    {-24, 232, 888, -72},
};

constexpr std::int32_t magnitude(std::int32_t value) {
    return value < 0 ? -value : value;
}

} // namespace

bool PeakCeiling::configure(std::int32_t ceilingSample, unsigned attackShift, unsigned releaseShift,
                            std::int64_t highestGain) {
    if (ceilingSample < 1 || ceilingSample > 32768 || attackShift < 1 || attackShift > 16 ||
        releaseShift < 1 || releaseShift > 30) {
        return false;
    }
    ceilingSample_ = ceilingSample;
    quietPeak_ = highestGain <= 0 ? 0
                                  : static_cast<std::int32_t>(std::min<std::int64_t>(
                                        32768, (std::int64_t{ceilingSample} << 16) / highestGain));
    attackShift_ = attackShift;
    attackFrames_ = 1u << attackShift;
    releaseShift_ = releaseShift;
    std::fill(std::begin(leftTaps_), std::end(leftTaps_), 0);
    std::fill(std::begin(rightTaps_), std::end(rightTaps_), 0);
    // The window spans the ramp and two frames either side, so that the frames around a peak,
    // which the interpolation mixes, are all held under it.
    const std::size_t window = attackFrames_ + 4;
    std::size_t capacity = 1;
    while (capacity < window + 1) {
        capacity <<= 1;
    }
    queueFrames_.assign(capacity, 0);
    queuePeaks_.assign(capacity, 0);
    queueHead_ = 0;
    queueSize_ = 0;
    frame_ = 0;
    limitedPeak_ = -1;
    cachedLimit_ = noLimit;
    released_ = noLimit;
    ramp_.assign(attackFrames_, noLimit);
    rampIndex_ = 0;
    rampSum_ = noLimit * attackFrames_;
    return true;
}

std::int32_t PeakCeiling::peakOfChannel(const std::int32_t* taps) {
    std::int32_t peak = magnitude(taps[2]);
    for (const auto& w : weights) {
        const std::int32_t point =
            (w[0] * taps[0] + w[1] * taps[1] + w[2] * taps[2] + w[3] * taps[3]) / 1024;
        peak = std::max(peak, magnitude(point));
    }
    return peak;
}

std::int64_t PeakCeiling::push(std::int16_t left, std::int16_t right) {
    // The peak of the stretch that ends at the previous sample.
    leftTaps_[0] = leftTaps_[1];
    leftTaps_[1] = leftTaps_[2];
    leftTaps_[2] = leftTaps_[3];
    leftTaps_[3] = left;
    rightTaps_[0] = rightTaps_[1];
    rightTaps_[1] = rightTaps_[2];
    rightTaps_[2] = rightTaps_[3];
    rightTaps_[3] = right;
    // Interpolation weights sum to at most 1.25 in magnitude, so 5/4 of the largest tap bounds
    // every point; below quietPeak_ such a bound can never bring the limit into use.
    std::int32_t largest = 0;
    for (int i = 0; i < 4; ++i) {
        largest = std::max({largest, magnitude(leftTaps_[i]), magnitude(rightTaps_[i])});
    }
    std::int32_t peak = largest + largest / 4;
    if (peak >= quietPeak_) {
        peak = std::max(peakOfChannel(leftTaps_), peakOfChannel(rightTaps_));
    }

    // The maximum over the window: drop queued peaks that the new one hides, and the one that
    // has left the window.
    const std::size_t mask = queuePeaks_.size() - 1; // a power of two
    while (queueSize_ > 0) {
        const std::size_t last = (queueHead_ + queueSize_ - 1) & mask;
        if (queuePeaks_[last] > peak) {
            break;
        }
        --queueSize_;
    }
    const std::size_t tail = (queueHead_ + queueSize_) & mask;
    queueFrames_[tail] = frame_;
    queuePeaks_[tail] = peak;
    ++queueSize_;
    const std::uint64_t window = attackFrames_ + 4;
    if (frame_ >= window && queueFrames_[queueHead_] <= frame_ - window) {
        queueHead_ = (queueHead_ + 1) & mask;
        --queueSize_;
    }
    ++frame_;
    const std::int32_t windowPeak = queuePeaks_[queueHead_];

    if (windowPeak != limitedPeak_) {
        limitedPeak_ = windowPeak;
        cachedLimit_ = windowPeak <= 0
                           ? noLimit
                           : std::min(noLimit, (std::int64_t{ceilingSample_} << 16) / windowPeak);
    }
    // Slow recovery, never above the limit of the window.
    released_ = std::min(cachedLimit_, released_ + (released_ >> releaseShift_) + 1);
    // The mean of the last attackFrames released limits: each of them holds the frame that is
    // attackFrames + 2 frames old and its neighbours, so their mean does too, and it moves
    // along straight ramps.
    rampSum_ += released_ - ramp_[rampIndex_];
    ramp_[rampIndex_] = released_;
    rampIndex_ = (rampIndex_ + 1) & (attackFrames_ - 1);
    const std::int64_t limit = rampSum_ >> attackShift_;
    return limit;
}

} // namespace qelvan::speech
