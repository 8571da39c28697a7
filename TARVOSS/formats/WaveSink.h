// A WAVE or RF64 file written from frame blocks, at any PCM depth from 8 to 32 bits or as 32- or
// 64-bit float, with chunks copied from the input before and after its sample data.
#pragma once

#include "SoundFormat.h"
#include "WaveLayout.h"
#include "frames/FrameSource.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvoss::formats {

struct CopiedChunk {
    ChunkId id = 0;
    std::vector<unsigned char> bytes; // the chunk's data, pad byte not included
};

struct WaveSinkPlan {
    Encoding encoding = Encoding::pcm16;
    std::uint32_t channels = 0;
    std::uint32_t sampleRate = 0;
    bool rf64 = false; // 64-bit sizes in a "ds64" chunk; else the file is limited to 4 GiB
    // Not RF64 from the start, but a "JUNK" chunk where the "ds64" chunk goes: the file becomes
    // RF64 when it finishes past 4 GiB and stays a RIFF file (with the JUNK chunk) otherwise.
    bool rf64IfLarge = false;
    // The "fmt " chunk's bytes; empty: a plain PCM or float record is made for the encoding.
    std::vector<unsigned char> fmt;
    std::vector<CopiedChunk> beforeData; // in this order, after the format (and "fact") chunk
    std::vector<CopiedChunk> afterData;
};

// The "fmt " bytes of a plain record: tag 1 (16 bytes) for PCM, tag 3 with an empty extension
// (18 bytes) for float.
std::vector<unsigned char> plainFormatRecord(Encoding encoding, std::uint32_t channels,
                                             std::uint32_t sampleRate);

// Bytes of file that a plan with dataBytes of samples takes.
std::uint64_t waveFileBytes(const WaveSinkPlan& plan, std::uint64_t dataBytes);
// The largest file a RIFF (not RF64) header can describe.
inline constexpr std::uint64_t riffLimit = 0xffffffffull + 8;

class WaveSink final : public FrameSink {
public:
    // Creates (or empties) path and writes the header. Null, with a message that names the
    // file and the reason, when it cannot be created. Blocks come in blockFormat, whatever the
    // plan's encoding.
    static std::unique_ptr<WaveSink> create(const std::string& path, const WaveSinkPlan& plan,
                                            const FrameFormat& blockFormat, std::string& error);
    ~WaveSink() override;
    WaveSink(const WaveSink&) = delete;
    WaveSink& operator=(const WaveSink&) = delete;

    const FrameFormat& format() const override { return blockFormat_; }
    // False on a write error, and for a RIFF file without room for RF64 when the frames would
    // take it past 4 GiB (nothing of that block is written).
    bool write(const FrameBlock& block) override;
    // Writes the chunks after the data and the sizes into the header, and closes the file.
    bool finish() override;
    std::uint64_t framesWritten() const override { return framesWritten_; }

private:
    WaveSink(int fd, WaveSinkPlan plan, const FrameFormat& blockFormat);
    bool put(const unsigned char* bytes, std::size_t count);
    bool flush();
    bool writeAt(std::uint64_t offset, const unsigned char* bytes, std::size_t count);

    int fd_;
    WaveSinkPlan plan_;
    FrameFormat blockFormat_;
    std::size_t frameBytes_;        // bytes of a frame in the file
    std::uint64_t headerBytes_ = 0; // up to the first sample byte
    std::uint64_t riffSizeAt_ = 4;  // where the 32-bit RIFF size goes
    std::uint64_t dataSizeAt_ = 0;  // where the 32-bit data size goes
    std::uint64_t factAt_ = 0;      // the "fact" value's offset, 0 without one
    std::uint64_t fileOffset_ = 0;  // where the buffer's first byte goes
    std::uint64_t framesWritten_ = 0;
    std::uint64_t writtenEnd_ = 0; // the end of the bytes written so far
    // The bytes still to be written at fileOffset_: a megabyte (the header alone may be more
    // until the first flush).
    std::unique_ptr<unsigned char[]> buffer_;
    std::size_t buffered_ = 0;
    bool failed_ = false;
    bool finished_ = false;
};

} // namespace tarvoss::formats
