// The segments of a recording's loudness: the K-weighting filter starts afresh from silence at
// fixed frames, so that stretches of a recording can be filtered at once on several threads and
// still give the figures of one pass, to the bit, on any number of cores.
//
// Segment n holds the parts (100 ms each) [n * segmentParts, (n + 1) * segmentParts). Its filter
// starts from silence warmUpParts parts before it (segment 0 at the recording's first frame)
// and counts no part of that warm-up: the filter's memory (its slowest pole, the high-pass at
// 38 Hz, decays by e^-240 a second) has long forgotten the silence before the warm-up by the
// segment's first frame, so the restart moves no figure by anything a printed digit could show.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvoss::loudness {

struct LoudnessSegments {
    static constexpr std::uint64_t segmentParts = 100; // 10 s
    static constexpr std::uint64_t warmUpParts = 10;   // 1 s

    std::size_t partFrames;

    std::uint64_t segmentFrames() const { return segmentParts * partFrames; }
    std::uint64_t warmUpFrames() const { return warmUpParts * partFrames; }
    // The segment's first counted frame, and the frame its filter starts from.
    std::uint64_t start(std::uint64_t segment) const { return segment * segmentFrames(); }
    std::uint64_t filterStart(std::uint64_t segment) const {
        return segment == 0 ? 0 : start(segment) - warmUpFrames();
    }
};

} // namespace tarvoss::loudness
