// The meter against the reference library on a table of generated recordings: every rate from
// 8 to 192 kHz, mono and stereo, every sample type, silence, a full-scale square, impulses at
// each place in the vector lanes, noise whose level steps, and the loudness and range test
// signals of the broadcast recommendations, whose published figures the meter must reach too.
#include "LoudnessMeter.h"
#include "MeterUnits.h"
#include "TestSignals.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace loudnesstest;
using tarvoss::loudness::decibels;
using tarvoss::loudness::LoudnessFigures;
using tarvoss::loudness::LoudnessMeter;
using tarvoss::loudness::MeterUnits;
using tarvoss::loudness::setMeterUnits;

// Stretches of a 1 kHz sine, each at its peak level for its seconds, in every channel.
struct Stretch {
    double peakDbfs;
    double seconds;
};

Signal toneSteps(std::vector<Stretch> stretches, std::uint32_t rate) {
    return [=](std::size_t frame, std::uint32_t) {
        double start = 0;
        for (const Stretch& stretch : stretches) {
            const double end = start + stretch.seconds * rate;
            if (static_cast<double>(frame) < end) {
                return dbfs(stretch.peakDbfs) * std::sin(2.0 * std::numbers::pi * 1000.0 *
                                                         static_cast<double>(frame) / rate);
            }
            start = end;
        }
        return 0.0;
    };
}

std::size_t framesOf(const std::vector<Stretch>& stretches, std::uint32_t rate) {
    double seconds = 0;
    for (const Stretch& stretch : stretches) {
        seconds += stretch.seconds;
    }
    return static_cast<std::size_t>(seconds * rate);
}

// White noise from a fixed generator, its level stepping by 6 dB every 10 s over 5 steps and
// the channels apart. (Steps of a few seconds give another range when the short-term loudness
// is taken every 100 ms, as here, than every second, as the reference takes it.)
Signal steppedNoise(std::uint32_t rate) {
    return [=](std::size_t frame, std::uint32_t channel) {
        std::uint64_t state = (frame * 2 + channel + 1) * 0x9E3779B97F4A7C15ull;
        state ^= state >> 31;
        state *= 0xBF58476D1CE4E5B9ull;
        state ^= state >> 29;
        const double uniform = static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
        const std::size_t step = frame / (10 * rate) % 5;
        return uniform * dbfs(-6.0 - 6.0 * static_cast<double>(step));
    };
}

// Single-sample impulses at frames 1000 + 97 k: each a frame further into the vector lanes and
// the oversampled phases than the last (97 k is k more than a multiple of 16), and at places
// across the meters' own chunks of frames. The second channel's are quieter.
Signal impulses(std::uint32_t) {
    return [](std::size_t frame, std::uint32_t channel) {
        const bool at = frame >= 1000 && frame < 1000 + 97 * 64 && (frame - 1000) % 97 == 0;
        return at ? (channel == 0 ? 0.7 : 0.5) : 0.0;
    };
}

struct Published {
    std::optional<double> integratedLufs;
    std::optional<double> rangeLu;
};

struct ReferenceCase {
    const char* name;
    FrameFormat format;
    Signal (*make)(std::uint32_t rate);
    double seconds;
    std::optional<Published> published =
        std::nullopt; // the recommendations' figures, where they give them
    // False where the reference's true peak is not the signal's: it oversamples less than 4x
    // from 96 kHz, and reads full-scale squares 0.1 to 0.3 dB under their exact interpolated
    // points (which the meter is held to elsewhere), and white noise differently from any
    // other interpolator, since the noise is as strong at the top of the band as anywhere.
    bool comparePeak = true;
};

