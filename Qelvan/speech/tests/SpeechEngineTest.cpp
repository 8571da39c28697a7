// Tests of the speech mode: its integer level arithmetic, the target curve, and the engine's
// rules on small synthetic recordings (8 kHz, so that blocks are 80 frames).
#include "SpeechEngine.h"
#include "BlockScan.h"
#include "LevelMath.h"
#include "PeakCeiling.h"
#include "TargetCurve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace qelvan::speech;

namespace {

constexpr std::uint32_t rate = 8000;

// Deterministic noise: a linear congruential generator, uniform in -amplitude..amplitude.
class Noise {
public:
    explicit Noise(std::uint32_t seed) : state_(seed) {}
    std::int32_t next(std::int32_t amplitude) {
        state_ = state_ * 1664525u + 1013904223u;
        if (amplitude == 0) {
            return 0;
        }
        return static_cast<std::int32_t>((state_ >> 8) %
                                         (2u * static_cast<std::uint32_t>(amplitude) + 1u)) -
               amplitude;
    }

private:
    std::uint32_t state_;
};

// Interleaved stereo recording built stretch by stretch.
struct Recording {
    std::vector<std::int16_t> samples;

    std::size_t frames() const { return samples.size() / 2; }
    // The left channel alone, as a mono recording.
    std::vector<std::int16_t> left() const {
        std::vector<std::int16_t> mono;
        for (std::size_t i = 0; i < samples.size(); i += 2) {
            mono.push_back(samples[i]);
        }
        return mono;
    }
    // A "phrase": a 300 Hz tone of the given peak, its amplitude swelling four times a second
    // like syllables, over a noise of noiseAmplitude.
    void phrase(std::uint32_t ms, std::int32_t peak, std::int32_t noiseAmplitude, Noise& noise) {
        const std::uint32_t count = ms * rate / 1000;
        for (std::uint32_t i = 0; i < count; ++i) {
            const double t = static_cast<double>(i) / rate;
            const double swell = 0.55 + 0.45 * std::sin(2 * M_PI * 4 * t);
            const auto tone =
                static_cast<std::int32_t>(peak * swell * std::sin(2 * M_PI * 300 * t));
            push(tone + noise.next(noiseAmplitude), tone * 9 / 10 + noise.next(noiseAmplitude));
        }
    }
    // A steady "chord" of two tones of the given peak, over faint noise.
    void chord(std::uint32_t ms, std::int32_t peak, Noise& noise) {
        const std::uint32_t count = ms * rate / 1000;
        for (std::uint32_t i = 0; i < count; ++i) {
            const double t = static_cast<double>(i) / rate;
            const auto tone = static_cast<std::int32_t>(
                peak * (0.6 * std::sin(2 * M_PI * 262 * t) + 0.4 * std::sin(2 * M_PI * 392 * t)));
            push(tone + noise.next(1), tone + noise.next(1));
        }
    }
    void pause(std::uint32_t ms, std::int32_t noiseAmplitude, Noise& noise) {
        const std::uint32_t count = ms * rate / 1000;
        for (std::uint32_t i = 0; i < count; ++i) {
            push(noise.next(noiseAmplitude), noise.next(noiseAmplitude));
        }
    }
    void push(std::int32_t left, std::int32_t right) {
        samples.push_back(static_cast<std::int16_t>(std::clamp(left, -32768, 32767)));
        samples.push_back(static_cast<std::int16_t>(std::clamp(right, -32768, 32767)));
    }
};

// Levels a whole recording of the engine's channel count: prefill, steady state in blocks of
// blockFrames, drain.
std::vector<std::int16_t> levelAll(SpeechEngine& engine, const std::vector<std::int16_t>& in,
                                   std::size_t blockFrames = 1000) {
    const std::size_t channels = engine.channels();
    const std::size_t frames = in.size() / channels;
    const std::size_t prefill = std::min<std::size_t>(engine.latency(), frames);
    EXPECT_EQ(engine.prefill({in.data(), prefill * channels}), prefill);
    std::vector<std::int16_t> out(in.begin() + static_cast<std::ptrdiff_t>(prefill * channels),
                                  in.end());
    std::size_t done = 0;
    while (done < out.size() / channels) {
        const std::size_t count = std::min(blockFrames, out.size() / channels - done);
        EXPECT_EQ(engine.levelBlock({out.data() + done * channels, count * channels}), count);
        done += count;
    }
    out.resize(in.size());
    EXPECT_EQ(engine.drain({out.data() + done * channels, out.size() - done * channels}), prefill);
    return out;
}

// The preset's rules without a slew rate: each block takes its phrase's gain and a pause unity,
// within the ramp; the rules that find phrases and pauses are the same.
SpeechSettings gatedPreset() {
    SpeechSettings settings = speechPreset();
    settings.slewDb10PerSecond = 0;
    settings.phraseMemoryMs = 4000;
    return settings;
}

std::size_t frameAt(std::uint32_t ms) {
    return std::size_t{ms} * rate / 1000;
}

double rmsOf(const std::vector<std::int16_t>& samples, std::size_t firstFrame,
             std::size_t lastFrame) {
    double sum = 0;
    for (std::size_t i = firstFrame * 2; i < lastFrame * 2; ++i) {
        sum += static_cast<double>(samples[i]) * samples[i];
    }
    return std::sqrt(sum / static_cast<double>((lastFrame - firstFrame) * 2));
}

double decibels(double ratio) {
    return 20 * std::log10(ratio);
}

// --- Level arithmetic ------------------------------------------------------------------------

struct LogCase {
    const char* name;
    std::uint64_t value;
    std::int32_t steps;
};

class Log2StepsTest : public testing::TestWithParam<LogCase> {};

TEST_P(Log2StepsTest, GivesTheTruncatedBinaryLogarithmIn256ths) {
    EXPECT_EQ(log2Steps(GetParam().value), GetParam().steps);
}

INSTANTIATE_TEST_SUITE_P(
    Values, Log2StepsTest,
    testing::Values(LogCase{"zero", 0, 0}, LogCase{"one", 1, 0}, LogCase{"two", 2, 256},
                    LogCase{"three", 3, 405}, // 256 * 1.58496 = 405.75
                    LogCase{"power_of_two", std::uint64_t{1} << 20, 5120},
                    LogCase{"just_below_a_power", (std::uint64_t{1} << 40) - 1, 40 * 256 - 1},
                    LogCase{"largest", UINT64_MAX, 64 * 256 - 1}),
    [](const testing::TestParamInfo<LogCase>& info) { return std::string(info.param.name); });

// The table form against the digit-by-digit definition, over mantissas across the whole
// octave (the table's thresholds fall between them) and values of every size.
TEST(LevelMathTest, TheLogarithmsTableGivesTheDigitsOfSquaring) {
    for (std::uint64_t mantissa = std::uint64_t{1} << 30; mantissa < (std::uint64_t{1} << 31);
         mantissa += 4093) {
        ASSERT_EQ(log2Steps(mantissa), log2StepsBySquaring(mantissa)) << mantissa;
        ASSERT_EQ(log2Steps(mantissa << 17), log2StepsBySquaring(mantissa << 17)) << mantissa;
        ASSERT_EQ(log2Steps(mantissa >> 19), log2StepsBySquaring(mantissa >> 19)) << mantissa;
    }
    EXPECT_EQ(log2Steps((std::uint64_t{1} << 31) - 1),
              log2StepsBySquaring((std::uint64_t{1} << 31) - 1));
    EXPECT_EQ(log2Steps(UINT64_MAX), log2StepsBySquaring(UINT64_MAX));
}

// Either side of every point where the digits of squaring change, found from the definition
// alone, and at the edges of the stretches the table cuts the octave into.
TEST(LevelMathTest, TheLogarithmsTableChangesDigitWhereSquaringDoes) {
    constexpr std::uint64_t one = std::uint64_t{1} << 30;
    for (std::int32_t fraction = 1; fraction < 256; ++fraction) {
        std::uint64_t low = one;
        std::uint64_t high = 2 * one - 1;
        while (low < high) {
            const std::uint64_t middle = low + (high - low) / 2;
            if (log2StepsBySquaring(middle) - 30 * 256 >= fraction) {
                high = middle;
            } else {
                low = middle + 1;
            }
        }
        for (const std::uint64_t mantissa : {low - 1, low, low + 1}) {
            ASSERT_EQ(log2Steps(mantissa), log2StepsBySquaring(mantissa)) << mantissa;
            ASSERT_EQ(log2Steps(mantissa << 20), log2StepsBySquaring(mantissa << 20)) << mantissa;
        }
    }
    for (std::uint64_t edge = one; edge <= 2 * one; edge += std::uint64_t{1} << 20) {
        for (const std::uint64_t mantissa : {edge - 1, edge}) {
            ASSERT_EQ(log2Steps(mantissa), log2StepsBySquaring(mantissa)) << mantissa;
        }
    }
}

TEST(LevelMathTest, DecibelsAndStepsConvertBothWays) {
    EXPECT_EQ(decibelsToSteps(0), 0);
    EXPECT_EQ(decibelsToSteps(30), 255); // 3.0 dB is about one doubling of power
    EXPECT_EQ(decibelsToSteps(-200), -1701);
    for (const std::int32_t tenths : {-700, -123, -1, 1, 60, 300}) {
        EXPECT_EQ(stepsToDecibels(decibelsToSteps(tenths)), tenths) << tenths;
    }
}

TEST(LevelMathTest, AmplitudesFollowHalfTheStepsInOctaves) {
    EXPECT_EQ(amplitudeQ16(0), 65536);
    EXPECT_EQ(amplitudeQ16(512), 131072);
    EXPECT_EQ(amplitudeQ16(-512), 32768);
    EXPECT_EQ(amplitudeQ16(512 * 14), std::int64_t{65536} << 14);
    EXPECT_EQ(amplitudeQ16(512 * 15), INT32_MAX);
    EXPECT_EQ(amplitudeQ16(512 * 40), INT32_MAX);
    EXPECT_EQ(amplitudeQ16(-512 * 40), 0);
    // +6.0 dB is 1.99526 times the amplitude, within a step (0.27 %); rising steps never lower
    // the amplitude.
    EXPECT_NEAR(static_cast<double>(amplitudeQ16(decibelsToSteps(60))), 65536 * 1.99526, 300);
    for (std::int32_t steps = -3000; steps < 3000; ++steps) {
        ASSERT_LE(amplitudeQ16(steps), amplitudeQ16(steps + 1)) << steps;
    }
}

TEST(LevelMathTest, LevelsOfKnownSignals) {
    // A full-scale square: 0; a mean square of 1: -90.3 dB; nothing: the silence level.
    EXPECT_EQ(levelOfEnergy(std::uint64_t{1} << 30, 1), 0);
    EXPECT_EQ(stepsToDecibels(levelOfEnergy(1000, 1000)), -903);
    EXPECT_EQ(levelOfEnergy(0, 100), silenceLevel);
    EXPECT_EQ(levelOfEnergy(5, 0), silenceLevel);
    // The mean square of a level comes back to the level.
    for (const std::int32_t level : {-6000, -2500, -1000, -1}) {
        EXPECT_NEAR(levelOfEnergy(meanSquareOfLevel(level), 1024), level, 1) << level;
    }
}

// --- Target curve ----------------------------------------------------------------------------

TEST(TargetCurveTest, BringsLevelsTowardsTheTargetWithinTheLimits) {
    TargetCurve curve;
    EXPECT_EQ(curve.gain(-3000), 0); // unity until set
    ASSERT_TRUE(curve.set(-2000, 50, -1000, 3000));
    EXPECT_EQ(curve.gain(-4000), 1000);
    EXPECT_EQ(curve.gain(-2000), 0);
    EXPECT_EQ(curve.gain(-1001), -499);
    EXPECT_EQ(curve.gain(0), -1000);           // limited: -1000 would be the unlimited gain too
    EXPECT_EQ(curve.gain(500), -1000);         // louder than full scale reads level 0
    EXPECT_EQ(curve.gain(silenceLevel), 3000); // limited from +4120
    EXPECT_EQ(curve.gain(silenceLevel - 99), 3000);
}

TEST(TargetCurveTest, RefusesCrossedLimitsAndAStrengthAbove100) {
    TargetCurve curve;
    ASSERT_TRUE(curve.set(-2000, 100, -500, 500));
    EXPECT_FALSE(curve.set(-1000, 100, 600, 500));
    EXPECT_FALSE(curve.set(-1000, 101, -500, 500));
    EXPECT_EQ(curve.target(), -2000);
    EXPECT_EQ(curve.gain(-2400), 400);
}

// --- Peak ceiling ----------------------------------------------------------------------------

// Frames pushed in long blocks, whose chunks' peaks are read straight from the block (eight
// chunks at a time, groups of digital silence skipped) or whose fine points are worked out for
// many frames side by side, against frames pushed one at a time: the same limit for every
// frame, around silence that starts and ends anywhere in a group, and at full scale.
TEST(PeakCeilingTest, BlocksOfFramesGiveTheLimitsOfFramesOneAtATime) {
    for (const std::uint32_t channels : {1u, 2u}) {
        std::vector<std::int16_t> samples;
        Noise noise(21);
        for (std::size_t frame = 0; frame < 20000; ++frame) {
            // Stretches of silence and of loud noise of uneven lengths.
            const bool loud = (frame / 97) % 3 == 1 || (frame / 1301) % 2 == 1;
            for (std::uint32_t c = 0; c < channels; ++c) {
                // Now and then at full scale, beyond what the fine points sum in 32 bits.
                const std::int32_t size = (frame / 3001) % 4 == 3 ? 32767 : 30000;
                samples.push_back(static_cast<std::int16_t>(loud ? noise.next(size) : 0));
            }
        }
        const std::size_t frames = samples.size() / channels;
        for (const auto& [units, fine] :
             {std::pair{qelvan::ScanUnits::widest, 0u}, std::pair{qelvan::ScanUnits::sse2, 0u},
              std::pair{qelvan::ScanUnits::widest, 4u}, std::pair{qelvan::ScanUnits::widest, 8u},
              std::pair{qelvan::ScanUnits::sse2, 8u}}) {
            qelvan::setScanUnits(units);
            PeakCeiling single;
            PeakCeiling blocks;
            ASSERT_TRUE(single.configure(28000, 8, 14, static_cast<std::uint32_t>(frames), fine));
            ASSERT_TRUE(blocks.configure(28000, 8, 14, static_cast<std::uint32_t>(frames), fine));
            for (std::size_t frame = 0; frame < frames; ++frame) {
                single.push(samples[frame * channels],
                            channels == 2 ? samples[frame * channels + 1] : std::int16_t{0});
            }
            for (std::size_t done = 0; done < frames; done += 441) {
                const std::size_t count = std::min<std::size_t>(441, frames - done);
                if (channels == 2) {
                    blocks.pushFrames<2>(samples.data() + done * 2, count);
                } else {
                    blocks.pushFrames<1>(samples.data() + done, count);
                }
            }
            for (std::uint32_t i = 0; i < single.latency(); ++i) {
                single.push(0, 0);
                blocks.push(0, 0);
            }
            for (std::size_t frame = 0; frame < frames; ++frame) {
                ASSERT_EQ(blocks.limitOf(frame), single.limitOf(frame))
                    << channels << " channels, " << fine << " fine points, frame " << frame;
            }
        }
        qelvan::setScanUnits(qelvan::ScanUnits::widest);
    }
}

// --- Engine ----------------------------------------------------------------------------------

struct RefusalCase {
    const char* name;
    SpeechSettings settings;
    std::uint32_t rate;
    std::uint32_t channels;
    SpeechEngine::Refusal refusal;
};

SpeechSettings with(void (*change)(SpeechSettings&)) {
    SpeechSettings settings = speechPreset();
    change(settings);
    return settings;
}

class SpeechRefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(SpeechRefusalTest, RefusesSettingsThatDoNotFitAndTakesNoFrames) {
    SpeechEngine engine;
    EXPECT_FALSE(engine.configure(GetParam().settings, GetParam().rate, GetParam().channels));
    EXPECT_EQ(engine.refusal(), GetParam().refusal);
    EXPECT_FALSE(engine.put(100, 100));
    std::int16_t left = 0;
    std::int16_t right = 0;
    EXPECT_FALSE(engine.get(left, right));
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SpeechRefusalTest,
    testing::Values(
        RefusalCase{"three_channels", speechPreset(), rate, 3, SpeechEngine::Refusal::format},
        RefusalCase{"rate_zero", speechPreset(), 0, 2, SpeechEngine::Refusal::format},
        RefusalCase{"rate_too_low_for_a_block", speechPreset(), 400, 2,
                    SpeechEngine::Refusal::block},
        RefusalCase{"crossed_gain_limits",
                    with([](SpeechSettings& s) { s.minGainDb10 = s.maxGainDb10 + 1; }), rate, 2,
                    SpeechEngine::Refusal::targetGain},
        RefusalCase{"strength_above_100", with([](SpeechSettings& s) { s.strengthPercent = 101; }),
                    rate, 2, SpeechEngine::Refusal::targetGain},
        RefusalCase{"ceiling_above_full_scale", with([](SpeechSettings& s) { s.ceilingDb10 = 1; }),
                    rate, 2, SpeechEngine::Refusal::ceiling},
        RefusalCase{"pause_longer_than_lookahead", with([](SpeechSettings& s) {
                        s.lookaheadMs = 300;
                        s.pauseMs = 400;
                    }),
                    rate, 2, SpeechEngine::Refusal::pauseFits}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST(SpeechEngineTest, WithEveryRuleOffFramesPassUnchangedAndAtOnce) {
    SpeechSettings off;
    ASSERT_FALSE(off.anyRuleOn());
    SpeechEngine engine;
    ASSERT_TRUE(engine.configure(off, rate, 2));
    EXPECT_EQ(engine.latency(), 0u);
    Noise noise(7);
    Recording in;
    in.phrase(500, 20000, 50, noise);
    const std::vector<std::int16_t> out = levelAll(engine, in.samples);
    EXPECT_EQ(out, in.samples);
}

TEST(SpeechEngineTest, HandsOutNothingUntilTheLookaheadIsFilled) {
    SpeechEngine engine;
    ASSERT_TRUE(engine.configure(speechPreset(), rate, 2));
    ASSERT_EQ(engine.latency(), frameAt(1500));
    std::int16_t left = 0;
    std::int16_t right = 0;
    for (std::uint32_t i = 0; i < engine.latency(); ++i) {
        ASSERT_TRUE(engine.put(1, 1));
        ASSERT_FALSE(engine.get(left, right)) << i;
    }
    // The ring holds latency + 1 frames: one more put, one get.
    EXPECT_TRUE(engine.put(2, 2));
    EXPECT_FALSE(engine.put(3, 3));
    EXPECT_TRUE(engine.get(left, right));
    EXPECT_EQ(left, 1);
    engine.endOfInput();
    EXPECT_FALSE(engine.put(3, 3));
    std::size_t rest = 0;
    while (engine.get(left, right)) {
        ++rest;
    }
    EXPECT_EQ(rest, engine.latency());
}

// Quiet phrases separated by pauses of low noise: the phrases are brought up, the pauses stay
// at unity, and the gain is steady inside a phrase.
TEST(SpeechEngineTest, LiftsQuietPhrasesAndLeavesThePausesAtUnity) {
    Noise noise(11);
    Recording in;
    in.pause(1000, 3, noise);
    in.phrase(2000, 1000, 3, noise); // about -36 dBFS peak
    in.pause(1500, 3, noise);
    in.phrase(2000, 16000, 3, noise); // about -6 dBFS peak
    in.pause(1500, 3, noise);
    SpeechEngine engine;
    ASSERT_TRUE(engine.configure(gatedPreset(), rate, 2));
    const std::vector<std::int16_t> out = levelAll(engine, in.samples);
    EXPECT_EQ(engine.phrases(), 2u);
    EXPECT_EQ(engine.pauses(), 2u);

    // The middles of the pauses are the input's frames.
    for (const auto& [from, to] :
         {std::pair{200u, 800u}, std::pair{3400u, 4300u}, std::pair{6800u, 7800u}}) {
        for (std::size_t i = frameAt(from) * 2; i < frameAt(to) * 2; ++i) {
            ASSERT_EQ(out[i], in.samples[i]) << "sample " << i;
        }
    }
    // Both phrases end up within 3 dB of each other (24 dB apart before).
    const double quiet = rmsOf(out, frameAt(1100), frameAt(2900));
    const double loud = rmsOf(out, frameAt(4600), frameAt(6400));
    EXPECT_LT(std::abs(decibels(quiet / loud)), 3.0) << quiet << " " << loud;
    // Inside the quiet phrase the gain is one value (away from its ends).
    double lowest = 1e9;
    double highest = 0;
    for (std::size_t frame = frameAt(1200); frame < frameAt(2800); frame += frameAt(50)) {
        const double gain =
            rmsOf(out, frame, frame + frameAt(50)) / rmsOf(in.samples, frame, frame + frameAt(50));
        lowest = std::min(lowest, gain);
        highest = std::max(highest, gain);
    }
    EXPECT_GT(lowest, 4.0); // lifted by more than 12 dB
    EXPECT_LT(decibels(highest / lowest), 1.0);
}

// The gain over 50 ms from frame on: output RMS over input RMS.
double gainAt(const std::vector<std::int16_t>& out, const std::vector<std::int16_t>& in,
              std::size_t frame) {
    return rmsOf(out, frame, frame + frameAt(50)) / rmsOf(in, frame, frame + frameAt(50));
}

// A stretch without counted blocks between two parts of a quiet phrase: a short one after which
// the sound goes on at the phrase's level (a faint word under the noise) keeps the phrase's
// gain; a long one, or one after which the level is another, is a pause at unity.
struct InnerPauseCase {
    const char* name;
    std::uint32_t gapMs;
    std::int32_t secondPeak;
    bool bridged;
};

class SpeechInnerPauseTest : public testing::TestWithParam<InnerPauseCase> {};

TEST_P(SpeechInnerPauseTest, ShortPausesAtThePhrasesLevelKeepItsGain) {
    const InnerPauseCase& param = GetParam();
    Noise noise(12);
    Recording in;
    in.pause(800, 3, noise);
    in.phrase(1500, 1000, 3, noise);
    in.pause(param.gapMs, 3, noise);
    in.phrase(1500, param.secondPeak, 3, noise);
    in.pause(1500, 3, noise);
    SpeechEngine engine;
    ASSERT_TRUE(engine.configure(gatedPreset(), rate, 2));
    const std::vector<std::int16_t> out = levelAll(engine, in.samples);
    EXPECT_EQ(engine.pauses(), param.bridged ? 1u : 2u);
    // The middle of the gap.
    const std::size_t middle = frameAt(800 + 1500 + param.gapMs / 2 - 25);
    if (param.bridged) {
        EXPECT_GT(gainAt(out, in.samples, middle), 4.0); // lifted by 12 dB and more
    } else {
        for (std::size_t i = middle * 2; i < (middle + frameAt(50)) * 2; ++i) {
            ASSERT_EQ(out[i], in.samples[i]) << "sample " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Gaps, SpeechInnerPauseTest,
    testing::Values(InnerPauseCase{"short_at_the_same_level", 450, 1000, true},
                    InnerPauseCase{"long_at_the_same_level", 1000, 1000, false},
                    InnerPauseCase{"short_then_18_dB_quieter", 450, 125, false},
                    // The first sound after the gap near the phrase's level, the louder
                    // sounds after it not
                    InnerPauseCase{"short_then_5_dB_quieter", 450, 562, false},
                    InnerPauseCase{"short_then_5_dB_louder", 450, 1778, false}),
    [](const testing::TestParamInfo<InnerPauseCase>& info) {
        return std::string(info.param.name);
    });

// The edges of a phrase: one that stands little above the noise begins and ends under it, so
// its gain is in force from well before its first sound to well after its last; one that stands
// far above the noise keeps the pauses' noise at unity close to its first and last sounds.
TEST(SpeechEngineTest, FaintPhrasesKeepTheirGainBeyondTheirEdgesAndClearOnesDoNot) {
    for (const bool faint : {true, false}) {
        const std::int32_t noiseAmplitude = faint ? 300 : 60;
        Noise noise(13);
        Recording in;
        in.pause(1500, noiseAmplitude, noise);
        in.phrase(1500, faint ? 400 : 2000, noiseAmplitude, noise);
        in.pause(1500, noiseAmplitude, noise);
        SpeechEngine engine;
        ASSERT_TRUE(engine.configure(gatedPreset(), rate, 2));
        const std::vector<std::int16_t> out = levelAll(engine, in.samples);
        ASSERT_EQ(engine.phrases(), 1u) << faint;
        const double before = gainAt(out, in.samples, frameAt(1500 - 100));
        const double after = gainAt(out, in.samples, frameAt(3000 + 80));
        if (faint) {
            EXPECT_GT(before, 2.0);
            EXPECT_GT(after, 2.0);
        } else {
            EXPECT_EQ(before, 1.0);
            EXPECT_EQ(after, 1.0);
        }
    }
}

// A loud burst inside a quiet phrase: the gain comes down before it, so that no sample, and no
// point between samples, passes the ceiling, and nothing saturates.
TEST(SpeechEngineTest, TheCeilingHoldsOnABurst) {
    Noise noise(5);
    Recording in;
    in.pause(500, 2, noise);
    in.phrase(3000, 1500, 2, noise);
    in.phrase(20, 20000, 2, noise); // the burst
    in.phrase(3000, 1500, 2, noise);
    in.pause(800, 2, noise);
    SpeechSettings settings = speechPreset();
    settings.ceilingDb10 = -20;
    SpeechEngine engine;
    ASSERT_TRUE(engine.configure(settings, rate, 2));
    const std::vector<std::int16_t> out = levelAll(engine, in.samples);
    EXPECT_EQ(engine.samplesSaturated(), 0u);
    EXPECT_GT(engine.framesLimited(), 0u);
    const double ceiling = 32768 * std::pow(10.0, -2.0 / 20);
    double peak = 0;
    for (std::size_t channel = 0; channel < 2; ++channel) {
        for (std::size_t frame = 1; frame + 2 < out.size() / 2; ++frame) {
            const double a = out[(frame - 1) * 2 + channel];
            const double b = out[frame * 2 + channel];
            const double c = out[(frame + 1) * 2 + channel];
            const double d = out[(frame + 2) * 2 + channel];
            peak = std::max(peak, std::abs(b));
            for (const double t : {0.25, 0.5, 0.75}) { // the cubic through the four samples
                const double value =
                    b +
                    0.5 * t * (c - a + t * (2 * a - 5 * b + 4 * c - d + t * (3 * (b - c) + d - a)));
                peak = std::max(peak, std::abs(value));
            }
        }
    }
    // The gain moves a little between the samples that the interpolation mixes.
    EXPECT_LE(peak, ceiling * 1.003);
    // Without the ceiling the same settings saturate.
    settings.ceilingDb10.reset();
    SpeechEngine unlimited;
    ASSERT_TRUE(unlimited.configure(settings, rate, 2));
    levelAll(unlimited, in.samples);
    EXPECT_GT(unlimited.samplesSaturated(), 0u);
}

// Sound that changes level without a pause, as music does: each level is brought to the
// target from where it begins, and the louder stretch before a drop keeps its own gain.
TEST(SpeechEngineTest, ALevelChangeWithoutAPauseStartsANewPhraseWhereItBegins) {
    Noise noise(2);
    Recording in;
    in.chord(4000, 16000, noise);
    in.chord(4000, 1600, noise); // 20 dB quieter, at once
    in.chord(4000, 8000, noise);
    SpeechEngine engine;
    ASSERT_TRUE(engine.configure(gatedPreset(), rate, 2));
    const std::vector<std::int16_t> out = levelAll(engine, in.samples);
    EXPECT_EQ(engine.pauses(), 0u);
    EXPECT_GE(engine.phrases(), 3u);
    const double first = rmsOf(out, frameAt(1000), frameAt(3900));
    const double second = rmsOf(out, frameAt(4100), frameAt(7900));
    const double third = rmsOf(out, frameAt(8600), frameAt(11900));
    EXPECT_LT(std::abs(decibels(second / first)), 3.0) << first << " " << second;
    EXPECT_LT(std::abs(decibels(third / first)), 3.0) << first << " " << third;
    // The last stretch before the drop is not pulled down by the quiet stretch ahead of it.
    const double beforeDrop = rmsOf(out, frameAt(3500), frameAt(3950));
    EXPECT_LT(std::abs(decibels(beforeDrop / first)), 1.0) << beforeDrop << " " << first;
}

// A voice whose syllables stand apart, with stretches under the gate between them, is levelled
// by its level over the whole phrase, as its loudness is measured, not only over the stretches
// the gate counted: the same gain as a continuous voice of that level.
TEST(SpeechEngineTest, AVoiceWithGapsUnderTheGateIsLevelledByItsWholeLevel) {
    // Syllables of 100 ms with 250 ms under the noise between them, or a continuous voice
    // with a quarter of their power; each phrase 4.2 s long, between pauses.
    const auto gainOver = [](bool gaps) {
        Noise noise(21);
        Recording in;
        in.pause(1000, 10, noise);
        for (int syllable = 0; syllable < 12 && gaps; ++syllable) {
            in.phrase(100, 4000, 10, noise);
            in.pause(250, 10, noise);
        }
        in.phrase(gaps ? 0 : 4200, 2000, 10, noise);
        in.pause(1000, 10, noise);
        SpeechEngine engine;
        EXPECT_TRUE(engine.configure(gatedPreset(), rate, 2));
        const std::vector<std::int16_t> out = levelAll(engine, in.samples);
        EXPECT_EQ(engine.phrases(), 1u) << gaps;
        // The level and the gain over the phrase's second half, where its level is known.
        const std::size_t first = frameAt(3100);
        const std::size_t last = frameAt(5200);
        return std::pair{decibels(rmsOf(in.samples, first, last) / 32768.0),
                         decibels(rmsOf(out, first, last) / rmsOf(in.samples, first, last))};
    };
    const auto [apartLevel, apartGain] = gainOver(true);
    const auto [steadyLevel, steadyGain] = gainOver(false);
    // The target curve takes 90 % of a level's distance from its target.
    EXPECT_NEAR(apartGain - steadyGain, 0.9 * (steadyLevel - apartLevel), 1.0)
        << apartLevel << " " << apartGain << " " << steadyLevel << " " << steadyGain;
}

// A near voice over a faint floor whose word ends in a murmur a few dB above the floor, and
// then the floor itself, for less than a pause: the mean of its levels over the last 300 ms
// falls far, but its louder sounds stand where they stood, so it stays one phrase with one gain.
TEST(SpeechEngineTest, AWordEndingNearTheFloorInsideAPhraseKeepsItsGain) {
    Noise noise(5);
    Recording in;
    in.pause(1000, 8, noise);
    const auto word = [&] {
        for (int syllable = 0; syllable < 3; ++syllable) {
            in.phrase(150, 12000, 8, noise);
            in.pause(30, 8, noise);
        }
    };
    for (int count = 0; count < 8; ++count) {
        word();
    }
    in.pause(120, 57, noise); // a murmur at about -60 dBFS
    in.pause(100, 8, noise);
    for (int count = 0; count < 8; ++count) {
        word();
    }
    const std::size_t end = in.frames();
    in.pause(1500, 8, noise);
    SpeechEngine engine;
    ASSERT_TRUE(engine.configure(speechPreset(), rate, 2));
    const std::vector<std::int16_t> out = levelAll(engine, in.samples);
    EXPECT_EQ(engine.phrases(), 1u);
    // The gain over the loud syllables, from the second word on.
    double lowest = 1e9;
    double highest = -1e9;
    for (std::uint32_t at = 1590; at + 100 < 1000 + 16 * 540; at += 180) {
        const std::uint32_t ms = at < 1000 + 8 * 540 ? at : at + 220;
        ASSERT_LT(frameAt(ms), end);
        const double gain = decibels(gainAt(out, in.samples, frameAt(ms)));
        lowest = std::min(lowest, gain);
        highest = std::max(highest, gain);
    }
    EXPECT_LT(highest - lowest, 1.0) << lowest << " " << highest;
}

// Over brown noise, whose 40 ms stretches swing by dB, a far voice about 20 dB above it whose
// sound flutters within 40 ms (its 10 ms blocks swing, its 40 ms stretches hardly) is a voice,
// not a steady background: it is lifted towards the near voice heard before it.
TEST(SpeechEngineTest, AFlutteringVoiceOverBrownNoiseIsNotABackground) {
    Noise noise(8);
    Recording in;
    double brown = 0;
    const auto push = [&](double voice) {
        brown = brown * 0.99 + noise.next(1000);
        const auto value = static_cast<std::int32_t>(voice + brown * 0.012);
        in.push(value, value);
    };
    const auto stretch = [&](std::uint32_t ms, double peak, double flutterHz) {
        for (std::size_t i = 0; i < frameAt(ms); ++i) {
            const double t = static_cast<double>(i) / rate;
            push(peak * std::abs(std::sin(M_PI * flutterHz * t)) * std::sin(2 * M_PI * 250 * t));
        }
    };
    stretch(1500, 0, 1);     // the noise alone
    stretch(2500, 8000, 4);  // a near voice, syllable by syllable
    stretch(1000, 0, 1);     // a pause
    stretch(3000, 1000, 25); // the far voice
    stretch(1500, 0, 1);
    SpeechEngine engine;
    ASSERT_TRUE(engine.configure(speechPreset(), rate, 2));
    const std::vector<std::int16_t> out = levelAll(engine, in.samples);
    const double near = decibels(rmsOf(out, frameAt(2500), frameAt(3800)) /
                                 rmsOf(in.samples, frameAt(2500), frameAt(3800)));
    const double far = decibels(rmsOf(out, frameAt(6500), frameAt(7800)) /
                                rmsOf(in.samples, frameAt(6500), frameAt(7800)));
    EXPECT_GT(far - near, 10.0) << near << " " << far;
}

// A quiet phrase that rises out of the noise over 300 ms, as a far voice's first sounds do, has
// its gain from its first sound on: the gain rises in the pause before it, not in its onset,
// which the gate counts only once it stands out.
TEST(SpeechEngineTest, TheGainHasRisenBeforeAQuietPhrasesSoftOnset) {
    Noise noise(4);
    Recording in;
    const auto stretch = [&](std::uint32_t ms, double peak, std::uint32_t fadeMs) {
        for (std::size_t i = 0; i < frameAt(ms); ++i) {
            const double t = static_cast<double>(i) / rate;
            const double fade = std::min(1.0, t * 1000.0 / std::max(1u, fadeMs));
            const double swell = 0.55 + 0.45 * std::sin(2 * M_PI * 4 * t);
            const auto tone = static_cast<std::int32_t>(peak * fade * fade * swell *
                                                        std::sin(2 * M_PI * 300 * t));
            in.push(tone + noise.next(100), tone + noise.next(100));
        }
    };
    stretch(1000, 0, 1);
    stretch(2000, 12000, 1);  // a near phrase
    stretch(1200, 0, 1);      // a pause
    stretch(2000, 1200, 300); // a far phrase, 20 dB under, fading in
    stretch(1000, 0, 1);
    SpeechEngine engine;
    ASSERT_TRUE(engine.configure(speechPreset(), rate, 2));
    const std::vector<std::int16_t> out = levelAll(engine, in.samples);
    // The gain in force over the onset's first 50 ms against the gain in the phrase's middle.
    const double onset = decibels(gainAt(out, in.samples, frameAt(4200) + 1));
    const double middle = decibels(gainAt(out, in.samples, frameAt(5000)));
    EXPECT_GT(middle, 12.0);
    EXPECT_NEAR(onset, middle, 1.0);
}

// The floor follows the quiet stretches down at once and creeps up slowly behind a rising
// noise.
TEST(SpeechEngineTest, TheNoiseFloorFollowsDownAtOnceAndUpSlowly) {
    SpeechSettings settings;
    settings.gateDb10 = 30;
    settings.pauseMs = 400;
    settings.lookaheadMs = 500;
    SpeechEngine engine;
    ASSERT_TRUE(engine.configure(settings, rate, 1));
    Noise noise(3);
    const auto feed = [&](std::uint32_t ms, std::int32_t amplitude) {
        for (std::uint32_t i = 0; i < frameAt(ms); ++i) {
            std::int16_t left = static_cast<std::int16_t>(noise.next(amplitude));
            std::int16_t right = 0;
            engine.put(left, right);
            engine.get(left, right);
        }
    };
    const auto floorDb = [&] { return stepsToDecibels(engine.noiseFloor()) / 10.0; };
    // Uniform noise of amplitude a has a mean square of a^2 / 3.
    const auto noiseDb = [](double amplitude) {
        return decibels(amplitude / std::sqrt(3.0) / 32768);
    };

    feed(2000, 300);
    EXPECT_NEAR(floorDb(), noiseDb(300), 1.5);
    // Down by 20 dB: followed once the floor's window of seconds holds only the quieter noise.
    feed(NoiseFloor::windowBlocks * 10 + 100, 30);
    EXPECT_NEAR(floorDb(), noiseDb(30), 1.5);
    // Up by 2 dB a second for 5 s: the floor stays close behind, never above the noise.
    double amplitude = 30;
    for (int step = 0; step < 50; ++step) {
        amplitude *= std::pow(10.0, 0.2 / 20);
        feed(100, static_cast<std::int32_t>(amplitude));
        ASSERT_LT(floorDb(), noiseDb(amplitude) + 0.5) << step;
    }
    EXPECT_GT(floorDb(), noiseDb(amplitude) - 3.0);
    // A sudden rise by 20 dB is not followed at once.
    const double before = floorDb();
    feed(300, static_cast<std::int32_t>(amplitude * 10));
    EXPECT_LT(floorDb(), before + 2.0);
}

// The same input and settings give the same frames however the input is cut into blocks, and
// a second run after restart repeats the first.
TEST(SpeechEngineTest, OutputDoesNotDependOnBlockSizesOrOnAnEarlierRun) {
    Noise noise(9);
    Recording in;
    for (int i = 0; i < 3; ++i) {
        in.pause(600, 20, noise);
        in.phrase(900, 2000 + 9000 * i, 20, noise);
    }
    SpeechEngine engine;
    ASSERT_TRUE(engine.configure(speechPreset(), rate, 2));
    const std::vector<std::int16_t> whole = levelAll(engine, in.samples, in.frames());
    ASSERT_NE(whole, in.samples);
    for (const std::size_t block : {std::size_t{1}, std::size_t{79}, std::size_t{4096}}) {
        ASSERT_TRUE(engine.restart());
        EXPECT_EQ(levelAll(engine, in.samples, block), whole) << block;
    }
}

TEST(SpeechEngineTest, MonoFramesAreLevelledLikeTheLeftChannel) {
    Noise noise(4);
    Recording stereo;
    stereo.pause(500, 0, noise);
    stereo.phrase(1500, 1200, 0, noise);
    stereo.pause(500, 0, noise);
    const std::vector<std::int16_t> mono = stereo.left();
    SpeechEngine engine;
    ASSERT_TRUE(engine.configure(speechPreset(), rate, 1));
    const std::size_t prefill = engine.latency();
    engine.prefill({mono.data(), prefill});
    std::vector<std::int16_t> out(mono.begin() + static_cast<std::ptrdiff_t>(prefill), mono.end());
    ASSERT_EQ(engine.levelBlock(out), out.size());
    out.resize(mono.size());
    ASSERT_EQ(engine.drain({out.data() + mono.size() - prefill, prefill}), prefill);
    EXPECT_EQ(engine.phrases(), 1u);
    double in = 0;
    double levelled = 0;
    for (std::size_t i = frameAt(800); i < frameAt(1700); ++i) {
        in += static_cast<double>(mono[i]) * mono[i];
        levelled += static_cast<double>(out[i]) * out[i];
    }
    EXPECT_GT(levelled, 16 * in); // lifted by more than 12 dB
}

// Frames handed out one put and one get at a time, with the ceiling's peaks found by the SSE2
// forms, against blocks, which level the frames between block boundaries a run at a time (the
// ceiling's peaks read straight from the block, steady gains and ramps each scaled in one go)
// with the vector units of the case: a quiet phrase with a burst the ceiling must hold, a
// louder phrase and pauses between, so that gains ramp, limits move and, without the ceiling,
// samples saturate. A hot target brings every swell of the phrases up against the ceiling, so
// that the limit crosses a steady gain inside the ceiling's chunks.
struct BlockPathCase {
    const char* name;
    std::uint32_t channels;
    bool ceiling;
    bool hot;
    qelvan::ScanUnits units;
    std::int32_t pauseNoise = 3; // 0: pauses of digital silence
};

class SpeechBlockPathTest : public testing::TestWithParam<BlockPathCase> {
protected:
    void TearDown() override { qelvan::setScanUnits(qelvan::ScanUnits::widest); }
};

TEST_P(SpeechBlockPathTest, BlocksMatchFrameByFrame) {
    const BlockPathCase& param = GetParam();
    Noise noise(11);
    Recording stereo;
    stereo.pause(400, param.pauseNoise, noise);
    stereo.phrase(1200, 1500, 3, noise);
    stereo.phrase(20, 30000, 3, noise);
    stereo.phrase(800, 1500, 3, noise);
    stereo.pause(600, param.pauseNoise, noise);
    stereo.phrase(900, 12000, 3, noise);
    stereo.pause(500, param.pauseNoise, noise);
    const std::vector<std::int16_t> in = param.channels == 2 ? stereo.samples : stereo.left();
    SpeechSettings settings = speechPreset();
    if (!param.ceiling) {
        settings.ceilingDb10.reset();
    }
    if (param.hot) {
        settings.targetLevelDb10 = -30;
    }
    qelvan::setScanUnits(qelvan::ScanUnits::sse2);
    SpeechEngine single;
    ASSERT_TRUE(single.configure(settings, rate, param.channels));
    std::vector<std::int16_t> expected;
    const auto keep = [&](std::int16_t left, std::int16_t right) {
        expected.push_back(left);
        if (param.channels == 2) {
            expected.push_back(right);
        }
    };
    for (std::size_t i = 0; i < in.size(); i += param.channels) {
        ASSERT_TRUE(single.put(in[i], param.channels == 2 ? in[i + 1] : std::int16_t{0}));
        std::int16_t left = 0;
        std::int16_t right = 0;
        if (single.get(left, right)) {
            keep(left, right);
        }
    }
    single.endOfInput();
    for (std::int16_t left = 0, right = 0; single.get(left, right);) {
        keep(left, right);
    }
    ASSERT_GT(param.ceiling ? single.framesLimited() : single.samplesSaturated(), 0u);

    qelvan::setScanUnits(param.units);
    for (const std::size_t block : {std::size_t{13}, std::size_t{4096}}) {
        SpeechEngine blocks;
        ASSERT_TRUE(blocks.configure(settings, rate, param.channels));
        EXPECT_EQ(levelAll(blocks, in, block), expected) << block;
        EXPECT_EQ(blocks.framesLimited(), single.framesLimited()) << block;
        EXPECT_EQ(blocks.samplesSaturated(), single.samplesSaturated()) << block;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SpeechBlockPathTest,
    testing::Values(
        BlockPathCase{"stereo_ceiling_widest", 2, true, false, qelvan::ScanUnits::widest},
        BlockPathCase{"stereo_ceiling_sse2", 2, true, false, qelvan::ScanUnits::sse2},
        BlockPathCase{"stereo_hot_ceiling_widest", 2, true, true, qelvan::ScanUnits::widest},
        BlockPathCase{"stereo_saturating_widest", 2, false, false, qelvan::ScanUnits::widest},
        BlockPathCase{"stereo_saturating_sse2", 2, false, false, qelvan::ScanUnits::sse2},
        BlockPathCase{"mono_ceiling_widest", 1, true, false, qelvan::ScanUnits::widest},
        BlockPathCase{"mono_hot_ceiling_sse2", 1, true, true, qelvan::ScanUnits::sse2},
        BlockPathCase{"mono_saturating_widest", 1, false, false, qelvan::ScanUnits::widest},
        BlockPathCase{"stereo_silent_pauses_widest", 2, true, false, qelvan::ScanUnits::widest, 0},
        BlockPathCase{"mono_silent_pauses_widest", 1, true, false, qelvan::ScanUnits::widest, 0}),
    [](const testing::TestParamInfo<BlockPathCase>& info) { return std::string(info.param.name); });

} // namespace
