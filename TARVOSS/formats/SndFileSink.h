// A Wave64, AIFF, FLAC, Ogg Vorbis, Ogg Opus or MP3 file written by libsndfile from frame
// blocks, with text tags.
#pragma once

#include "Metadata.h"
#include "SoundFormat.h"
#include "frames/FrameSource.h"

#include <memory>
#include <string>
#include <vector>

namespace tarvoss::formats {

class SndFileSink final : public FrameSink {
public:
    // Creates path as a file of the format (its container and encoding), with the tags. Null,
    // with a message that names the file and the reason, when libsndfile cannot write that
    // format (an Opus stream at 44100 Hz, say) or the file cannot be created. Blocks come in
    // blockFormat.
    static std::unique_ptr<SndFileSink> create(const std::string& path, const SoundFormat& format,
                                               const std::vector<Tag>& tags,
                                               const FrameFormat& blockFormat, std::string& error);
    ~SndFileSink() override;
    SndFileSink(const SndFileSink&) = delete;
    SndFileSink& operator=(const SndFileSink&) = delete;

    const FrameFormat& format() const override { return blockFormat_; }
    bool write(const FrameBlock& block) override;
    bool finish() override;
    std::uint64_t framesWritten() const override { return framesWritten_; }

private:
    struct Handle;
    SndFileSink(const SoundFormat& format, const FrameFormat& blockFormat);

    std::unique_ptr<Handle> handle_;
    SoundFormat soundFormat_;
    FrameFormat blockFormat_;
    std::uint64_t framesWritten_ = 0;
    std::vector<std::int32_t> ints_;
    std::vector<float> floats_;
    std::vector<double> doubles_;
    bool failed_ = false;
};

// The libsndfile format code of a container and encoding; 0 when it has none.
int sndfileFormatCode(const SoundFormat& format);

} // namespace tarvoss::formats
