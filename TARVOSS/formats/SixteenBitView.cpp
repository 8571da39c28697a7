// Bringing frames of any sample type to 16 bits.
#include "SixteenBitView.h"

#include "SampleCodec.h"

#include <vector>

namespace tarvoss::formats {

SixteenBitView::SixteenBitView(FrameSource& source) : source_(source), format_(source.format()) {
    format_.type = SampleType::int16;
    format_.validBits = 16;
}

ReadResult SixteenBitView::read(FrameBlock& block) {
    if (source_.format().type == SampleType::int16) {
        return source_.read(block);
    }
    if (wide_.capacity() < block.capacity()) {
        wide_ = FrameBlock(source_.format(), block.capacity());
    }
    const ReadResult result = source_.read(wide_);
    std::vector<std::int32_t> samples(wide_.frames() * format_.channels);
    samplesToInt32(wide_, samples.data());
    auto* out = reinterpret_cast<std::int16_t*>(block.data());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        out[i] = static_cast<std::int16_t>(samples[i] >> 16);
    }
    block.setFrames(wide_.frames());
    return result;
}

} // namespace tarvoss::formats
