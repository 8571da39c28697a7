// Frames of a block call at which the caller's hook runs: after the frame was taken and before
// the frame handed back in its place is formed, so that what the hook does (a progress line)
// falls among the engine's own log lines exactly where it would between a put and a get.
#pragma once

#include <cstddef>
#include <functional>

namespace qelvan {

struct FrameMarks {
    // The marked frames, counted from the call's first frame: first, first + every, ...
    std::size_t first = 0;
    std::size_t every = 1; // at least 1
    // Called with the marked frame's index; it must not call the engine.
    std::function<void(std::size_t frame)> hook;

    // The same marks counted from frame offset on.
    FrameMarks from(std::size_t offset) const {
        FrameMarks later;
        later.first = nextFrom(offset) - offset;
        later.every = every;
        later.hook = [this, offset](std::size_t frame) { hook(frame + offset); };
        return later;
    }

    // The first marked frame at or after frame.
    std::size_t nextFrom(std::size_t frame) const {
        if (frame <= first) {
            return first;
        }
        const std::size_t past = (frame - first + every - 1) / every;
        return first + past * every;
    }
};

} // namespace qelvan
