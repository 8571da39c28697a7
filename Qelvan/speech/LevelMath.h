// Integer logarithms and powers for the speech mode: levels and gains in "level steps", 256 to
// a doubling of power (about 0.01176 dB each), so that every comparison and curve works on
// integers and gives the same result on every machine.
#pragma once

#include <cstdint>

namespace qelvan::speech {

// 256 steps double the power; a gain of 512 steps doubles the amplitude.
inline constexpr std::int32_t stepsPerOctave = 256;

// The level of full scale: a mean square of 32768^2 per sample. Levels are given relative to
// it, so 0 is a full-scale square wave and -7680 steps (-90.3 dB) a mean square of 1.
inline constexpr std::int32_t silenceLevel = -10240; // about -120.4 dBFS, below any real signal

// 256 * log2(value), truncated; 0 for 0 and 1.
//   log2Steps(1) -> 0, log2Steps(2) -> 256, log2Steps(3) -> 405, log2Steps(1 << 20) -> 5120
std::int32_t log2Steps(std::uint64_t value);
// The same worked out digit by digit, by squaring the mantissa eight times: the definition,
// which log2Steps gives from a table of where each digit pattern begins.
std::int32_t log2StepsBySquaring(std::uint64_t value);

// The level in steps of a sum of squared samples over count samples (16-bit scale), relative to
// full scale; silenceLevel for an empty or silent stretch and never below it.
std::int32_t levelOfEnergy(std::uint64_t sumOfSquares, std::uint64_t count);

// The mean square, 22.10 fixed point, of a level: the inverse of levelOfEnergy over one sample.
std::uint64_t meanSquareOfLevel(std::int32_t level);

// Tenths of a decibel as steps and back, rounded to the nearest (halves away from zero).
//   decibelsToSteps(-200) -> -1701 (-20.0 dB), decibelsToSteps(30) -> 255 (+3.0 dB)
std::int32_t decibelsToSteps(std::int32_t tenthsOfDecibel);
std::int32_t stepsToDecibels(std::int32_t steps);

// The amplitude factor of a gain of steps, 16.16 fixed point (65536 is unity):
// 2^(steps / 512), truncated; limited to 2^31 - 1 (about +90 dB).
//   amplitudeQ16(0) -> 65536, amplitudeQ16(512) -> 131072, amplitudeQ16(-512) -> 32768
std::int64_t amplitudeQ16(std::int32_t steps);

} // namespace qelvan::speech
