// Frames held in memory, and a frame source and sink over them, for front ends that hand over
// samples rather than files (an array of samples in a script, a test's fixture).
#pragma once

#include "FrameSource.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tarvoss {

// Interleaved frames of one format, as FrameBlock carries them (FrameBlock.h says how each
// sample type is scaled).
struct SoundFrames {
    FrameFormat format;
    std::vector<unsigned char> bytes; // a whole number of frames
    // The frames in memory the caller owns, in place of bytes when set (a caller's array,
    // levelled without a copy); it must outlive every use of these frames.
    std::span<const unsigned char> borrowed = {};

    // The frames' bytes: borrowed when set, else bytes.
    std::span<const unsigned char> view() const {
        return borrowed.data() != nullptr ? borrowed : std::span<const unsigned char>(bytes);
    }
    std::uint64_t frames() const {
        const std::size_t frameBytes = format.frameBytes();
        return frameBytes == 0 ? 0 : view().size() / frameBytes;
    }
};

// Reads the frames it is given, then ends; a trailing part of a frame is not read.
class MemoryFrameSource final : public FrameSource {
public:
    explicit MemoryFrameSource(const SoundFrames& frames) : frames_(frames) {}
    const FrameFormat& format() const override { return frames_.format; }
    std::optional<std::uint64_t> declaredFrames() const override { return frames_.frames(); }
    ReadResult read(FrameBlock& block) override;

private:
    const SoundFrames& frames_;
    std::uint64_t next_ = 0;
};

// Keeps every frame it is given; refuses a block of another format.
class MemoryFrameSink final : public FrameSink {
public:
    explicit MemoryFrameSink(const FrameFormat& format) { frames_.format = format; }
    // Writes the frames into the caller's memory instead, from its start; a block that would
    // pass its end is refused.
    MemoryFrameSink(const FrameFormat& format, std::span<unsigned char> into) : into_(into) {
        frames_.format = format;
    }
    const FrameFormat& format() const override { return frames_.format; }
    bool write(const FrameBlock& block) override;
    bool finish() override { return true; }
    std::uint64_t framesWritten() const override;
    // What was written (borrowing the caller's memory when the sink writes into it); the sink
    // is empty afterwards.
    SoundFrames take();

private:
    SoundFrames frames_;
    std::span<unsigned char> into_;
    std::size_t intoUsed_ = 0;
};

} // namespace tarvoss
