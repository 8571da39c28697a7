// The meters' CPU time a frame: the gated loudness and the true peak, each alone, for every
// sample type, mono and stereo, at 44.1 kHz and a few other rates, on AVX2 and on SSE2.
#include "GatedLoudness.h"
#include "MeterUnits.h"
#include "TruePeak.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using tarvoss::sampleBytes;
using tarvoss::SampleType;
using tarvoss::loudness::GatedLoudness;
using tarvoss::loudness::MeterUnits;
using tarvoss::loudness::setMeterUnits;
using tarvoss::loudness::TruePeak;

constexpr std::size_t blockFrames = 256 * 1024;

enum class Material {
    music,   // a few tones under noise, their level moving slowly, about -14 dBFS
    steady,  // the same at a level that never moves (mastered loud)
    limited, // the same driven into full scale and cut there: every frame's points near the top,
             // so that the true peak can pass over none of them
    speech,  // syllables of a voiced sound, four a second, with pauses, their level moving
};

std::vector<unsigned char> music(SampleType type, std::uint32_t channels, std::uint32_t rate,
                                 Material material = Material::music) {
    std::mt19937 random(2024);
    std::normal_distribution<double> noise(0.0, 0.05);
    std::vector<unsigned char> bytes(blockFrames * channels * sampleBytes(type));
    for (std::size_t frame = 0; frame < blockFrames; ++frame) {
        const double t = static_cast<double>(frame) / rate;
        const double level = material == Material::steady ? 0.9
                             : material == Material::limited
                                 ? 3.0
                                 : 0.5 + 0.4 * std::sin(2 * M_PI * 0.3 * t);
        for (std::uint32_t channel = 0; channel < channels; ++channel) {
            double value = level * (0.3 * std::sin(2 * M_PI * (220.0 + channel) * t) +
                                    0.1 * std::sin(2 * M_PI * 3150.0 * t) + noise(random));
            if (material == Material::limited) {
                value = std::clamp(value, -0.99, 0.99);
            } else if (material == Material::speech) {
                double voiced = 0;
                for (int harmonic = 1; 140.0 * harmonic < std::min(3000.0, 0.45 * rate);
                     ++harmonic) {
                    voiced +=
                        std::sin(2 * M_PI * 140.0 * harmonic * t + harmonic + channel) / harmonic;
                }
                const double syllable = std::max(0.0, std::sin(2 * M_PI * 4.0 * t));
                value =
                    std::clamp(0.25 * level * syllable * voiced + 0.06 * noise(random), -1.0, 1.0);
            }
            const std::size_t at = frame * channels + channel;
            switch (type) {
            case SampleType::int16: {
                const auto sample = static_cast<std::int16_t>(std::lround(value * 32767));
                std::memcpy(&bytes[at * 2], &sample, 2);
                break;
            }
            case SampleType::int32: {
                const auto sample = static_cast<std::int32_t>(std::lround(value * 8388607)) << 8;
                std::memcpy(&bytes[at * 4], &sample, 4);
                break;
            }
            case SampleType::float32: {
                const auto sample = static_cast<float>(value);
                std::memcpy(&bytes[at * 4], &sample, 4);
                break;
            }
            case SampleType::float64:
                std::memcpy(&bytes[at * 8], &value, 8);
                break;
            }
        }
    }
    return bytes;
}

template <typename Meter>
void measure(benchmark::State& state, SampleType type, std::uint32_t channels, std::uint32_t rate,
             MeterUnits units, Material material = Material::music, bool fine = false) {
    setMeterUnits(units);
    const std::vector<unsigned char> bytes = music(type, channels, rate, material);
    Meter meter = [&] {
        if constexpr (std::is_same_v<Meter, TruePeak>) {
            return Meter(channels, rate, fine);
        } else {
            return Meter(channels, rate);
        }
    }();
    for (auto _ : state) {
        meter.add(type, bytes.data(), blockFrames);
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations() * blockFrames),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    setMeterUnits(MeterUnits::best);
}

void registerAll() {
    for (const MeterUnits units : {MeterUnits::best, MeterUnits::sse2}) {
        const char* unitName = units == MeterUnits::best ? "/avx2" : "/sse2";
        // Loud material that the true peak can pass over little or nothing of, and the 16x design
        // of lower rates over speech, as a speech-mode target measures its output.
        struct Special {
            const char* name;
            std::uint32_t rate;
            Material material;
        };
        for (const Special special : {Special{"44100/steady", 44100, Material::steady},
                                      Special{"44100/limited", 44100, Material::limited},
                                      Special{"32000/speech", 32000, Material::speech}}) {
            benchmark::RegisterBenchmark(
                (std::string("true_peak/int16/stereo/") + special.name + unitName).c_str(),
                [=](benchmark::State& s) {
                    measure<TruePeak>(s, SampleType::int16, 2, special.rate, units,
                                      special.material);
                });
        }
        // With the fine estimate a ceiling needs, over music and over the loud forms.
        for (const auto& [suffix, material] :
             {std::pair{"", Material::music}, std::pair{"/steady", Material::steady},
              std::pair{"/limited", Material::limited}}) {
            benchmark::RegisterBenchmark(
                (std::string("true_peak_fine/int16/stereo/44100") + suffix + unitName).c_str(),
                [=, material = material](benchmark::State& s) {
                    measure<TruePeak>(s, SampleType::int16, 2, 44100, units, material, true);
                });
        }
    }
    struct Form {
        const char* name;
        SampleType type;
    };
    const Form forms[] = {
        {"int16", SampleType::int16}, {"int32", SampleType::int32}, {"float", SampleType::float32}};
    for (const Form& form : forms) {
        for (const std::uint32_t channels : {2u, 1u}) {
            for (const std::uint32_t rate : {44100u, 48000u, 96000u, 16000u}) {
                const std::string suffix = std::string(form.name) +
                                           (channels == 2 ? "/stereo/" : "/mono/") +
                                           std::to_string(rate);
                benchmark::RegisterBenchmark(
                    ("loudness/" + suffix).c_str(), [=](benchmark::State& s) {
                        measure<GatedLoudness>(s, form.type, channels, rate, MeterUnits::best);
                    });
                for (const MeterUnits units : {MeterUnits::best, MeterUnits::sse2}) {
                    const char* unitName = units == MeterUnits::best ? "/avx2" : "/sse2";
                    benchmark::RegisterBenchmark(
                        ("true_peak/" + suffix + unitName).c_str(), [=](benchmark::State& s) {
                            measure<TruePeak>(s, form.type, channels, rate, units);
                        });
                }
            }
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
