// The speech mode's and the loudness target's values on the command line: decibels with one
// decimal, "off" for a rule that can be switched off, and the speech preset, which fills in
// every setting not given on its own, wherever on the line it stands.
#pragma once

#include "SpeechEngine.h"
#include "SpeechSettings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvoss::job {

// The settings of the speech mode that an option can give, one bit each.
enum SpeechSetting : std::uint32_t {
    lookaheadGiven = 1u << 0,
    gateGiven = 1u << 1,
    pauseGiven = 1u << 2,
    phraseLevelGiven = 1u << 3,
    strengthGiven = 1u << 4,
    maxGainGiven = 1u << 5,
    minGainGiven = 1u << 6,
    ceilingGiven = 1u << 7,
    rampGiven = 1u << 8,
    memoryGiven = 1u << 9,
};

// Tenths of a decibel from a signed decimal with at most one decimal place, within
// low..high tenths; nothing for anything else.
//   "-16" -> -160, "-1.5" -> -15, "+3" -> 30, "0.25" -> nothing, "-" -> nothing
std::optional<std::int32_t> parseDecibels(std::string_view text, std::int32_t low,
                                          std::int32_t high);

// Gives a setting: the preset leaves it alone from then on.
void giveSpeechSetting(qelvan::speech::SpeechSettings& settings, std::uint32_t& given,
                       SpeechSetting setting, const qelvan::speech::SpeechSettings& value);
// The named preset's values for every setting not given on its own; false for an unknown
// name ("speech" is the one preset).
bool applySpeechPreset(std::string_view name, qelvan::speech::SpeechSettings& settings,
                       std::uint32_t given);

// What a refused speech setting is, for the user.
//   pauseFits -> "the pause (--pause) must not be longer than the lookahead (--lookahead); ..."
std::string speechRefusalText(qelvan::speech::SpeechEngine::Refusal refusal);

// "-16.0", "-1.5", "+3.0": tenths of a decibel as shown in help and summaries.
std::string decibelText(std::int32_t tenths);

} // namespace tarvoss::job
