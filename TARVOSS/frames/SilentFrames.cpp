// Counting frames of exact silence, for every sample type.
#include "SilentFrames.h"

#include <cstring>

namespace tarvoss {

namespace {

// A frame's samples as one unsigned word, 0 exactly when every sample is 0 (bit patterns are
// compared, so a float -0.0 does not count as silence; the engine's integers have no such
// value).
template <class Word>
std::uint64_t countZeroWords(const unsigned char* bytes, std::size_t count) {
    std::uint64_t silent = 0;
    for (std::size_t i = 0; i < count; ++i) {
        Word word;
        std::memcpy(&word, bytes + i * sizeof(Word), sizeof(Word));
        silent += word == 0 ? 1 : 0;
    }
    return silent;
}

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
        silent += countZeroWords<std::uint32_t>(bytes + frame * frameBytes, words) == words ? 1 : 0;
    }
    return silent;
}

} // namespace tarvoss
