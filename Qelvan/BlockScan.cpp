// The block scan's kernels: the plain forms for every type, vector forms for 16-bit samples
// (SSE2, which every x86-64 processor has, and AVX2 where a runtime check finds it).
#include "BlockScan.h"

#include <atomic>
#include <limits>
#include <type_traits>

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#define QELVAN_X86 1
#endif

namespace qelvan {

namespace {

#ifdef QELVAN_X86

// Scales whole registers of 8 samples; stops at the first register holding a sample out of
// bounds or, with stopAtSilence, a silent frame. Returns the samples scaled.
template <std::uint32_t Channels>
std::size_t scaleSse2(std::int16_t* samples, std::size_t count, const ScanGain& gain,
                      bool stopAtSilence) {
    const __m128i low = _mm_set1_epi16(gain.low);
    const __m128i high = _mm_set1_epi16(gain.high);
    const __m128i factor = _mm_set1_epi16(static_cast<std::int16_t>(gain.multiplier));
    const __m128i zero = _mm_setzero_si128();
    // Silence is a frame of two 0 samples (stereo) or one 0 sample (mono); with stopAtSilence
    // off no lane can match.
    const __m128i silenceMask = stopAtSilence ? _mm_set1_epi8(-1) : zero;
    std::size_t n = 0;
    for (; n + 8 <= count; n += 8) {
        __m128i* const at = reinterpret_cast<__m128i*>(samples + n);
        const __m128i x = _mm_loadu_si128(at);
        const __m128i outside = _mm_or_si128(_mm_cmplt_epi16(x, low), _mm_cmpgt_epi16(x, high));
        const __m128i silent = Channels == 2 ? _mm_cmpeq_epi32(x, zero) : _mm_cmpeq_epi16(x, zero);
        const __m128i event = _mm_or_si128(outside, _mm_and_si128(silent, silenceMask));
        if (_mm_movemask_epi8(event) != 0) {
            break;
        }
        // The 32-bit product's bits 8..23: the low half's high byte and the high half's low.
        const __m128i productLow = _mm_mullo_epi16(x, factor);
        const __m128i productHigh = _mm_mulhi_epi16(x, factor);
        _mm_storeu_si128(
            at, _mm_or_si128(_mm_srli_epi16(productLow, 8), _mm_slli_epi16(productHigh, 8)));
    }
    return n;
}

template <std::uint32_t Channels>
__attribute__((target("avx2"))) std::size_t scaleAvx2(std::int16_t* samples, std::size_t count,
                                                      const ScanGain& gain, bool stopAtSilence) {
    const __m256i low = _mm256_set1_epi16(gain.low);
    const __m256i high = _mm256_set1_epi16(gain.high);
    const __m256i factor = _mm256_set1_epi16(static_cast<std::int16_t>(gain.multiplier));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i silenceMask = stopAtSilence ? _mm256_set1_epi8(-1) : zero;
    std::size_t n = 0;
    for (; n + 16 <= count; n += 16) {
        __m256i* const at = reinterpret_cast<__m256i*>(samples + n);
        const __m256i x = _mm256_loadu_si256(at);
        const __m256i outside =
            _mm256_or_si256(_mm256_cmpgt_epi16(low, x), _mm256_cmpgt_epi16(x, high));
        const __m256i silent =
            Channels == 2 ? _mm256_cmpeq_epi32(x, zero) : _mm256_cmpeq_epi16(x, zero);
        const __m256i event = _mm256_or_si256(outside, _mm256_and_si256(silent, silenceMask));
        if (!_mm256_testz_si256(event, event)) {
            break;
        }
        const __m256i productLow = _mm256_mullo_epi16(x, factor);
        const __m256i productHigh = _mm256_mulhi_epi16(x, factor);
        _mm256_storeu_si256(at, _mm256_or_si256(_mm256_srli_epi16(productLow, 8),
                                                _mm256_slli_epi16(productHigh, 8)));
    }
    return n;
}

// The same for samples left-justified in 32 bits, for 0 <= multiplier <= 32767: x = h * 2^16
// + l with l unsigned, so (x * m) >> 8 = h * m * 2^8 + ((l * m) >> 8), exact in wrapping
// 32-bit arithmetic whenever the result fits. Silence is |x| < 2^16 in both samples.
template <std::uint32_t Channels>
__attribute__((target("avx2"))) std::size_t
scaleWideAvx2(std::int32_t* samples, std::size_t count, const ScanGain& gain, bool stopAtSilence) {
    const __m256i low = _mm256_set1_epi32(gain.wideLow);
    const __m256i high = _mm256_set1_epi32(gain.wideHigh);
    const __m256i factor = _mm256_set1_epi32(gain.multiplier);
    const __m256i lowBits = _mm256_set1_epi32(0xFFFF);
    const __m256i step = _mm256_set1_epi32(65536);
    const __m256i minusStep = _mm256_set1_epi32(-65536);
    const __m256i ones = _mm256_set1_epi8(-1);
    std::size_t n = 0;
    for (; n + 8 <= count; n += 8) {
        __m256i* const at = reinterpret_cast<__m256i*>(samples + n);
        const __m256i x = _mm256_loadu_si256(at);
        __m256i event = _mm256_or_si256(_mm256_cmpgt_epi32(low, x), _mm256_cmpgt_epi32(x, high));
        if (stopAtSilence) {
            const __m256i quiet =
                _mm256_and_si256(_mm256_cmpgt_epi32(x, minusStep), _mm256_cmpgt_epi32(step, x));
            event = _mm256_or_si256(event, Channels == 2 ? _mm256_cmpeq_epi64(quiet, ones) : quiet);
        }
        if (!_mm256_testz_si256(event, event)) {
            break;
        }
        const __m256i highPart =
            _mm256_slli_epi32(_mm256_mullo_epi32(_mm256_srai_epi32(x, 16), factor), 8);
        const __m256i lowPart =
            _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_and_si256(x, lowBits), factor), 8);
        _mm256_storeu_si256(at, _mm256_add_epi32(highPart, lowPart));
    }
    return n;
}

