// Counting frames of exact silence, for every sample type: a plain form, frame by frame, and
// vector forms that compare 16 (SSE2) or 32 (AVX2, chosen at run time) bytes at a time. The
// vector forms take the whole vectors from the block's start; the frames after the last whole
// vector go to the next narrower form, the last of them to the plain one.
#include "SilentFrames.h"

#include <algorithm>
#include <cstring>
#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#define TARVOSS_X86 1
#endif

namespace tarvoss {

namespace {

// A frame's samples, compared as whole words with 0 (bit patterns, so a float -0.0 is not 0).
template <std::size_t FrameBytes>
bool frameIsZero(const unsigned char* frame) {
    if constexpr (FrameBytes == 2) {
        std::uint16_t word;
        std::memcpy(&word, frame, 2);
        return word == 0;
    } else if constexpr (FrameBytes == 4) {
        std::uint32_t word;
        std::memcpy(&word, frame, 4);
        return word == 0;
    } else {
        static_assert(FrameBytes % 8 == 0);
        std::uint64_t any = 0;
        for (std::size_t at = 0; at < FrameBytes; at += 8) {
            std::uint64_t word;
            std::memcpy(&word, frame + at, 8);
            any |= word;
        }
        return any == 0;
    }
}

template <std::size_t FrameBytes>
std::uint64_t countPlain(const unsigned char* bytes, std::size_t frames) {
    std::uint64_t silent = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        silent += frameIsZero<FrameBytes>(bytes + i * FrameBytes) ? 1 : 0;
    }
    return silent;
}

// Frames of any other size, byte by byte.
std::uint64_t countPlainBytes(const unsigned char* bytes, std::size_t frames,
                              std::size_t frameBytes) {
    std::uint64_t silent = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        const unsigned char* const frame = bytes + i * frameBytes;
        silent +=
            std::all_of(frame, frame + frameBytes, [](unsigned char b) { return b == 0; }) ? 1 : 0;
    }
    return silent;
}

#ifdef TARVOSS_X86

// The vector forms count in 32-bit lanes: each vector takes from every lane the lane's share of
// its silent frames as -1 per 32 bits of zero frame (a 16-bit frame's pair folded into one
// lane, -2 for two), so that a lane goes down by at most 2 a vector and 2^30 vectors at a time
// cannot carry it over. The sum of the lanes is then the silent frames times the lanes a frame
// covers.
constexpr std::size_t vectorsPerPart = std::size_t{1} << 30;

template <std::size_t FrameBytes>
constexpr std::uint64_t lanesPerFrame() {
    return FrameBytes <= 4 ? 1 : FrameBytes / 4;
}

template <std::size_t FrameBytes>
__m128i zeroLanesSse2(__m128i words) {
    const __m128i zero = _mm_setzero_si128();
    if constexpr (FrameBytes == 2) {
        return _mm_madd_epi16(_mm_cmpeq_epi16(words, zero), _mm_set1_epi16(1));
    } else {
        __m128i lanes = _mm_cmpeq_epi32(words, zero);
        if constexpr (FrameBytes >= 8) {
            lanes = _mm_and_si128(lanes, _mm_shuffle_epi32(lanes, _MM_SHUFFLE(2, 3, 0, 1)));
        }
        if constexpr (FrameBytes == 16) {
            lanes = _mm_and_si128(lanes, _mm_shuffle_epi32(lanes, _MM_SHUFFLE(1, 0, 3, 2)));
        }
        return lanes;
    }
}

// The silent frames of vectors * 16 bytes.
template <std::size_t FrameBytes>
std::uint64_t countSse2(const unsigned char* bytes, std::size_t vectors) {
    std::uint64_t lanesSum = 0;
    for (std::size_t done = 0; done < vectors;) {
        const std::size_t end = done + std::min(vectors - done, vectorsPerPart);
        __m128i lanes = _mm_setzero_si128();
        for (; done < end; ++done) {
            const __m128i words =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + done * 16));
            lanes = _mm_sub_epi32(lanes, zeroLanesSse2<FrameBytes>(words));
        }
        alignas(16) std::uint32_t counts[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(counts), lanes);
        lanesSum += std::uint64_t{counts[0]} + counts[1] + counts[2] + counts[3];
    }
    return lanesSum / lanesPerFrame<FrameBytes>();
}

