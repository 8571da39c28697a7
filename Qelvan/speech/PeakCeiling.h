// The lookahead ceiling of the speech mode: a gain limit for every frame that keeps the
// frame's peaks, between its samples too, under a ceiling once that limit is applied. The
// peak between two samples is estimated at three points (4x oversampling) by a four-tap
// interpolation; the limit comes down before a peak along a straight ramp and recovers
// slowly after it. The limit is worked out for chunks of 8 frames and drawn straight from one
// chunk's value to the next, so that the per-frame work stays small, and a frame's limit is
// read when the frame is handed out, from the chunk values kept for as long as it can be
// pending.
#pragma once

#include "WindowMinimum.h"

#include <algorithm>
#include <cstddef>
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
    // (4..30). keptFrames: how many frames past latency() a frame's limit stays readable.
    // finePoints: 0, or 4 or 8 points between two samples at which a 16-tap interpolation
    // estimates the peak as well, for low rates, where the peaks between samples stand farther
    // above the four-tap estimate; each frame's limit is then known fineDelay frames later.
    // sampleRate: 0, or the frames' rate, which glides the limit: it then moves by at most
    // glideDb10PerSecond (down before a peak and up after it, seeing glideMs ahead, and no more
    // than aheadFrames in all with the ramp) to within half a dB of what the peaks need, the ramp
    // before a peak holding that last half dB, so that a gain the ceiling holds changes smoothly
    // however the peaks come, and recovers at that pace at every rate.
    // Refused (false, nothing changed) outside those ranges.
    // allowanceSteps: how much farther above the glide the ramp alone holds the peaks (0 or
    // more), for a louder output at the cost of a less even gain; with one, the fine estimate
    // is raised farther, as the ramp then holds each peak at its estimate.
    bool configure(std::int32_t ceilingSample, unsigned attackShift, unsigned releaseShift,
                   std::uint32_t keptFrames, unsigned finePoints = 0, std::uint32_t sampleRate = 0,
                   std::uint32_t aheadFrames = 0, std::int32_t allowanceSteps = 0);
    static constexpr std::int32_t glideDb10PerSecond = 100;
    static constexpr std::uint32_t glideMs = 1200;
    static constexpr std::uint32_t fineDelay = 8;

    // Frames to push after a frame before its limit is known.
    std::uint32_t latency() const { return latency_; }

    // Takes the next frame (a mono frame has right 0).
    void push(std::int16_t left, std::int16_t right);
    // The same for frames interleaved Channels (1 or 2) samples to a frame.
    template <std::uint32_t Channels>
    void pushFrames(const std::int16_t* samples, std::size_t frames);

    // The limit, 16.16 fixed point, of frame (counted from the first push), once latency()
    // frames have been pushed after it and while no more than latency() + keptFrames have. The
    // limit times any sample of that frame, and the interpolated points around it, stays at or
    // below ceilingSample.
    std::int64_t limitOf(std::uint64_t frame) const;
    // How many of the frames from frame on, up to frames of them, lie in whole chunks whose
    // limits stay at or above gain (so that none of them is below it), readable as the limits
    // of those frames are.
    std::size_t framesNotBelow(std::uint64_t frame, std::size_t frames, std::int64_t gain) const;
    // The mean of the limits of the chunks that hold frames frame .. frame + frames - 1 (at
    // least one), readable as the limits of those frames are.
    std::int64_t meanLimit(std::uint64_t frame, std::size_t frames) const;

    // The left and the right sample of the last frame the four-tap estimate took: with the fine
    // estimate on, the frame fineDelay before the newest, each sample's magnitude raised to the
    // fine estimate of the peak between it and the sample before (0 before the first).
    std::int32_t lastTakenLeft() const { return left_[fill_ - 1]; }
    std::int32_t lastTakenRight() const { return right_[fill_ - 1]; }