// The same for float samples: y = x * (m / 256) fits in -1 <= y < 1 (a NaN nowhere), and a
// sample is silent below 1 / 32768 in magnitude. Silent frames are found from the lanes' sign
// bits: both of a stereo frame's, or a mono frame's one.
template <std::uint32_t Channels>
__attribute__((target("avx2"))) std::size_t
scaleFloatAvx2(float* samples, std::size_t count, const ScanGain& gain, bool stopAtSilence) {
    const __m256 factor = _mm256_set1_ps(static_cast<float>(gain.multiplier) / 256.0f);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 minusOne = _mm256_set1_ps(-1.0f);
    const __m256 step = _mm256_set1_ps(1.0f / 32768.0f);
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    std::size_t n = 0;
    for (; n + 8 <= count; n += 8) {
        const __m256 x = _mm256_loadu_ps(samples + n);
        const __m256 y = _mm256_mul_ps(x, factor);
        const __m256 outside = _mm256_or_ps(_mm256_cmp_ps(y, minusOne, _CMP_NGE_UQ),
                                            _mm256_cmp_ps(y, one, _CMP_NLT_UQ));
        if (_mm256_movemask_ps(outside) != 0) {
            break;
        }
        if (stopAtSilence) {
            const int quiet =
                _mm256_movemask_ps(_mm256_cmp_ps(_mm256_and_ps(x, magnitude), step, _CMP_LT_OQ));
            if ((Channels == 2 ? quiet & (quiet >> 1) & 0x55 : quiet) != 0) {
                break;
            }
        }
        _mm256_storeu_ps(samples + n, y);
    }
    return n;
}

template <std::uint32_t Channels>
__attribute__((target("avx2"))) std::size_t
scaleDoubleAvx2(double* samples, std::size_t count, const ScanGain& gain, bool stopAtSilence) {
    const __m256d factor = _mm256_set1_pd(static_cast<double>(gain.multiplier) / 256.0);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d minusOne = _mm256_set1_pd(-1.0);
    const __m256d step = _mm256_set1_pd(1.0 / 32768.0);
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
    std::size_t n = 0;
    for (; n + 4 <= count; n += 4) {
        const __m256d x = _mm256_loadu_pd(samples + n);
        const __m256d y = _mm256_mul_pd(x, factor);
        const __m256d outside = _mm256_or_pd(_mm256_cmp_pd(y, minusOne, _CMP_NGE_UQ),
                                             _mm256_cmp_pd(y, one, _CMP_NLT_UQ));
        if (_mm256_movemask_pd(outside) != 0) {
            break;
        }
        if (stopAtSilence) {
            const int quiet =
                _mm256_movemask_pd(_mm256_cmp_pd(_mm256_and_pd(x, magnitude), step, _CMP_LT_OQ));
            if ((Channels == 2 ? quiet & (quiet >> 1) & 0x5 : quiet) != 0) {
                break;
            }
        }
        _mm256_storeu_pd(samples + n, y);
    }
    return n;
}

