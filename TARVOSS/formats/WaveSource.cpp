// Reading a WAVE file's sample data into frame blocks.
#include "WaveSource.h"

#include "SampleCodec.h"

#include <algorithm>
#include <cstring>

namespace tarvoss::formats {

WaveSource::WaveSource(std::unique_ptr<ByteInput> input, WaveLayout layout)
    : input_(std::move(input)), layout_(std::move(layout)),
      format_(frameFormatFor(
          SoundFormat{Container::wave, layout_.encoding, layout_.channels, layout_.sampleRate})) {
    if (format_.type != SampleType::float32 && format_.type != SampleType::float64 &&
        layout_.bitsPerSample > 0 && layout_.bitsPerSample < format_.validBits) {
        format_.validBits = layout_.bitsPerSample; // e.g. 20 bits in 3 bytes
    }
}

std::optional<std::uint64_t> WaveSource::declaredFrames() const {
    return (layout_.declaredDataBytes + layout_.blockAlign - 1) / layout_.blockAlign;
}

ReadResult WaveSource::read(FrameBlock& block) {
    ReadResult result;
    block.setFrames(0);
    if (ended_) {
        result.status = ReadResult::Status::end;
        return result;
    }
    const std::uint64_t frameBytes = layout_.blockAlign;
    const std::uint64_t remaining = layout_.dataBytes - position_;
    const std::uint64_t wanted = std::min<std::uint64_t>(remaining, block.capacity() * frameBytes);
    // The samples are read straight into the block; narrower ones are widened there.
    unsigned char* const into = block.data();
    const std::int64_t got = wanted > 0 ? input_->readAt(layout_.dataOffset + position_, into,
                                                         static_cast<std::size_t>(wanted))
                                        : 0;
    if (got < 0) {
        ended_ = true;
        result.status = ReadResult::Status::failed;
        return result;
    }
    const auto bytes = static_cast<std::uint64_t>(got);
    position_ += bytes;
    // A final frame the file gives only part of is completed with zero bytes.
    const std::uint64_t frames = (bytes + frameBytes - 1) / frameBytes;
    std::memset(into + bytes, 0, static_cast<std::size_t>(frames * frameBytes - bytes));
    widenSamples(layout_.encoding, into, static_cast<std::size_t>(frames * layout_.channels));
    block.setFrames(static_cast<std::size_t>(frames));
    result.frames = static_cast<std::size_t>(frames);
    result.bytes = bytes;
    if (bytes < wanted) {
        ended_ = true; // the file shrank while it was read
        result.status = ReadResult::Status::truncated;
    } else if (position_ >= layout_.dataBytes) {
        ended_ = true;
        result.status =
            layout_.truncated() ? ReadResult::Status::truncated : ReadResult::Status::end;
    }
    return result;
}

} // namespace tarvoss::formats
