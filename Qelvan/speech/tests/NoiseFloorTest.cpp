// The speech mode's noise floor on steady noise of several colours and rates: taken at the
// noise's own level, not at its quietest stretches, with a swing that grows with the noise's
// low frequencies, and not climbing into a phrase that goes on above it.
#include "NoiseFloor.h"
#include "LevelMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using namespace qelvan::speech;

namespace {

enum class Colour { white, brown };

struct FloorCase {
    const char* name;
    Colour colour;
    std::uint32_t rate;
    double belowDb;        // how far under the noise's RMS the floor may lie
    double swingAtLeastDb; // the noise's swing lies in this range
    double swingAtMostDb;
};

double decibels(std::int32_t steps) {
    return stepsToDecibels(steps) / 10.0;
}

// Noise of RMS amplitude rms: white, or brown (a leaky sum of white noise, its power falling
// by 6 dB an octave above about 15 Hz).
std::vector<std::int16_t> noiseOf(Colour colour, std::uint32_t rate, double seconds, double rms) {
    std::uint32_t state = 777;
    std::vector<double> values(static_cast<std::size_t>(seconds * rate));
    double sum = 0;
    double square = 0;
    for (double& value : values) {
        state = state * 1664525u + 1013904223u;
        const double white = static_cast<double>(state >> 8) / 8388608.0 - 1.0;
        sum = colour == Colour::white ? white : sum * (1.0 - 100.0 / rate) + white;
        value = sum;
        square += value * value;
    }
    const double scale = rms / std::sqrt(square / static_cast<double>(values.size()));
    std::vector<std::int16_t> samples;
    for (const double value : values) {
        samples.push_back(static_cast<std::int16_t>(std::lround(value * scale)));
    }
    return samples;
}

// Feeds the floor 10 ms blocks of samples (mono), each with the level of the last 40 ms.
void feed(NoiseFloor& floor, const std::vector<std::int16_t>& samples, std::uint32_t rate,
          bool inPhrase, std::int16_t offset = 0, double factor = 1.0) {
    const std::size_t block = rate / 100;
    std::vector<std::uint64_t> energies;
    for (std::size_t first = 0; first + block <= samples.size(); first += block) {
        std::uint64_t energy = 0;
        for (std::size_t i = first; i < first + block; ++i) {
            const auto sample = static_cast<std::int64_t>(samples[i] * factor) + offset;
            energy += static_cast<std::uint64_t>(sample * sample);
        }
        energies.push_back(energy);
        std::uint64_t recent = 0;
        std::uint64_t count = 0;
        for (std::size_t back = 0; back < 4 && back < energies.size(); ++back) {
            recent += energies[energies.size() - 1 - back];
            count += block;
        }
        const std::int32_t shortLevel = levelOfEnergy(recent, count);
        floor.prime(shortLevel);
        floor.add(energy, block, shortLevel, false, inPhrase);
    }
}

class NoiseFloorTest : public testing::TestWithParam<FloorCase> {};

TEST_P(NoiseFloorTest, SitsAtTheNoiseAndDoesNotClimbIntoAPhrase) {
    const FloorCase& c = GetParam();
    NoiseFloor floor;
    // 3 dB per second in a pause, 0.2 inside a phrase.
    floor.configure(static_cast<std::int32_t>(255 * 256 / 100), 17 * 256 / 100,
                    decibelsToSteps(-360));
    const double rmsDb = -45.0;
    const std::vector<std::int16_t> noise =
        noiseOf(c.colour, c.rate, 4.0, 32768.0 * std::pow(10.0, rmsDb / 20));
    feed(floor, noise, c.rate, false);
    // At the noise's level (the lowest of its windows of seconds), where its quietest 40 ms lie
    // several dB under it on brown noise.
    EXPECT_GT(decibels(floor.level()), rmsDb - c.belowDb);
    EXPECT_LT(decibels(floor.level()), rmsDb + 0.5);
    EXPECT_GE(decibels(floor.swing()), c.swingAtLeastDb);
    EXPECT_LE(decibels(floor.swing()), c.swingAtMostDb);
    // A phrase 20 dB above it for 3 s: the floor creeps by a fraction of a dB, and its swing,
    // taken only from the noise, stays as it was.
    const double swing = decibels(floor.swing());
    feed(floor, noise, c.rate, true, 0, 10.0);
    EXPECT_LT(decibels(floor.level()), rmsDb + 1.0);
    EXPECT_NEAR(decibels(floor.swing()), swing, 0.05);
    // Down by 20 dB: followed once a window holds only the quieter noise.
    feed(floor, noise, c.rate, false, 0, 0.1);
    EXPECT_GT(decibels(floor.level()), rmsDb - 20.0 - c.belowDb);
    EXPECT_LT(decibels(floor.level()), rmsDb - 20.0 + 0.5);
}

// A voice about as loud as the noise starts before the gate counts it: its syllables stray far
// from the window's level while that still lies near the floor, but they are not the noise's own
// swing, which stays as the noise alone gave it.
TEST_P(NoiseFloorTest, AVoiceAsLoudAsTheNoiseIsNotTakenForItsSwing) {
    const FloorCase& c = GetParam();
    NoiseFloor floor;
    floor.configure(static_cast<std::int32_t>(255 * 256 / 100), 17 * 256 / 100,
                    decibelsToSteps(-360));
    const double rms = 32768.0 * std::pow(10.0, -45.0 / 20);
    const std::vector<std::int16_t> noise = noiseOf(c.colour, c.rate, 3.0, rms);
    feed(floor, {noise.begin(), noise.begin() + 2 * c.rate}, c.rate, false);
    const double swing = decibels(floor.swing());
    // Syllables at four a second on a 200 Hz tone, as loud as the noise over 0.8 s, then the
    // noise alone again.
    std::vector<std::int16_t> voiced(noise.begin() + 2 * c.rate, noise.end());
    for (std::size_t i = 0; i < voiced.size() && i < c.rate * 8 / 10; ++i) {
        const double t = static_cast<double>(i) / c.rate;
        const double syllable = std::pow(std::sin(M_PI * 4 * t), 2);
        voiced[i] = static_cast<std::int16_t>(
            voiced[i] + std::lround(rms * 2.3 * syllable * std::sin(2 * M_PI * 200 * t)));
    }
    feed(floor, voiced, c.rate, false);
    EXPECT_NEAR(decibels(floor.swing()), swing, 0.1 + swing / 10);
}

INSTANTIATE_TEST_SUITE_P(
    Noises, NoiseFloorTest,
    testing::Values(FloorCase{"white_8k", Colour::white, 8000, 0.5, 0.05, 0.6},
                    FloorCase{"white_48k", Colour::white, 48000, 0.5, 0.0, 0.3},
                    FloorCase{"brown_16k", Colour::brown, 16000, 2.5, 0.8, 4.0},
                    FloorCase{"brown_96k", Colour::brown, 96000, 2.5, 0.8, 4.0}),
    [](const testing::TestParamInfo<FloorCase>& info) { return std::string(info.param.name); });

} // namespace
