// The true peak against a plain evaluation of every interpolated point: each point worked out
// from the meter's own coefficients in the meter's fixed order of sums, the largest magnitude
// taken over all of them. The meter passes over frames whose points it can bound below the
// largest found, and works on SSE2 or AVX2 lanes; whatever it passes over, on either unit and
// in blocks of any size, its figures must be these to the bit.
#include "MeterUnits.h"
#include "PlainPeaks.h"
#include "TestSignals.h"
#include "TruePeak.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace loudnesstest;
using plainpeaks::largestOf;
using plainpeaks::pointPeaks;
using tarvoss::loudness::metersUseAvx2;
using tarvoss::loudness::MeterUnits;
using tarvoss::loudness::setMeterUnits;
using tarvoss::loudness::TruePeak;

// Loud throughout (every frame's points reach near the largest), quiet with rare loud spots,
// rising and falling levels (the largest found late or early), impulses, silence and values
// that are not numbers.
struct SignalCase {
    const char* name;
    Signal (*make)(std::uint32_t rate);
    bool floatsOnly = false; // values that integer samples cannot hold
};

const SignalCase signals[] = {
    {"square_near_full_scale",
     [](std::uint32_t) -> Signal {
         return [](std::size_t frame, std::uint32_t channel) {
             return (frame + 3 * channel) % 10 < 5 ? 0.999 : -0.999;
         };
     }},
    {"sine_near_full_scale_high",
     [](std::uint32_t) -> Signal {
         return [](std::size_t frame, std::uint32_t channel) {
             return 0.998 * std::sin(2 * std::numbers::pi * (0.43 + 0.02 * channel) * frame +
                                     0.2 * channel);
         };
     }},
    {"sine_loud_mid_band",
     [](std::uint32_t rate) -> Signal {
         return [=](std::size_t frame, std::uint32_t channel) {
             return 0.95 * std::sin(2 * std::numbers::pi * (997.0 + 300 * channel) * frame / rate);
         };
     }},
    {"steady_loud_noise",
     [](std::uint32_t) -> Signal {
         return [](std::size_t frame, std::uint32_t channel) {
             return 0.9 * hashNoise(frame, channel);
         };
     }},
    {"rising_noise",
     [](std::uint32_t) -> Signal {
         return [](std::size_t frame, std::uint32_t channel) {
             return std::min(1.0, 0.02 + frame / 3000.0) * hashNoise(frame, channel);
         };
     }},
    {"falling_noise",
     [](std::uint32_t) -> Signal {
         return [](std::size_t frame, std::uint32_t channel) {
             return std::max(0.0, 1.0 - frame / 2500.0) * hashNoise(frame, channel);
         };
     }},
    {"quiet_noise_rare_bursts",
     [](std::uint32_t) -> Signal {
         return [](std::size_t frame, std::uint32_t channel) {
             const bool burst = frame % 911 < 3 && (frame / 911 + channel) % 2 == 0;
             return burst ? (frame % 2 ? 0.97 : -0.93) : 0.01 * hashNoise(frame, channel);
         };
     }},
    // One full-scale sample at each place against the lanes, the groups of frames and the
    // meter's chunks, in turn in each channel, the later ones louder.
    {"impulses_at_every_place",
     [](std::uint32_t) -> Signal {
         return [](std::size_t frame, std::uint32_t channel) {
             for (const std::size_t at :
                  {std::size_t{0}, std::size_t{5}, std::size_t{17}, std::size_t{31},
                   std::size_t{1022}, std::size_t{1023}, std::size_t{1024}, std::size_t{1031},
                   std::size_t{2053}, std::size_t{2999}}) {
                 if (frame == at && at % 2 == channel) {
                     return 0.5 + static_cast<double>(at) / 6000.0;
                 }
             }
             return 0.0;
         };
     }},
    {"silence",
     [](std::uint32_t) -> Signal { return [](std::size_t, std::uint32_t) { return 0.0; }; }},
    {"loud_then_silence",
     [](std::uint32_t) -> Signal {
         return [](std::size_t frame, std::uint32_t channel) {
             return frame < 700 ? 0.8 * hashNoise(frame, channel) : 0.0;
         };
     }},
    {"not_a_number_among_noise",
     [](std::uint32_t) -> Signal {
         return [](std::size_t frame, std::uint32_t channel) {
             return frame % 1500 == 1200 + channel ? std::numeric_limits<double>::quiet_NaN()
                                                   : 0.6 * hashNoise(frame, channel);
         };
     },
     true},
    {"infinity_among_noise",
     [](std::uint32_t) -> Signal {
         return [](std::size_t frame, std::uint32_t channel) {
             return frame % 1700 == 900 + 7 * channel ? -std::numeric_limits<double>::infinity()
                                                      : 0.3 * hashNoise(frame, channel);
         };
     },
     true},
    // Values below the normal range of floats, where a product's rounding is not a small share
    // of it, rising from the smallest.
    {"below_normal_range",
     [](std::uint32_t) -> Signal {
         return [](std::size_t frame, std::uint32_t channel) {
             return std::ldexp(std::round(hashNoise(frame, channel) * (1 + frame / 50)), -149);
         };
     },
     true},
};

