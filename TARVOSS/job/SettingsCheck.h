// Gain settings that the engine would refuse, found from the value before a run and told with
// the names of the options that set them.
#pragma once

#include "LevelSettings.h"
#include "SpeechSettings.h"

#include <cstdint>
#include <string>

namespace tarvoss::job {

// Why the engine would refuse the settings (GainSettings::validate), naming the options and the
// values given; empty when it would take them. The timed values show the frames they became at
// rate:
//   "option '--sample-window' needs a number from 2 to 32767, not '40000'"
//   "option '--samples-between-switches' needs a number from 1 to the sample window (4000),
//    not '2s' (96000 frames at 48000 Hz)"
std::string settingsRefusal(const GainSettings& settings, const TimedGainSettings& timed,
                            std::uint32_t rate);

// Why the speech mode would refuse its settings at any rate it levels (rules that do not fit
// together, such as a pause longer than the lookahead), naming the options and the values
// given; empty when it takes them, or when no rule is on. What depends on a file's rate is
// told with the file.
//   "the pause (--pause 3000) must not be longer than the lookahead (--lookahead 1000); ..."
std::string speechSettingsRefusal(const qelvan::speech::SpeechSettings& speech);

// What the settings of the speech mode's phrase gain given here change when no rule of the
// speech mode is on: nothing, which is said; empty when a rule is on or none of them is given.
//   "'--max-gain' changes nothing here: it sets the speech mode, which no rule switches on; ..."
std::string unusedSpeechSettingsNote(const LevelSettings& settings);
// The same for the gain engine's settings given other than their defaults when the speech
// mode levels, which the engine then does not:
//   "'--curve' changes nothing here: it sets the gain engine, and the speech mode levels ..."
std::string unusedEngineSettingsNote(const LevelSettings& settings);

} // namespace tarvoss::job
