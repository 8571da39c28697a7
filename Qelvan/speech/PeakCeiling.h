// The lookahead ceiling of the speech mode: a gain limit for every frame that keeps the
// frame's peaks, between its samples too, under a ceiling once that limit is applied. The
// peak between two samples is estimated at three points (4x oversampling) by a four-tap
// interpolation; the limit comes down before a peak along a straight ramp and recovers
// slowly after it. The limit is worked out for chunks of 8 frames and drawn straight from one
// chunk's value to the next, so that the per-frame work stays small.
#pragma once

#include <cstdint>
#include <vector>

namespace qelvan::speech {

class PeakCeiling {
public:
    // No limit is ever below this: 16.16 fixed point, 2^14 (about +84 dB).
    static constexpr std::int64_t noLimit = std::int64_t{1} << 30;
    static constexpr unsigned chunkShift = 3; // 8 frames to a chunk
    static constexpr std::size_t chunkFrames = std::size_t{1} << chunkShift;

    // ceilingSample: the highest magnitude allowed, in 16-bit sample units (32768 is full
    // scale). attackShift: the ramp before a peak lasts 2^attackShift frames (4..16).
    // releaseShift: after a peak the limit rises by about 1/2^releaseShift of itself per frame
    // (4..30). Refused (false, nothing changed) outside those ranges.
    bool configure(std::int32_t ceilingSample, unsigned attackShift, unsigned releaseShift);

    // Frames between a frame's push and the push that returns its limit.
    std::uint32_t latency() const { return latency_; }

    // Takes the next frame (a mono frame has right 0) and returns the limit, 16.16 fixed
    // point, for the frame pushed latency() frames earlier; the first latency() results belong
    // to no frame. The limit times any sample of that frame, and the interpolated points
    // around it, stays at or below ceilingSample.
    std::int64_t push(std::int16_t left, std::int16_t right);

private:
    // The highest peak of the chunk's frames, into chunkPeak_.
    void peaksOfChunk();
    void finishChunk();

    std::int32_t ceilingSample_ = 32767;
    std::uint32_t attackChunks_ = 1; // the ramp, in chunks
    unsigned attackShift_ = 0;       // of the ramp in chunks
    unsigned releaseShift_ = 0;      // per chunk
    std::uint32_t latency_ = 0;

    // Each channel's samples from two before the chunk being filled to one after it, and how
    // many are in.
    std::int32_t left_[chunkFrames + 3] = {};
    std::int32_t right_[chunkFrames + 3] = {};
    std::size_t fill_ = 2;
    std::uint64_t frame_ = 0;    // frames pushed
    std::int32_t chunkPeak_ = 0; // the highest peak of the chunk just filled
    std::uint64_t chunks_ = 0;   // chunks finished

    // Window maximum of the chunk peaks: a queue of (chunk, peak) with falling peaks.
    std::vector<std::uint64_t> queueChunks_;
    std::vector<std::int32_t> queuePeaks_;
    std::size_t queueHead_ = 0;
    std::size_t queueSize_ = 0;

    std::int32_t limitedPeak_ = 0;       // the window peak that windowLimit_ belongs to
    std::int64_t windowLimit_ = noLimit; // the limit of the window's peak
    std::int64_t released_ = noLimit;    // the limit after the slow recovery
    // Running sum of the last attackChunks released limits, for the ramp.
    std::vector<std::int64_t> ramp_;
    std::size_t rampIndex_ = 0;
    std::int64_t rampSum_ = 0;
    // The ramp's value for each recent chunk, by chunk number modulo its size (a power of two).
    std::vector<std::int64_t> chunkLimits_;
};

// Inline, so that a caller's frame loop keeps it in registers.
inline std::int64_t PeakCeiling::push(std::int16_t left, std::int16_t right) {
    left_[fill_] = left;
    right_[fill_] = right;
    if (++fill_ == chunkFrames + 3) {
        // Frames frame_ - 8 .. frame_ - 1 and the one after them are in.
        peaksOfChunk();
        finishChunk();
    }
    ++frame_;
    if (frame_ <= latency_) {
        return noLimit;
    }
    // The limit of the frame latency() frames back, on the line from its chunk's value to the
    // next chunk's.
    const std::uint64_t frame = frame_ - 1 - latency_;
    const std::uint64_t chunk = frame >> chunkShift;
    const std::size_t mask = chunkLimits_.size() - 1;
    const std::int64_t from = chunkLimits_[chunk & mask];
    const std::int64_t to = chunkLimits_[(chunk + 1) & mask];
    const std::int64_t step = static_cast<std::int64_t>(frame & ((1u << chunkShift) - 1));
    return from + (((to - from) * step) >> chunkShift);
}

} // namespace qelvan::speech
