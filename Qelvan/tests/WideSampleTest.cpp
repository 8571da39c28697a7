// Wide samples through the gain engine: 8/24/32-bit PCM left-justified in 32 bits and float
// samples are judged on the 16-bit scale and scaled at their own precision, so a wide stream
// holding exact 16-bit values makes the 16-bit stream's decisions and hands out its frames in
// the high bits.
#include "ChangeList.h"
#include "GainEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <span>
#include <string>
#include <vector>

using qelvan::GainEngine;
using testsupport::ChangeList;

namespace {

// Bursts of noise of several loudnesses and exact silences, some loud enough to clip.
std::vector<std::int16_t> burstsAndPauses(std::uint32_t channels) {
    std::vector<std::int16_t> samples;
    std::uint32_t seed = 4242;
    for (int n = 0; n < 40000; ++n) {
        const int loudness = 100 + (n / 1700) % 6 * 6000;
        const bool silent = (n / 900) % 4 == 1;
        for (std::uint32_t c = 0; c < channels; ++c) {
            seed = seed * 1664525u + 1013904223u;
            const int value =
                silent ? 0 : static_cast<int>((seed >> 8) % (2u * loudness + 1u)) - loudness;
            samples.push_back(static_cast<std::int16_t>(value));
        }
    }
    samples[channels * 5000] = -32768; // level 32768 once
    return samples;
}

std::vector<std::uint16_t> tripleThenUnity() {
    std::vector<std::uint16_t> table(GainEngine::transformTableSize);
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = static_cast<std::uint16_t>(i < 4000 ? 3 * i : i > 32767 ? 32767 : i);
    }
    return table;
}

struct WideCase {
    const char* name;
    std::uint32_t channels;
    std::uint32_t delay; // frames put before the first get
    std::size_t call;    // frames per levelBlock call
    friend void PrintTo(const WideCase& c, std::ostream* os) { *os << c.name; }
};

// Prefill, level in calls of c.call frames, drain: the run's three phases.
template <class Sample>
std::vector<Sample> run(GainEngine& engine, std::vector<Sample> samples, const WideCase& c) {
    const std::size_t prefill = c.delay * c.channels;
    EXPECT_EQ(engine.putBlock(std::span<const Sample>(samples).first(prefill), c.channels),
              c.delay);
    std::vector<Sample> out(samples.begin() + static_cast<std::ptrdiff_t>(prefill), samples.end());
    for (std::size_t at = 0; at < out.size(); at += c.call * c.channels) {
        const std::size_t count = std::min(c.call * c.channels, out.size() - at);
        EXPECT_EQ(engine.levelBlock(std::span(out).subspan(at, count), c.channels),
                  count / c.channels);
    }
    std::vector<Sample> drained(prefill + c.channels);
    // The pair carried into the drain holds the last frame handed out.
    for (std::uint32_t s = 0; s < c.channels; ++s) {
        drained[s] =
            out.empty() ? samples[prefill - c.channels + s] : out[out.size() - c.channels + s];
    }
    EXPECT_EQ(engine.drainBlock(std::span(drained), c.channels), c.delay);
    out.insert(out.end(), drained.begin(), drained.begin() + static_cast<std::ptrdiff_t>(prefill));
    return out;
}

void configure(GainEngine& engine, ChangeList& changes) {
    ASSERT_TRUE(engine.setSampleWindowSize(1500, 1200, 0));
    ASSERT_TRUE(engine.setMinSamplesToSwitch(400));
    engine.SetMultipliers(tripleThenUnity().data());
    engine.setChangeRecorder(&changes);
}

void expectSameDecisions(const GainEngine& wide, const ChangeList& wideChanges,
                         const GainEngine& narrow, const ChangeList& narrowChanges) {
    EXPECT_EQ(wideChanges.changes, narrowChanges.changes);
    EXPECT_EQ(wide.numberOfClips(), narrow.numberOfClips());
    EXPECT_EQ(wide.numberOfSamples(), narrow.numberOfSamples());
    EXPECT_EQ(wide.currentMultiplier(), narrow.currentMultiplier());
    EXPECT_EQ(wide.switchCountdown(), narrow.switchCountdown());
    EXPECT_EQ(wide.levelSum(), narrow.levelSum());
    EXPECT_EQ(wide.validCount(), narrow.validCount());
}

// The 16-bit stream through the three phases.
struct Levelled {
    Levelled(const std::vector<std::int16_t>& input, const WideCase& c) {
        configure(engine, changes);
        frames = run(engine, input, c);
    }
    GainEngine engine;
    ChangeList changes;
    std::vector<std::int16_t> frames;
};

} // namespace

class WideSamples : public ::testing::TestWithParam<WideCase> {};

