// The polyphase interpolator of the true peak, on SSE2 or AVX2 lanes.
#include "TruePeak.h"

#include "MeterUnits.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>

#define TARVOSS_AVX2 __attribute__((target("avx2")))

namespace tarvoss::loudness {

namespace {

std::atomic<bool> sse2Only{false};

bool hasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has && !sse2Only.load(std::memory_order_relaxed);
}

// Frames converted to float at a time: with the filter's history they stay in the first-level
// cache.
constexpr std::size_t chunkFrames = 1024;
// Frames whose interpolated points are passed over together when no point among them can lie
// above the largest point found: at least the filter's history, so that one stretch and the
// one before cover every frame a point of the stretch depends on.
constexpr std::size_t stretchFrames = 64;
// A sum in float of up to 32 products lies within 32 roundings of its exact value: far less
// than this share of it.
constexpr double roundingMargin = 1e-5;
// The Kaiser window's shape, chosen so that full-scale squares and sines read within 0.05 dB
// of their exactly interpolated points (and a sine up to 0.45 of the rate within 0.03 dB at
// 16x, up to 0.4 of it within 0.08 dB at 4x).
double kaiserBeta(unsigned taps) {
    return taps <= 16 ? 4.0 : 5.0;
}

// The zeroth-order modified Bessel function of the first kind, by its power series.
double besselI0(double x) {
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 64; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < 1e-17 * sum) {
            break;
        }
    }
    return sum;
}

// The interpolation kernel at tau samples from a sample: sinc(tau) in a Kaiser window of
// `taps` samples.
double kernelAt(double tau, unsigned taps, double beta) {
    const double half = taps / 2.0;
    const double x = tau / half;
    if (std::abs(x) >= 1.0) {
        return 0.0;
    }
    const double window = besselI0(beta * std::sqrt(1.0 - x * x)) / besselI0(beta);
    // Exactly 0 at the other samples, so that phase 0 gives the samples themselves.
    const double sinc = tau == 0.0 ? 1.0
                        : tau == std::floor(tau)
                            ? 0.0
                            : std::sin(std::numbers::pi * tau) / (std::numbers::pi * tau);
    return sinc * window;
}

// The newest `channels` floats repeated over four lanes: L R L R, or M M M M.
template <unsigned Channels>
inline __m128 repeat(const float* frame) {
    if constexpr (Channels == 2) {
        return _mm_castpd_ps(_mm_load1_pd(reinterpret_cast<const double*>(frame)));
    } else {
        return _mm_set1_ps(*frame);
    }
}

template <unsigned Channels>
TARVOSS_AVX2 inline __m256 repeat8(const float* frame) {
    if constexpr (Channels == 2) {
        return _mm256_castpd_ps(_mm256_broadcast_sd(reinterpret_cast<const double*>(frame)));
    } else {
        return _mm256_broadcast_ss(frame);
    }
}

// Four or eight lanes of the interpolated points of a frame, or of two frames at once (the
// second a frame later: each product of a tap and a frame then serves both, and the frame's
// value is read once for the two). Each point's products are added in one fixed order on every
// path: four running sums over every fourth tap, then the first two and the last two
// together, and those two (four short chains instead of one long one, so that the next
// frame's points need not wait). The bodies are written once and compiled for SSE2 and for
// AVX2 (a function for the one cannot call the other's operations).
#define TARVOSS_POINTS_OF(Vector, Ops)                                                             \
    constexpr unsigned channels = Ops::channels;                                                   \
    Vector sums[4];                                                                                \
    for (unsigned tap = 0; tap < Taps; ++tap) {                                                    \
        const Vector product =                                                                     \
            Ops::mul(Ops::load(c + tap * lanes), Ops::repeat(newest - tap * channels));            \
        sums[tap % 4] = tap < 4 ? product : Ops::add(sums[tap % 4], product);                      \
    }                                                                                              \
    return Ops::add(Ops::add(sums[0], sums[1]), Ops::add(sums[2], sums[3]));

