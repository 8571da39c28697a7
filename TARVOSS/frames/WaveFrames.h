// Frame sources and sinks over the project's own WAVE classes: 16-bit PCM, one or two channels.
// Frame data moves straight between the block and the file; on a little-endian machine the
// block's bytes are the file's bytes.
#pragma once

#include "FrameSource.h"
#include "WaveFile.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tarvoss {

// Whether a levelling run or a sample dump takes frames of this format: one channel with 2
// bytes per frame or two channels with 4, at a rate other than 0. formatTag and bitsPerSample
// are not looked at.
bool isLevellableWave(const WaveFormat* format);

// The frames of a WaveFile opened for reading whose format isLevellableWave; the WaveFile is
// borrowed and must outlive the source. Every frame the file supplies at least one byte of is
// handed out, its missing bytes 0, except that a frame the file ends inside of (before its
// "data" chunk does) is dropped.
class WaveFrameSource final : public FrameSource {
public:
    explicit WaveFrameSource(WaveFile& wave);

    const FrameFormat& format() const override { return format_; }
    // The frames of the "data" chunk's declared size, a last partial frame counted.
    std::optional<std::uint64_t> declaredFrames() const override { return declaredFrames_; }
    std::size_t bytePhase() const override { return wave_.dataOffset() % FrameBlock::lineBytes; }
    ReadResult read(FrameBlock& block) override;

private:
    WaveFile& wave_;
    FrameFormat format_;
    std::uint64_t declaredFrames_ = 0;
    bool ended_ = false;
};

// Frames into a WaveFile opened for writing with a format that isLevellableWave; the WaveFile
// is borrowed. finish() closes it, which fixes up its sizes.
class WaveFrameSink final : public FrameSink {
public:
    WaveFrameSink(WaveFile& wave, const FrameFormat& format);

    const FrameFormat& format() const override { return format_; }
    bool write(const FrameBlock& block) override;
    bool finish() override;
    std::uint64_t framesWritten() const override { return framesWritten_; }

private:
    WaveFile& wave_;
    FrameFormat format_;
    std::uint64_t framesWritten_ = 0;
    std::vector<unsigned char> swapped_; // the little-endian bytes, on a big-endian machine
};

// The format of a levellable WAVE file's frames.
FrameFormat waveFrameFormat(const WaveFormat& format);

// The most frames a WAVE file written with this format can hold.
std::uint64_t largestWaveFrameCount(const WaveFormat& format);

} // namespace tarvoss
