// The rules of the speech mode and their settings. Every rule is off by default; a levelling run
// whose rules are all off uses the gain engine as it is.
#pragma once

#include <cstdint>
#include <optional>

namespace qelvan::speech {

struct SpeechSettings {
    // Decide at the frame handed out with this much of the recording ahead of it (ms); the
    // phrase level then includes what is still to come. 0: no lookahead.
    std::uint32_t lookaheadMs = 0;
    // Count a block of frames in the phrase level only when it stands this far above the
    // tracked noise floor (tenths of a dB). Off: every block above -70 dBFS counts.
    std::optional<std::int32_t> gateDb10;
    // A stretch without a counted block this long (ms) is a pause: the gain goes back to unity
    // in it and the phrase level starts anew after it. 0: no pauses.
    std::uint32_t pauseMs = 0;
    // The phrase level is a running mean of the counted blocks' levels that forgets over about
    // this long (ms).
    std::uint32_t phraseMemoryMs = 4000;
    // The target-level curve: the phrase level each phrase is brought towards (tenths of a
    // dBFS of mean square, before K-weighting: a full-scale sine is -3.0). Off: unity gain.
    std::optional<std::int32_t> targetLevelDb10;
    // How far the target curve brings a phrase to the target (percent; 100 is all the way).
    std::uint32_t strengthPercent = 90;
    // The gain limits of the target curve (tenths of a dB).
    std::int32_t maxGainDb10 = 300;
    std::int32_t minGainDb10 = -200;
    // The peak ceiling, which holds between samples too (tenths of a dB below full scale).
    // Off: a frame that would clip is saturated.
    std::optional<std::int32_t> ceilingDb10;
    // How long a change of the gain takes (ms).
    std::uint32_t rampMs = 10;
    // How fast the gain may rise inside a phrase (tenths of a dB per second; it may fall twice
    // as fast, and in a pause it moves ten times as fast either way). The gain then moves
    // towards each phrase's gain ahead of it, with the lookahead, mostly in the pause before
    // it, and a pause keeps the gain of the phrase before it until the next one draws it away,
    // so that a steady background keeps the gain it has under the speech. 0: each block takes
    // its phrase's gain, or unity in a pause, within rampMs.
    std::uint32_t slewDb10PerSecond = 0;

    // Whether any rule is on, so that the speech mode takes over from the gain engine.
    bool anyRuleOn() const {
        return lookaheadMs != 0 || gateDb10.has_value() || pauseMs != 0 ||
               targetLevelDb10.has_value() || ceilingDb10.has_value();
    }
};

// The settings of the speech preset: every rule on.
SpeechSettings speechPreset();

} // namespace qelvan::speech