#define TARVOSS_POINT_PAIRS_OF(Vector, Ops)                                                        \
    constexpr unsigned channels = Ops::channels;                                                   \
    Vector first[4];                                                                               \
    Vector second[4];                                                                              \
    Vector later = Ops::repeat(newest + channels);                                                 \
    for (unsigned tap = 0; tap < Taps; ++tap) {                                                    \
        const Vector coefficient = Ops::load(c + tap * lanes);                                     \
        const Vector earlier = Ops::repeat(newest - tap * channels);                               \
        const Vector toFirst = Ops::mul(coefficient, earlier);                                     \
        const Vector toSecond = Ops::mul(coefficient, later);                                      \
        first[tap % 4] = tap < 4 ? toFirst : Ops::add(first[tap % 4], toFirst);                    \
        second[tap % 4] = tap < 4 ? toSecond : Ops::add(second[tap % 4], toSecond);                \
        later = earlier;                                                                           \
    }                                                                                              \
    points[0] = Ops::add(Ops::add(first[0], first[1]), Ops::add(first[2], first[3]));              \
    points[1] = Ops::add(Ops::add(second[0], second[1]), Ops::add(second[2], second[3]));

template <unsigned Channels>
struct Sse2Ops {
    static constexpr unsigned channels = Channels;
    static __m128 load(const float* at) { return _mm_load_ps(at); }
    static __m128 mul(__m128 a, __m128 b) { return _mm_mul_ps(a, b); }
    static __m128 add(__m128 a, __m128 b) { return _mm_add_ps(a, b); }
    static __m128 repeat(const float* frame) { return loudness::repeat<Channels>(frame); }
};

template <unsigned Channels>
struct Avx2Ops4 {
    static constexpr unsigned channels = Channels;
    TARVOSS_AVX2 static __m128 load(const float* at) { return _mm_load_ps(at); }
    TARVOSS_AVX2 static __m128 mul(__m128 a, __m128 b) { return _mm_mul_ps(a, b); }
    TARVOSS_AVX2 static __m128 add(__m128 a, __m128 b) { return _mm_add_ps(a, b); }
    TARVOSS_AVX2 static __m128 repeat(const float* frame) {
        return loudness::repeat<Channels>(frame);
    }
};

template <unsigned Channels>
struct Avx2Ops8 {
    static constexpr unsigned channels = Channels;
    TARVOSS_AVX2 static __m256 load(const float* at) { return _mm256_load_ps(at); }
    TARVOSS_AVX2 static __m256 mul(__m256 a, __m256 b) { return _mm256_mul_ps(a, b); }
    TARVOSS_AVX2 static __m256 add(__m256 a, __m256 b) { return _mm256_add_ps(a, b); }
    TARVOSS_AVX2 static __m256 repeat(const float* frame) { return repeat8<Channels>(frame); }
};

template <unsigned Taps, unsigned Channels, unsigned lanes>
inline __m128 point4(const float* newest, const float* c) {
    TARVOSS_POINTS_OF(__m128, Sse2Ops<Channels>)
}

template <unsigned Taps, unsigned Channels, unsigned lanes>
inline void pointPair4(const float* newest, const float* c, __m128 (&points)[2]) {
    TARVOSS_POINT_PAIRS_OF(__m128, Sse2Ops<Channels>)
}

template <unsigned Taps, unsigned Channels, unsigned lanes>
TARVOSS_AVX2 inline __m128 point4Avx2(const float* newest, const float* c) {
    TARVOSS_POINTS_OF(__m128, Avx2Ops4<Channels>)
}

template <unsigned Taps, unsigned Channels, unsigned lanes>
TARVOSS_AVX2 inline void pointPair4Avx2(const float* newest, const float* c, __m128 (&points)[2]) {
    TARVOSS_POINT_PAIRS_OF(__m128, Avx2Ops4<Channels>)
}

template <unsigned Taps, unsigned Channels, unsigned lanes>
TARVOSS_AVX2 inline __m256 point8(const float* newest, const float* c) {
    TARVOSS_POINTS_OF(__m256, Avx2Ops8<Channels>)
}

template <unsigned Taps, unsigned Channels, unsigned lanes>
TARVOSS_AVX2 inline void pointPair8(const float* newest, const float* c, __m256 (&points)[2]) {
    TARVOSS_POINT_PAIRS_OF(__m256, Avx2Ops8<Channels>)
}

float largest(__m128 v) {
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, v);
    return std::max({lanes[0], lanes[1], lanes[2], lanes[3]});
}

