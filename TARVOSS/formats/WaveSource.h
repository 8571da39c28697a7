// The frames of a WAVE or RF64 file of any PCM depth from 8 to 32 bits or of 32- or 64-bit float,
// read from its bytes as its format record says they are encoded.
#pragma once

#include "ByteInput.h"
#include "WaveLayout.h"
#include "frames/FrameSource.h"

#include <memory>

namespace tarvoss::formats {

class WaveSource final : public FrameSource {
public:
    WaveSource(std::unique_ptr<ByteInput> input, WaveLayout layout);

    const FrameFormat& format() const override { return format_; }
    // The frames of the declared data size, a last partial frame counted.
    std::optional<std::uint64_t> declaredFrames() const override;
    // Where the data chunk starts within a cache line: a block placed the same way is read into
    // at the kernel's fastest.
    std::size_t bytePhase() const override { return layout_.dataOffset % FrameBlock::lineBytes; }
    // A file that ends before its data chunk does ends with truncated, after every frame it
    // holds (a last partial frame completed with zero bytes).
    ReadResult read(FrameBlock& block) override;

    const WaveLayout& layout() const { return layout_; }
    ByteInput& input() { return *input_; }

private:
    std::unique_ptr<ByteInput> input_;
    WaveLayout layout_;
    FrameFormat format_;
    std::uint64_t position_ = 0; // data bytes handed out
    bool ended_ = false;
};

} // namespace tarvoss::formats
