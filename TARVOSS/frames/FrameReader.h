// Frames one at a time from a 16-bit frame source, taken from it in blocks. The reader is a
// frame source itself: a block read first hands out the frames taken but not yet handed out,
// so frame-at-a-time reading and block reading can follow each other on one stream.
#pragma once

#include "FrameSource.h"

#include <cstdint>
#include <optional>

namespace tarvoss {

class FrameReader final : public FrameSource {
public:
    static constexpr std::size_t defaultBlockFrames = 4096;

    // source must hand out int16 frames and outlive the reader. The block is allocated on the
    // first frame-at-a-time read.
    explicit FrameReader(FrameSource& source, std::size_t blockFrames = defaultBlockFrames);

    // The next frame; a mono frame's right sample is 0. False, with left and right untouched,
    // once the source has nothing more.
    bool next(std::int16_t& left, std::int16_t& right) {
        if (position_ < block_.frames()) {
            takeFrame(left, right);
            return true;
        }
        return nextSlowly(left, right);
    }
    // Frames taken from the source and not yet handed out.
    std::size_t pendingFrames() const { return block_.frames() - position_; }
    // How the source ended, once it has; ok before.
    ReadResult::Status endStatus() const { return endStatus_; }

    const FrameFormat& format() const override { return source_.format(); }
    std::optional<std::uint64_t> declaredFrames() const override {
        return source_.declaredFrames();
    }
    std::size_t bytePhase() const override { return source_.bytePhase(); }
    ReadResult read(FrameBlock& block) override;

private:
    void takeFrame(std::int16_t& left, std::int16_t& right) {
        const std::int16_t* frame = block_.samples<std::int16_t>().data() + position_ * channels_;
        left = frame[0];
        right = channels_ == 2 ? frame[1] : std::int16_t{0};
        ++position_;
    }
    bool nextSlowly(std::int16_t& left, std::int16_t& right);

    FrameSource& source_;
    std::size_t blockFrames_;
    std::uint32_t channels_;
    FrameBlock block_;
    std::size_t position_ = 0;
    bool ended_ = false;
    ReadResult::Status endStatus_ = ReadResult::Status::ok;
};

} // namespace tarvoss