TEST_P(WideSamples, LowBitsZeroGiveThe16BitResultInTheHighBits) {
    const WideCase& c = GetParam();
    const std::vector<std::int16_t> input = burstsAndPauses(c.channels);
    const Levelled narrow(input, c);
    const std::vector<std::int16_t>& expected = narrow.frames;
    ASSERT_GT(narrow.engine.numberOfClips(), 0u);
    ASSERT_GT(narrow.engine.multiplierChanges(), narrow.engine.numberOfClips());

    std::vector<std::int32_t> wideInput;
    for (const std::int16_t sample : input) {
        wideInput.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(sample) << 16));
    }
    GainEngine wide;
    ChangeList wideChanges;
    configure(wide, wideChanges);
    const std::vector<std::int32_t> out = run(wide, wideInput, c);
    ASSERT_EQ(out.size(), expected.size());
    for (std::size_t n = 0; n < out.size(); ++n) {
        ASSERT_EQ(out[n] >> 16, expected[n]) << "sample " << n;
    }
    expectSameDecisions(wide, wideChanges, narrow.engine, narrow.changes);
}

TEST_P(WideSamples, FloatsHoldingExact16BitValuesDecideAsThe16BitOnes) {
    const WideCase& c = GetParam();
    const std::vector<std::int16_t> input = burstsAndPauses(c.channels);
    const Levelled narrow(input, c);
    const std::vector<std::int16_t>& expected = narrow.frames;

    const auto check = [&](auto zero) {
        using Float = decltype(zero);
        std::vector<Float> floats;
        for (const std::int16_t sample : input) {
            floats.push_back(static_cast<Float>(sample) / Float(32768));
        }
        GainEngine wide;
        ChangeList wideChanges;
        configure(wide, wideChanges);
        const std::vector<Float> out = run(wide, floats, c);
        ASSERT_EQ(out.size(), expected.size());
        for (std::size_t n = 0; n < out.size(); ++n) {
            // Exact products: on the 16-bit scale, rounded down, they are the 16-bit frames.
            ASSERT_EQ(std::floor(out[n] * Float(32768)), expected[n]) << "sample " << n;
        }
        expectSameDecisions(wide, wideChanges, narrow.engine, narrow.changes);
    };
    check(0.0f);
    check(0.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, WideSamples,
                         ::testing::Values(WideCase{"stereo_blocks", 2, 0, 1 << 16},
                                           WideCase{"mono_small_blocks", 1, 0, 333},
                                           WideCase{"stereo_with_delay", 2, 700, 4096},
                                           WideCase{"mono_with_delay", 1, 3, 1000}),
                         [](const ::testing::TestParamInfo<WideCase>& info) {
                             return std::string(info.param.name);
                         });

// Where the wide rules differ from a plain conversion to 16 bits: silence is below one 16-bit
// step on either side of 0, a frame clips at the sample type's own full scale, and a NaN is
// neither silent nor fitting.
TEST(WideSamples, SilenceAndClipsOnTheSamplesOwnScale) {
    struct Case {
        const char* name;
        std::int32_t pcm;
        double real;
        bool changes; // at a multiplier of 2: a silent frame moves it, a clip moves it
    };
    const std::vector<Case> cases = {
        {"just_below_one_step", 65535, 65535.0 / 2147483648.0, true},
        {"just_below_minus_one_step", -65535, -65535.0 / 2147483648.0, true},
        {"one_step", 65536, 1.0 / 32768.0, false},
        {"minus_one_step", -65536, -1.0 / 32768.0, false},
        {"doubled_fits", 0x3FFFFFFF, 0.49999, false},
        {"doubled_is_full_scale", 0x40000000, 0.5, true},
        {"doubled_is_minus_full_scale", -0x40000000, -0.5, false},
    };
    std::vector<std::uint16_t> table(GainEngine::transformTableSize);
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = static_cast<std::uint16_t>(i < 16000 ? 2 * i : 32767);
    }
    table[0] = 0; // multiplier 0 at level 0 is entry 1's: 2x
    const auto frameChanges = [&](auto sample) {
        using Sample = decltype(sample);
        GainEngine engine;
        EXPECT_TRUE(engine.setSampleWindowSize(10, 1, 0));
        EXPECT_TRUE(engine.setMinSamplesToSwitch(10));
        engine.setPctChangeThreshold(0); // every try makes a change
        engine.SetMultipliers(table.data());
        std::vector<Sample> frames = {Sample{0}, Sample{0}}; // silent: the multiplier goes to 2x
        EXPECT_EQ(engine.levelBlock(std::span(frames), 2), 1u);
        EXPECT_EQ(engine.currentMultiplier(), 512);
        EXPECT_TRUE(engine.setMinSamplesToSwitch(1)); // the next frame may adjust
        frames = {sample, sample};
        EXPECT_EQ(engine.levelBlock(std::span(frames), 2), 1u);
        return engine.multiplierChanges() > 1;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(frameChanges(c.pcm), c.changes);
        EXPECT_EQ(frameChanges(static_cast<float>(c.real)), c.changes);
        EXPECT_EQ(frameChanges(c.real), c.changes);
    }
    EXPECT_TRUE(frameChanges(std::numeric_limits<float>::quiet_NaN())); // clips
}
