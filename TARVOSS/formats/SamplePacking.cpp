// The packing kernels: plain forms, and vector forms chosen at run time. Widening in place goes
// from the last sample to the first, so that no sample's four bytes cover the bytes of a sample
// still to be read: sample i's bytes end at 3 i + 3 (i + 1 for 8-bit), and every sample below it
// is written at 4 i or above. A vector form reads a whole register before it writes one.
#include "SamplePacking.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#define TARVOSS_X86 1
#endif

namespace tarvoss::formats {

namespace {

std::atomic<PackingUnits> allowedUnits{PackingUnits::widest};

// Samples [first, last) of 24-bit data widened in place, the last first. Sample i's four bytes
// are read from 3 i - 1 (the byte before it is the previous sample's last, dropped).
void unpack24Plain(unsigned char* data, std::size_t first, std::size_t last) {
    for (std::size_t i = last; i > first && i > 1;) {
        --i;
        std::uint32_t word = 0;
        std::memcpy(&word, data + 3 * i - 1, 4);
        word &= 0xffffff00u;
        std::memcpy(data + 4 * i, &word, 4);
    }
    if (first == 0 && last > 0) {
        const std::uint32_t word = static_cast<std::uint32_t>(data[0]) << 8 |
                                   static_cast<std::uint32_t>(data[1]) << 16 |
                                   static_cast<std::uint32_t>(data[2]) << 24;
        std::memcpy(data, &word, 4);
    }
}

void unpack8Plain(unsigned char* data, std::size_t first, std::size_t last) {
    for (std::size_t i = last; i > first;) {
        --i;
        const std::uint32_t word = static_cast<std::uint32_t>(data[i] ^ 0x80u) << 24;
        std::memcpy(data + 4 * i, &word, 4);
    }
}

// The last sample byte by byte, so that nothing is written past the end; each before it as four
// bytes whose last the next sample overwrites.
void pack24Plain(const std::int32_t* samples, std::size_t count, unsigned char* out) {
    if (count == 0) {
        return;
    }
    for (std::size_t i = 0; i + 1 < count; ++i) {
        const std::uint32_t bits = static_cast<std::uint32_t>(samples[i]) >> 8;
        std::memcpy(out + 3 * i, &bits, 4);
    }
    const std::uint32_t bits = static_cast<std::uint32_t>(samples[count - 1]) >> 8;
    unsigned char* const last = out + 3 * (count - 1);
    last[0] = static_cast<unsigned char>(bits);
    last[1] = static_cast<unsigned char>(bits >> 8);
    last[2] = static_cast<unsigned char>(bits >> 16);
}

#ifdef TARVOSS_X86

bool hasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has && allowedUnits.load(std::memory_order_relaxed) == PackingUnits::widest;
}

bool hasSsse3() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has && allowedUnits.load(std::memory_order_relaxed) != PackingUnits::plain;
}

bool vectorAllowed() {
    return allowedUnits.load(std::memory_order_relaxed) != PackingUnits::plain;
}

// Where the bytes of four 24-bit samples (the register's first 12 bytes) go in four
// left-justified 32-bit lanes; -128 makes a 0 byte.
#define TARVOSS_UNPACK24 -128, 0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11
// The high three bytes of four 32-bit lanes, packed into the register's first 12 bytes.
#define TARVOSS_PACK24 1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, -128, -128, -128, -128

// Widens the registers of 8 samples below groups * 8, the last first. A register's read ends at
// 3 i + 28, within samples * 4 bytes from i + 8 <= samples on.
__attribute__((target("avx2"))) void unpack24Avx2(unsigned char* data, std::size_t groups) {
    const __m256i order = _mm256_setr_epi8(TARVOSS_UNPACK24, TARVOSS_UNPACK24);
    for (std::size_t g = groups; g > 0;) {
        --g;
        const unsigned char* const from = data + 24 * g;
        const __m256i bytes = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 12)), 1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(data + 32 * g),
                            _mm256_shuffle_epi8(bytes, order));
    }
}

// The same with registers of 4 samples; a read ends at 3 i + 16.
__attribute__((target("ssse3"))) void unpack24Ssse3(unsigned char* data, std::size_t groups) {
    const __m128i order = _mm_setr_epi8(TARVOSS_UNPACK24);
    for (std::size_t g = groups; g > 0;) {
        --g;
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 12 * g));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(data + 16 * g), _mm_shuffle_epi8(bytes, order));
    }
}

// 8-bit samples in registers of 16, the last first.
void unpack8Sse2(unsigned char* data, std::size_t groups) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i sign = _mm_set1_epi8(-128);
    for (std::size_t g = groups; g > 0;) {
        --g;
        const __m128i bytes =
            _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * g)), sign);
        const __m128i low = _mm_unpacklo_epi8(zero, bytes);
        const __m128i high = _mm_unpackhi_epi8(zero, bytes);
        __m128i* const to = reinterpret_cast<__m128i*>(data + 64 * g);
        _mm_storeu_si128(to, _mm_unpacklo_epi16(zero, low));
        _mm_storeu_si128(to + 1, _mm_unpackhi_epi16(zero, low));
        _mm_storeu_si128(to + 2, _mm_unpacklo_epi16(zero, high));
        _mm_storeu_si128(to + 3, _mm_unpackhi_epi16(zero, high));
    }
}

