// The meter against signals whose loudness and peaks are known.
#include "LoudnessMeter.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace loudnesstest;
using tarvoss::loudness::LoudnessFigures;
using tarvoss::loudness::LoudnessMeter;

constexpr std::uint32_t rate = 48000;

LoudnessFigures measure(const FrameFormat& format, const Signal& signal, std::size_t frames) {
    LoudnessMeter meter(format);
    EXPECT_EQ(meter.error(), "");
    EXPECT_TRUE(meter.add(makeBlock(format, signal, frames)));
    return meter.figures();
}

struct ToneCase {
    const char* name;
    SampleType type;
    std::uint32_t channels;
    double lufs; // of a 1 kHz sine peaking at -20 dBFS
};

class SineLoudness : public testing::TestWithParam<ToneCase> {};

// A 1 kHz sine peaking at -20 dBFS reads -20 LUFS in stereo and -23 LUFS in mono (one channel
// counted once, 3 LU less); its peak is the sine's and its loudness does not move (no range).
TEST_P(SineLoudness, ReadsItsKnownLevel) {
    const ToneCase& tone = GetParam();
    const FrameFormat format{tone.type, tone.channels, rate, 16};
    const LoudnessFigures figures = measure(format, sine(1000, -20, rate), 5 * rate);
    EXPECT_NEAR(figures.integratedLufs, tone.lufs, 0.1);
    EXPECT_NEAR(figures.rangeLu, 0.0, 0.1);
    EXPECT_NEAR(figures.samplePeakDbfs, -20.0, 0.05);
    EXPECT_NEAR(figures.truePeakDbtp, -20.0, 0.1);
    EXPECT_GE(figures.truePeakDbtp, figures.samplePeakDbfs);
}

