// Frames held in memory, and a frame source and sink over them, for front ends that hand over
// samples rather than files (an array of samples in a script, a test's fixture).
#pragma once

#include "FrameSource.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarvoss {

// Interleaved frames of one format, as FrameBlock carries them (FrameBlock.h says how each
// sample type is scaled).
struct SoundFrames {
    FrameFormat format;
    std::vector<unsigned char> bytes; // a whole number of frames

    std::uint64_t frames() const {
        const std::size_t frameBytes = format.frameBytes();
        return frameBytes == 0 ? 0 : bytes.size() / frameBytes;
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
    const FrameFormat& format() const override { return frames_.format; }
    bool write(const FrameBlock& block) override;
    bool finish() override { return true; }
    std::uint64_t framesWritten() const override { return frames_.frames(); }
    // What was written; the sink is empty afterwards.
    SoundFrames take() { return std::move(frames_); }

private:
    SoundFrames frames_;
};

} // namespace tarvoss
