// K-weighted loudness of a stream of frames, mono or stereo: the momentary (400 ms) and
// short-term (3 s) loudness of the latest frames, and the integrated loudness and loudness
// range of them all, in constant memory.
//
// Every figure comes from sums in double in one fixed order, whatever the machine: each
// channel's filtered squares summed frame by frame over 100 ms (rate / 10, rounded), the
// channels added, and a block the sum of its 100 ms parts, oldest first. A gating block of
// 400 ms starts every 100 ms, and so does a short-term block of 3 s for the range.
#pragma once

#include "KWeighting.h"
#include "LoudnessFigures.h"
#include "LoudnessHistogram.h"
#include "frames/FrameBlock.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace tarvoss::loudness {

class GatedLoudness {
public:
    // channels 1 or 2, rate above 0.
    GatedLoudness(std::uint32_t channels, std::uint32_t rate);

    // `frames` interleaved frames of the type, starting at data.
    void add(SampleType type, const unsigned char* data, std::size_t frames);

    // LUFS; -infinity until a whole block has been measured.
    double momentaryLufs() const { return blockLufs(momentaryParts); }
    double shortTermLufs() const { return blockLufs(shortTermParts); }
    double integratedLufs() const { return gating_.integratedLufs(); }
    double rangeLu() const { return range_.rangeLu(); }

    // One section of the filter for both channels (a mono stream leaves the second at 0).
    struct Section {
        Biquad filter;
        std::array<double, 2> x1{}, x2{}, y1{}, y2{};
    };

private:
    static constexpr std::size_t momentaryParts = 4;
    static constexpr std::size_t shortTermParts = 30;
    // Filter values smaller than this are set to 0 every so many frames of a part (counted
    // from its start, so wherever the blocks end), before they become subnormal numbers that
    // cost a hundred times the time: they add nothing a figure could show.
    static constexpr double negligible = 1e-100;
    static constexpr std::size_t flushFrames = 256;

    template <typename Sample>
    void filter(const Sample* samples, std::size_t frames);
    void flushNegligible();
    void endPart();
    // The mean square of the latest `parts` parts; at least that many have ended.
    double blockEnergy(std::size_t parts) const;
    double blockLufs(std::size_t parts) const;

    std::uint32_t channels_;
    std::size_t partFrames_; // frames in 100 ms
    Section shelf_;
    Section highPass_;
    std::array<double, 2> sum_{}; // this part's squares so far, per channel
    std::size_t partFramesDone_ = 0;
    std::array<double, shortTermParts> parts_{}; // the latest parts' sums, parts_[ended % 30]
    std::uint64_t partsEnded_ = 0;
    LoudnessHistogram gating_; // 400 ms blocks
    LoudnessHistogram range_;  // 3 s blocks
};

} // namespace tarvoss::loudness