// Packs registers of 8 samples; returns the samples done. Every store is exactly 24 bytes.
__attribute__((target("avx2"))) std::size_t pack24Avx2(const std::int32_t* samples,
                                                       std::size_t count, unsigned char* out) {
    const __m256i order = _mm256_setr_epi8(TARVOSS_PACK24, TARVOSS_PACK24);
    // The 12 bytes of each half side by side.
    const __m256i halves = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    std::size_t n = 0;
    for (; n + 8 <= count; n += 8) {
        const __m256i packed = _mm256_permutevar8x32_epi32(
            _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples + n)),
                                order),
            halves);
        unsigned char* const to = out + 3 * n;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm256_castsi256_si128(packed));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to + 16), _mm256_extracti128_si256(packed, 1));
    }
    return n;
}

// The same with registers of 4 samples, 12 bytes a store.
__attribute__((target("ssse3"))) std::size_t pack24Ssse3(const std::int32_t* samples,
                                                         std::size_t count, unsigned char* out) {
    const __m128i order = _mm_setr_epi8(TARVOSS_PACK24);
    std::size_t n = 0;
    for (; n + 4 <= count; n += 4) {
        const __m128i packed =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + n)), order);
        unsigned char* const to = out + 3 * n;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to), packed);
        const std::int32_t rest = _mm_cvtsi128_si32(_mm_srli_si128(packed, 8));
        std::memcpy(to + 8, &rest, 4);
    }
    return n;
}

#undef TARVOSS_UNPACK24
#undef TARVOSS_PACK24

// floatToInt32 four samples at a time, the same operations in double precision: the product
// and the sum are exact or rounded alike, the floor is exact, and the clamps and NaN give what
// its branches give. Returns the samples done.
template <class Sample>
__attribute__((target("avx2"))) std::size_t
floatsToInt32Avx2(const Sample* samples, std::size_t count, std::int32_t* out) {
    const __m256d scale = _mm256_set1_pd(2147483648.0);
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d top = _mm256_set1_pd(2147483647.0);
    const __m256d bottom = _mm256_set1_pd(-2147483648.0);
    std::size_t n = 0;
    for (; n + 4 <= count; n += 4) {
        __m256d value;
        if constexpr (sizeof(Sample) == 4) {
            value = _mm256_cvtps_pd(_mm_loadu_ps(samples + n));
        } else {
            value = _mm256_loadu_pd(samples + n);
        }
        const __m256d scaled = _mm256_floor_pd(_mm256_add_pd(_mm256_mul_pd(value, scale), half));
        const __m256d notNumber = _mm256_cmp_pd(value, value, _CMP_UNORD_Q);
        const __m256d clamped =
            _mm256_andnot_pd(notNumber, _mm256_max_pd(_mm256_min_pd(scaled, top), bottom));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n), _mm256_cvtpd_epi32(clamped));
    }
    return n;
}

#endif

template <class Sample>
void floatsToInt32Any(const Sample* samples, std::size_t count, std::int32_t* out) {
    std::size_t done = 0;
#ifdef TARVOSS_X86
    if (hasAvx2()) {
        done = floatsToInt32Avx2(samples, count, out);
    }
#endif
    for (; done < count; ++done) {
        out[done] = floatToInt32(samples[done]);
    }
}

} // namespace

void setPackingUnits(PackingUnits units) {
    allowedUnits.store(units, std::memory_order_relaxed);
}

void unpack24InPlace(unsigned char* data, std::size_t samples) {
#ifdef TARVOSS_X86
    const std::size_t width = hasAvx2() ? 8 : hasSsse3() ? 4 : 1;
#else
    const std::size_t width = 1;
#endif
    // The samples past the last whole register first, then the registers.
    const std::size_t vectored = width > 1 ? samples / width * width : 0;
    unpack24Plain(data, vectored, samples);
#ifdef TARVOSS_X86
    if (width == 8) {
        unpack24Avx2(data, vectored / 8);
    } else if (width == 4) {
        unpack24Ssse3(data, vectored / 4);
    }
#endif
}

void unpack8InPlace(unsigned char* data, std::size_t samples) {
    std::size_t vectored = 0;
#ifdef TARVOSS_X86
    if (vectorAllowed()) {
        vectored = samples / 16 * 16;
    }
#endif
    unpack8Plain(data, vectored, samples);
#ifdef TARVOSS_X86
    unpack8Sse2(data, vectored / 16);
#endif
}

void pack24(const std::int32_t* samples, std::size_t count, unsigned char* out) {
    std::size_t done = 0;
#ifdef TARVOSS_X86
    if (hasAvx2()) {
        done = pack24Avx2(samples, count, out);
    } else if (hasSsse3()) {
        done = pack24Ssse3(samples, count, out);
    }
#endif
    pack24Plain(samples + done, count - done, out + 3 * done);
}

void floatsToInt32(const float* samples, std::size_t count, std::int32_t* out) {
    floatsToInt32Any(samples, count, out);
}

void floatsToInt32(const double* samples, std::size_t count, std::int32_t* out) {
    floatsToInt32Any(samples, count, out);
}

} // namespace tarvoss::formats
