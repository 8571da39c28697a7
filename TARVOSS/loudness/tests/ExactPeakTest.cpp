// The true peak against the exact interpolation of periodic signals: a signal that repeats
// every N samples is band-limited by its N-point spectrum, so its value between samples is
// known exactly. Full-scale squares, sines near the band's top and noise over the band. The meter
// must read the largest of those values at its own oversampled points within 0.05 dB, and at 8 and
// 16 kHz the signal's peak itself within 0.1 dB; the SSE2 and AVX2 paths must read the same figures
// to the bit.
#include "LoudnessMeter.h"
#include "MeterUnits.h"
#include "TestSignals.h"
#include "TruePeak.h"

#include <gtest/gtest.h>

#include <complex>
#include <string>
#include <vector>

namespace {

using namespace loudnesstest;
using tarvoss::loudness::decibels;
using tarvoss::loudness::LoudnessFigures;
using tarvoss::loudness::LoudnessMeter;
using tarvoss::loudness::MeterUnits;
using tarvoss::loudness::peakDesignFor;
using tarvoss::loudness::setMeterUnits;

// The largest magnitude of the band-limited signal one period of which is `period`, at
// `points` evenly spaced points per sample (its Nyquist bin, for an even period, split evenly
// between the positive and the negative frequency).
double exactPeak(const std::vector<double>& period, unsigned points) {
    const std::size_t n = period.size();
    std::vector<std::complex<double>> spectrum(n);
    for (std::size_t k = 0; k < n; ++k) {
        for (std::size_t t = 0; t < n; ++t) {
            spectrum[k] += period[t] * std::polar(1.0, -2.0 * std::numbers::pi * double(k * t) / n);
        }
    }
    double peak = 0;
    for (std::size_t at = 0; at < n * points; ++at) {
        const double time = static_cast<double>(at) / points;
        double value = spectrum[0].real();
        for (std::size_t k = 1; 2 * k <= n; ++k) {
            const double share = 2 * k == n ? 1.0 : 2.0;
            value += share *
                     (spectrum[k] * std::polar(1.0, 2.0 * std::numbers::pi * k * time / n)).real();
        }
        peak = std::max(peak, std::abs(value / n));
    }
    return peak;
}

struct PeriodicCase {
    const char* name;
    std::uint32_t rate;
    std::uint32_t channels;
    SampleType type;
    std::vector<double> period; // full scale 1.0
};

std::vector<double> squarePeriod(std::size_t samples) {
    std::vector<double> period(samples);
    for (std::size_t t = 0; t < samples; ++t) {
        period[t] = t < samples / 2 ? 1.0 : -1.0;
    }
    return period;
}

// A sine of `cycles` cycles in `samples` samples, its phase such that no sample meets its peak.
std::vector<double> sinePeriod(std::size_t samples, std::size_t cycles, double amplitude) {
    std::vector<double> period(samples);
    for (std::size_t t = 0; t < samples; ++t) {
        period[t] =
            amplitude * std::sin(2.0 * std::numbers::pi * double(cycles * t) / samples + 0.37);
    }
    return period;
}

// Noise up to 0.45 of the rate (the band the meter reads to its stated accuracy): every
// frequency of the period up to there, with amplitudes and phases from a fixed generator,
// its largest sample at half of full scale.
std::vector<double> noisePeriod(std::size_t samples) {
    std::vector<double> period(samples);
    std::uint64_t state = 12345;
    const auto uniform = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    for (std::size_t k = 1; k * 100 <= samples * 45; ++k) {
        const double amplitude = uniform();
        const double phase = 2.0 * std::numbers::pi * uniform();
        for (std::size_t t = 0; t < samples; ++t) {
            period[t] +=
                amplitude * std::cos(2.0 * std::numbers::pi * double(k * t) / samples + phase);
        }
    }
    double largest = 0;
    for (const double value : period) {
        largest = std::max(largest, std::abs(value));
    }
    for (double& value : period) {
        value *= 0.5 / largest;
    }
    return period;
}

class PeriodicPeak : public testing::TestWithParam<PeriodicCase> {};

TEST_P(PeriodicPeak, ReadsTheExactInterpolatedPeak) {
    const PeriodicCase& c = GetParam();
    const FrameFormat format{c.type, c.channels, c.rate, 16};
    const std::size_t n = c.period.size();
    // Long enough for the filter to forget the start: the peak is read over whole periods.
    const std::size_t frames = std::max<std::size_t>(n * 8, 4096);
    const Signal repeating = [&](std::size_t frame, std::uint32_t) { return c.period[frame % n]; };
    const FrameBlock block = makeBlock(format, repeating, frames);
    std::vector<double> stored(n);
    for (std::size_t t = 0; t < n; ++t) {
        // The period as the samples hold it, after rounding to their type.
        const FrameBlock one = makeBlock(format, repeating, 1, t);
        stored[t] = c.type == SampleType::int16 ? one.samples<std::int16_t>()[0] / 32768.0
                                                : static_cast<double>(one.samples<float>()[0]);
    }
    // The onset of the signal overshoots too: only points that depend on none of the silence
    // before it count, those of a second add() after more frames than the filter holds.
    const std::size_t onset = (64 + n - 1) / n * n;
    LoudnessMeter meter(format, tarvoss::loudness::Measures::peaks);
    ASSERT_TRUE(meter.add(block.data(), onset));
    ASSERT_TRUE(meter.add(block.data() + onset * format.frameBytes(), frames - onset));
    const double read = decibels(meter.lastPeaks().truePeak);

    const unsigned factor = peakDesignFor(c.rate).factor;
    EXPECT_NEAR(read, decibels(exactPeak(stored, factor)), 0.05);
    if (c.rate <= 16000) {
        EXPECT_NEAR(read, decibels(exactPeak(stored, 64)), 0.1);
    }

    setMeterUnits(MeterUnits::sse2);
    LoudnessMeter sse2(format, tarvoss::loudness::Measures::peaks);
    ASSERT_TRUE(sse2.add(block.data(), onset));
    ASSERT_TRUE(sse2.add(block.data() + onset * format.frameBytes(), frames - onset));
    setMeterUnits(MeterUnits::best);
    EXPECT_EQ(sse2.lastPeaks().truePeak, meter.lastPeaks().truePeak);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, PeriodicPeak,
    testing::Values(
        PeriodicCase{"square_8_44100_stereo_int16", 44100, 2, SampleType::int16, squarePeriod(8)},
        PeriodicCase{"square_16_48000_mono_float", 48000, 1, SampleType::float32, squarePeriod(16)},
        PeriodicCase{"square_100_96000_stereo_float", 96000, 2, SampleType::float32,
                     squarePeriod(100)},
        PeriodicCase{"square_8_8000_mono_int16", 8000, 1, SampleType::int16, squarePeriod(8)},
        PeriodicCase{"square_16_16000_stereo_float", 16000, 2, SampleType::float32,
                     squarePeriod(16)},
        PeriodicCase{"sine_near_nyquist_8000_mono_float", 8000, 1, SampleType::float32,
                     sinePeriod(200, 89, 0.5)},
        PeriodicCase{"sine_near_nyquist_16000_stereo_int16", 16000, 2, SampleType::int16,
                     sinePeriod(400, 179, 0.5)},
        PeriodicCase{"sine_mid_band_16000_mono_float", 16000, 1, SampleType::float32,
                     sinePeriod(400, 97, 0.9)},
        PeriodicCase{"sine_high_44100_stereo_float", 44100, 2, SampleType::float32,
                     sinePeriod(441, 150, 0.5)},
        PeriodicCase{"noise_44100_stereo_float", 44100, 2, SampleType::float32, noisePeriod(512)},
        PeriodicCase{"noise_16000_mono_int16", 16000, 1, SampleType::int16, noisePeriod(512)},
        PeriodicCase{"noise_8000_stereo_float", 8000, 2, SampleType::float32, noisePeriod(400)}),
    [](const testing::TestParamInfo<PeriodicCase>& info) { return std::string(info.param.name); });

} // namespace