private:
    // Takes the next frame as the four-tap estimate sees it.
    void pushCoarse(std::int32_t left, std::int32_t right);
    // Takes the next frame into the fine estimate, which hands the frame fineDelay before it
    // on, its magnitude raised to the fine estimate of the peak just before it.
    void pushFine(std::int16_t left, std::int16_t right);
    // The same for frames interleaved channels (1 or 2) samples to a frame, the fine points of
    // many frames worked out side by side.
    void pushFineFrames(const std::int16_t* samples, std::size_t frames, std::uint32_t channels);
    // The highest peak of the chunk's frames, into chunkPeak_.
    void peaksOfChunk();
    // The highest peaks of count chunks of interleaved frames (1 or 2 samples to a frame),
    // into peaks: the first chunk's first frame is samples' third, and the frame after the
    // last chunk is read too.
    template <std::uint32_t Channels>
    static void peaksOfChunks(const std::int16_t* samples, std::size_t count, std::int32_t* peaks);
    // The window, the ramp and the chunk values for the next count chunks, of these peaks.
    void finishChunks(const std::int32_t* peaks, std::size_t count);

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

    // Window maximum of the chunk peaks, over stretches of a window's length: the running
    // maximum of the stretch being filled, and for the stretch before it the maximum from each
    // of its chunks to its end (peaks before the first chunk are 0). No branch depends on the
    // peaks.
    std::vector<std::int32_t> stretchPeaks_; // the peaks of the stretch being filled
    std::vector<std::int32_t> tailPeaks_;    // maxima to the end of the stretch before
    std::size_t stretchFill_ = 0;
    std::int32_t stretchPeak_ = 0;

    std::int32_t limitedPeak_ = 0;       // the window peak that windowLimit_ belongs to
    std::int64_t windowLimit_ = noLimit; // the limit of the window's peak
    std::int64_t released_ = noLimit;    // the limit after the slow recovery
    // Running sum of the last attackChunks released limits, for the ramp.
    std::vector<std::int64_t> ramp_;
    std::size_t rampIndex_ = 0;
    std::int64_t rampSum_ = 0;
    // The ramp's value for each recent chunk (never above noLimit), by chunk number modulo its
    // size (a power of two).
    std::vector<std::int32_t> chunkLimits_;
    std::size_t chunkMask_ = 0;

    // The glide: how many chunks ahead it looks and its slope (1/256 steps of gain per chunk);
    // for recent chunks by chunk number modulo their size, the ramp's value; the lowest over
    // the glide's chunks of their values in 1/256 steps plus the slope times the chunk number;
    // the glided value of the chunk before.
    std::uint32_t glideChunks_ = 0;
    std::int64_t glideSlopeQ8_ = 0;
    std::vector<std::int32_t> glideRamp_;
    WindowMinimum glideLowest_;
    std::size_t glideMask_ = 0;
    std::int64_t glidedQ8_ = 0;
    // The last value taken and its steps; the glided steps of the chunk before and their
    // amplitude.
    std::int32_t glideValue_ = -1;
    std::int64_t glideValueSteps_ = 0;
    std::int32_t glidedSteps_ = 0;
    std::int64_t glidedAmplitude_ = 0;
    std::int32_t glideAllowance_ = 0; // steps above the glide that the ramp alone holds
    // The chunks the glide takes at a time; a batch's sums, then their window minima.
    static constexpr std::size_t glideBatch = 32;
    std::int64_t glideSums_[glideBatch] = {};
    // Takes the ramp's values of count chunks (at most glideBatch) from chunk first on; writes the
    // glided value of each chunk glideChunks_ before one of them.
    void glide(std::uint64_t first, const std::int32_t* values, std::size_t count);

    // The fine estimate: its points (0: off), the last 32 frames by frame number modulo 32 (each
    // kept twice, 32 apart, so that any 16 in a row of them lie side by side; a frame's window
    // reaches 16 frames back from the newest), and the frames it has taken.
    static constexpr std::size_t fineRing = 32;
    unsigned finePoints_ = 0;
    std::int64_t fineMargin_ = 2; // the estimate is raised by this many 32nds of itself
    std::int16_t fineLeft_[2 * fineRing] = {};
    std::int16_t fineRight_[2 * fineRing] = {};
    std::uint64_t fineFrames_ = 0;
    // Each channel's loudest samples of late, falling slowly.
    std::int32_t heldLeft_ = 0;
    std::int32_t heldRight_ = 0;
};

