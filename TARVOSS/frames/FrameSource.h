// Where the frames of a levelling run or a sample dump come from, and where the levelled frames
// go. The project's own WAVE classes are one implementation; other containers and encodings
// are others. Sources and sinks throw nothing: results say what happened.
#pragma once

#include "FrameBlock.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tarvoss {

struct ReadResult {
    enum class Status {
        ok,        // frames were read; more may follow
        end,       // the data ended where the file says it ends (frames may still be > 0)
        truncated, // the file ended before its header said the data would (frames may be > 0)
        failed,    // a read error; frames holds what was read before it
    };
    Status status = Status::ok;
    std::size_t frames = 0;
    // A short final frame that the file supplies only in part is completed with zero bytes
    // and counted in frames; bytes counts what the file gave.
    std::uint64_t bytes = 0;
};

class FrameSource {
public:
    virtual ~FrameSource() = default;
    virtual const FrameFormat& format() const = 0;
    // Frames the header declares, when it declares any.
    virtual std::optional<std::uint64_t> declaredFrames() const = 0;
    // Where the frames start within a 64-byte line of the file, for a source that reads them
    // straight from it: the kernel copies fastest into a block whose bytes start at the same
    // place in a line (FrameBlock's phase).
    virtual std::size_t bytePhase() const { return 0; }
    // Fills block (of format()) from its start with up to block.capacity() frames and sets
    // block.frames(). After end, truncated or failed every later call reads 0 frames.
    virtual ReadResult read(FrameBlock& block) = 0;
};

class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual const FrameFormat& format() const = 0;
    // Appends block.frames() frames. False on a write error or when the format's size limit is
    // reached; framesWritten() then says how many went in.
    virtual bool write(const FrameBlock& block) = 0;
    // Completes the file (sizes, trailers) and closes it; false when it could not be completed.
    virtual bool finish() = 0;
    virtual std::uint64_t framesWritten() const = 0;
    // After write or finish returned false: why, in words for the user, when the sink knows
    // more than that the file could not be written (a limit of its form, tags that did not go
    // in); empty otherwise.
    virtual std::string failure() const { return {}; }
};

} // namespace tarvoss
