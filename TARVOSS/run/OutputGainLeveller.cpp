// A constant gain after another leveller.
#include "OutputGainLeveller.h"

namespace tarvoss {

bool OutputGainLeveller::accepts(const FrameFormat& format) const {
    return format.type == SampleType::int16 && inner_.accepts(format);
}

void OutputGainLeveller::prefill(const FrameBlock& block, std::size_t first, std::size_t count) {
    inner_.prefill(block, first, count);
}

void OutputGainLeveller::scale(FrameBlock& block, std::size_t first, std::size_t count) {
    const std::uint32_t channels = block.format().channels;
    std::int16_t* samples = reinterpret_cast<std::int16_t*>(block.data()) + first * channels;
    for (std::size_t i = 0; i < count * channels; ++i) {
        std::int64_t value = (samples[i] * gain_ + 32768) >> 16;
        if (value > 32767 || value < -32768) {
            value = value > 0 ? 32767 : -32768;
            ++saturated_;
        }
        samples[i] = static_cast<std::int16_t>(value);
    }
}

std::size_t OutputGainLeveller::level(FrameBlock& block, std::size_t first, std::size_t count,
                                      const std::function<void()>* beforeLastGet) {
    const std::size_t done = inner_.level(block, first, count, beforeLastGet);
    scale(block, first, done);
    return done;
}

std::size_t OutputGainLeveller::drain(FrameBlock& block) {
    const std::size_t frames = inner_.drain(block);
    scale(block, 0, frames);
    return frames;
}

} // namespace tarvoss
