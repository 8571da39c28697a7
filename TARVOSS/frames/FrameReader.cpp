// Frame-at-a-time reading over a frame source.
#include "FrameReader.h"

#include <algorithm>
#include <cstring>

namespace tarvoss {

FrameReader::FrameReader(FrameSource& source, std::size_t blockFrames)
    : source_(source), blockFrames_(std::max<std::size_t>(blockFrames, 1)),
      channels_(source.format().channels) {
    if (source.format().type != SampleType::int16 || channels_ < 1 || channels_ > 2) {
        ended_ = true;
        endStatus_ = ReadResult::Status::failed;
    }
}

bool FrameReader::nextSlowly(std::int16_t& left, std::int16_t& right) {
    while (!ended_) {
        if (block_.capacity() == 0) {
            block_ = FrameBlock(source_.format(), blockFrames_);
        }
        position_ = 0;
        const ReadResult result = source_.read(block_);
        if (result.status != ReadResult::Status::ok) {
            ended_ = true;
            endStatus_ = result.status;
        } else if (block_.frames() == 0) {
            // A source that says more may follow but gives nothing has nothing more to give.
            ended_ = true;
            endStatus_ = ReadResult::Status::end;
        }
        if (block_.frames() > 0) {
            takeFrame(left, right);
            return true;
        }
    }
    return false;
}

ReadResult FrameReader::read(FrameBlock& block) {
    const std::size_t pending = block_.frames() - position_;
    if (pending == 0) {
        if (ended_) {
            block.setFrames(0);
            ReadResult result;
            result.status =
                endStatus_ == ReadResult::Status::ok ? ReadResult::Status::end : endStatus_;
            return result;
        }
        const ReadResult result = source_.read(block);
        if (result.status != ReadResult::Status::ok) {
            ended_ = true;
            endStatus_ = result.status;
        }
        return result;
    }
    const std::size_t frames = std::min(pending, block.capacity());
    const std::size_t frameBytes = block_.format().frameBytes();
    std::memcpy(block.data(), block_.data() + position_ * frameBytes, frames * frameBytes);
    block.setFrames(frames);
    position_ += frames;
    ReadResult result;
    result.frames = frames;
    result.bytes = frames * frameBytes;
    // What the source said about its last block holds once its frames are handed out.
    if (ended_ && position_ == block_.frames()) {
        result.status = endStatus_;
    }
    return result;
}

} // namespace tarvoss
