// Gain settings that the engine would refuse, found before a run and told with the names of
// the options that set them; and the command line's order of handing the settings over.
#pragma once

#include "LevelSettings.h"

#include <cstdint>
#include <string>

namespace tarvoss {
class SoundFile;
}

namespace tarvoss::job {

// Why the engine would refuse the settings (in the command line's order), naming the options
// and the values given; empty when it would take them. The timed values show the frames they
// became at rate:
//   "option '--sample-window' needs a number from 2 to 32767, not '40000'"
//   "option '--samples-between-switches' needs a number from 1 to the sample window (4000),
//    not '2s' (96000 frames at 48000 Hz)"
std::string settingsRefusal(const GainSettings& settings, const TimedGainSettings& timed,
                            std::uint32_t rate);

// The Transform command sets the hold time against the window in force before it sets the new
// window. When the hold time fits only the new window, the command line sets the windows
// first, so that the hold time may be as large as the window the same command sets. Changes
// nothing otherwise; the result of the settings is then the Transform command's own.
void setWindowsFirstWhenNeeded(SoundFile& sound, const GainSettings& settings);

} // namespace tarvoss::job