// The largest magnitude of the interpolated points of `frames` frames; newest points at the
// first frame, whose `Taps - 1` frames of history lie before it. Each point is its taps'
// products added from the newest frame back, on every path; a magnitude that is not a number
// is passed over.
template <unsigned Taps, unsigned Channels, unsigned lanes>
float peakSse2(const float* newest, std::size_t frames, const float* coefficients) {
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 peak = _mm_setzero_ps();
    std::size_t frame = 0;
    for (; frame + 2 <= frames; frame += 2, newest += 2 * Channels) {
        for (unsigned lane = 0; lane < lanes; lane += 4) {
            __m128 points[2];
            pointPair4<Taps, Channels, lanes>(newest, coefficients + lane, points);
            peak = _mm_max_ps(_mm_and_ps(points[0], magnitude), peak);
            peak = _mm_max_ps(_mm_and_ps(points[1], magnitude), peak);
        }
    }
    if (frame < frames) {
        for (unsigned lane = 0; lane < lanes; lane += 4) {
            const __m128 sum = point4<Taps, Channels, lanes>(newest, coefficients + lane);
            peak = _mm_max_ps(_mm_and_ps(sum, magnitude), peak);
        }
    }
    return largest(peak);
}

template <unsigned Taps, unsigned Channels, unsigned lanes>
TARVOSS_AVX2 float peakAvx2(const float* newest, std::size_t frames, const float* coefficients) {
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m128 magnitude4 = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m256 peak = _mm256_setzero_ps();
    __m128 peak4 = _mm_setzero_ps();
    constexpr unsigned wide = lanes / 8 * 8;
    std::size_t frame = 0;
    for (; frame + 2 <= frames; frame += 2, newest += 2 * Channels) {
        for (unsigned lane = 0; lane < wide; lane += 8) {
            __m256 points[2];
            pointPair8<Taps, Channels, lanes>(newest, coefficients + lane, points);
            peak = _mm256_max_ps(_mm256_and_ps(points[0], magnitude), peak);
            peak = _mm256_max_ps(_mm256_and_ps(points[1], magnitude), peak);
        }
        if constexpr (wide < lanes) {
            __m128 points[2];
            pointPair4Avx2<Taps, Channels, lanes>(newest, coefficients + wide, points);
            peak4 = _mm_max_ps(_mm_and_ps(points[0], magnitude4), peak4);
            peak4 = _mm_max_ps(_mm_and_ps(points[1], magnitude4), peak4);
        }
    }
    if (frame < frames) {
        for (unsigned lane = 0; lane < wide; lane += 8) {
            const __m256 sum = point8<Taps, Channels, lanes>(newest, coefficients + lane);
            peak = _mm256_max_ps(_mm256_and_ps(sum, magnitude), peak);
        }
        if constexpr (wide < lanes) {
            const __m128 sum = point4Avx2<Taps, Channels, lanes>(newest, coefficients + wide);
            peak4 = _mm_max_ps(_mm_and_ps(sum, magnitude4), peak4);
        }
    }
    const __m128 both = _mm_max_ps(_mm256_castps256_ps128(peak), _mm256_extractf128_ps(peak, 1));
    return largest(_mm_max_ps(both, peak4));
}

using PeakFunction = float (*)(const float*, std::size_t, const float*);

template <unsigned Taps, unsigned Factor>
PeakFunction peakFunction(std::uint32_t channels, bool avx2) {
    if (channels == 2) {
        return avx2 ? peakAvx2<Taps, 2, Factor * 2> : peakSse2<Taps, 2, Factor * 2>;
    }
    return avx2 ? peakAvx2<Taps, 1, Factor> : peakSse2<Taps, 1, Factor>;
}

PeakFunction peakFunction(const PeakDesign& design, std::uint32_t channels, bool avx2) {
    if (design.factor == 4) {
        return design.taps == 16 ? peakFunction<16, 4>(channels, avx2)
                                 : peakFunction<32, 4>(channels, avx2);
    }
    return peakFunction<32, 16>(channels, avx2);
}