// What the reference library measures.
LoudnessFigures reference(const FrameFormat& format, const FrameBlock& block) {
    std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> state(
        ebur128_init(format.channels, format.sampleRate,
                     EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK |
                         EBUR128_MODE_TRUE_PEAK),
        [](ebur128_state* s) { ebur128_destroy(&s); });
    const unsigned char* data = block.data();
    switch (format.type) {
    case SampleType::int16:
        ebur128_add_frames_short(state.get(), reinterpret_cast<const short*>(data), block.frames());
        break;
    case SampleType::int32:
        ebur128_add_frames_int(state.get(), reinterpret_cast<const int*>(data), block.frames());
        break;
    case SampleType::float32:
        ebur128_add_frames_float(state.get(), reinterpret_cast<const float*>(data), block.frames());
        break;
    case SampleType::float64:
        ebur128_add_frames_double(state.get(), reinterpret_cast<const double*>(data),
                                  block.frames());
        break;
    }
    LoudnessFigures figures;
    double value = 0;
    ebur128_loudness_global(state.get(), &value);
    figures.integratedLufs = value;
    ebur128_loudness_range(state.get(), &value);
    figures.rangeLu = value;
    double sample = 0;
    double truePeak = 0;
    for (unsigned channel = 0; channel < format.channels; ++channel) {
        ebur128_sample_peak(state.get(), channel, &value);
        sample = std::max(sample, value);
        ebur128_true_peak(state.get(), channel, &value);
        truePeak = std::max(truePeak, value);
    }
    figures.samplePeakDbfs = decibels(sample);
    figures.truePeakDbtp = decibels(std::max(sample, truePeak));
    return figures;
}

// Equal within the tolerance, or both -infinity.
void expectNear(double ours, double theirs, double tolerance, const char* what) {
    if (std::isinf(theirs) || std::isinf(ours)) {
        EXPECT_EQ(ours, theirs) << what;
    } else {
        EXPECT_NEAR(ours, theirs, tolerance) << what;
    }
}

// In blocks of a size that is no multiple of anything the meter counts in.
LoudnessFigures measureInBlocks(const FrameFormat& format, const FrameBlock& block) {
    LoudnessMeter meter(format);
    EXPECT_EQ(meter.error(), "");
    const std::size_t frameBytes = format.frameBytes();
    for (std::size_t first = 0; first < block.frames(); first += 12345) {
        EXPECT_TRUE(meter.add(block.data() + first * frameBytes,
                              std::min<std::size_t>(12345, block.frames() - first)));
    }
    return meter.figures();
}

class AgainstReference : public testing::TestWithParam<ReferenceCase> {};

TEST_P(AgainstReference, AgreesWithinTolerance) {
    const ReferenceCase& c = GetParam();
    const std::size_t frames = static_cast<std::size_t>(c.seconds * c.format.sampleRate);
    const FrameBlock block = makeBlock(c.format, c.make(c.format.sampleRate), frames);
    const LoudnessFigures theirs = reference(c.format, block);

    const LoudnessFigures ours = measureInBlocks(c.format, block);

    expectNear(ours.integratedLufs, theirs.integratedLufs, 0.05, "integrated loudness");
    expectNear(ours.rangeLu, theirs.rangeLu, 0.1, "loudness range");
    expectNear(ours.samplePeakDbfs, theirs.samplePeakDbfs, 0.001, "sample peak");
    if (c.comparePeak) {
        expectNear(ours.truePeakDbtp, theirs.truePeakDbtp, 0.05, "true peak");
    }
    // Every vector path gives the same figures, to the bit.
    setMeterUnits(MeterUnits::sse2);
    const LoudnessFigures sse2 = measureInBlocks(c.format, block);
    setMeterUnits(MeterUnits::best);
    EXPECT_EQ(sse2, ours);

    if (c.published && c.published->integratedLufs) {
        EXPECT_NEAR(ours.integratedLufs, *c.published->integratedLufs, 0.1);
    }
    if (c.published && c.published->rangeLu) {
        EXPECT_NEAR(ours.rangeLu, *c.published->rangeLu, 1.0);
    }
}

