// The target-level curve of the speech mode: for every level of a phrase, the gain that brings
// it towards one target level. Unlike the built-in curves, which map a frame level to an output
// level, it works on levels in steps (LevelMath.h) and yields gains in steps.
#pragma once

#include "LevelMath.h"

#include <cstdint>
#include <vector>

namespace qelvan::speech {

class TargetCurve {
public:
    // Levels from silenceLevel to 0 steps; louder levels read the entry for 0.
    static constexpr std::int32_t levelCount = -silenceLevel + 1;

    // Unity for every level.
    TargetCurve();
    // gain(level) = (target - level) * strengthPercent / 100, truncated towards zero, then
    // limited to minGain..maxGain (all in steps). strengthPercent 100 brings every level to the
    // target; 0 is unity everywhere. Refused (false, nothing changed) when minGain > maxGain or
    // strengthPercent is above 100.
    //   target -2000, strength 50, limits -1000..3000: level -4000 -> +1000, level 0 -> -1000
    bool set(std::int32_t target, std::uint32_t strengthPercent, std::int32_t minGain,
             std::int32_t maxGain);

    std::int32_t gain(std::int32_t level) const {
        const std::int32_t index = level >= 0 ? 0 : (level <= silenceLevel ? silenceLevel : level);
        return gains_[static_cast<std::size_t>(index - silenceLevel)];
    }
    std::int32_t target() const { return target_; }

private:
    std::vector<std::int32_t> gains_; // indexed by level - silenceLevel
    std::int32_t target_ = 0;
};

} // namespace qelvan::speech