// Four samples from `at` as floats, full scale 1.0.
template <typename Sample>
inline __m128 fourFloats(const Sample* at) {
    if constexpr (std::is_same_v<Sample, std::int16_t>) {
        const __m128i raw = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at));
        const __m128i wide = _mm_srai_epi32(_mm_unpacklo_epi16(raw, raw), 16);
        return _mm_mul_ps(_mm_cvtepi32_ps(wide), _mm_set1_ps(1.0f / 32768.0f));
    } else if constexpr (std::is_same_v<Sample, std::int32_t>) {
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        return _mm_mul_ps(_mm_cvtepi32_ps(raw), _mm_set1_ps(1.0f / 2147483648.0f));
    } else if constexpr (std::is_same_v<Sample, float>) {
        return _mm_loadu_ps(at);
    } else {
        return _mm_movelh_ps(_mm_cvtpd_ps(_mm_loadu_pd(at)), _mm_cvtpd_ps(_mm_loadu_pd(at + 2)));
    }
}

// Samples as floats, full scale 1.0, and the largest magnitude among them (not-a-number passed
// over).
template <typename Sample>
float convert(const Sample* samples, std::size_t count, float* to) {
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 peak = _mm_setzero_ps();
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128 values = fourFloats(samples + i);
        _mm_storeu_ps(to + i, values);
        peak = _mm_max_ps(_mm_and_ps(values, magnitude), peak);
    }
    for (; i < count; ++i) {
        Sample rest[4] = {samples[i]};
        const __m128 value = fourFloats(rest);
        _mm_store_ss(to + i, value);
        peak = _mm_max_ps(_mm_and_ps(value, magnitude), peak);
    }
    return largest(peak);
}

// The largest magnitude among the samples.
float largestOf(const float* samples, std::size_t count) {
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 peak = _mm_setzero_ps();
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        peak = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(samples + i), magnitude), peak);
    }
    float rest = largest(peak);
    for (; i < count; ++i) {
        const float value = std::abs(samples[i]);
        rest = value > rest ? value : rest;
    }
    return rest;
}

float convert(SampleType type, const unsigned char* data, std::size_t count, float* to) {
    switch (type) {
    case SampleType::int16:
        return convert(reinterpret_cast<const std::int16_t*>(data), count, to);
    case SampleType::int32:
        return convert(reinterpret_cast<const std::int32_t*>(data), count, to);
    case SampleType::float32:
        return convert(reinterpret_cast<const float*>(data), count, to);
    case SampleType::float64:
        return convert(reinterpret_cast<const double*>(data), count, to);
    }
    return 0;
}

struct AlignedFree {
    void operator()(float* p) const { ::operator delete[](p, std::align_val_t{32}); }
};
using AlignedFloats = std::unique_ptr<float[], AlignedFree>;

AlignedFloats alignedFloats(std::size_t count) {
    auto* floats =
        static_cast<float*>(::operator new[](count * sizeof(float), std::align_val_t{32}));
    std::fill(floats, floats + count, 0.0f);
    return AlignedFloats(floats);
}

} // namespace

void setMeterUnits(MeterUnits units) {
    sse2Only.store(units == MeterUnits::sse2, std::memory_order_relaxed);
}

bool metersUseAvx2() {
    return hasAvx2();
}

PeakDesign peakDesignFor(std::uint32_t rate) {
    if (rate >= 44100) {
        return {4, 16};
    }
    return {16, 32};
}

namespace {

// The finer estimate's design.
constexpr PeakDesign fineDesign{16, 32};
// History kept before a chunk: enough for the longest filter.
constexpr std::size_t historyFrames = 31;

// One design's coefficients.
struct Interpolator {
    PeakDesign design;
    unsigned lanes = 0;         // points of one frame: factor x channels, a multiple of 4
    AlignedFloats coefficients; // [tap][phase * channels + channel]
    // No point's magnitude exceeds this many times the largest sample magnitude among the
    // frames it depends on (the largest sum of a phase's coefficient magnitudes, and a margin
    // for the rounding).
    double bound = 0;

