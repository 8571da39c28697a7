// The gain settings of a file at its own rate.
#include "LevelSettings.h"
#include "SpeechOptions.h"

namespace tarvoss::job {

GainSettings settingsAtRate(const GainSettings& gain, const TimedGainSettings& timed,
                            std::uint32_t rate) {
    GainSettings settings = gain;
    const auto resolve = [rate](std::uint32_t& frames, const std::optional<FrameSpan>& span) {
        if (span) {
            const std::uint64_t value = span->framesAt(rate);
            frames = value > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(value);
        }
    };
    resolve(settings.sampleWindow, timed.sampleWindow);
    resolve(settings.adjusterWindow, timed.adjusterWindow);
    resolve(settings.lookaheadWindow, timed.lookaheadWindow);
    resolve(settings.samplesBetweenSwitches, timed.samplesBetweenSwitches);
    return settings;
}

bool LevelSettings::ceilingLimitsTheTarget() const {
    qelvan::speech::SpeechSettings others = speech;
    others.ceilingDb10.reset();
    return targetLufsDb10.has_value() && !others.anyRuleOn() &&
           (speech.ceilingDb10.has_value() || (speechGiven & ceilingGiven) != 0);
}

} // namespace tarvoss::job
