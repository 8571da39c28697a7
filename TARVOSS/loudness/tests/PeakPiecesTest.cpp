// The true peak measured piece by piece on several threads: the same figures, to the bit, as
// one meter fed the whole recording, wherever the peak lies against the pieces and blocks.
#include "BackgroundMeter.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace loudnesstest;
using tarvoss::loudness::BackgroundMeter;
using tarvoss::loudness::decibels;
using tarvoss::loudness::LoudnessFigures;
using tarvoss::loudness::LoudnessMeter;
using tarvoss::loudness::Measures;

constexpr std::size_t recordingFrames = 7000;
constexpr std::size_t pieceFrames = 1000;
constexpr std::size_t peakThreads = 3;

// A quiet tone in both channels, so that the interpolator never rests, and a burst of four
// samples near full scale in one channel from frame `burst` on, two high and two low: its
// oversampled peak lies between its samples, above them, and is what the true peak reads.
Signal toneWithBurst(std::size_t burst, std::uint32_t burstChannel, std::uint32_t rate) {
    return [=](std::size_t frame, std::uint32_t channel) {
        if (channel == burstChannel && frame >= burst && frame < burst + 4) {
            return frame - burst < 2 ? 0.9 : -0.9;
        }
        return sine(rate / 37.0 + 50.0 * channel, -40, rate)(frame, channel);
    };
}

struct PeakCase {
    const char* name;
    SampleType type;
    std::uint32_t channels;
    std::uint32_t rate; // 16x oversampled below 44.1 kHz, 4x from there
};

class PeakPieces : public testing::TestWithParam<PeakCase> {};

TEST_P(PeakPieces, GiveTheFiguresOfOneMeter) {
    const PeakCase& c = GetParam();
    const FrameFormat format{c.type, c.channels, c.rate, 16};
    // Blocks longer than a piece, and blocks shorter than the warm-up, which then reaches back
    // over several of them.
    for (const std::size_t blockFrames : {std::size_t{2500}, std::size_t{97}}) {
        const std::size_t piece = std::min(pieceFrames, blockFrames);
        const std::vector<std::size_t> bursts{
            0,                       // the recording's first frames
            piece - 2,               // across a piece's start
            blockFrames - 2,         // across a block's start
            blockFrames,             // a block's first frames
            blockFrames + piece - 4, // the warm-up of a piece, just before it
            2 * blockFrames - 2,     // across a later block's start
            recordingFrames - 40,    // near the recording's end
            recordingFrames - 4,     // the recording's last frames
        };
        for (const std::size_t burst : bursts) {
            // The finer peak for a ceiling, or not: every piece's warm-up and the peaks found
            // before it must leave the same figures.
            const bool fine = burst % 2 == 1;
            const std::uint32_t channel = static_cast<std::uint32_t>(burst % c.channels);
            SCOPED_TRACE("blocks of " + std::to_string(blockFrames) + " frames, burst at frame " +
                         std::to_string(burst) + " of channel " + std::to_string(channel) +
                         (fine ? ", fine peaks" : ""));
            const Signal signal = toneWithBurst(burst, channel, c.rate);
            LoudnessMeter whole(format, Measures::everything, fine);
            // The least ring, so that pieces and their warm-ups wrap round its end.
            BackgroundMeter pieces(format, BackgroundMeter::Setup{.peakThreads = peakThreads,
                                                                  .pieceFrames = pieceFrames,
                                                                  .ringFrames = 1,
                                                                  .finePeaks = fine});
            for (std::size_t first = 0; first < recordingFrames; first += blockFrames) {
                const FrameBlock block = makeBlock(
                    format, signal, std::min(blockFrames, recordingFrames - first), first);
                whole.add(block);
                pieces.add(block);
            }
            const LoudnessFigures expected = whole.figures();
            // The burst sets the peaks, the true peak above its samples, or the case shows
            // nothing. The interpolator's output lags its input
            // by a few frames, so a burst in the last frames raises the sample peak alone.
            EXPECT_NEAR(expected.samplePeakDbfs, decibels(0.9), 0.01);
            if (burst + 4 < recordingFrames) {
                EXPECT_GT(expected.truePeakDbtp, expected.samplePeakDbfs + 0.2);
                EXPECT_GE(expected.finePeakDbtp, expected.truePeakDbtp);
            }
            EXPECT_EQ(pieces.finish(), expected);
            EXPECT_EQ(pieces.error(), "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    EverySampleTypeAndOversampling, PeakPieces,
    testing::Values(PeakCase{"int16_stereo_44100", SampleType::int16, 2, 44100},
                    PeakCase{"int16_mono_8000", SampleType::int16, 1, 8000},
                    PeakCase{"int32_stereo_96000", SampleType::int32, 2, 96000},
                    PeakCase{"int32_mono_192000", SampleType::int32, 1, 192000},
                    PeakCase{"float32_stereo_8000", SampleType::float32, 2, 8000},
                    PeakCase{"float32_mono_96000", SampleType::float32, 1, 96000},
                    PeakCase{"float64_stereo_192000", SampleType::float64, 2, 192000},
                    PeakCase{"float64_mono_44100", SampleType::float64, 1, 44100}),
    [](const testing::TestParamInfo<PeakCase>& info) { return std::string(info.param.name); });

// The warm-up outlasts the interpolator's memory at every oversampling: after a full-scale
// impulse and the warm-up's length of silence, the meter reads silence again.
TEST(PeakWarmUp, OutlastsTheInterpolatorsMemory) {
    for (const std::uint32_t rate : {8000U, 44100U, 96000U, 192000U}) {
        SCOPED_TRACE(std::to_string(rate) + " Hz");
        const FrameFormat mono{SampleType::float32, 1, rate, 16};
        LoudnessMeter meter(mono, Measures::peaks);
        const FrameBlock impulse = makeBlock(
            mono, [](std::size_t frame, std::uint32_t) { return frame == 0 ? 1.0 : 0.0; },
            1 + BackgroundMeter::peakWarmUpFrames);
        ASSERT_TRUE(meter.add(impulse));
        EXPECT_GE(std::max(meter.lastPeaks().truePeak, meter.lastPeaks().sample), 1.0);
        ASSERT_TRUE(meter.add(makeBlock(mono, silence(), 64)));
        EXPECT_EQ(meter.lastPeaks().truePeak, 0.0);
        EXPECT_EQ(meter.lastPeaks().sample, 0.0);
    }
}

} // namespace