    Interpolator(const PeakDesign& design, std::uint32_t channels)
        : design(design), lanes(design.factor * channels),
          coefficients(alignedFloats(std::size_t{design.taps} * lanes)) {
        const unsigned factor = design.factor;
        const unsigned taps = design.taps;
        // Point p of a frame lies taps / 2 - p / factor frames before it. Each phase is scaled
        // to a gain of exactly 1 at 0 Hz; phase 0 is the sample itself.
        const double beta = kaiserBeta(taps);
        for (unsigned phase = 0; phase < factor; ++phase) {
            std::vector<double> row(taps);
            double sum = 0;
            for (unsigned tap = 0; tap < taps; ++tap) {
                row[tap] =
                    kernelAt(tap - taps / 2.0 + static_cast<double>(phase) / factor, taps, beta);
                sum += row[tap];
            }
            double magnitudes = 0;
            for (unsigned tap = 0; tap < taps; ++tap) {
                const auto coefficient = static_cast<float>(row[tap] / sum);
                magnitudes += std::abs(coefficient);
                for (unsigned channel = 0; channel < channels; ++channel) {
                    coefficients[tap * lanes + phase * channels + channel] = coefficient;
                }
            }
            bound = std::max(bound, magnitudes * (1.0 + roundingMargin));
        }
    }

    // Every `step`th phase of a finer interpolator, its coefficients to the bit.
    Interpolator(const Interpolator& finer, unsigned step, std::uint32_t channels)
        : design{finer.design.factor / step, finer.design.taps}, lanes(design.factor * channels),
          coefficients(alignedFloats(std::size_t{design.taps} * lanes)), bound(finer.bound) {
        for (unsigned tap = 0; tap < design.taps; ++tap) {
            for (unsigned phase = 0; phase < design.factor; ++phase) {
                for (unsigned channel = 0; channel < channels; ++channel) {
                    coefficients[tap * lanes + phase * channels + channel] =
                        finer.coefficients[tap * finer.lanes + phase * step * channels + channel];
                }
            }
        }
    }

    // Phase p's coefficient of the tap that reads the frame `tap` frames before the point's
    // frame; -1 the frame after it. Phase `factor` is phase 0 of the next frame.
    double coefficient(unsigned phase, int tap) const {
        if (phase == design.factor) {
            phase = 0;
            ++tap;
        }
        return tap < 0 || tap >= static_cast<int>(design.taps)
                   ? 0.0
                   : coefficients[static_cast<unsigned>(tap) * lanes +
                                  phase * (lanes / design.factor)];
    }

    // How far a point may lie from the straight line between the two points every `step`th
    // phase around it, as a share of the largest sample magnitude among the frames they depend
    // on: the largest sum of magnitudes of a phase's coefficients less those of the line, and a
    // margin for the rounding of all three sums.
    double awayFromLine(unsigned step) const {
        double largest = 0;
        for (unsigned phase = 0; phase < design.factor; ++phase) {
            const unsigned before = phase - phase % step;
            const double share = static_cast<double>(phase % step) / step;
            double away = 0;
            for (int tap = -1; tap < static_cast<int>(design.taps); ++tap) {
                away += std::abs(coefficient(phase, tap) - (1 - share) * coefficient(before, tap) -
                                 share * coefficient(before + step, tap));
            }
            largest = std::max(largest, away);
        }
        return largest + 3 * bound * roundingMargin;
    }
};

// The fine estimate's points are worked out in two steps: a stretch's every fourth point
// first, which bound the others, and all of them only where those bounds reach above the
// largest point found.
constexpr unsigned fineStep = 4;

} // namespace

struct TruePeak::Kernel {
    Interpolator main;
    std::optional<Interpolator> fine;
    std::optional<Interpolator> fineSteps; // every fineStep'th phase of fine
    double fineAway = 0;                   // fine.awayFromLine(fineStep)
    AlignedFloats frames;                  // historyFrames of history, then a chunk
};

TruePeak::TruePeak(std::uint32_t channels, std::uint32_t rate, bool fine)
    : channels_(channels), design_(peakDesignFor(rate)),
      kernel_(std::make_unique<Kernel>(
          Kernel{Interpolator(design_, channels), std::nullopt, std::nullopt, 0,
                 alignedFloats((historyFrames + chunkFrames) * channels)})) {
    if (fine && design_.factor < fineDesign.factor) {
        kernel_->fine.emplace(fineDesign, channels);
        kernel_->fineSteps.emplace(*kernel_->fine, fineStep, channels);
        kernel_->fineAway = kernel_->fine->awayFromLine(fineStep);
    }
}

