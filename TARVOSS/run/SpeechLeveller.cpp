// The speech mode driven block by block.
#include "SpeechLeveller.h"

#include <span>

namespace tarvoss {

namespace {

std::span<std::int16_t> framesOf(FrameBlock& block, std::size_t first, std::size_t count) {
    const std::uint32_t channels = block.format().channels;
    return {reinterpret_cast<std::int16_t*>(block.data()) + first * channels, count * channels};
}

} // namespace

bool SpeechLeveller::accepts(const FrameFormat& format) const {
    return format.type == SampleType::int16 && format.channels == engine_.channels() &&
           format.sampleRate == engine_.sampleRate();
}

void SpeechLeveller::prefill(const FrameBlock& block, std::size_t first, std::size_t count) {
    const std::uint32_t channels = block.format().channels;
    engine_.prefill(
        {reinterpret_cast<const std::int16_t*>(block.data()) + first * channels, count * channels});
}

std::size_t SpeechLeveller::level(FrameBlock& block, std::size_t first, std::size_t count,
                                  const std::function<void()>* beforeLastGet) {
    if (beforeLastGet == nullptr || count == 0) {
        return engine_.levelBlock(framesOf(block, first, count));
    }
    // All but the last frame as one block; the last one put, then the hook, then its get.
    const std::size_t leading = count - 1;
    const std::size_t done = engine_.levelBlock(framesOf(block, first, leading));
    if (done < leading) {
        return done;
    }
    const std::span<std::int16_t> last = framesOf(block, first + leading, 1);
    std::int16_t left = last[0];
    std::int16_t right = last.size() > 1 ? last[1] : std::int16_t{0};
    engine_.put(left, right);
    (*beforeLastGet)();
    if (!engine_.get(left, right)) {
        return done;
    }
    last[0] = left;
    if (last.size() > 1) {
        last[1] = right;
    }
    return count;
}

std::size_t SpeechLeveller::drain(FrameBlock& block) {
    block.setFrames(block.capacity());
    const std::size_t frames = engine_.drain(framesOf(block, 0, block.capacity()));
    block.setFrames(frames);
    return frames;
}

} // namespace tarvoss
