// The K-weighted energy of a stream of frames in parts of 100 ms: the filter and the sums of its
// squares, from silence at the stream's first frame.
//
// Every sum is in double in one fixed order, whatever the machine: each channel's filtered
// squares summed frame by frame over a part (rate / 10 frames, rounded), then the channels
// added.
#pragma once

#include "KWeighting.h"
#include "frames/FrameBlock.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarvoss::loudness {

class PartEnergies {
public:
    // channels 1 or 2, rate above 0.
    PartEnergies(std::uint32_t channels, std::uint32_t rate);

    // Frames in one part.
    std::size_t partFrames() const { return partFrames_; }
    // Filters `frames` interleaved frames of the type, starting at data, and appends the sum of
    // each part that ends among them to `ended` (a part that began in an earlier call too).
    void add(SampleType type, const unsigned char* data, std::size_t frames,
             std::vector<double>& ended);
    // Filters `frames` frames of two streams of the same format and rate at once, on AVX2 where
    // the meters use it (MeterUnits), each exactly as its own add() would. Both streams stand
    // at the same frame of their parts (as streams whose starts lie whole parts apart do).
    static void addPair(PartEnergies& a, PartEnergies& b, SampleType type,
                        const unsigned char* dataA, const unsigned char* dataB, std::size_t frames,
                        std::vector<double>& endedA, std::vector<double>& endedB);
    // Back to silence at the start of a part, as at the stream's first frame.
    void restart();

    // One section of the filter for both channels (a mono stream leaves the second at 0).
    struct Section {
        Biquad filter;
        std::array<double, 2> x1{}, x2{}, y1{}, y2{};
    };

private:
    // Filter values smaller than this are set to 0 every so many frames of a part (counted
    // from its start, so wherever the blocks end), before they become subnormal numbers that
    // cost a hundred times the time: they add nothing a figure could show.
    static constexpr double negligible = 1e-100;
    static constexpr std::size_t flushFrames = 256;

    template <typename Sample>
    void filter(const Sample* samples, std::size_t frames);
    template <typename Sample>
    static void filterPair(PartEnergies& a, PartEnergies& b, const Sample* samplesA,
                           const Sample* samplesB, std::size_t frames);
    // The frames up to the next flush or part end, at most `frames`.
    std::size_t stretch(std::size_t frames) const;
    // Counts `frames` filtered frames, flushing and ending the part where due.
    void advance(std::size_t frames, std::vector<double>& ended);
    void flushNegligible();
    double endPart();

    std::uint32_t channels_;
    std::size_t partFrames_;
    Section shelf_;
    Section highPass_;
    std::array<double, 2> sum_{}; // this part's squares so far, per channel
    std::size_t partFramesDone_ = 0;
};

} // namespace tarvoss::loudness
