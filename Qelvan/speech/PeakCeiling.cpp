// The lookahead ceiling of the speech mode.
#include "PeakCeiling.h"

#include "BlockScan.h"

#include <algorithm>

namespace qelvan::speech {

namespace {

// The interpolation: a cubic through four samples (a Catmull-Rom spline), with the weights
// (/1024) -72, 888, 232, -24 at a quarter of the way between the second and the third,
// -64, 576, 576, -64 half-way and -24, 232, 888, -72 at three quarters.

constexpr std::int32_t magnitude(std::int32_t value) {
    return value < 0 ? -value : value;
}

// The highest magnitude of the third sample and of the three interpolated points between the
// second and the third, for one channel's last four samples (oldest first).
inline std::int32_t peakOfChannel(const std::int32_t* taps) {
    // The points at a quarter and three quarters are (S + D) / 2 and (S - D) / 2, so the larger
    // of their magnitudes is (|S| + |D|) / 2; the half-way point is H. All /1024.
    const std::int32_t inner = taps[1] + taps[2];
    const std::int32_t outer = taps[0] + taps[3];
    const std::int32_t innerSlope = taps[1] - taps[2];
    const std::int32_t outerSlope = taps[0] - taps[3];
    const std::int32_t sum = 1120 * inner - 96 * outer;
    const std::int32_t difference = 656 * innerSlope - 48 * outerSlope;
    const std::int32_t half = 576 * inner - 64 * outer;
    const std::int32_t quarters = (magnitude(sum) + magnitude(difference)) >> 11;
    return std::max({magnitude(taps[2]), quarters, magnitude(half) >> 10});
}

// The highest peak of a chunk's frames; frame i has the samples i - 2 .. i + 1 around it at
// positions i .. i + 3. Peaks are magnitudes, never below 0.
[[gnu::always_inline]] inline std::int32_t peakOfFrames(const std::int32_t* left,
                                                        const std::int32_t* right) {
    std::int32_t peak = 0;
    for (std::size_t i = 0; i < PeakCeiling::chunkFrames; ++i) {
        peak = std::max(peak, std::max(peakOfChannel(left + i), peakOfChannel(right + i)));
    }
    return peak;
}

std::int32_t peakOfFramesPlain(const std::int32_t* left, const std::int32_t* right) {
    return peakOfFrames(left, right);
}

#if defined(__x86_64__) || defined(_M_X64)
// The same loop with a chunk's frames in one register of eight.
__attribute__((target("avx2"))) std::int32_t peakOfFramesAvx2(const std::int32_t* left,
                                                              const std::int32_t* right) {
    return peakOfFrames(left, right);
}
#endif

std::int32_t chunkPeakOf(const std::int32_t* left, const std::int32_t* right) {
#if defined(__x86_64__) || defined(_M_X64)
    if (scanUsesAvx2()) {
        return peakOfFramesAvx2(left, right);
    }
#endif
    return peakOfFramesPlain(left, right);
}

std::size_t powerOfTwoAtLeast(std::size_t count) {
    std::size_t size = 1;
    while (size < count) {
        size <<= 1;
    }
    return size;
}

// In chunks: the window of the maximum reaches two chunks past the ramp on either side, so that
// a chunk's value holds the chunks next to it too, and the line drawn between two chunks' values
// holds every frame the interpolation around a peak mixes.
constexpr std::uint32_t windowMargin = 4;

} // namespace

bool PeakCeiling::configure(std::int32_t ceilingSample, unsigned attackShift,
                            unsigned releaseShift) {
    if (ceilingSample < 1 || ceilingSample > 32768 || attackShift < chunkShift + 1 ||
        attackShift > 16 || releaseShift < chunkShift + 1 || releaseShift > 30) {
        return false;
    }
    ceilingSample_ = ceilingSample;
    attackShift_ = attackShift - chunkShift;
    attackChunks_ = 1u << attackShift_;
    releaseShift_ = releaseShift - chunkShift;
    // A chunk's value is known once the chunk attackChunks + 2 later is finished, and a frame
    // needs the values of its own chunk and the next; a frame's peak is known one frame later.
    latency_ = ((attackChunks_ + 4) << chunkShift) + 1;
    std::fill(std::begin(left_), std::end(left_), 0);
    std::fill(std::begin(right_), std::end(right_), 0);
    fill_ = 2; // the two samples before the first are silence
    frame_ = 0;
    chunkPeak_ = 0;
    chunks_ = 0;
    const std::size_t queue = powerOfTwoAtLeast(attackChunks_ + windowMargin + 1);
    queueChunks_.assign(queue, 0);
    queuePeaks_.assign(queue, 0);
    queueHead_ = 0;
    queueSize_ = 0;
    limitedPeak_ = 0;
    windowLimit_ = noLimit;
    released_ = noLimit;
    ramp_.assign(attackChunks_, noLimit);
    rampIndex_ = 0;
    rampSum_ = noLimit * attackChunks_;
    chunkLimits_.assign(powerOfTwoAtLeast((latency_ >> chunkShift) + 8), noLimit);
    return true;
}

void PeakCeiling::finishChunk() {
    const std::uint64_t chunk = chunks_++;
    const std::int32_t peak = chunkPeak_;
    // The maximum over the window: drop queued peaks that the new one hides, and the one that
    // has left the window.
    const std::size_t mask = queuePeaks_.size() - 1;
    while (queueSize_ > 0 && queuePeaks_[(queueHead_ + queueSize_ - 1) & mask] <= peak) {
        --queueSize_;
    }
    const std::size_t tail = (queueHead_ + queueSize_) & mask;
    queueChunks_[tail] = chunk;
    queuePeaks_[tail] = peak;
    ++queueSize_;
    const std::uint64_t window = attackChunks_ + windowMargin;
    if (chunk >= window && queueChunks_[queueHead_] <= chunk - window) {
        queueHead_ = (queueHead_ + 1) & mask;
        --queueSize_;
    }
    const std::int32_t windowPeak = queuePeaks_[queueHead_];
    if (windowPeak != limitedPeak_) {
        limitedPeak_ = windowPeak;
        windowLimit_ = windowPeak <= 0
                           ? noLimit
                           : std::min(noLimit, (std::int64_t{ceilingSample_} << 16) / windowPeak);
    }
    const std::int64_t limit = windowLimit_;
    // Slow recovery, never above the limit of the window.
    released_ = std::min(limit, released_ + (released_ >> releaseShift_) + 1);
    // The mean of the last attackChunks released limits: each of them holds the chunk
    // attackChunks + 1 chunks back and the two either side of it, so their mean does too, and
    // it moves along straight ramps.
    rampSum_ += released_ - ramp_[rampIndex_];
    ramp_[rampIndex_] = released_;
    rampIndex_ = (rampIndex_ + 1) & (attackChunks_ - 1);
    if (chunk >= attackChunks_ + 1) {
        const std::uint64_t held = chunk - attackChunks_ - 1;
        chunkLimits_[held & (chunkLimits_.size() - 1)] = rampSum_ >> attackShift_;
    }
}

void PeakCeiling::peaksOfChunk() {
    chunkPeak_ = chunkPeakOf(left_, right_);
    for (std::size_t k = 0; k < 3; ++k) {
        left_[k] = left_[chunkFrames + k];
        right_[k] = right_[chunkFrames + k];
    }
    fill_ = 3;
}

} // namespace qelvan::speech
