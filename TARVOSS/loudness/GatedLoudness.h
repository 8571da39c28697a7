// K-weighted loudness of a stream of frames, mono or stereo, on one thread: the momentary
// (400 ms) and short-term (3 s) loudness of the latest frames, and the integrated loudness and
// loudness range of them all, in constant memory.
//
// The filter restarts at the segments' fixed frames (LoudnessSegments), its warm-up for the
// next segment filtered beside the current segment's last second, so that this meter gives the
// figures of segments measured apart on other threads, to the bit.
#pragma once

#include "BlockGating.h"
#include "LoudnessSegments.h"
#include "PartEnergies.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarvoss::loudness {

class GatedLoudness {
public:
    // channels 1 or 2, rate above 0.
    GatedLoudness(std::uint32_t channels, std::uint32_t rate);

    // `frames` interleaved frames of the type, starting at data.
    void add(SampleType type, const unsigned char* data, std::size_t frames);

    // LUFS; -infinity until a whole block has been measured.
    double momentaryLufs() const { return gating_.momentaryLufs(); }
    double shortTermLufs() const { return gating_.shortTermLufs(); }
    double integratedLufs() const { return gating_.integratedLufs(); }
    double rangeLu() const { return gating_.rangeLu(); }

private:
    std::uint32_t channels_;
    PartEnergies current_; // the segment of the latest frames
    PartEnergies next_;    // the next segment's filter, in its warm-up
    LoudnessSegments segments_;
    std::uint64_t frames_ = 0;
    std::vector<double> ended_;       // parts just ended in the current segment
    std::vector<double> warmUpEnded_; // parts of a warm-up, not counted
    BlockGating gating_;
};

} // namespace tarvoss::loudness
