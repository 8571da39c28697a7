// The frames of a Wave64, AIFF, FLAC, Ogg Vorbis, Ogg Opus or MP3 file, decoded by libsndfile
// from the file's bytes (on disk or in memory).
#pragma once

#include "ByteInput.h"
#include "Metadata.h"
#include "SoundFormat.h"
#include "frames/FrameSource.h"

#include <memory>
#include <string>

namespace tarvoss::formats {

class SndFileSource final : public FrameSource {
public:
    // Null, with a message for the user, when libsndfile cannot read the bytes as sound or
    // their encoding is not one that can be levelled.
    static std::unique_ptr<SndFileSource> open(std::unique_ptr<ByteInput> input,
                                               std::string& error);
    ~SndFileSource() override;
    SndFileSource(const SndFileSource&) = delete;
    SndFileSource& operator=(const SndFileSource&) = delete;

    const FrameFormat& format() const override { return format_; }
    // The frame count libsndfile gives, when it knows one.
    std::optional<std::uint64_t> declaredFrames() const override { return declaredFrames_; }
    ReadResult read(FrameBlock& block) override;

    const SoundFormat& soundFormat() const { return soundFormat_; }
    // The text tags the file carries.
    std::vector<Tag> tags() const;

private:
    struct Handle;
    SndFileSource(std::unique_ptr<ByteInput> input);

    std::unique_ptr<ByteInput> input_;
    std::unique_ptr<Handle> handle_;
    SoundFormat soundFormat_;
    FrameFormat format_;
    std::optional<std::uint64_t> declaredFrames_;
    std::uint64_t framesRead_ = 0;
    bool ended_ = false;
};

} // namespace tarvoss::formats
