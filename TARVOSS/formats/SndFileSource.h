// The frames of a Wave64, AIFF, FLAC, Ogg Vorbis, Ogg Opus or MP3 file, decoded by libsndfile
// from the file's bytes (on disk or in memory).
#pragma once

#include "ByteInput.h"
#include "Metadata.h"
#include "SegmentDecode.h"
#include "SoundFormat.h"
#include "frames/FrameSource.h"

#include <memory>
#include <string>
#include <vector>

namespace tarvoss::formats {

class SndFileSource final : public FrameSource {
public:
    // Null, with a message for the user, when libsndfile cannot read the bytes as sound, their
    // encoding is not one that can be levelled, or not even their first frame can be decoded
    // (a header followed by garbage): such a file would level into nothing.
    static std::unique_ptr<SndFileSource> open(std::unique_ptr<ByteInput> input,
                                               std::string& error);
    ~SndFileSource() override;
    SndFileSource(const SndFileSource&) = delete;
    SndFileSource& operator=(const SndFileSource&) = delete;

    const FrameFormat& format() const override { return format_; }
    // The frame count libsndfile gives, when it knows one.
    std::optional<std::uint64_t> declaredFrames() const override { return declaredFrames_; }
    // The most frames a read can give: libsndfile's count, which its reads never pass (for
    // lossy streams too, whose count is only an estimate); none when it has no count.
    std::optional<std::uint64_t> frameBound() const { return frameBound_; }
    ReadResult read(FrameBlock& block) override;

    const SoundFormat& soundFormat() const { return soundFormat_; }
    // The text tags the file carries.
    std::vector<Tag> tags() const;

private:
    struct Handle;
    class HandleDecoder;
    SndFileSource(std::unique_ptr<ByteInput> input);
    // The decoding threads, at the first read of a stream that gains from them.
    void startSegments();

    std::unique_ptr<ByteInput> input_;
    std::unique_ptr<Handle> handle_;
    SoundFormat soundFormat_;
    FrameFormat format_;
    std::optional<std::uint64_t> declaredFrames_;
    std::optional<std::uint64_t> frameBound_;
    // The first frame, decoded at open to tell sound from garbage, until read hands it out.
    std::vector<unsigned char> firstFrame_;
    std::uint64_t framesRead_ = 0;
    bool ended_ = false;
    bool segmentsTried_ = false;
    // Last, so that the threads stop before what they use goes.
    std::unique_ptr<HandleDecoder> continuous_;
    std::unique_ptr<SegmentDecode> segments_;
};

} // namespace tarvoss::formats