// Inline, so that a caller's frame loop keeps them in registers.
inline void PeakCeiling::push(std::int16_t left, std::int16_t right) {
    if (finePoints_ != 0) {
        pushFine(left, right);
        return;
    }
    pushCoarse(left, right);
}

inline void PeakCeiling::pushCoarse(std::int32_t left, std::int32_t right) {
    left_[fill_] = left;
    right_[fill_] = right;
    if (++fill_ == chunkFrames + 3) {
        // Frames frame_ - 8 .. frame_ - 1 and the one after them are in.
        peaksOfChunk();
        finishChunks(&chunkPeak_, 1);
    }
    ++frame_;
}

template <std::uint32_t Channels>
void PeakCeiling::pushFrames(const std::int16_t* samples, std::size_t frames) {
    if (finePoints_ != 0) {
        pushFineFrames(samples, frames, Channels);
        return;
    }
    std::size_t done = 0;
    while (done < frames) {
        if (fill_ == 3 && done >= 3 && frames - done >= chunkFrames) {
            // The chunk's first frame and the two before it came from these frames: whole
            // chunks are read straight from them, and the last three frames are kept as push
            // keeps them.
            constexpr std::size_t batch = 32;
            std::int32_t peaks[batch];
            while (frames - done >= chunkFrames) {
                const std::size_t count = std::min(batch, (frames - done) / chunkFrames);
                peaksOfChunks<Channels>(samples + (done - 3) * Channels, count, peaks);
                finishChunks(peaks, count);
                frame_ += count * chunkFrames;
                done += count * chunkFrames;
            }
            for (std::size_t k = 0; k < 3; ++k) {
                left_[k] = samples[(done - 3 + k) * Channels];
                right_[k] = Channels == 2 ? samples[(done - 3 + k) * Channels + 1] : 0;
            }
            continue;
        }
        push(samples[done * Channels],
             Channels == 2 ? samples[done * Channels + 1] : std::int16_t{0});
        ++done;
    }
}

inline std::int64_t PeakCeiling::limitOf(std::uint64_t frame) const {
    // On the line from the value of the frame's chunk to the next chunk's.
    const std::uint64_t chunk = frame >> chunkShift;
    const std::int64_t from = chunkLimits_[chunk & chunkMask_];
    const std::int64_t to = chunkLimits_[(chunk + 1) & chunkMask_];
    const std::int64_t step = static_cast<std::int64_t>(frame & (chunkFrames - 1));
    return from + (((to - from) * step) >> chunkShift);
}

inline std::int64_t PeakCeiling::meanLimit(std::uint64_t frame, std::size_t frames) const {
    const std::uint64_t first = frame >> chunkShift;
    const std::uint64_t last = (frame + std::max<std::size_t>(frames, 1) - 1) >> chunkShift;
    std::int64_t sum = 0;
    for (std::uint64_t chunk = first; chunk <= last; ++chunk) {
        sum += chunkLimits_[chunk & chunkMask_];
    }
    return sum / static_cast<std::int64_t>(last - first + 1);
}

inline std::size_t PeakCeiling::framesNotBelow(std::uint64_t frame, std::size_t frames,
                                               std::int64_t gain) const {
    if (frames == 0) {
        return 0;
    }
    // A chunk's frames lie on the line between its value and the next chunk's, at or above the
    // lower of the two (the shift rounds down by less than the step): a chunk whose two values
    // are both at or above the gain holds none below it.
    const std::uint64_t first = frame >> chunkShift;
    const std::uint64_t last = (frame + frames - 1) >> chunkShift;
    if (chunkLimits_[first & chunkMask_] < gain) {
        return 0;
    }
    std::uint64_t chunk = first;
    while (chunk <= last && chunkLimits_[(chunk + 1) & chunkMask_] >= gain) {
        ++chunk;
    }
    const std::uint64_t end = chunk << chunkShift; // the first frame of the first chunk not held
    return end > frame ? static_cast<std::size_t>(std::min<std::uint64_t>(end - frame, frames)) : 0;
}

} // namespace qelvan::speech