// The momentary and short-term loudness of the latest 400 ms and 3 s, read at whole tenths of
// a second on each side of a step in level, in both channel counts.
TEST(MomentaryAndShortTerm, AgreeWithReference) {
    for (const std::uint32_t channels : {1U, 2U}) {
        const FrameFormat format{SampleType::float32, channels, 48000, 16};
        const FrameBlock block = makeBlock(format, steppedNoise(48000), 25 * 48000);
        LoudnessMeter meter(format, tarvoss::loudness::Measures::loudness);
        std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> state(
            ebur128_init(channels, 48000, EBUR128_MODE_M | EBUR128_MODE_S),
            [](ebur128_state* s) { ebur128_destroy(&s); });
        std::size_t fed = 0;
        for (const double seconds : {2.0, 3.5, 9.8, 10.2, 11.0, 12.9, 24.0}) {
            SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(seconds) + " s");
            const auto until = static_cast<std::size_t>(std::lround(seconds * 48000));
            const float* from = block.samples<float>().data() + fed * channels;
            ASSERT_TRUE(meter.add(reinterpret_cast<const unsigned char*>(from), until - fed));
            ebur128_add_frames_float(state.get(), from, until - fed);
            fed = until;
            double momentary = 0;
            double shortTerm = 0;
            ebur128_loudness_momentary(state.get(), &momentary);
            ebur128_loudness_shortterm(state.get(), &shortTerm);
            EXPECT_NEAR(meter.momentaryLufs(), momentary, 0.05);
            if (seconds >= 3.0) {
                EXPECT_NEAR(meter.shortTermLufs(), shortTerm, 0.05);
            } else {
                // Not yet 3 s of frames: no short-term block.
                EXPECT_TRUE(std::isinf(meter.shortTermLufs()));
            }
        }
    }
}

constexpr FrameFormat format(SampleType type, std::uint32_t channels, std::uint32_t rate) {
    return FrameFormat{type, channels, rate, 16};
}

// Faded in over 20 ms: an abrupt start overshoots between samples, which meters of different
// oversampling read differently (the exact figures of such signals are held elsewhere).
Signal tone(std::uint32_t rate) {
    const Signal steady = sine(997, -12, rate);
    return [=](std::size_t frame, std::uint32_t channel) {
        const double fade = std::min(1.0, static_cast<double>(frame) / (0.02 * rate));
        return fade * steady(frame, channel);
    };
}

template <int PeakDbfs>
Signal oneLevel(std::uint32_t rate) {
    return toneSteps({{PeakDbfs, 20}}, rate);
}

const std::vector<Stretch> gated3{{-36, 10}, {-23, 60}, {-36, 10}};
const std::vector<Stretch> gated4{{-72, 10}, {-36, 10}, {-23, 60}, {-36, 10}, {-72, 10}};
const std::vector<Stretch> gated5{{-26, 20}, {-20, 20.1}, {-26, 20}};
const std::vector<Stretch> range1{{-20, 20}, {-30, 20}};
const std::vector<Stretch> range2{{-20, 20}, {-15, 20}};
const std::vector<Stretch> range3{{-40, 20}, {-20, 20}};
const std::vector<Stretch> range4{{-50, 20}, {-35, 20}, {-20, 20}, {-35, 20}, {-50, 20}};

template <const std::vector<Stretch>& Stretches>
Signal steps(std::uint32_t rate) {
    return toneSteps(Stretches, rate);
}

template <const std::vector<Stretch>& Stretches>
double secondsOf() {
    return static_cast<double>(framesOf(Stretches, 1000)) / 1000.0;
}

constexpr SampleType i16 = SampleType::int16;
constexpr SampleType i32 = SampleType::int32;
constexpr SampleType f32 = SampleType::float32;
constexpr SampleType f64 = SampleType::float64;

