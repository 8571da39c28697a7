// The speech mode's noise floor: the level of what plays when nobody speaks (noise of any
// colour, hum, a music bed, room tone), and how far its short stretches stray from that level,
// so that the gate counts a stretch as sound only where it stands above the noise's own swing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "LevelMath.h"

namespace qelvan::speech {

class NoiseFloor {
public:
    // Blocks over which the floor's level is taken: a floor is judged on seconds of sound, not
    // on its quietest 10 ms, whose level lies dB under the noise's on noise of low frequencies.
    static constexpr std::size_t windowBlocks = 40;
    // Blocks over which the swing is averaged, at most.
    static constexpr std::uint32_t swingMemory = 64;

    // creepFastQ8 and creepSlowQ8: how far (1/256 steps a block) the floor may rise while no
    // phrase goes on, and while one does; loudest: the highest level (steps) it is ever taken
    // at. Empties the floor.
    void configure(std::int32_t creepFastQ8, std::int32_t creepSlowQ8, std::int32_t loudest);
    void clear();

    // Before the first block is judged: the floor starts at the level of its first stretch.
    void prime(std::int32_t shortLevel);
    // The next block: its sum of squares over samples, the level of the short stretch that
    // ends with it (steps), whether the gate counted that stretch, and whether a phrase goes on.
    void add(std::uint64_t energy, std::uint64_t samples, std::int32_t shortLevel, bool counted,
             bool inPhrase);

    bool known() const { return known_; }
    // The level (steps) of the window that ends with the last block added.
    std::int32_t windowLevel() const { return window_; }
    // The floor (steps): the lowest level of the window over the last stretches, creeping up.
    std::int32_t level() const { return static_cast<std::int32_t>(floorQ8_ >> 8); }
    // The mean distance (steps) of the short stretches' level from the window's while the
    // window lay at the floor: a fraction of a dB on white noise or hum, dB on brown noise.
    std::int32_t swing() const { return static_cast<std::int32_t>(swingQ8_ >> 8); }

private:
    // Takes a stretch's distance from its window into the swing.
    void addDistance(std::int32_t distance);

    std::int32_t creepFastQ8_ = 0;
    std::int32_t creepSlowQ8_ = 0;
    std::int32_t loudest_ = 0;

    std::uint64_t energies_[windowBlocks] = {};
    std::uint64_t samples_[windowBlocks] = {};
    std::uint64_t windowEnergy_ = 0;
    std::uint64_t windowSamples_ = 0;
    std::size_t next_ = 0;
    std::int32_t window_ = silenceLevel;
    std::size_t windowFill_ = 0; // blocks in the window, up to windowBlocks

    bool known_ = false;
    std::int64_t floorQ8_ = 0; // 1/256 steps
    std::int64_t swingQ8_ = 0; // 1/256 steps
    // The distances of the last windowBlocks stretches from their window, by block modulo
    // windowBlocks, and whether each may count: a stretch's distance counts towards the swing
    // only once the window that ends a window's length later lies near the floor too, so that
    // the first sounds of a voice about as loud as the noise, before it lifts the window, are not
    // taken for the noise's swing.
    std::int32_t distances_[windowBlocks] = {};
    bool pending_[windowBlocks] = {};
    std::uint32_t swingCount_ = 0;
};

} // namespace qelvan::speech
