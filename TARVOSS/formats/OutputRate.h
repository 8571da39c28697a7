// The sample rates that each written container takes.
#pragma once

#include "SoundFormat.h"

#include <string>

namespace tarvoss::formats {

// Empty when a container can be written at the format's rate; otherwise the rates it takes:
//   MP3 at 500 Hz -> "MP3 takes 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100 or
//   48000 Hz only"; FLAC at 768000 Hz -> "FLAC takes 1 to 655350 Hz only"
std::string outputRateRefusal(const SoundFormat& format);

} // namespace tarvoss::formats
