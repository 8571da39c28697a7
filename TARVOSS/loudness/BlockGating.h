// The gating blocks of a recording's loudness from the energies of its 100 ms parts: a block of
// 400 ms (momentary, and the integrated loudness) and one of 3 s (short-term, and the loudness
// range) end with every part, each the sum of its parts, oldest first, in constant memory.
#pragma once

#include "LoudnessHistogram.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace tarvoss::loudness {

class BlockGating {
public:
    // partFrames: the frames in a part, above 0.
    explicit BlockGating(std::size_t partFrames) : partFrames_(partFrames) {}

    // The sum of a part's K-weighted squares, its channels added; parts in the recording's order.
    void addPart(double energy);

    // LUFS; -infinity until a whole block has ended.
    double momentaryLufs() const { return blockLufs(momentaryParts); }
    double shortTermLufs() const { return blockLufs(shortTermParts); }
    double integratedLufs() const { return gating_.integratedLufs(); }
    double rangeLu() const { return range_.rangeLu(); }

private:
    static constexpr std::size_t momentaryParts = 4;
    static constexpr std::size_t shortTermParts = 30;

    // The mean square of the latest `parts` parts; at least that many have ended.
    double blockEnergy(std::size_t parts) const;
    double blockLufs(std::size_t parts) const;

    std::size_t partFrames_;
    std::array<double, shortTermParts> parts_{}; // the latest parts' sums, parts_[ended % 30]
    std::uint64_t partsEnded_ = 0;
    LoudnessHistogram gating_; // 400 ms blocks
    LoudnessHistogram range_;  // 3 s blocks
};

} // namespace tarvoss::loudness
