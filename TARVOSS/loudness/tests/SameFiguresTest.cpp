// A recording's figures do not depend on how it is measured: on the caller's thread or on peak
// threads, with however many cores the process may use, in blocks and pieces of any size. Each
// way must give, to the bit, the figures of one meter fed the whole recording at once, the fine
// peak for a ceiling included.
#include "BackgroundMeter.h"
#include "MeterUnits.h"
#include "RunMeter.h"
#include "TestSignals.h"
#include "run/UsableCores.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>

namespace tarvoss::loudness {

// Every figure to the last bit, so that a failure shows which one moved.
void PrintTo(const LoudnessFigures& figures, std::ostream* out) {
    *out << std::hexfloat << "{" << figures.integratedLufs << " LUFS, " << figures.rangeLu
         << " LU, sample " << figures.samplePeakDbfs << ", true " << figures.truePeakDbtp
         << ", fine " << figures.finePeakDbtp << "}" << std::defaultfloat;
}

} // namespace tarvoss::loudness

namespace {

using namespace loudnesstest;
using tarvoss::CoreShare;
using tarvoss::loudness::BackgroundMeter;
using tarvoss::loudness::LoudnessFigures;
using tarvoss::loudness::LoudnessMeter;
using tarvoss::loudness::Measures;
using tarvoss::loudness::MeterUnits;
using tarvoss::loudness::RunLoudness;
using tarvoss::loudness::RunMeter;
using tarvoss::loudness::setMeterUnits;

// The level of each material rises and falls over the recording, so that the largest points
// are found late as well as early, in one piece and not in the others.
double swell(std::size_t frame, std::uint32_t rate) {
    const double t = static_cast<double>(frame) / rate;
    return 0.35 + 0.65 * std::abs(std::sin(1.3 * t + 0.4));
}

// Near the top of the band, where the 4x points under-read the peaks between samples.
Signal bandEdgeTone(std::uint32_t rate) {
    return [=](std::size_t frame, std::uint32_t channel) {
        const double t = static_cast<double>(frame) / rate;
        return 0.97 * swell(frame, rate) *
               std::sin(2 * std::numbers::pi * (0.46 + 0.01 * channel) * rate * t + 0.3);
    };
}

// A tone driven far past full scale and cut there, as a levelled recording's clips are: flat
// tops whose corners ring between the samples.
Signal clippedTone(std::uint32_t rate) {
    return [=](std::size_t frame, std::uint32_t channel) {
        const double t = static_cast<double>(frame) / rate;
        const double value = 4.0 * swell(frame, rate) *
                             std::sin(2 * std::numbers::pi * (997.0 + 210.0 * channel) * t);
        return std::clamp(value, -1.0, 1.0);
    };
}

Signal noise(std::uint32_t rate) {
    return [=](std::size_t frame, std::uint32_t channel) {
        return 0.9 * swell(frame, rate) * hashNoise(frame, channel);
    };
}

// Syllables of a voiced sound, four a second, its harmonics up to 3 kHz, with short pauses.
Signal speechBursts(std::uint32_t rate) {
    return [=](std::size_t frame, std::uint32_t channel) {
        const double t = static_cast<double>(frame) / rate;
        const double syllable = std::max(0.0, std::sin(2 * std::numbers::pi * 4.0 * t));
        double voiced = 0;
        for (int harmonic = 1; 140.0 * harmonic < std::min(3000.0, 0.45 * rate); ++harmonic) {
            voiced += std::sin(2 * std::numbers::pi * 140.0 * harmonic * t + harmonic + channel) /
                      harmonic;
        }
        return 0.5 * syllable * swell(frame, rate) * voiced + 0.01 * hashNoise(frame, channel);
    };
}

// Loud noise broken by stretches of digital silence longer than a piece.
Signal silenceStretches(std::uint32_t rate) {
    return [=](std::size_t frame, std::uint32_t channel) {
        const bool sounding = frame % (rate / 2) < rate / 5;
        return sounding ? 0.95 * swell(frame, rate) * hashNoise(frame, channel) : 0.0;
    };
}

struct MaterialCase {
    const char* name;
    Signal (*material)(std::uint32_t rate);
    std::uint32_t rate;
    std::uint32_t channels;
    SampleType type;
    double seconds = 3.5; // long enough for a loudness range
};

// How a recording reaches the meters: through a run's meter on so many usable cores, or
// through a background meter of so many loudness and peak threads, pieces and ring frames, in
// blocks of a size.
struct Feeding {
    const char* name;
    unsigned cores; // 0: a background meter of the threads below, not a run's meter
    std::size_t blockFrames;
    std::size_t loudnessThreads = 0;
    std::size_t peakThreads = 0;
    std::size_t pieceFrames = BackgroundMeter::defaultPieceFrames;
    std::size_t ringFrames = BackgroundMeter::automatic; // 1: the least the meter takes
    bool sse2 = false; // the meters held to SSE2: the loudness threads' segments one by one
};

const Feeding feedings[] = {
    {"one_core", 1, 4096},
    {"one_core_small_blocks", 1, 97},
    {"two_cores", 2, 997},
    {"three_cores", 3, 44100},
    {"many_cores", 64, 10007},
    {"fifteen_cores", 15, 1 << 18},
    {"callers_thread_whole_blocks", 0, 1 << 20, 0, 0},
    {"one_peak_thread_short_pieces", 0, 10007, 1, 1, 1000},
    {"four_peak_threads_short_pieces", 0, 3001, 2, 4, 777},
    {"four_loudness_threads_least_ring", 0, 30011, 4, 1, BackgroundMeter::defaultPieceFrames, 1},
    {"loudness_threads_peaks_on_the_callers_thread", 0, 4410, 3, 0},
    {"loudness_threads_on_sse2", 0, 65536, 2, 1, BackgroundMeter::defaultPieceFrames, 1, true},
};

class SameFigures : public testing::TestWithParam<MaterialCase> {};

TEST_P(SameFigures, WhateverTheCoresBlocksAndPieces) {
    const MaterialCase& c = GetParam();
    const FrameFormat format{c.type, c.channels, c.rate, 16};
    const auto frames = static_cast<std::size_t>(c.seconds * c.rate);
    const FrameBlock recording = makeBlock(format, c.material(c.rate), frames);

    // The input side is measured without the fine peak, the output side with it.
    LoudnessMeter plain(format);
    plain.add(recording);
    LoudnessMeter fine(format, Measures::everything, true);
    fine.add(recording);
    const LoudnessFigures expectedPlain = plain.figures();
    const LoudnessFigures expectedFine = fine.figures();

    const std::size_t frameBytes = format.frameBytes();
    const auto blocksOf = [&](std::size_t blockFrames, auto&& take) {
        for (std::size_t first = 0; first < frames; first += blockFrames) {
            const std::size_t count = std::min(blockFrames, frames - first);
            FrameBlock block(format, count);
            std::copy_n(recording.data() + first * frameBytes, count * frameBytes, block.data());
            block.setFrames(count);
            take(block);
        }
    };
    for (const Feeding& feeding : feedings) {
        SCOPED_TRACE(feeding.name);
        if (feeding.cores != 0) {
            const CoreShare share(feeding.cores);
            RunMeter meter(nullptr, RunMeter::Sides{true, true, true});
            blocksOf(feeding.blockFrames, [&](const FrameBlock& block) {
                meter.blockRead(block);
                meter.blockWriting(block);
                meter.blockWritten(block);
            });
            const RunLoudness measured = meter.finish();
            ASSERT_TRUE(measured.input && measured.output) << measured.error;
            EXPECT_EQ(*measured.input, expectedPlain);
            EXPECT_EQ(*measured.output, expectedFine);
            continue;
        }
        setMeterUnits(feeding.sse2 ? MeterUnits::sse2 : MeterUnits::best);
        for (const bool finePeaks : {false, true}) {
            BackgroundMeter meter(
                format, BackgroundMeter::Setup{feeding.loudnessThreads, feeding.peakThreads,
                                               feeding.pieceFrames, feeding.ringFrames, finePeaks});
            blocksOf(feeding.blockFrames, [&](const FrameBlock& block) { meter.add(block); });
            EXPECT_EQ(meter.finish(), finePeaks ? expectedFine : expectedPlain)
                << (finePeaks ? "fine peaks" : "");
            EXPECT_EQ(meter.error(), "");
        }
        setMeterUnits(MeterUnits::best);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Materials, SameFigures,
    testing::Values(
        MaterialCase{"band_edge_tone_44k_stereo_int16", bandEdgeTone, 44100, 2, SampleType::int16},
        MaterialCase{"band_edge_tone_8k_mono_float", bandEdgeTone, 8000, 1, SampleType::float32},
        MaterialCase{"band_edge_tone_96k_stereo_double", bandEdgeTone, 96000, 2,
                     SampleType::float64},
        MaterialCase{"clipped_tone_48k_stereo_int32", clippedTone, 48000, 2, SampleType::int32},
        MaterialCase{"clipped_tone_44k_mono_int16", clippedTone, 44100, 1, SampleType::int16},
        MaterialCase{"clipped_tone_16k_mono_float", clippedTone, 16000, 1, SampleType::float32},
        MaterialCase{"noise_48k_stereo_float", noise, 48000, 2, SampleType::float32},
        MaterialCase{"noise_8k_stereo_int16", noise, 8000, 2, SampleType::int16},
        MaterialCase{"speech_bursts_16k_mono_int32", speechBursts, 16000, 1, SampleType::int32},
        MaterialCase{"speech_bursts_44k_stereo_int16", speechBursts, 44100, 2, SampleType::int16},
        MaterialCase{"silence_stretches_96k_mono_int16", silenceStretches, 96000, 1,
                     SampleType::int16},
        MaterialCase{"silence_stretches_44k_stereo_double", silenceStretches, 44100, 2,
                     SampleType::float64},
        // Across several of the loudness's segments, the last cut short.
        MaterialCase{"noise_44k_stereo_int16_long", noise, 44100, 2, SampleType::int16, 21.3},
        MaterialCase{"speech_bursts_8k_mono_float_long", speechBursts, 8000, 1, SampleType::float32,
                     42.05},
        MaterialCase{"clipped_tone_32k_mono_int32_long", clippedTone, 32000, 1, SampleType::int32,
                     10.6}),
    [](const testing::TestParamInfo<MaterialCase>& info) { return std::string(info.param.name); });

} // namespace