INSTANTIATE_TEST_SUITE_P(EverySampleType, SineLoudness,
                         testing::Values(ToneCase{"int16_stereo", SampleType::int16, 2, -20.0},
                                         ToneCase{"int16_mono", SampleType::int16, 1, -23.0},
                                         ToneCase{"int32_stereo", SampleType::int32, 2, -20.0},
                                         ToneCase{"int32_mono", SampleType::int32, 1, -23.0},
                                         ToneCase{"float32_stereo", SampleType::float32, 2, -20.0},
                                         ToneCase{"float64_stereo", SampleType::float64, 2, -20.0}),
                         [](const testing::TestParamInfo<ToneCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(LoudnessMeter, SilenceHasNoLoudnessAndNoPeak) {
    const LoudnessFigures figures =
        measure(FrameFormat{SampleType::int16, 2, rate, 16}, silence(), 2 * rate);
    EXPECT_TRUE(std::isinf(figures.integratedLufs) && figures.integratedLufs < 0);
    EXPECT_TRUE(std::isinf(figures.samplePeakDbfs) && figures.samplePeakDbfs < 0);
    EXPECT_TRUE(std::isinf(figures.truePeakDbtp) && figures.truePeakDbtp < 0);
    EXPECT_EQ(figures.rangeLu, 0.0);
}

TEST(LoudnessMeter, NothingAddedReadsAsSilence) {
    LoudnessMeter meter(FrameFormat{SampleType::int16, 1, rate, 16});
    EXPECT_EQ(meter.figures(), LoudnessFigures{});
}

// Between samples a full-scale square overshoots: its true peak lies above 0 dBTP while no
// sample passes full scale.
TEST(LoudnessMeter, FullScaleSquareHasTruePeakAboveFullScale) {
    const LoudnessFigures figures =
        measure(FrameFormat{SampleType::float32, 2, rate, 16}, square(8), rate);
    EXPECT_NEAR(figures.samplePeakDbfs, 0.0, 0.01);
    EXPECT_GT(figures.truePeakDbtp, 0.5);
}

// Ten seconds of a tone at -23 LUFS, then ten 10 dB quieter: a range of about 10 LU, and an
// integrated loudness of the mean energy of both halves, 10 log10((1 + 0.1) / 2) = -2.6 LU
// below the louder one, since the quieter half lies above the gate 10 LU under that mean.
TEST(LoudnessMeter, StepInLevelGivesItsRange) {
    const Signal loud = sine(1000, -20, rate);
    const Signal quiet = sine(1000, -30, rate);
    const Signal step = [&](std::size_t frame, std::uint32_t channel) {
        return frame < 10 * rate ? loud(frame, channel) : quiet(frame, channel);
    };
    const LoudnessFigures figures =
        measure(FrameFormat{SampleType::int16, 1, rate, 16}, step, 20 * rate);
    EXPECT_NEAR(figures.rangeLu, 10.0, 0.5);
    EXPECT_NEAR(figures.integratedLufs, -23.0 - 2.6, 0.15);
}

// Fed in pieces, the meter gives the same figures as fed all at once.
TEST(LoudnessMeter, BlockBoundariesDoNotChangeTheFigures) {
    const FrameFormat format{SampleType::int16, 2, 44100, 16};
    const Signal signal = sine(440, -12, 44100);
    const std::size_t frames = 3 * 44100;
    LoudnessMeter pieces(format);
    for (std::size_t first = 0; first < frames; first += 4099) {
        ASSERT_TRUE(pieces.add(
            makeBlock(format, signal, std::min<std::size_t>(4099, frames - first), first)));
    }
    EXPECT_EQ(pieces.figures(), measure(format, signal, frames));
}

TEST(LoudnessMeter, RefusesWhatItCannotMeasure) {
    EXPECT_EQ(LoudnessMeter(FrameFormat{SampleType::int16, 3, rate, 16}).error(),
              "3 channels; loudness is measured for mono and stereo recordings only");
    EXPECT_EQ(LoudnessMeter(FrameFormat{SampleType::int16, 0, rate, 16}).error(),
              "0 channels; loudness is measured for mono and stereo recordings only");
    EXPECT_EQ(LoudnessMeter(FrameFormat{SampleType::int16, 2, 0, 16}).error(),
              "a sample rate of 0 Hz; loudness needs the recording's real rate");

    LoudnessMeter meter(FrameFormat{SampleType::int16, 2, rate, 16});
    EXPECT_FALSE(meter.add(makeBlock(FrameFormat{SampleType::int16, 1, rate, 16}, silence(), 10)));
    EXPECT_EQ(meter.error(), "a block of another sample format reached the loudness meter");
    // Once refused, later blocks of the right format are not measured either.
    EXPECT_FALSE(meter.add(makeBlock(meter.format(), sine(1000, -20, rate), rate)));
}

// Samples that are not numbers (a damaged float recording) are no sound: the 100 ms part that
// holds one counts as silence and the filter starts afresh after it, so the rest is measured as
// it would be without them, and no figure is a NaN.
TEST(LoudnessMeter, SamplesThatAreNotNumbersLeaveFiguresThatAre) {
    const FrameFormat format{SampleType::float32, 2, rate, 16};
    const Signal tone = sine(1000, -20, rate);
    const Signal damaged = [&](std::size_t frame, std::uint32_t channel) {
        return frame % rate == 12345 ? std::nan("") : tone(frame, channel);
    };
    const LoudnessFigures figures = measure(format, damaged, 10 * rate);
    // Of every ten 400 ms blocks a second, four hold one silent 100 ms part of their four.
    EXPECT_NEAR(figures.integratedLufs, -20.0 + 10.0 * std::log10((6 + 4 * 0.75) / 10), 0.05);
    EXPECT_NEAR(figures.rangeLu, 0.0, 0.2);
    EXPECT_NEAR(figures.samplePeakDbfs, -20.0, 0.05);
    EXPECT_NEAR(figures.truePeakDbtp, -20.0, 0.1);
}

struct GainCase {
    const char* name;
    SampleType type;
    std::uint32_t channels;
    double gainDb;
};

class FiguresAfterGain : public testing::TestWithParam<GainCase> {};

// A constant gain moves the gated loudness and the peaks by the gain and leaves the range: the
// figures worked out from the ungained frames are those measured on the gained ones (a step in
// level, so that both gates and the range have work to do).
TEST_P(FiguresAfterGain, AreThoseMeasuredAfterIt) {
    const GainCase& c = GetParam();
    const FrameFormat format{c.type, c.channels, rate, 16};
    const Signal loud = sine(997, -24, rate);
    const Signal quiet = sine(997, -40, rate);
    const double scale = std::pow(10.0, c.gainDb / 20.0);
    const Signal step = [&](std::size_t frame, std::uint32_t channel) {
        return frame % (8 * rate) < 5 * rate ? loud(frame, channel) : quiet(frame, channel);
    };
    const Signal gained = [&](std::size_t frame, std::uint32_t channel) {
        return scale * step(frame, channel);
    };
    const LoudnessFigures predicted =
        tarvoss::loudness::withGain(measure(format, step, 16 * rate), c.gainDb);
    const LoudnessFigures measured = measure(format, gained, 16 * rate);
    EXPECT_NEAR(predicted.integratedLufs, measured.integratedLufs, 0.01);
    EXPECT_NEAR(predicted.rangeLu, measured.rangeLu, 0.02);
    EXPECT_NEAR(predicted.samplePeakDbfs, measured.samplePeakDbfs, 0.01);
    EXPECT_NEAR(predicted.truePeakDbtp, measured.truePeakDbtp, 0.01);
}

INSTANTIATE_TEST_SUITE_P(
    Gains, FiguresAfterGain,
    testing::Values(GainCase{"up_6_int16_stereo", SampleType::int16, 2, 6.0},
                    GainCase{"up_20_float_mono", SampleType::float32, 1, 20.0},
                    GainCase{"down_12_int32_stereo", SampleType::int32, 2, -12.0}),
    [](const testing::TestParamInfo<GainCase>& info) { return std::string(info.param.name); });

} // namespace
