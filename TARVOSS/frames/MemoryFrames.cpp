// Frames in memory as a source and a sink.
#include "MemoryFrames.h"

#include <algorithm>
#include <cstring>

namespace tarvoss {

ReadResult MemoryFrameSource::read(FrameBlock& block) {
    ReadResult result;
    const std::uint64_t total = frames_.frames();
    const std::uint64_t frames = std::min<std::uint64_t>(block.capacity(), total - next_);
    const std::size_t frameBytes = frames_.format.frameBytes();
    if (frames > 0) {
        std::memcpy(block.data(), frames_.view().data() + next_ * frameBytes, frames * frameBytes);
    }
    block.setFrames(static_cast<std::size_t>(frames));
    next_ += frames;
    result.frames = static_cast<std::size_t>(frames);
    result.bytes = frames * frameBytes;
    result.status = next_ >= total ? ReadResult::Status::end : ReadResult::Status::ok;
    return result;
}

bool MemoryFrameSink::write(const FrameBlock& block) {
    if (!(block.format() == frames_.format)) {
        return false;
    }
    if (into_.data() == nullptr) {
        frames_.bytes.insert(frames_.bytes.end(), block.data(), block.data() + block.bytes());
        return true;
    }
    if (block.bytes() > into_.size() - intoUsed_) {
        return false;
    }
    if (block.bytes() > 0) {
        std::memcpy(into_.data() + intoUsed_, block.data(), block.bytes());
    }
    intoUsed_ += block.bytes();
    return true;
}

std::uint64_t MemoryFrameSink::framesWritten() const {
    const std::size_t frameBytes = frames_.format.frameBytes();
    return into_.data() == nullptr || frameBytes == 0 ? frames_.frames() : intoUsed_ / frameBytes;
}

SoundFrames MemoryFrameSink::take() {
    if (into_.data() != nullptr) {
        frames_.borrowed = into_.first(intoUsed_);
        intoUsed_ = 0;
    }
    return std::move(frames_);
}

} // namespace tarvoss