// Float samples on the 16-bit scale, as SampleKind's onScale: x * 32768 rounded toward minus
// infinity and clamped, a NaN giving 0. Returns the samples done (a multiple of 8).
__attribute__((target("avx2"))) std::size_t onScaleAvx2(const float* samples, std::size_t count,
                                                        std::int16_t* scaled) {
    const __m256 scale = _mm256_set1_ps(32768.0f);
    const __m256 low = _mm256_set1_ps(-32768.0f);
    const __m256 high = _mm256_set1_ps(32767.0f);
    std::size_t n = 0;
    for (; n + 8 <= count; n += 8) {
        __m256 v = _mm256_floor_ps(_mm256_mul_ps(_mm256_loadu_ps(samples + n), scale));
        v = _mm256_and_ps(v, _mm256_cmp_ps(v, v, _CMP_ORD_Q)); // a NaN becomes 0
        v = _mm256_min_ps(_mm256_max_ps(v, low), high);
        const __m256i whole = _mm256_cvtps_epi32(v);
        const __m128i packed =
            _mm_packs_epi32(_mm256_castsi256_si128(whole), _mm256_extracti128_si256(whole, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(scaled + n), packed);
    }
    return n;
}

__attribute__((target("avx2"))) std::size_t onScaleAvx2(const double* samples, std::size_t count,
                                                        std::int16_t* scaled) {
    const __m256d scale = _mm256_set1_pd(32768.0);
    const __m256d low = _mm256_set1_pd(-32768.0);
    const __m256d high = _mm256_set1_pd(32767.0);
    std::size_t n = 0;
    for (; n + 8 <= count; n += 8) {
        __m128i halves[2];
        for (int h = 0; h < 2; ++h) {
            __m256d v = _mm256_floor_pd(_mm256_mul_pd(_mm256_loadu_pd(samples + n + 4 * h), scale));
            v = _mm256_and_pd(v, _mm256_cmp_pd(v, v, _CMP_ORD_Q));
            v = _mm256_min_pd(_mm256_max_pd(v, low), high);
            halves[h] = _mm256_cvtpd_epi32(v);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(scaled + n),
                         _mm_packs_epi32(halves[0], halves[1]));
    }
    return n;
}

// |x| of 16-bit samples as unsigned 16-bit values (-32768 gives 32768).
inline __m128i magnitudes(__m128i x) {
    const __m128i sign = _mm_srai_epi16(x, 15);
    return _mm_sub_epi16(_mm_xor_si128(x, sign), sign);
}

template <std::uint32_t Channels>
std::size_t levelsSse2(const std::int16_t* samples, std::size_t frames, std::uint32_t divisorShift,
                       std::uint16_t* levels) {
    const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(divisorShift));
    std::size_t t = 0;
    if constexpr (Channels == 2) {
        const __m128i lowHalf = _mm_set1_epi32(0xFFFF);
        const auto fourLevels = [&](const std::int16_t* at) {
            const __m128i a = magnitudes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
            const __m128i sum = _mm_add_epi32(_mm_and_si128(a, lowHalf), _mm_srli_epi32(a, 16));
            return _mm_srl_epi32(sum, shift);
        };
        for (; t + 8 <= frames; t += 8) {
            const __m128i first = fourLevels(samples + 2 * t);
            const __m128i second = fourLevels(samples + 2 * t + 8);
            // Signed saturation limits each level to 32767.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(levels + t),
                             _mm_packs_epi32(first, second));
        }
    } else {
        const __m128i top = _mm_set1_epi16(32767);
        for (; t + 8 <= frames; t += 8) {
            const __m128i a = _mm_srl_epi16(
                magnitudes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + t))), shift);
            // min(a, 32767) without an unsigned minimum: a - (a - 32767, saturated at 0).
            _mm_storeu_si128(reinterpret_cast<__m128i*>(levels + t),
                             _mm_sub_epi16(a, _mm_subs_epu16(a, top)));
        }
    }
    return t;
}

std::atomic<bool> sse2Only{false};

bool hasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has && !sse2Only.load(std::memory_order_relaxed);
}

#endif

} // namespace

void setScanUnits(ScanUnits units) {
#ifdef QELVAN_X86
    sse2Only.store(units == ScanUnits::sse2, std::memory_order_relaxed);
#else
    (void)units;
#endif
}

bool scanUsesAvx2() {
#ifdef QELVAN_X86
    return hasAvx2();
#else
    return false;
#endif
}

ScanGain scanGainFor(std::int32_t multiplier) {
    constexpr std::int32_t top = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t bottom = std::numeric_limits<std::int32_t>::min();
    if (multiplier < 0 || multiplier > 32767) {
        return {multiplier, false, 0, 0, 0, 0};
    }
    if (multiplier == 0) {
        return {0, true, -32768, 32767, bottom, top};
    }
    const std::int32_t high = ((1 << 23) - 1) / multiplier;
    const std::int32_t low = -((1 << 23) / multiplier);
    // x * m >> 8 fits 32 bits when -2^39 <= x * m <= 2^39 - 1.
    const std::int64_t wideHigh = ((std::int64_t{1} << 39) - 1) / multiplier;
    const std::int64_t wideLow = -((std::int64_t{1} << 39) / multiplier);
    return {multiplier,
            true,
            static_cast<std::int16_t>(low < -32768 ? -32768 : low),
            static_cast<std::int16_t>(high > 32767 ? 32767 : high),
            static_cast<std::int32_t>(wideLow < bottom ? bottom : wideLow),
            static_cast<std::int32_t>(wideHigh > top ? top : wideHigh)};
}

