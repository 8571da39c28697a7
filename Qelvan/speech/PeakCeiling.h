// The lookahead ceiling of the speech mode: a gain limit for every frame that keeps the
// frame's peaks, between its samples too, under a ceiling once that limit is applied. The
// peak between two samples is estimated at three points (4x oversampling) by a four-tap
// interpolation; the limit comes down before a peak along a straight ramp and recovers
// slowly after it.
#pragma once

#include <cstdint>
#include <vector>

namespace qelvan::speech {

class PeakCeiling {
public:
    // No limit is ever below this: 16.16 fixed point, 2^14 (about +84 dB).
    static constexpr std::int64_t noLimit = std::int64_t{1} << 30;

    // ceilingSample: the highest magnitude allowed, in 16-bit sample units (32768 is full
    // scale). attackShift: the ramp before a peak lasts 2^attackShift frames (1..16).
    // releaseShift: after a peak the limit rises by 1/2^releaseShift of itself per frame.
    // highestGain: the highest gain (16.16) that the limit will ever be set against; peaks
    // whose limit would lie above it need not be known exactly (0: always exactly).
    // Refused (false, nothing changed) outside those ranges.
    bool configure(std::int32_t ceilingSample, unsigned attackShift, unsigned releaseShift,
                   std::int64_t highestGain = 0);

    // Frames between a frame's push and the push that returns its limit.
    std::uint32_t latency() const { return attackFrames_ + 2; }

    // Takes the next frame (a mono frame has right 0) and returns the limit, 16.16 fixed
    // point, for the frame pushed latency() frames earlier; the first latency() results belong
    // to no frame. The limit times any sample of that frame, and the interpolated points
    // around it, stays at or below ceilingSample.
    std::int64_t push(std::int16_t left, std::int16_t right);

private:
    // The highest magnitude of the last sample and the three interpolated points between the
    // two before, for one channel's last four samples (oldest first).
    static std::int32_t peakOfChannel(const std::int32_t* taps);

    std::int32_t ceilingSample_ = 32767;
    std::int32_t quietPeak_ = 0; // peaks below it are taken as an upper bound
    std::uint32_t attackFrames_ = 0;
    unsigned attackShift_ = 0;
    unsigned releaseShift_ = 0;

    // The last four samples of each channel, oldest first.
    std::int32_t leftTaps_[4] = {};
    std::int32_t rightTaps_[4] = {};

    // Window maximum of the peaks: a queue of (frame, peak) with falling peaks.
    std::vector<std::uint64_t> queueFrames_;
    std::vector<std::int32_t> queuePeaks_;
    std::size_t queueHead_ = 0;
    std::size_t queueSize_ = 0;
    std::uint64_t frame_ = 0;

    std::int32_t limitedPeak_ = -1; // the window maximum the cached limit belongs to
    std::int64_t cachedLimit_ = noLimit;
    std::int64_t released_ = noLimit; // the limit after the slow recovery
    // Running sum of the last attackFrames released limits, for the ramp.
    std::vector<std::int64_t> ramp_;
    std::size_t rampIndex_ = 0;
    std::int64_t rampSum_ = 0;
};

} // namespace qelvan::speech