template <std::size_t FrameBytes>
__attribute__((target("avx2"))) __m256i zeroLanesAvx2(__m256i words) {
    const __m256i zero = _mm256_setzero_si256();
    if constexpr (FrameBytes == 2) {
        return _mm256_madd_epi16(_mm256_cmpeq_epi16(words, zero), _mm256_set1_epi16(1));
    } else if constexpr (FrameBytes == 4) {
        return _mm256_cmpeq_epi32(words, zero);
    } else {
        __m256i lanes = _mm256_cmpeq_epi64(words, zero);
        if constexpr (FrameBytes == 16) {
            // A frame is the two 64-bit halves of a 128-bit lane (vectors start on a frame).
            lanes = _mm256_and_si256(lanes, _mm256_shuffle_epi32(lanes, _MM_SHUFFLE(1, 0, 3, 2)));
        }
        return lanes;
    }
}

// The silent frames of vectors * 32 bytes, two vectors a step into two sets of lanes.
template <std::size_t FrameBytes>
__attribute__((target("avx2"))) std::uint64_t countAvx2(const unsigned char* bytes,
                                                        std::size_t vectors) {
    std::uint64_t lanesSum = 0;
    for (std::size_t done = 0; done < vectors;) {
        const std::size_t end = done + std::min(vectors - done, vectorsPerPart);
        __m256i even = _mm256_setzero_si256();
        __m256i odd = _mm256_setzero_si256();
        for (; done + 2 <= end; done += 2) {
            const auto* const from = reinterpret_cast<const __m256i*>(bytes + done * 32);
            even = _mm256_sub_epi32(even, zeroLanesAvx2<FrameBytes>(_mm256_loadu_si256(from)));
            odd = _mm256_sub_epi32(odd, zeroLanesAvx2<FrameBytes>(_mm256_loadu_si256(from + 1)));
        }
        if (done < end) {
            const auto* const from = reinterpret_cast<const __m256i*>(bytes + done * 32);
            even = _mm256_sub_epi32(even, zeroLanesAvx2<FrameBytes>(_mm256_loadu_si256(from)));
            ++done;
        }
        alignas(32) std::uint32_t counts[16];
        _mm256_store_si256(reinterpret_cast<__m256i*>(counts), even);
        _mm256_store_si256(reinterpret_cast<__m256i*>(counts + 8), odd);
        for (const std::uint32_t count : counts) {
            lanesSum += count;
        }
    }
    return lanesSum / lanesPerFrame<FrameBytes>();
}

bool hasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

#endif

template <std::size_t FrameBytes>
std::uint64_t countFrames(const unsigned char* bytes, std::size_t frames, CountUnits units) {
    std::uint64_t silent = 0;
    std::size_t done = 0;
#ifdef TARVOSS_X86
    if (units == CountUnits::widest && hasAvx2()) {
        const std::size_t vectors = frames * FrameBytes / 32;
        silent += countAvx2<FrameBytes>(bytes, vectors);
        done = vectors * 32 / FrameBytes;
    }
    if (units != CountUnits::plain) {
        const std::size_t vectors = (frames - done) * FrameBytes / 16;
        silent += countSse2<FrameBytes>(bytes + done * FrameBytes, vectors);
        done += vectors * 16 / FrameBytes;
    }
#else
    static_cast<void>(units);
#endif
    return silent + countPlain<FrameBytes>(bytes + done * FrameBytes, frames - done);
}

} // namespace

std::uint64_t countSilentFrames(const FrameBlock& block, CountUnits units) {
    const std::size_t frameBytes = block.format().frameBytes();
    const unsigned char* const bytes = block.data();
    const std::size_t frames = block.frames();
    switch (frameBytes) {
    case 2:
        return countFrames<2>(bytes, frames, units);
    case 4:
        return countFrames<4>(bytes, frames, units);
    case 8:
        return countFrames<8>(bytes, frames, units);
    case 16:
        return countFrames<16>(bytes, frames, units);
    default:
        return frameBytes == 0 ? 0 : countPlainBytes(bytes, frames, frameBytes);
    }
}

} // namespace tarvoss
