// The speech mode's block kernels: the plain forms, and AVX2 forms where a runtime check finds
// it.
#include "SpeechScan.h"

#include "BlockScan.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#define QELVAN_SPEECH_X86 1
#endif

namespace qelvan::speech {

namespace {

#ifdef QELVAN_SPEECH_X86

// Sixteen samples at a time: pairs of squares summed in 32 bits (at most 2^31, so unsigned),
// then widened into four 64-bit sums.
__attribute__((target("avx2"))) std::uint64_t sumOfSquaresAvx2(const std::int16_t* samples,
                                                               std::size_t count) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i sums = zero;
    std::size_t n = 0;
    for (; n + 16 <= count; n += 16) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples + n));
        const __m256i pairs = _mm256_madd_epi16(x, x);
        sums = _mm256_add_epi64(sums, _mm256_unpacklo_epi32(pairs, zero));
        sums = _mm256_add_epi64(sums, _mm256_unpackhi_epi32(pairs, zero));
    }
    alignas(32) std::uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sums);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3] + sumOfSquaresPlain(samples + n, count - n);
}

// The samples counted down in the lanes of heldCount.
__attribute__((target("avx2"), always_inline)) inline std::uint64_t heldSamples(__m256i heldCount) {
    alignas(32) std::int32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), heldCount);
    std::uint64_t saturated = 0;
    for (const std::int32_t lane : lanes) {
        saturated += static_cast<std::uint64_t>(-std::int64_t{lane});
    }
    return saturated;
}

// Eight samples times the gain h * 2^16 + l (h below 2^15), as 32-bit values.
__attribute__((target("avx2"), always_inline)) inline __m256i
scaleEight(__m128i samples, __m256i high, __m256i low) {
    const __m256i wide = _mm256_cvtepi16_epi32(samples);
    const __m256i fine = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_mullo_epi32(wide, low), _mm256_set1_epi32(32768)), 16);
    return _mm256_add_epi32(_mm256_mullo_epi32(wide, high), fine);
}

// All ones in the lanes of values outside 16 bits.
__attribute__((target("avx2"), always_inline)) inline __m256i outsideOf(__m256i values) {
    return _mm256_or_si256(_mm256_cmpgt_epi32(values, _mm256_set1_epi32(32767)),
                           _mm256_cmpgt_epi32(_mm256_set1_epi32(-32768), values));
}

// Eight samples times the gains of their lanes.
__attribute__((target("avx2"), always_inline)) inline __m256i scaleByLanes(__m128i samples,
                                                                           __m256i gains) {
    return scaleEight(samples, _mm256_srli_epi32(gains, 16),
                      _mm256_and_si256(gains, _mm256_set1_epi32(0xffff)));
}

template <std::uint32_t Channels>
__attribute__((target("avx2"))) std::uint64_t
scaleFramesAvx2(const std::int16_t* from, std::int16_t* to, const std::int32_t* gainsQ16,
                std::size_t frames) {
    // A stereo frame's gain goes to both of its lanes.
    const __m256i pairs = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
    __m256i heldCount = _mm256_setzero_si256();
    constexpr std::size_t step = 16 / Channels; // frames to a register of 16 samples
    std::size_t n = 0;
    for (; n + step <= frames; n += step) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + n * Channels));
        __m256i firstGains;
        __m256i secondGains;
        if constexpr (Channels == 2) {
            firstGains =
                _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(_mm_loadu_si128(
                                                reinterpret_cast<const __m128i*>(gainsQ16 + n))),
                                            pairs);
            secondGains = _mm256_permutevar8x32_epi32(
                _mm256_castsi128_si256(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(gainsQ16 + n + 4))),
                pairs);
        } else {
            firstGains = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(gainsQ16 + n));
            secondGains = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(gainsQ16 + n + 8));
        }
        const __m256i first = scaleByLanes(_mm256_castsi256_si128(x), firstGains);
        const __m256i second = scaleByLanes(_mm256_extracti128_si256(x, 1), secondGains);
        heldCount = _mm256_add_epi32(heldCount, outsideOf(first));
        heldCount = _mm256_add_epi32(heldCount, outsideOf(second));
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(first, second), 0xd8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + n * Channels), packed);
    }
    return heldSamples(heldCount) + scaleFramesPlain<Channels>(from + n * Channels,
                                                               to + n * Channels, gainsQ16 + n,
                                                               frames - n);
}

// Sixteen samples at a time, for gains below 2^31: with the gain g = h * 2^16 + l,
// (x * g + 2^15) >> 16 = x * h + ((x * l + 2^15) >> 16), and each part fits in 32 bits.
__attribute__((target("avx2"))) std::uint64_t scaleSamplesAvx2(const std::int16_t* from,
                                                               std::int16_t* to, std::size_t count,
                                                               std::int64_t gainQ16) {
    const __m256i high = _mm256_set1_epi32(static_cast<std::int32_t>(gainQ16 >> 16));
    const __m256i low = _mm256_set1_epi32(static_cast<std::int32_t>(gainQ16 & 0xffff));
    // Each lane counts down once for every sample of it that is held.
    __m256i heldCount = _mm256_setzero_si256();
    std::size_t n = 0;
    for (; n + 16 <= count; n += 16) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + n));
        const __m256i first = scaleEight(_mm256_castsi256_si128(x), high, low);
        const __m256i second = scaleEight(_mm256_extracti128_si256(x, 1), high, low);
        heldCount = _mm256_add_epi32(heldCount, outsideOf(first));
        heldCount = _mm256_add_epi32(heldCount, outsideOf(second));
        // packs saturates as the plain form holds, and works within 128-bit lanes.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(first, second), 0xd8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + n), packed);
    }
    return heldSamples(heldCount) + scaleSamplesPlain(from + n, to + n, count - n, gainQ16);
}

#endif

} // namespace

std::uint64_t sumOfSquares(const std::int16_t* samples, std::size_t count) {
#ifdef QELVAN_SPEECH_X86
    if (scanUsesAvx2()) {
        return sumOfSquaresAvx2(samples, count);
    }
#endif
    return sumOfSquaresPlain(samples, count);
}

std::uint64_t scaleSamples(const std::int16_t* from, std::int16_t* to, std::size_t count,
                           std::int64_t gainQ16) {
#ifdef QELVAN_SPEECH_X86
    if (gainQ16 >= 0 && gainQ16 < (std::int64_t{1} << 31) && scanUsesAvx2()) {
        return scaleSamplesAvx2(from, to, count, gainQ16);
    }
#endif
    return scaleSamplesPlain(from, to, count, gainQ16);
}

template <std::uint32_t Channels>
std::uint64_t scaleFrames(const std::int16_t* from, std::int16_t* to, const std::int32_t* gainsQ16,
                          std::size_t frames) {
#ifdef QELVAN_SPEECH_X86
    if (scanUsesAvx2()) {
        return scaleFramesAvx2<Channels>(from, to, gainsQ16, frames);
    }
#endif
    return scaleFramesPlain<Channels>(from, to, gainsQ16, frames);
}

template std::uint64_t scaleFrames<1>(const std::int16_t*, std::int16_t*, const std::int32_t*,
                                      std::size_t);
template std::uint64_t scaleFrames<2>(const std::int16_t*, std::int16_t*, const std::int32_t*,
                                      std::size_t);

} // namespace qelvan::speech
