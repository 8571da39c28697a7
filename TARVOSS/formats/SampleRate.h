// The range of sample rates that a recording may have to be read: one rule for every container
// and every command, so that what levels also measures and dumps.
#pragma once

#include <cstdint>
#include <string>

namespace tarvoss::formats {

// The lowest and highest rate read, in frames per second: any rate a recorder uses, up to eight
// times 96 kHz. Past that a rate is a damaged header, and other programs refuse such files.
inline constexpr std::uint32_t lowestSampleRate = 1;
inline constexpr std::uint32_t highestSampleRate = 768000;

// Empty when a recording at hertz can be read; otherwise why not, naming the rate:
//   44100 -> ""; 0 -> "a sample rate of 0 Hz ..."; 4294967295 -> "a sample rate of
//   4294967295 Hz ..."; NaN -> "a sample rate of NaN Hz ..."; infinity -> "... of +inf Hz ...";
//   22050.5 -> ""
std::string sampleRateRefusal(double hertz);

} // namespace tarvoss::formats
