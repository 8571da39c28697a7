// The block scan's kernels: the plain forms for every type, vector forms for 16-bit samples
// (SSE2, which every x86-64 processor has, and AVX2 where a runtime check finds it).
#include "BlockScan.h"

#include <atomic>
#include <limits>
#include <type_traits>

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#define QELVAN_X86 1
#define QELVAN_AVX2 __attribute__((target("avx2")))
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
QELVAN_AVX2 std::size_t scaleAvx2(std::int16_t* samples, std::size_t count, const ScanGain& gain,
                                  bool stopAtSilence) {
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

// The same for samples left-justified in 32 bits, for 0 <= multiplier <= 32767: x * m formed in
// 64 bits, of which bits 8..39 are (x * m) >> 8 whenever the result fits. Silence is |x| < 2^16
// in both samples.
template <std::uint32_t Channels>
QELVAN_AVX2 std::size_t scaleWideAvx2(std::int32_t* samples, std::size_t count,
                                      const ScanGain& gain, bool stopAtSilence) {
    const __m256i low = _mm256_set1_epi32(gain.wideLow);
    const __m256i high = _mm256_set1_epi32(gain.wideHigh);
    const __m256i factor = _mm256_set1_epi32(gain.multiplier);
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
        // The 64-bit products of the even and of the odd lanes, each result moved to its lane.
        const __m256i even = _mm256_srli_epi64(_mm256_mul_epi32(x, factor), 8);
        const __m256i odd =
            _mm256_slli_epi64(_mm256_mul_epi32(_mm256_srli_epi64(x, 32), factor), 24);
        _mm256_storeu_si256(at, _mm256_blend_epi32(even, odd, 0xAA));
    }
    return n;
}

// The AVX2 operations on float and double lanes that the float kernels below use, so that one
// loop serves both types.
template <class Real>
struct RealLanes;

template <>
struct RealLanes<float> {
    using Vector = __m256;
    static constexpr std::size_t lanes = 8;
    // The sign-bit mask of the first lane of each stereo frame in a register.
    static constexpr int leftLanes = 0x55;
    QELVAN_AVX2 static Vector broadcast(float value) { return _mm256_set1_ps(value); }
    QELVAN_AVX2 static Vector magnitudeMask() {
        return _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    }
    QELVAN_AVX2 static Vector load(const float* at) { return _mm256_loadu_ps(at); }
    QELVAN_AVX2 static void store(float* at, Vector v) { _mm256_storeu_ps(at, v); }
    QELVAN_AVX2 static Vector mul(Vector a, Vector b) { return _mm256_mul_ps(a, b); }
    QELVAN_AVX2 static Vector bitOr(Vector a, Vector b) { return _mm256_or_ps(a, b); }
    QELVAN_AVX2 static Vector bitAnd(Vector a, Vector b) { return _mm256_and_ps(a, b); }
    QELVAN_AVX2 static Vector floor(Vector v) { return _mm256_floor_ps(v); }
    QELVAN_AVX2 static Vector min(Vector a, Vector b) { return _mm256_min_ps(a, b); }
    QELVAN_AVX2 static Vector max(Vector a, Vector b) { return _mm256_max_ps(a, b); }
    template <int Predicate>
    QELVAN_AVX2 static Vector compare(Vector a, Vector b) {
        return _mm256_cmp_ps(a, b, Predicate);
    }
    QELVAN_AVX2 static int signs(Vector v) { return _mm256_movemask_ps(v); }
    // Eight whole values within the 16-bit range, from one register.
    QELVAN_AVX2 static __m128i toInt16(const Vector (&v)[1]) {
        const __m256i whole = _mm256_cvtps_epi32(v[0]);
        return _mm_packs_epi32(_mm256_castsi256_si128(whole), _mm256_extracti128_si256(whole, 1));
    }
};

template <>
struct RealLanes<double> {
    using Vector = __m256d;
    static constexpr std::size_t lanes = 4;
    static constexpr int leftLanes = 0x5;
    QELVAN_AVX2 static Vector broadcast(double value) { return _mm256_set1_pd(value); }
    QELVAN_AVX2 static Vector magnitudeMask() {
        return _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
    }
    QELVAN_AVX2 static Vector load(const double* at) { return _mm256_loadu_pd(at); }
    QELVAN_AVX2 static void store(double* at, Vector v) { _mm256_storeu_pd(at, v); }
    QELVAN_AVX2 static Vector mul(Vector a, Vector b) { return _mm256_mul_pd(a, b); }
    QELVAN_AVX2 static Vector bitOr(Vector a, Vector b) { return _mm256_or_pd(a, b); }
    QELVAN_AVX2 static Vector bitAnd(Vector a, Vector b) { return _mm256_and_pd(a, b); }
    QELVAN_AVX2 static Vector floor(Vector v) { return _mm256_floor_pd(v); }
    QELVAN_AVX2 static Vector min(Vector a, Vector b) { return _mm256_min_pd(a, b); }
    QELVAN_AVX2 static Vector max(Vector a, Vector b) { return _mm256_max_pd(a, b); }
    template <int Predicate>
    QELVAN_AVX2 static Vector compare(Vector a, Vector b) {
        return _mm256_cmp_pd(a, b, Predicate);
    }
    QELVAN_AVX2 static int signs(Vector v) { return _mm256_movemask_pd(v); }
    // Eight whole values within the 16-bit range, from two registers.
    QELVAN_AVX2 static __m128i toInt16(const Vector (&v)[2]) {
        return _mm_packs_epi32(_mm256_cvtpd_epi32(v[0]), _mm256_cvtpd_epi32(v[1]));
    }
};

