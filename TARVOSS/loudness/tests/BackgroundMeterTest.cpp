// The meter on its own thread and both sides of a run: the same figures as a direct pass, in
// bounded memory, with refusals reported.
#include "BackgroundMeter.h"
#include "RunMeter.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

namespace {

using namespace loudnesstest;
using tarvoss::loudness::BackgroundMeter;
using tarvoss::loudness::LoudnessFigures;
using tarvoss::loudness::LoudnessMeter;
using tarvoss::loudness::RunLoudness;
using tarvoss::loudness::RunMeter;

constexpr std::uint32_t rate = 44100;
const FrameFormat stereo16{SampleType::int16, 2, rate, 16};

// A tone that rises and falls, so that loudness, range and peaks all depend on every block; the
// second channel peaks higher than the first, whose peaks are measured apart.
Signal swell() {
    return [](std::size_t frame, std::uint32_t channel) {
        const double t = static_cast<double>(frame) / rate;
        const double level =
            (0.05 + 0.6 * std::abs(std::sin(0.9 * t))) * (channel == 1 ? 1.3 : 1.0);
        return level * std::sin(2.0 * std::numbers::pi * (300.0 + 200.0 * channel) * t);
    };
}

LoudnessFigures directPass(const FrameFormat& format, const Signal& signal, std::size_t frames) {
    LoudnessMeter meter(format);
    meter.add(makeBlock(format, signal, frames));
    return meter.figures();
}

struct FeedCase {
    const char* name;
    std::size_t blockFrames;
    std::size_t ringFrames;          // 1: the least the meter takes
    std::size_t loudnessThreads = 3; // 0: measured on the caller's thread
    std::size_t peakThreads = 3;
    bool beside = false; // each block copied on the meter's thread while the caller goes on
};

class BackgroundFeeding : public testing::TestWithParam<FeedCase> {};

// The caller reuses one block for every piece, as a run does, so the meter must measure copies.
// The recording spans a few of the loudness's segments, the last one cut short.
TEST_P(BackgroundFeeding, GivesTheFiguresOfADirectPass) {
    const FeedCase& feed = GetParam();
    const std::size_t frames = 21 * rate + 1234;
    static const LoudnessFigures expected = directPass(stereo16, swell(), frames);
    BackgroundMeter meter(stereo16, BackgroundMeter::Setup{.loudnessThreads = feed.loudnessThreads,
                                                           .peakThreads = feed.peakThreads,
                                                           .ringFrames = feed.ringFrames});
    for (std::size_t first = 0; first < frames; first += feed.blockFrames) {
        const FrameBlock piece =
            makeBlock(stereo16, swell(), std::min(feed.blockFrames, frames - first), first);
        if (feed.beside) {
            meter.beginAdd(piece);
            meter.finishAdd();
        } else {
            meter.add(piece);
        }
    }
    EXPECT_EQ(meter.finish(), expected);
    EXPECT_EQ(meter.error(), "");
}

constexpr std::size_t automatic = BackgroundMeter::automatic;

INSTANTIATE_TEST_SUITE_P(
    BlockSizes, BackgroundFeeding,
    testing::Values(FeedCase{"least_ring", 10007, 1}, FeedCase{"small_blocks_least_ring", 997, 1},
                    FeedCase{"whole_seconds", rate, automatic},
                    FeedCase{"one_block", 22 * rate, automatic},
                    FeedCase{"one_thread_each", 997, 1, 1, 1},
                    FeedCase{"loudness_on_the_callers_thread", 44100, 1, 0, 2},
                    FeedCase{"peaks_on_the_callers_thread", 65536, automatic, 4, 0},
                    FeedCase{"on_the_callers_thread", 10007, 1, 0, 0},
                    FeedCase{"copied_beside_least_ring", 10007, 1, 3, 3, true},
                    FeedCase{"copied_beside_on_the_callers_thread", 4096, 1, 0, 0, true}),
    [](const testing::TestParamInfo<FeedCase>& info) { return std::string(info.param.name); });

TEST(BackgroundMeter, BlocksGrowingInSizeAreCopiedWhole) {
    const FrameFormat format{SampleType::float32, 1, rate, 16};
    BackgroundMeter meter(format, BackgroundMeter::Setup{.ringFrames = 1});
    std::size_t first = 0;
    for (std::size_t size = 100; first + size <= 3 * rate; size *= 3) {
        meter.add(makeBlock(format, swell(), size, first));
        first += size;
    }
    EXPECT_EQ(meter.finish(), directPass(format, swell(), first));
}

TEST(BackgroundMeter, AfterFinishNothingMoreIsMeasured) {
    BackgroundMeter meter(stereo16);
    meter.add(makeBlock(stereo16, sine(1000, -20, rate), rate));
    const LoudnessFigures first = meter.finish();
    meter.add(makeBlock(stereo16, sine(1000, -3, rate), rate));
    EXPECT_EQ(meter.finish(), first);
}

TEST(BackgroundMeter, ReportsAFormatItCannotMeasure) {
    BackgroundMeter meter(FrameFormat{SampleType::int16, 6, rate, 16});
    meter.add(makeBlock(FrameFormat{SampleType::int16, 6, rate, 16}, silence(), 100));
    meter.finish();
    EXPECT_EQ(meter.error(),
              "6 channels; loudness is measured for mono and stereo recordings only");
}

TEST(BackgroundMeter, ReportsABlockOfAnotherFormat) {
    BackgroundMeter meter(stereo16);
    meter.add(makeBlock(FrameFormat{SampleType::float32, 2, rate, 16}, silence(), 100));
    meter.finish();
    EXPECT_EQ(meter.error(), "a block of another sample format reached the loudness meter");
}

// Destroyed with frames still waiting, and a block still being copied beside the caller, the
// meter stops without measuring them: the caller is not held up by the work it dropped (the
// generous bound only catches a hang).
TEST(BackgroundMeter, DestroyedUnfinishedStops) {
    std::vector<FrameBlock> blocks;
    for (std::size_t block = 0; block < 4; ++block) {
        blocks.push_back(makeBlock(stereo16, swell(), rate, block * rate));
    }
    std::future<void> done = std::async(std::launch::async, [&blocks] {
        BackgroundMeter meter(stereo16, BackgroundMeter::Setup{.ringFrames = 1});
        for (const FrameBlock& block : blocks) {
            meter.add(block);
        }
        meter.beginAdd(blocks.front());
    });
    EXPECT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
}

// Counts what reaches it and stops the run when told.
class CountingObserver final : public tarvoss::RunObserver {
public:
    void inputBlock(const FrameBlock& block) override { inputFrames += block.frames(); }
    void outputBlock(const FrameBlock& block) override { outputFrames += block.frames(); }
    void blockRead(const FrameBlock& block) override { framesRead += block.frames(); }
    void blockWriting(const FrameBlock& block) override { framesWriting += block.frames(); }
    void blockWritten(const FrameBlock& block) override { framesWritten += block.frames(); }
    bool goOn() override { return !stop; }