INSTANTIATE_TEST_SUITE_P(
    Recordings, AgainstReference,
    testing::Values(
        ReferenceCase{"tone_8000_mono_int16", format(i16, 1, 8000), tone, 5},
        ReferenceCase{"tone_11025_stereo_int32", format(i32, 2, 11025), tone, 5},
        ReferenceCase{"tone_16000_stereo_float", format(f32, 2, 16000), tone, 5},
        ReferenceCase{"tone_22050_mono_float", format(f32, 1, 22050), tone, 5},
        ReferenceCase{"tone_32000_stereo_int16", format(i16, 2, 32000), tone, 5},
        ReferenceCase{"tone_44100_stereo_int16", format(i16, 2, 44100), tone, 5},
        ReferenceCase{"tone_48000_mono_int32", format(i32, 1, 48000), tone, 5},
        ReferenceCase{"tone_88200_stereo_double", format(f64, 2, 88200), tone, 5},
        ReferenceCase{"tone_96000_stereo_int32", format(i32, 2, 96000), tone, 5},
        ReferenceCase{"tone_176400_mono_float", format(f32, 1, 176400), tone, 5},
        ReferenceCase{"tone_192000_stereo_int16", format(i16, 2, 192000), tone, 5},
        ReferenceCase{"silence_48000_stereo_int16", format(i16, 2, 48000),
                      [](std::uint32_t) { return silence(); }, 5},
        ReferenceCase{"square_8000_mono_float", format(f32, 1, 8000),
                      [](std::uint32_t) { return square(16); }, 5, std::nullopt, false},
        ReferenceCase{"square_44100_stereo_int16", format(i16, 2, 44100),
                      [](std::uint32_t) { return square(8); }, 5, std::nullopt, false},
        ReferenceCase{"square_48000_stereo_float", format(f32, 2, 48000),
                      [](std::uint32_t) { return square(100); }, 5, std::nullopt, false},
        ReferenceCase{"square_192000_mono_int32", format(i32, 1, 192000),
                      [](std::uint32_t) { return square(400); }, 5, std::nullopt, false},
        ReferenceCase{"impulses_44100_mono_float", format(f32, 1, 44100), impulses, 1},
        ReferenceCase{"impulses_48000_stereo_int16", format(i16, 2, 48000), impulses, 1},
        ReferenceCase{"impulses_16000_stereo_int32", format(i32, 2, 16000), impulses, 1},
        ReferenceCase{"noise_steps_44100_stereo_float", format(f32, 2, 44100), steppedNoise, 50,
                      std::nullopt, false},
        ReferenceCase{"noise_steps_48000_mono_int16", format(i16, 1, 48000), steppedNoise, 50,
                      std::nullopt, false},
        ReferenceCase{"noise_steps_96000_stereo_int32", format(i32, 2, 96000), steppedNoise, 50,
                      std::nullopt, false},
        ReferenceCase{"ebu_tone_at_23", format(i16, 2, 48000), oneLevel<-23>, 20,
                      Published{-23.0, 0.0}},
        ReferenceCase{"ebu_tone_at_33", format(i16, 2, 48000), oneLevel<-33>, 20,
                      Published{-33.0, 0.0}},
        ReferenceCase{"ebu_gated_relative", format(f32, 2, 48000), steps<gated3>,
                      secondsOf<gated3>(), Published{-23.0, std::nullopt}},
        ReferenceCase{"ebu_gated_absolute", format(f32, 2, 48000), steps<gated4>,
                      secondsOf<gated4>(), Published{-23.0, std::nullopt}},
        ReferenceCase{"ebu_gated_steps", format(i32, 2, 44100), steps<gated5>, secondsOf<gated5>(),
                      Published{-23.0, std::nullopt}},
        ReferenceCase{"ebu_range_10", format(i16, 2, 48000), steps<range1>, secondsOf<range1>(),
                      Published{std::nullopt, 10.0}},
        ReferenceCase{"ebu_range_5", format(i16, 2, 48000), steps<range2>, secondsOf<range2>(),
                      Published{std::nullopt, 5.0}},
        ReferenceCase{"ebu_range_20", format(f32, 2, 44100), steps<range3>, secondsOf<range3>(),
                      Published{std::nullopt, 20.0}},
        ReferenceCase{"ebu_range_15", format(i32, 2, 48000), steps<range4>, secondsOf<range4>(),
                      Published{std::nullopt, 15.0}}),
    [](const testing::TestParamInfo<ReferenceCase>& info) { return std::string(info.param.name); });

} // namespace
