// The most sound an output of a form can hold, and a sink that holds to it. AIFF gives the size
// of its file and of its sound data in 32 bits, and its frame count too: past 4 GiB the writer
// would leave a file whose header has wrapped around, which other programs read as a few
// seconds of sound or refuse.
#pragma once

#include "formats/Metadata.h"
#include "formats/SoundFormat.h"
#include "frames/FrameSource.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tarvoss::output {

// The frames an output of the format can hold, with room for its header and for the metadata
// that goes with it (none: no metadata); none for a form without such a limit (WAVE becomes
// RF64, and the other containers have 64-bit sizes or none).
//   AIFF, 16-bit stereo, no metadata -> 1073725439 frames (4 GiB less 64 KiB, 4 bytes a frame)
std::optional<std::uint64_t> framesTheFormHolds(const formats::SoundFormat& format,
                                                const formats::Metadata* metadata);

// What to tell the user when an input of inputFrames (none: a count only the run finds) does not
// fit into an output of the format, and what to do instead.
std::string tooLargeText(const formats::SoundFormat& format,
                         std::optional<std::uint64_t> inputFrames, std::uint64_t framesHeld);

// In front of another sink: refuses whole the first block that would take the frames written
// past frameLimit, and every block after it; failure() then tells it with tooLargeText.
class SizeLimitedSink final : public FrameSink {
public:
    SizeLimitedSink(FrameSink& sink, const formats::SoundFormat& format, std::uint64_t frameLimit)
        : sink_(sink), format_(format), frameLimit_(frameLimit) {}

    const FrameFormat& format() const override { return sink_.format(); }
    bool write(const FrameBlock& block) override;
    bool finish() override { return sink_.finish(); }
    std::uint64_t framesWritten() const override { return sink_.framesWritten(); }
    std::string failure() const override;

    // Whether a block was refused for the limit.
    bool limitReached() const { return limitReached_; }

private:
    FrameSink& sink_;
    formats::SoundFormat format_;
    std::uint64_t frameLimit_;
    bool limitReached_ = false;
};

} // namespace tarvoss::output