std::uint32_t sumLevels(const std::uint16_t* levels, std::size_t count) {
    std::uint32_t sum = 0;
    for (std::size_t n = 0; n < count; ++n) {
        sum += levels[n];
    }
    return sum;
}

template <class Sample, std::uint32_t Channels>
void measureLevels(const Sample* samples, std::size_t frames, std::uint32_t divisorShift,
                   std::uint16_t* levels) {
    std::size_t done = 0;
#ifdef QELVAN_X86
    if constexpr (std::is_same_v<Sample, std::int16_t>) {
        done = levelsSse2<Channels>(samples, frames, divisorShift, levels);
    } else {
        // On the 16-bit scale a chunk at a time, then as 16-bit frames.
        constexpr std::size_t chunkFrames = 256;
        constexpr std::size_t chunk = chunkFrames * Channels;
        std::int16_t scaled[chunk];
        for (; done + chunkFrames <= frames; done += chunkFrames) {
            const Sample* const from = samples + done * Channels;
            std::size_t n = 0;
            if constexpr (!std::is_same_v<Sample, std::int32_t>) {
                if (!hasAvx2()) {
                    break;
                }
                n = onScaleAvx2(from, chunk, scaled);
            }
            for (; n < chunk; ++n) {
                scaled[n] = SampleKind<Sample>::onScale(from[n]);
            }
            levelsSse2<Channels>(scaled, chunkFrames, divisorShift, levels + done);
        }
    }
#endif
    measureLevelsPlain<Sample, Channels>(samples + done * Channels, frames - done, divisorShift,
                                         levels + done);
}

template <class Sample, std::uint32_t Channels>
std::size_t scaleFrames(Sample* samples, std::size_t frames, const ScanGain& gain,
                        bool stopAtSilence) {
    std::size_t done = 0;
#ifdef QELVAN_X86
    if constexpr (std::is_same_v<Sample, std::int32_t>) {
        if (gain.vector && hasAvx2()) {
            done =
                scaleWideAvx2<Channels>(samples, frames * Channels, gain, stopAtSilence) / Channels;
        }
    }
    if constexpr (std::is_same_v<Sample, float>) {
        if (gain.vector && hasAvx2()) {
            done = scaleFloatAvx2<Channels>(samples, frames * Channels, gain, stopAtSilence) /
                   Channels;
        }
    }
    if constexpr (std::is_same_v<Sample, double>) {
        if (gain.vector && hasAvx2()) {
            done = scaleDoubleAvx2<Channels>(samples, frames * Channels, gain, stopAtSilence) /
                   Channels;
        }
    }
    if constexpr (std::is_same_v<Sample, std::int16_t>) {
        if (gain.vector) {
            const std::size_t count = frames * Channels;
            const std::size_t scaled =
                hasAvx2() ? scaleAvx2<Channels>(samples, count, gain, stopAtSilence)
                          : scaleSse2<Channels>(samples, count, gain, stopAtSilence);
            done = scaled / Channels;
        }
    }
#endif
    // The rest of the block, or of the register that stopped the vector form: up to the exact
    // frame where a rule applies.
    return done + scaleFramesPlain<Sample, Channels>(samples + done * Channels, frames - done,
                                                     gain.multiplier, stopAtSilence);
}

#define QELVAN_BLOCK_SCAN(Sample, Channels)                                                        \
    template void measureLevels<Sample, Channels>(const Sample*, std::size_t, std::uint32_t,       \
                                                  std::uint16_t*);                                 \
    template std::size_t scaleFrames<Sample, Channels>(Sample*, std::size_t, const ScanGain&, bool);
QELVAN_BLOCK_SCAN(std::int16_t, 1)
QELVAN_BLOCK_SCAN(std::int16_t, 2)
QELVAN_BLOCK_SCAN(std::int32_t, 1)
QELVAN_BLOCK_SCAN(std::int32_t, 2)
QELVAN_BLOCK_SCAN(float, 1)
QELVAN_BLOCK_SCAN(float, 2)
QELVAN_BLOCK_SCAN(double, 1)
QELVAN_BLOCK_SCAN(double, 2)
#undef QELVAN_BLOCK_SCAN

} // namespace qelvan