struct FormCase {
    const char* name;
    FrameFormat format;
    bool fine; // with the finer estimate (16x at every rate)
};

const FormCase forms[] = {
    {"stereo_44100_int16_fine", {SampleType::int16, 2, 44100, 16}, true},
    {"stereo_48000_float", {SampleType::float32, 2, 48000, 16}, false},
    {"mono_96000_int32_fine", {SampleType::int32, 1, 96000, 16}, true},
    {"stereo_32000_int16", {SampleType::int16, 2, 32000, 16}, false},
    {"mono_16000_float", {SampleType::float32, 1, 16000, 16}, false},
    {"stereo_8000_double_fine", {SampleType::float64, 2, 8000, 16}, true},
};

struct PointsCase {
    SignalCase signal;
    FormCase form;
};

class TruePeakPoints : public testing::TestWithParam<PointsCase> {};

TEST_P(TruePeakPoints, AreTheLargestOfEveryPoint) {
    const PointsCase& c = GetParam();
    const FrameFormat& format = c.form.format;
    const std::size_t frames = 3000; // several of the meter's chunks
    const FrameBlock recording = makeBlock(format, c.signal.make(format.sampleRate), frames);
    const std::vector<std::vector<float>> planes =
        plainpeaks::channelsOf(format.type, recording.data(), frames, format.channels);
    const TruePeak plain(format.channels, format.sampleRate);
    const std::vector<float> truePoints = pointPeaks(planes, plain.phases());
    // The finer estimate's coefficients are those of the design at rates below 44.1 kHz.
    const std::vector<float> finePoints =
        c.form.fine ? pointPeaks(planes, TruePeak(format.channels, 8000).phases()) : truePoints;

    const float samplePeak = plainpeaks::samplePeakOf(planes);
    // Whole, in blocks of odd sizes, frame by frame at the start, and with floors that lie
    // below, at or above what the block's own points reach.
    struct Feeding {
        const char* name;
        std::vector<std::size_t> blocks; // the last repeated to the end
        float floorShare;                // of the largest point, as the floor of every add()
    };
    const Feeding feedings[] = {
        {"whole", {frames}, 0},
        {"blocks_of_97", {97}, 0},
        {"frames_then_blocks", {1, 1, 1, 2, 3, 5, 8, 13, 21, 1024, 1500}, 0},
        {"floor_below", {700}, 0.5f},
        {"floor_above", {1100}, 1.25f},
    };
    const float largestTrue = largestOf(truePoints, 0, frames);
    const float largestFine = std::max(largestOf(finePoints, 0, frames), largestTrue);
    for (const MeterUnits units : {MeterUnits::sse2, MeterUnits::best}) {
        setMeterUnits(units);
        for (const Feeding& feeding : feedings) {
            SCOPED_TRACE(std::string(feeding.name) +
                         (units == MeterUnits::sse2 || !metersUseAvx2() ? " on SSE2" : " on AVX2"));
            TruePeak meter(format.channels, format.sampleRate, c.form.fine);
            // (With an infinite point, floors of their shares of full scale.)
            const auto floorOf = [&](float largest) {
                return std::isfinite(largest) ? feeding.floorShare * largest : feeding.floorShare;
            };
            const float floorTrue = floorOf(largestTrue);
            const float floorFine = floorOf(largestFine);
            std::size_t first = 0;
            std::size_t last = 0;
            for (std::size_t block = 0; first < frames; ++block) {
                const std::size_t count = std::min(
                    feeding.blocks[std::min(block, feeding.blocks.size() - 1)], frames - first);
                meter.add(format.type, recording.data() + first * format.frameBytes(), count,
                          floorTrue, floorFine);
                last = first;
                first += count;
            }
            const float lastTrue = std::max(floorTrue, largestOf(truePoints, last, frames));
            EXPECT_EQ(meter.lastTruePeak(), lastTrue);
            EXPECT_EQ(meter.truePeak(), std::max(floorTrue, largestTrue));
            EXPECT_EQ(meter.samplePeak(), samplePeak);
            if (c.form.fine) {
                EXPECT_EQ(meter.lastFinePeak(),
                          std::max({floorFine, largestOf(finePoints, last, frames), lastTrue}));
                EXPECT_EQ(meter.finePeak(), std::max({floorFine, largestFine, floorTrue}));
            } else {
                EXPECT_EQ(meter.finePeak(), meter.truePeak());
            }
        }
    }
    setMeterUnits(MeterUnits::best);
}

