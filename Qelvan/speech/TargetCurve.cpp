// The target-level curve of the speech mode.
#include "TargetCurve.h"

namespace qelvan::speech {

TargetCurve::TargetCurve() : gains_(static_cast<std::size_t>(levelCount), 0) {}

bool TargetCurve::set(std::int32_t target, std::uint32_t strengthPercent, std::int32_t minGain,
                      std::int32_t maxGain) {
    if (minGain > maxGain || strengthPercent > 100) {
        return false;
    }
    for (std::int32_t i = 0; i < levelCount; ++i) {
        const std::int64_t level = silenceLevel + i;
        std::int64_t gain = (target - level) * static_cast<std::int64_t>(strengthPercent) / 100;
        gain = gain < minGain ? minGain : (gain > maxGain ? maxGain : gain);
        gains_[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(gain);
    }
    target_ = target;
    return true;
}

} // namespace qelvan::speech
