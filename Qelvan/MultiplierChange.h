// Multiplier changes as events: what a gain trace or a plot of the gain over time records.
#pragma once

#include <cstdint>

namespace qelvan {

// Why the multiplier in force changed.
enum class ChangeReason : std::uint8_t {
    silence, // an adjustment towards the curve at a silent incoming frame
    clip,    // a frame would clip: the curve's multiplier for that frame's own level
    // The speech mode's gain over a stretch of 10 ms:
    phrase,     // a phrase's gain, or the move towards the next one
    pause,      // a pause, which keeps the gain of the speech around it
    background, // a steady background (noise, hum, a music bed) under the speech's gain
    ceiling,    // the ceiling held a peak below the gain
};

// The name a gain trace gives the reason.
constexpr const char* reasonName(ChangeReason reason) {
    switch (reason) {
    case ChangeReason::silence:
        return "silence";
    case ChangeReason::clip:
        return "clip";
    case ChangeReason::phrase:
        return "phrase";
    case ChangeReason::pause:
        return "pause";
    case ChangeReason::background:
        return "background";
    case ChangeReason::ceiling:
        return "ceiling";
    }
    return "silence";
}

// One change, as the engine counts it in multiplierChanges() (a change to the same value
// counts too).
struct MultiplierChange {
    std::uint64_t frame;        // frames handed out since the last reset before the frame
                                // the new multiplier scales first (the time is frame / rate)
    std::int32_t oldMultiplier; // 8.8 fixed point (256 is unity)
    std::int32_t newMultiplier; // 8.8 fixed point
    ChangeReason reason;

    bool operator==(const MultiplierChange&) const = default;
};

// Receives each change as it is made, in order, on the thread that feeds the engine. It must
// not throw; it may not call back into the engine.
class MultiplierChangeRecorder {
public:
    virtual ~MultiplierChangeRecorder() = default;
    virtual void multiplierChanged(const MultiplierChange& change) noexcept = 0;
};

} // namespace qelvan
