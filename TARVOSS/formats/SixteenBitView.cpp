// Bringing frames of any sample type to 16 bits.
#include "SixteenBitView.h"

#include "SampleCodec.h"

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
    samplesToInt16(wide_, reinterpret_cast<std::int16_t*>(block.data()));
    block.setFrames(wide_.frames());
    return result;
}

} // namespace tarvoss::formats
