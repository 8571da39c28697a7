// The speech mode and a constant output gain as levellers of the run: the run gives the frames
// that the speech engine gives when driven directly, whatever the blocks, reads and progress
// lines, and for wider samples at their full width; other shapes are refused; the output gain
// scales, rounds and saturates.
#include "run/SpeechLeveller.h"
#include "GainEngine.h"
#include "MemoryFrames.h"
#include "RecordingLog.h"
#include "SoundTestFiles.h"
#include "SpeechEngine.h"
#include "run/GainEngineLeveller.h"
#include "run/LevellingRun.h"
#include "run/OutputGainLeveller.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace {

using qelvan::speech::SpeechEngine;
using tarvoss::RunOutcome;
using testsupport::MemorySink;
using testsupport::MemorySource;

constexpr std::uint32_t rate = 8000;

std::vector<std::int16_t> levelDirectly(const std::vector<std::int16_t>& samples,
                                        std::uint32_t channels) {
    SpeechEngine engine;
    EXPECT_TRUE(engine.configure(qelvan::speech::speechPreset(), rate, channels));
    const std::size_t frames = samples.size() / channels;
    const std::size_t prefill = std::min<std::size_t>(engine.latency(), frames);
    engine.prefill({samples.data(), prefill * channels});
    std::vector<std::int16_t> out(samples.begin() + static_cast<std::ptrdiff_t>(prefill * channels),
                                  samples.end());
    const std::size_t levelled = engine.levelBlock(out);
    out.resize(samples.size());
    engine.drain({out.data() + levelled * channels, out.size() - levelled * channels});
    return out;
}

struct RunCase {
    const char* name;
    std::uint32_t channels;
    std::size_t frames;
    std::size_t blockFrames;
    std::size_t framesPerRead;
    bool logOpen; // a progress line between the last frame's put and its get in each block
};

void PrintTo(const RunCase& row, std::ostream* out) {
    *out << row.name;
}

class SpeechLevellerRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(SpeechLevellerRun, GivesTheFramesOfTheEngineDrivenDirectly) {
    const RunCase& c = GetParam();
    const std::vector<std::int16_t> samples = soundtest::burstSignal(c.channels, c.frames, 7);
    const std::vector<std::int16_t> expected = levelDirectly(samples, c.channels);
    ASSERT_NE(expected, samples); // the mode does level this input
    std::optional<testsupport::RecordingLog> log;
    if (c.logOpen) {
        log.emplace();
    }
    SpeechEngine engine;
    ASSERT_TRUE(engine.configure(qelvan::speech::speechPreset(), rate, c.channels));
    MemorySource source(samples, c.channels, rate, c.framesPerRead);
    MemorySink sink(source.format());
    tarvoss::SpeechLeveller leveller(engine);
    const RunOutcome outcome =
        tarvoss::runLevelling(source, leveller, sink, engine.latency(), nullptr, c.blockFrames);
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome.framesWritten, c.frames);
    EXPECT_EQ(sink.samples(), expected);
    if (log && c.frames > engine.latency() + rate) {
        EXPECT_GT(log->countStartingWith("Time is "), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, SpeechLevellerRun,
    ::testing::Values(RunCase{"one_block", 2, 40000, 65536, SIZE_MAX, false},
                      RunCase{"blocks_shorter_than_the_lookahead", 2, 40000, 1000, SIZE_MAX, false},
                      RunCase{"short_reads", 2, 40000, 4096, 777, false},
                      RunCase{"mono", 1, 40000, 3000, SIZE_MAX, false},
                      RunCase{"input_shorter_than_the_lookahead", 2, 5000, 4096, SIZE_MAX, false},
                      RunCase{"progress_lines_in_every_block", 2, 40000, 2500, SIZE_MAX, true}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

// Wider samples are judged by their top 16 bits and get the same gain at their full width: the
// levelled frames are the 16-bit ones to within one 16-bit step.
template <class Sample>
void expectWideLikeSixteenBits(tarvoss::SampleType type, Sample (*widen)(std::int16_t),
                               double (*asSixteenBits)(Sample)) {
    const std::vector<std::int16_t> samples = soundtest::burstSignal(2, 30000, 5);
    const std::vector<std::int16_t> expected = levelDirectly(samples, 2);
    SpeechEngine engine;
    ASSERT_TRUE(engine.configure(qelvan::speech::speechPreset(), rate, 2));
    tarvoss::SpeechLeveller leveller(engine);
    tarvoss::FrameFormat format;
    format.type = type;
    format.channels = 2;
    format.sampleRate = rate;
    ASSERT_TRUE(leveller.accepts(format));
    const std::size_t frames = samples.size() / 2;
    tarvoss::FrameBlock block(format, frames);
    block.setFrames(frames);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        block.samples<Sample>()[i] = widen(samples[i]);
    }
    leveller.prefill(block, 0, engine.latency());
    ASSERT_EQ(leveller.level(block, engine.latency(), frames - engine.latency(), nullptr),
              frames - engine.latency());
    tarvoss::FrameBlock rest(format, frames);
    ASSERT_EQ(leveller.drain(rest), engine.latency());
    std::vector<double> levelled;
    for (std::size_t i = engine.latency() * 2; i < samples.size(); ++i) {
        levelled.push_back(asSixteenBits(block.samples<Sample>()[i]));
    }
    for (std::size_t i = 0; i < engine.latency() * 2; ++i) {
        levelled.push_back(asSixteenBits(rest.samples<Sample>()[i]));
    }
    ASSERT_EQ(levelled.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_NEAR(levelled[i], expected[i], 1.0) << "sample " << i;
    }
}

TEST(SpeechLevellerWide, LeftJustifiedThirtyTwoBitSamples) {
    expectWideLikeSixteenBits<std::int32_t>(
        tarvoss::SampleType::int32,
        [](std::int16_t s) { return static_cast<std::int32_t>(std::int32_t{s} * 65536); },
        [](std::int32_t s) { return s / 65536.0; });
}

TEST(SpeechLevellerWide, FloatSamples) {
    expectWideLikeSixteenBits<float>(
        tarvoss::SampleType::float32, [](std::int16_t s) { return s / 32768.0f; },
        [](float s) { return s * 32768.0; });
    expectWideLikeSixteenBits<double>(
        tarvoss::SampleType::float64, [](std::int16_t s) { return s / 32768.0; },
        [](double s) { return s * 32768.0; });
}

// Wider frames levelled a piece at a time (the engine's gains for a piece of top bits) against
// one frame at a time with a hook before each get, which takes each frame's gain on its own:
// the same frames, low bits and all, mono and stereo, across the end of the input.
std::vector<std::int32_t> levelWideFrames(const std::vector<std::int32_t>& samples,
                                          std::uint32_t channels, bool frameByFrame) {
    SpeechEngine engine;
    EXPECT_TRUE(engine.configure(qelvan::speech::speechPreset(), rate, channels));
    tarvoss::SpeechLeveller leveller(engine);
    tarvoss::FrameFormat format;
    format.type = tarvoss::SampleType::int32;
    format.channels = channels;
    format.sampleRate = rate;
    const std::size_t frames = samples.size() / channels;
    tarvoss::FrameBlock block(format, frames);
    block.setFrames(frames);
    std::copy(samples.begin(), samples.end(), block.samples<std::int32_t>().begin());
    const std::size_t latency = engine.latency();
    leveller.prefill(block, 0, latency);
    const std::function<void()> hook = [] {};
    if (frameByFrame) {
        for (std::size_t i = latency; i < frames; ++i) {
            EXPECT_EQ(leveller.level(block, i, 1, &hook), 1u);
        }
    } else {
        EXPECT_EQ(leveller.level(block, latency, frames - latency, nullptr), frames - latency);
    }
    tarvoss::FrameBlock rest(format, frames);
    EXPECT_EQ(leveller.drain(rest), latency);
    const std::span<const std::int32_t> levelled = block.samples<std::int32_t>();
    const std::span<const std::int32_t> drained = rest.samples<std::int32_t>();
    std::vector<std::int32_t> out(
        levelled.begin() + static_cast<std::ptrdiff_t>(latency * channels), levelled.end());
    out.insert(out.end(), drained.begin(),
               drained.begin() + static_cast<std::ptrdiff_t>(latency * channels));
    return out;
}

TEST(SpeechLevellerWide, PiecesGiveTheFramesOfOneFrameAtATime) {
    for (const std::uint32_t channels : {1u, 2u}) {
        const std::vector<std::int16_t> top = soundtest::burstSignal(channels, 30000, 9);
        std::vector<std::int32_t> samples;
        for (std::size_t i = 0; i < top.size(); ++i) {
            samples.push_back(static_cast<std::int32_t>(
                std::int32_t{top[i]} * 65536 + static_cast<std::int32_t>(i * 7919 % 65536)));
        }
        const std::vector<std::int32_t> pieces = levelWideFrames(samples, channels, false);
        EXPECT_EQ(pieces, levelWideFrames(samples, channels, true)) << channels;
        EXPECT_NE(pieces, samples) << channels; // levelled, not passed through
    }
}

TEST(SpeechLevellerFormat, TakesBlocksOfTheConfiguredShapeOnly) {
    SpeechEngine engine;
    ASSERT_TRUE(engine.configure(qelvan::speech::speechPreset(), rate, 2));
    const tarvoss::SpeechLeveller leveller(engine);
    tarvoss::FrameFormat format;
    format.channels = 2;
    format.sampleRate = rate;
    EXPECT_TRUE(leveller.accepts(format));
    format.sampleRate = 44100;
    EXPECT_FALSE(leveller.accepts(format));
    format.sampleRate = rate;
    format.channels = 1;
    EXPECT_FALSE(leveller.accepts(format));
}

TEST(OutputGainLeveller, ScalesRoundsAndSaturatesWhatTheInnerLevellerHandsBack) {
    // The gain engine as built has unity multipliers: it hands the frames back unchanged.
    qelvan::GainEngine engine;
    tarvoss::GainEngineLeveller inner(engine);
    tarvoss::OutputGainLeveller doubled(inner, 131072);
    MemorySource source({1000, -1000, 20000, -20000, 1, -1, 0, 16383}, 2, rate);
    MemorySink sink(source.format());
    ASSERT_TRUE(tarvoss::runLevelling(source, doubled, sink, 0).ok());
    EXPECT_EQ(sink.samples(),
              (std::vector<std::int16_t>{2000, -2000, 32767, -32768, 2, -2, 0, 32766}));
    EXPECT_EQ(doubled.samplesSaturated(), 2u);

    // Halves round to the nearest, halves upwards; prefilled frames come back through the drain.
    tarvoss::OutputGainLeveller halved(inner, 32768);
    MemorySource odd({3, -3, 5, -5, 32767, -32768}, 2, rate);
    MemorySink halves(odd.format());
    ASSERT_TRUE(tarvoss::runLevelling(odd, halved, halves, 2).ok());
    EXPECT_EQ(halves.samples(), (std::vector<std::int16_t>{2, -1, 3, -2, 16384, -16384}));
    EXPECT_EQ(halved.samplesSaturated(), 0u);
}

} // namespace
