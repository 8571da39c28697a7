// Counting frames of exact silence, for every sample type.
#include "SilentFrames.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarvoss {

namespace {

// A frame's samples as one unsigned word, 0 exactly when every sample is 0 (bit patterns are
// compared, so a float -0.0 does not count as silence; the engine's integers have no such
// value).
template <class Word>
std::uint64_t countZeroWordsOneByOne(const unsigned char* bytes, std::size_t count) {
    std::uint64_t silent = 0;
    for (std::size_t i = 0; i < count; ++i) {
        Word word;
        std::memcpy(&word, bytes + i * sizeof(Word), sizeof(Word));
        silent += word == 0 ? 1 : 0;
    }
    return silent;
}

#if defined(__SSE2__)
// Sixteen bytes at a time: a lane of a 32-bit counter per four bytes goes up by one for each
// zero word it covers (two for two 16-bit words, half of one for a 64-bit word, whose two
// halves both count only when both are zero).
template <class Word>
std::uint64_t countZeroWords(const unsigned char* bytes, std::size_t count) {
    constexpr std::size_t perVector = 16 / sizeof(Word);
    const std::size_t vectors = count / perVector;
    const __m128i zero = _mm_setzero_si128();
    std::uint64_t silent = 0;
    std::size_t done = 0;
    while (done < vectors) {
        // Each lane counts at most 2 a vector: 2^30 vectors cannot carry it over.
        const std::size_t part = std::min<std::size_t>(vectors - done, std::size_t{1} << 30);
        __m128i lanes = zero;
        for (std::size_t v = done; v < done + part; ++v) {
            const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + v * 16));
            if constexpr (sizeof(Word) == 2) {
                // -1 per zero word; pairs added into 32-bit lanes.
                lanes = _mm_sub_epi32(
                    lanes, _mm_madd_epi16(_mm_cmpeq_epi16(words, zero), _mm_set1_epi16(1)));
            } else if constexpr (sizeof(Word) == 4) {
                lanes = _mm_sub_epi32(lanes, _mm_cmpeq_epi32(words, zero));
            } else {
                const __m128i halves = _mm_cmpeq_epi32(words, zero);
                const __m128i both =
                    _mm_and_si128(halves, _mm_shuffle_epi32(halves, _MM_SHUFFLE(2, 3, 0, 1)));
                lanes = _mm_sub_epi32(lanes, both);
            }
        }
        alignas(16) std::uint32_t counts[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(counts), lanes);
        const std::uint64_t sum = std::uint64_t{counts[0]} + counts[1] + counts[2] + counts[3];
        silent += sizeof(Word) == 8 ? sum / 2 : sum;
        done += part;
    }
    const std::size_t tail = vectors * perVector;
    return silent + countZeroWordsOneByOne<Word>(bytes + tail * sizeof(Word), count - tail);
}
#else
template <class Word>
std::uint64_t countZeroWords(const unsigned char* bytes, std::size_t count) {
    return countZeroWordsOneByOne<Word>(bytes, count);
}
#endif

} // namespace

std::uint64_t countSilentFrames(const FrameBlock& block) {
    const std::size_t frameBytes = block.format().frameBytes();
    const unsigned char* bytes = block.data();
    switch (frameBytes) {
    case 2:
        return countZeroWords<std::uint16_t>(bytes, block.frames());
    case 4:
        return countZeroWords<std::uint32_t>(bytes, block.frames());
    case 8:
        return countZeroWords<std::uint64_t>(bytes, block.frames());
    default:
        break;
    }
    // Wider frames, word by word.
    std::uint64_t silent = 0;
    const std::size_t words = frameBytes / 4;
    for (std::size_t frame = 0; frameBytes != 0 && frame < block.frames(); ++frame) {
        silent += countZeroWordsOneByOne<std::uint32_t>(bytes + frame * frameBytes, words) == words
                      ? 1
                      : 0;
    }
    return silent;
}

} // namespace tarvoss