// The signals that drive one point to the edge of a bound the meter passes frames over by: each
// of the `taps` samples a point reads at full magnitude, its sign that of the coefficient (the
// point then as large as its samples allow), or that of the coefficient less those of the line
// between the phases either side worked out first (the point then as far from that line as
// they allow); at a level near full scale and at levels of a few of the smallest floats, whose
// products round by large shares of them. With a floor just below the largest point, the
// meter must still find that point.
struct EdgeCase {
    const char* name;
    std::uint32_t rate;
    bool fromLine; // the signs of the distance from the line, not of the coefficients
};

class TruePeakBounds : public testing::TestWithParam<EdgeCase> {};

TEST_P(TruePeakBounds, HoldForTheSignalsAtTheirEdge) {
    const EdgeCase& c = GetParam();
    const FrameFormat format{SampleType::float32, 1, c.rate, 16};
    const std::vector<std::vector<float>> phases = TruePeak(1, c.rate).phases();
    const std::size_t factor = phases.size();
    const std::size_t taps = phases.front().size();
    const std::size_t step = factor == 4 ? 2 : 4;
    const auto coefficient = [&](std::size_t phase, std::size_t tap) {
        return phase == factor ? (tap + 1 < taps ? phases[0][tap + 1] : 0.0f) : phases[phase][tap];
    };
    // Near full scale, and so many times the smallest float.
    std::vector<double> levels{0.9};
    for (int smallest = 1; smallest <= 24; ++smallest) {
        levels.push_back(std::ldexp(smallest, -149));
    }
    for (std::size_t phase = 1; phase < factor; ++phase) {
        if (c.fromLine && phase % step == 0) {
            continue;
        }
        for (const double level : levels) {
            SCOPED_TRACE("phase " + std::to_string(phase) + ", level " +
                         (level < 1e-30 ? std::to_string(std::ldexp(level, 149)) + " x 2^-149"
                                        : std::to_string(level)));
            const std::size_t point = 40 + phase; // silence before, at every place in a group
            const std::size_t before = phase - phase % step;
            const double share = static_cast<double>(phase % step) / step;
            const Signal edge = [&](std::size_t frame, std::uint32_t) {
                if (frame > point || point - frame >= taps) {
                    return 0.0;
                }
                const std::size_t tap = point - frame;
                const double weight = c.fromLine ? coefficient(phase, tap) -
                                                       (1 - share) * coefficient(before, tap) -
                                                       share * coefficient(before + step, tap)
                                                 : coefficient(phase, tap);
                return weight < 0 ? -level : level;
            };
            const std::size_t frames = point + 40;
            const FrameBlock block = makeBlock(format, edge, frames);
            const auto planes = plainpeaks::channelsOf(format.type, block.data(), frames, 1);
            const float largest = largestOf(pointPeaks(planes, phases), 0, frames);
            for (const MeterUnits units : {MeterUnits::sse2, MeterUnits::best}) {
                setMeterUnits(units);
                TruePeak meter(1, c.rate);
                meter.add(format.type, block.data(), frames, std::nextafter(largest, 0.0f));
                EXPECT_EQ(meter.lastTruePeak(), largest);
            }
            setMeterUnits(MeterUnits::best);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Designs, TruePeakBounds,
    testing::Values(EdgeCase{"samples_4x", 48000, false}, EdgeCase{"line_4x", 48000, true},
                    EdgeCase{"samples_16x", 32000, false}, EdgeCase{"line_16x", 32000, true}),
    [](const testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.name); });

std::vector<PointsCase> allCases() {
    std::vector<PointsCase> cases;
    for (const SignalCase& signal : signals) {
        for (const FormCase& form : forms) {
            const bool floats =
                form.format.type == SampleType::float32 || form.format.type == SampleType::float64;
            if (floats || !signal.floatsOnly) {
                cases.push_back({signal, form});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(SignalsAndForms, TruePeakPoints, testing::ValuesIn(allCases()),
                         [](const testing::TestParamInfo<PointsCase>& info) {
                             return std::string(info.param.signal.name) + "_" +
                                    info.param.form.name;
                         });

} // namespace
