// How smoothly the speech preset moves its gain, on generated classes of material: speakers
// far apart taking turns over silence, noise floors (some as loud as the far speaker), mains hum
// and a steady chord bed, at low and high rates. Read from the engine's own gains, frame by frame.
#include "LevelMath.h"
#include "SpeechEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using namespace qelvan::speech;

namespace {

enum class Background { silence, whiteNoise, pinkNoise, brownNoise, hum, chordBed };

struct SmoothCase {
    const char* name;
    std::uint32_t rate;
    std::uint32_t channels;
    Background background;
    double backgroundDb; // RMS, dBFS
    double apartDb = 20; // the far speaker under the near one
};

struct Stretch {
    std::size_t first;
    std::size_t end;
};

// Two speakers apart taking turns, with short and long pauses, over the background.
struct Material {
    std::vector<std::int16_t> samples;
    std::vector<Stretch> phrases;
    std::vector<Stretch> pauses;
};

Material make(const SmoothCase& c) {
    Material m;
    const double rate = c.rate;
    std::uint32_t state = 12345;
    const auto uniform = [&]() {
        state = state * 1664525u + 1013904223u;
        return (static_cast<double>(state >> 8) / 16777216.0) * 2.0 - 1.0;
    };
    const double backgroundAmplitude = 32768.0 * std::pow(10.0, c.backgroundDb / 20.0);
    // Coloured noise, worked out ahead for every sample and brought to an RMS of 1: pink by
    // three leaky sums of white noise, brown by one.
    std::vector<double> coloured;
    if (c.background == Background::pinkNoise || c.background == Background::brownNoise) {
        double b0 = 0, b1 = 0, b2 = 0, square = 0;
        coloured.resize(static_cast<std::size_t>(22 * rate) * c.channels);
        for (double& value : coloured) {
            const double white = uniform();
            if (c.background == Background::pinkNoise) {
                b0 = 0.99765 * b0 + white * 0.0990460;
                b1 = 0.96300 * b1 + white * 0.2965164;
                b2 = 0.57000 * b2 + white * 1.0526913;
                value = b0 + b1 + b2 + white * 0.1848;
            } else {
                b0 = 0.998 * b0 + white;
                value = b0;
            }
            square += value * value;
        }
        const double rms = std::sqrt(square / static_cast<double>(coloured.size()));
        for (double& value : coloured) {
            value /= rms;
        }
    }
    std::size_t sample = 0;
    std::size_t frame = 0;
    const auto background = [&](double t) {
        switch (c.background) {
        case Background::silence:
            return 0.0;
        case Background::whiteNoise:
            return backgroundAmplitude * std::sqrt(3.0) * uniform();
        case Background::pinkNoise:
        case Background::brownNoise:
            return backgroundAmplitude * coloured[sample++ % coloured.size()];
        case Background::hum: {
            double hum = 0;
            for (int k = 1; k <= 7; ++k) {
                hum += std::sin(2 * M_PI * 50 * k * t) * (k % 2 ? 1.0 : 0.4) / k;
            }
            return backgroundAmplitude * 1.2 * hum;
        }
        case Background::chordBed:
            return backgroundAmplitude *
                   (std::sin(2 * M_PI * 220 * t) + 0.7 * std::sin(2 * M_PI * 277 * t) +
                    0.5 * std::sin(2 * M_PI * 330 * t)) /
                   1.0;
        }
        return 0.0;
    };
    const auto push = [&](double speech) {
        const double t = static_cast<double>(frame) / rate;
        for (std::uint32_t channel = 0; channel < c.channels; ++channel) {
            const double value = speech * (channel == 0 ? 1.0 : 0.8) + background(t);
            m.samples.push_back(
                static_cast<std::int16_t>(std::clamp(std::lround(value), -32768L, 32767L)));
        }
        ++frame;
    };
    const double pausesSeconds[] = {1.0, 0.3, 1.5, 0.4, 2.0, 0.3, 1.0, 0.5};
    for (int turn = 0; turn < 8; ++turn) {
        const std::size_t pauseFirst = frame;
        for (std::size_t i = 0; i < static_cast<std::size_t>(pausesSeconds[turn] * rate); ++i) {
            push(0);
        }
        m.pauses.push_back({pauseFirst, frame});
        // A phrase: syllables at 4 a second on a voiced tone, near (peak -12 dBFS) or far
        // (apartDb under), 1.6 s long.
        const double peak =
            32768.0 * std::pow(10.0, (turn % 2 == 0 ? -12.0 : -12.0 - c.apartDb) / 20.0);
        const std::size_t first = frame;
        for (std::size_t i = 0; i < static_cast<std::size_t>(1.6 * rate); ++i) {
            const double t = static_cast<double>(i) / rate;
            const double syllable = std::pow(std::sin(M_PI * 4 * t), 2);
            push(peak * syllable *
                 (0.7 * std::sin(2 * M_PI * 180 * t) + 0.3 * std::sin(2 * M_PI * 540 * t)));
        }
        m.phrases.push_back({first, frame});
    }
    const std::size_t pauseFirst = frame;
    for (std::size_t i = 0; i < static_cast<std::size_t>(1.5 * rate); ++i) {
        push(0);
    }
    m.pauses.push_back({pauseFirst, frame});
    return m;
}

// The engine's gain (dB) for every frame.
std::vector<double> gainsOf(SpeechEngine& engine, const std::vector<std::int16_t>& samples) {
    const std::size_t channels = engine.channels();
    const std::size_t frames = samples.size() / channels;
    const std::size_t prefill = std::min<std::size_t>(engine.latency(), frames);
    EXPECT_EQ(engine.prefill({samples.data(), prefill * channels}), prefill);
    std::vector<std::int32_t> gains(frames - prefill);
    EXPECT_EQ(
        engine.gainsBlock(
            {samples.data() + prefill * channels, samples.size() - prefill * channels}, gains),
        gains.size());
    engine.endOfInput();
    std::int64_t gain = 0;
    while (engine.nextGain(gain)) {
        gains.push_back(static_cast<std::int32_t>(gain));
    }
    EXPECT_EQ(gains.size(), frames);
    std::vector<double> db;
    for (const std::int32_t g : gains) {
        db.push_back(20.0 * std::log10(std::max(1, g) / 65536.0));
    }
    return db;
}

double meanOf(const std::vector<double>& values, std::size_t first, std::size_t end) {
    double sum = 0;
    for (std::size_t i = first; i < end; ++i) {
        sum += values[i];
    }
    return sum / static_cast<double>(end - first);
}

class SpeechSmoothnessTest : public testing::TestWithParam<SmoothCase> {};

TEST_P(SpeechSmoothnessTest, TheGainMovesSmoothlyAndHoldsTheBackground) {
    const SmoothCase& c = GetParam();
    const Material m = make(c);
    SpeechEngine engine;
    ASSERT_TRUE(engine.configure(speechPreset(), c.rate, c.channels));
    const std::vector<double> gain = gainsOf(engine, m.samples);
    const std::size_t block = c.rate / 20; // 50 ms
    const std::size_t fine = c.rate / 50;  // 20 ms

    std::vector<double> phraseGains;
    for (const Stretch& phrase : m.phrases) {
        // Inside a phrase, from 100 ms after its onset (which may end a move that a short pause
        // had no room for), the gain moves by less than 1 dB from one 50 ms block to the next,
        // and by less than 6 dB between 20 ms blocks anywhere in it.
        double previous = meanOf(gain, phrase.first + 2 * block, phrase.first + 3 * block);
        for (std::size_t at = phrase.first + 3 * block; at + block <= phrase.end; at += block) {
            const double here = meanOf(gain, at, at + block);
            EXPECT_LT(std::abs(here - previous), 1.0) << "at frame " << at;
            previous = here;
        }
        for (std::size_t at = phrase.first + fine; at + fine <= phrase.end; at += fine) {
            EXPECT_LT(std::abs(meanOf(gain, at, at + fine) - meanOf(gain, at - fine, at)), 6.0)
                << "at frame " << at;
        }
        phraseGains.push_back(meanOf(gain, phrase.first, phrase.end));
    }
    // The phrases come out far more even: of the dB between the speakers, less than a third
    // is left (the phrase gain's own strength leaves a tenth).
    for (std::size_t i = 1; i < m.phrases.size(); ++i) {
        const double lift = (phraseGains[i] - phraseGains[i - 1]) * (i % 2 == 1 ? 1 : -1);
        EXPECT_GT(lift, c.apartDb * 0.7) << "phrase " << i;
    }
    // A pause is neither gated nor swollen: through its middle the gain stays between the
    // gains at the end of the phrase before it and at the start of the one after it.
    for (std::size_t i = 1; i < m.pauses.size(); ++i) {
        const Stretch& pause = m.pauses[i];
        const double before = gain[pause.first - 1];
        const double after = pause.end < gain.size() ? gain[pause.end] : before;
        const std::size_t quarter = (pause.end - pause.first) / 4;
        for (std::size_t at = pause.first + quarter; at < pause.end - quarter; at += block) {
            EXPECT_GT(gain[at], std::min(before, after) - 0.5) << "pause " << i << " frame " << at;
            EXPECT_LT(gain[at], std::max(before, after) + 0.5) << "pause " << i << " frame " << at;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Classes, SpeechSmoothnessTest,
    testing::Values(
        SmoothCase{"silence_8k_mono", 8000, 1, Background::silence, -200},
        SmoothCase{"white_floor_60_16k_stereo", 16000, 2, Background::whiteNoise, -60},
        SmoothCase{"white_floor_55_48k_mono", 48000, 1, Background::whiteNoise, -55},
        SmoothCase{"hum_50_22k_mono", 22050, 1, Background::hum, -55},
        SmoothCase{"chord_bed_44k_stereo", 44100, 2, Background::chordBed, -50},
        SmoothCase{"white_floor_60_96k_stereo", 96000, 2, Background::whiteNoise, -60},
        // Floors about as loud as the far speaker (about -40 dBFS RMS over its
        // phrases): its phrases are lifted all the same, and the floor keeps their
        // gain in the pauses instead of swelling.
        SmoothCase{"pink_floor_44_24k_mono", 24000, 1, Background::pinkNoise, -44},
        SmoothCase{"brown_floor_46_44k_stereo", 44100, 2, Background::brownNoise, -46},
        SmoothCase{"white_floor_42_8k_mono", 8000, 1, Background::whiteNoise, -42},
        SmoothCase{"pink_floor_48_48k_stereo", 48000, 2, Background::pinkNoise, -48},
        SmoothCase{"brown_floor_50_16k_mono", 16000, 1, Background::brownNoise, -50},
        // Speakers closer together, the floor a few dB under the far one, and
        // pauses too short to be pauses between them: the change of speaker is
        // found in the level of their louder sounds.
        SmoothCase{"white_floor_38_8k_14_apart", 8000, 1, Background::whiteNoise, -38, 14},
        SmoothCase{"pink_floor_40_32k_14_apart", 32000, 1, Background::pinkNoise, -40, 14}),
    [](const testing::TestParamInfo<SmoothCase>& info) { return std::string(info.param.name); });

} // namespace
