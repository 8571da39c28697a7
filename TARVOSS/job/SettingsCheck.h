// Gain settings that the engine would refuse, found from the value before a run and told with
// the names of the options that set them.
#pragma once

#include "LevelSettings.h"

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

} // namespace tarvoss::job