TruePeak::~TruePeak() = default;
TruePeak::TruePeak(TruePeak&&) noexcept = default;
TruePeak& TruePeak::operator=(TruePeak&&) noexcept = default;

std::vector<std::vector<float>> TruePeak::phases() const {
    const Interpolator& main = kernel_->main;
    std::vector<std::vector<float>> rows(design_.factor, std::vector<float>(design_.taps));
    for (unsigned phase = 0; phase < design_.factor; ++phase) {
        for (unsigned tap = 0; tap < design_.taps; ++tap) {
            rows[phase][tap] = main.coefficients[tap * main.lanes + phase * channels_];
        }
    }
    return rows;
}

void TruePeak::add(SampleType type, const unsigned char* data, std::size_t frames, float floorTrue,
                   float floorFine) {
    const Interpolator& main = kernel_->main;
    const Interpolator* fine = kernel_->fine ? &*kernel_->fine : nullptr;
    const PeakFunction peakOf = peakFunction(design_, channels_, hasAvx2());
    const PeakFunction finePeakOf =
        fine != nullptr ? peakFunction(fine->design, channels_, hasAvx2()) : nullptr;
    const Interpolator* steps = kernel_->fineSteps ? &*kernel_->fineSteps : nullptr;
    const PeakFunction stepsPeakOf =
        steps != nullptr ? peakFunction(steps->design, channels_, hasAvx2()) : nullptr;
    // The frame whose sample is phase 0 of the frame after a stretch, from the stretch's end.
    constexpr auto nextPhaseZero = static_cast<std::ptrdiff_t>(fineDesign.taps / 2);
    const std::size_t history = historyFrames * channels_;
    const std::size_t frameBytes = sampleBytes(type) * channels_;
    float* buffer = kernel_->frames.get();
    float samplePeak = 0;
    float truePeak = floorTrue;
    float finePeak = fine != nullptr ? std::max(floorFine, floorTrue) : 0.0f;
    while (frames > 0) {
        const std::size_t count = std::min(frames, chunkFrames);
        samplePeak = std::max(samplePeak, convert(type, data, count * channels_, buffer + history));
        // A stretch is passed over only where its samples bound every one of its points below
        // a point already found (quiet passages, silence), so that each figure is the largest
        // of all its points, whatever the pieces the frames come in and their order. The fine
        // estimate is bounded by both: the figure it gives is never below the 4x one. Its
        // points lie near the lines through every fourth of them (and the sample after the
        // last), so a stretch whose every fourth point stays far enough under the largest
        // found is passed over too.
        float before = largestOf(buffer, history);
        for (std::size_t first = 0; first < count; first += stretchFrames) {
            const std::size_t length = std::min(stretchFrames, count - first);
            const float* stretch = buffer + history + first * channels_;
            const float own = largestOf(stretch, length * channels_);
            const float around = std::max(before, own);
            if (around * main.bound > truePeak) {
                truePeak = std::max(truePeak, peakOf(stretch, length, main.coefficients.get()));
            }
            const float found = std::max(finePeak, truePeak);
            if (fine != nullptr && around * fine->bound > found) {
                const float* lastPhaseZero =
                    stretch + (static_cast<std::ptrdiff_t>(length) - nextPhaseZero) * channels_;
                const float nearest =
                    std::max(stepsPeakOf(stretch, length, steps->coefficients.get()),
                             largestOf(lastPhaseZero, channels_));
                if (nearest + around * kernel_->fineAway > found) {
                    finePeak =
                        std::max(finePeak, finePeakOf(stretch, length, fine->coefficients.get()));
                }
            }
            before = own;
        }
        std::memmove(buffer, buffer + count * channels_, history * sizeof(float));
        data += count * frameBytes;
        frames -= count;
    }
    finePeak = std::max(finePeak, truePeak);
    lastSamplePeak_ = samplePeak;
    lastTruePeak_ = truePeak;
    lastFinePeak_ = finePeak;
    samplePeak_ = std::max(samplePeak_, samplePeak);
    truePeak_ = std::max(truePeak_, truePeak);
    finePeak_ = std::max(finePeak_, finePeak);
}

} // namespace tarvoss::loudness