// The same for float and double samples: y = x * (m / 256) fits in -1 <= y < 1 (a NaN
// nowhere), and a sample is silent below 1 / 32768 in magnitude. Silent frames are found from
// the lanes' sign bits: both of a stereo frame's, or a mono frame's one.
template <class Real, std::uint32_t Channels>
QELVAN_AVX2 std::size_t scaleRealAvx2(Real* samples, std::size_t count, const ScanGain& gain,
                                      bool stopAtSilence) {
    using L = RealLanes<Real>;
    const typename L::Vector factor = L::broadcast(static_cast<Real>(gain.multiplier) / Real(256));
    const typename L::Vector one = L::broadcast(Real(1));
    const typename L::Vector minusOne = L::broadcast(Real(-1));
    const typename L::Vector step = L::broadcast(Real(1) / Real(32768));
    const typename L::Vector magnitude = L::magnitudeMask();
    std::size_t n = 0;
    for (; n + L::lanes <= count; n += L::lanes) {
        const typename L::Vector x = L::load(samples + n);
        const typename L::Vector y = L::mul(x, factor);
        const typename L::Vector outside = L::bitOr(L::template compare<_CMP_NGE_UQ>(y, minusOne),
                                                    L::template compare<_CMP_NLT_UQ>(y, one));
        if (L::signs(outside) != 0) {
            break;
        }
        if (stopAtSilence) {
            const int quiet =
                L::signs(L::template compare<_CMP_LT_OQ>(L::bitAnd(x, magnitude), step));
            if ((Channels == 2 ? quiet & (quiet >> 1) & L::leftLanes : quiet) != 0) {
                break;
            }
        }
        L::store(samples + n, y);
    }
    return n;
}

// Float and double samples on the 16-bit scale, as SampleKind's onScale: x * 32768 rounded
// toward minus infinity and clamped, a NaN giving 0. Returns the samples done (a multiple of 8).
template <class Real>
QELVAN_AVX2 std::size_t onScaleAvx2(const Real* samples, std::size_t count, std::int16_t* scaled) {
    using L = RealLanes<Real>;
    constexpr std::size_t registers = 8 / L::lanes;
    const typename L::Vector scale = L::broadcast(Real(32768));
    const typename L::Vector low = L::broadcast(Real(-32768));
    const typename L::Vector high = L::broadcast(Real(32767));
    std::size_t n = 0;
    for (; n + 8 <= count; n += 8) {
        typename L::Vector whole[registers];
        for (std::size_t r = 0; r < registers; ++r) {
            typename L::Vector v = L::floor(L::mul(L::load(samples + n + r * L::lanes), scale));
            v = L::bitAnd(v, L::template compare<_CMP_ORD_Q>(v, v)); // a NaN becomes 0
            whole[r] = L::min(L::max(v, low), high);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(scaled + n), L::toInt16(whole));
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

// |x >> 16| of eight left-justified 32-bit samples.
QELVAN_AVX2 inline __m256i wideMagnitudes(const std::int32_t* at) {
    return _mm256_abs_epi32(
        _mm256_srai_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), 16));
}

// The levels of left-justified 32-bit frames straight from the samples: |x >> 16| summed over a
// frame's channels, shifted and limited to 32767 as levelsSse2 does. Returns the frames done.
template <std::uint32_t Channels>
QELVAN_AVX2 std::size_t levelsWideAvx2(const std::int32_t* samples, std::size_t frames,
                                       std::uint32_t divisorShift, std::uint16_t* levels) {
    const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(divisorShift));
    const __m256i top = _mm256_set1_epi32(32767);
    std::size_t t = 0;
    for (; t + 8 <= frames; t += 8) {
        __m256i sums;
        if constexpr (Channels == 2) {
            // Pairs summed within each half, then the halves' quarters put in frame order.
            sums = _mm256_permute4x64_epi64(_mm256_hadd_epi32(wideMagnitudes(samples + 2 * t),
                                                              wideMagnitudes(samples + 2 * t + 8)),
                                            0xD8);
        } else {
            sums = wideMagnitudes(samples + t);
        }
        const __m256i limited = _mm256_min_epu32(_mm256_srl_epi32(sums, shift), top);
        // Eight 16-bit levels: each half's four, side by side.
        const __m256i packed =
            _mm256_permute4x64_epi64(_mm256_packus_epi32(limited, limited), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(levels + t), _mm256_castsi256_si128(packed));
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
        if constexpr (std::is_same_v<Sample, std::int32_t>) {
            if (hasAvx2()) {
                done = levelsWideAvx2<Channels>(samples, frames, divisorShift, levels);
            }
        }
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
    if constexpr (std::is_floating_point_v<Sample>) {
        if (gain.vector && hasAvx2()) {
            done =
                scaleRealAvx2<Sample, Channels>(samples, frames * Channels, gain, stopAtSilence) /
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
