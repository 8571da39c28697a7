// A frame sink that keeps nothing: it counts the frames of the blocks it takes, for runs that
// only measure, and refuses a block that is not of its format.
#pragma once

#include "FrameSource.h"

#include <cstdint>

namespace tarvoss {

class CountingSink final : public FrameSink {
public:
    explicit CountingSink(const FrameFormat& format) : format_(format) {}
    const FrameFormat& format() const override { return format_; }
    bool write(const FrameBlock& block) override {
        if (!(block.format() == format_)) {
            ++refusedBlocks_;
            return false;
        }
        frames_ += block.frames();
        return true;
    }
    bool finish() override { return true; }
    std::uint64_t framesWritten() const override { return frames_; }
    // Blocks refused for being of another format.
    std::uint64_t refusedBlocks() const { return refusedBlocks_; }

private:
    FrameFormat format_;
    std::uint64_t frames_ = 0;
    std::uint64_t refusedBlocks_ = 0;
};

} // namespace tarvoss