    std::size_t inputFrames = 0;
    std::size_t outputFrames = 0;
    std::size_t framesRead = 0;
    std::size_t framesWriting = 0;
    std::size_t framesWritten = 0;
    bool stop = false;
};

// Input and output are measured apart, each in its own format, from the blocks the run's reader
// and writer show: a run that halves every sample reads 6 dB quieter. Every event reaches the
// next observer too.
TEST(RunMeter, MeasuresInputAndOutputApart) {
    const FrameFormat output{SampleType::int32, 2, rate, 32};
    CountingObserver next;
    RunMeter meter(&next);
    const Signal half = [](std::size_t frame, std::uint32_t channel) {
        return swell()(frame, channel) / 2;
    };
    for (std::size_t first = 0; first < 3 * rate; first += rate) {
        const FrameBlock in = makeBlock(stereo16, swell(), rate, first);
        const FrameBlock out = makeBlock(output, half, rate, first);
        meter.blockRead(in);
        meter.inputBlock(in);
        meter.outputBlock(out);
        meter.blockWriting(out);
        meter.blockWritten(out);
    }
    const RunLoudness result = meter.finish();
    ASSERT_TRUE(result.input && result.output) << result.error;
    EXPECT_EQ(*result.input, directPass(stereo16, swell(), 3 * rate));
    EXPECT_NEAR(result.input->integratedLufs - result.output->integratedLufs, 6.02, 0.05);
    EXPECT_NEAR(result.input->truePeakDbtp - result.output->truePeakDbtp, 6.02, 0.05);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(next.inputFrames, 3 * rate);
    EXPECT_EQ(next.outputFrames, 3 * rate);
    EXPECT_EQ(next.framesRead, 3 * rate);
    EXPECT_EQ(next.framesWriting, 3 * rate);
    EXPECT_EQ(next.framesWritten, 3 * rate);
    EXPECT_TRUE(meter.goOn());
    next.stop = true;
    EXPECT_FALSE(meter.goOn());
}

TEST(RunMeter, ARunWithoutFramesReadsAsSilence) {
    RunMeter meter;
    meter.blockRead(FrameBlock(stereo16, 16));
    const RunLoudness result = meter.finish();
    ASSERT_TRUE(result.input && result.output);
    EXPECT_EQ(*result.input, LoudnessFigures{});
    EXPECT_EQ(*result.output, LoudnessFigures{});
}

TEST(RunMeter, SaysWhichSideCouldNotBeMeasured) {
    RunMeter meter;
    const FrameFormat surround{SampleType::int16, 6, rate, 16};
    meter.blockRead(makeBlock(stereo16, swell(), rate));
    const FrameBlock out = makeBlock(surround, swell(), rate);
    meter.blockWriting(out);
    meter.blockWritten(out);
    const RunLoudness result = meter.finish();
    EXPECT_TRUE(result.input.has_value());
    EXPECT_FALSE(result.output.has_value());
    EXPECT_EQ(result.error,
              "output: 6 channels; loudness is measured for mono and stereo recordings only");
}

} // namespace
