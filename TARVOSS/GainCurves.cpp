// The gain curve builders of SoundFile: they fill the transform table and hand it to the engine.
#include "GainCurves.h"
#include "SoundFile.h"

#include "FastDebugLog.h"
#include "LogNames.h"

namespace tarvoss {

namespace {
constexpr std::int32_t linearBound = 0x7fd7; // running values above it are held at 32767
constexpr std::uint16_t topEntry = 0x7fff;
} // namespace

void SoundFile::setLinearTransform(std::int16_t factor) {
    std::int32_t value = 0;
    for (int level = 0; level < transformTableSize; ++level) {
        // A negative running value is kept as its 16-bit two's-complement pattern.
        transformTable_[level] =
            value <= linearBound ? static_cast<std::uint16_t>(value) : topEntry;
        if (level % 4000 == 0) {
            LOG_GATE(logs::category::sound, logs::level::info, logs::trace::none,
                     "Transform [%d] = %d\n", level, static_cast<int>(transformTable_[level]));
        }
        value += factor; // |factor| * 32769 stays far inside 32 bits
    }
    engine_.SetMultipliers(transformTable_);
}

bool SoundFile::setTarvossTransform(unsigned kind) {
    const std::span<const curves::Breakpoint> points = curves::breakpointList(kind);
    if (points.empty()) {
        return false;
    }
    // Each segment starts from the value the previous segment's formula gives at the
    // breakpoint, so truncation does not make the curve jump there. Products are formed in 64
    // bits: at 32768 the terminator segment's rise times the level passes 32 bits.
    std::int64_t rise = 1;
    std::int64_t run = 1;
    std::int64_t bias = 0;
    std::size_t cursor = 0;
    for (int level = 0; level < transformTableSize; ++level) {
        if (cursor + 1 < points.size() && level == points[cursor].input) {
            const std::int64_t before = (level * rise) / run;
            rise = points[cursor + 1].output - points[cursor].output;
            run = points[cursor + 1].input - points[cursor].input;
            bias = bias + before - (level * rise) / run;
            ++cursor;
            // Before level 0 there is no entry to show; 0 stands in for it.
            const int previousEntry = level > 0 ? static_cast<int>(transformTable_[level - 1]) : 0;
            LOG_GATE(logs::category::sound, logs::level::info, logs::trace::none,
                     "Bias changed [%d] = %d, new bias = %d\n", level - 1, previousEntry,
                     static_cast<int>(bias));
        }
        transformTable_[level] = static_cast<std::uint16_t>(bias + (level * rise) / run);
        if (level % 1000 == 0) {
            LOG_GATE(logs::category::sound, logs::level::info, logs::trace::none,
                     "Transform [%d] = %d\n", level, static_cast<int>(transformTable_[level]));
        }
    }
    transformTable_[32768] = topEntry;
    engine_.SetMultipliers(transformTable_);
    return true;
}

} // namespace tarvoss
