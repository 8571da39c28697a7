// What a levelling run drives: a gain stage that takes frames in and hands the same number of
// levelled frames back, after a prefill of frames that it only takes. The gain engine is one;
// other modes of levelling are others.
#pragma once

#include "FrameMarks.h"
#include "frames/FrameBlock.h"

#include <cstddef>
#include <functional>

namespace tarvoss {

class Leveller {
public:
    virtual ~Leveller() = default;

    // Whether blocks of this format can be levelled.
    virtual bool accepts(const FrameFormat& format) const = 0;
    // Takes frames [first, first + count) of block without handing any back.
    virtual void prefill(const FrameBlock& block, std::size_t first, std::size_t count) = 0;
    // Levels frames [first, first + count) of block in place: each frame is taken, and the
    // oldest pending frame, levelled, is handed back into its place. When beforeLastGet is
    // given it is called after the last of these frames was taken and before its place is
    // filled. Returns how many places were filled: count, or fewer when no frame was pending.
    virtual std::size_t level(FrameBlock& block, std::size_t first, std::size_t count,
                              const std::function<void()>* beforeLastGet) = 0;
    // Levels as level() does, and calls marks.hook(i) for each marked frame i (counted from
    // first) after it was taken and before its place is filled. This form calls level() in
    // stretches that end at the marks; a leveller that can mark frames within one pass does.
    virtual std::size_t levelMarked(FrameBlock& block, std::size_t first, std::size_t count,
                                    const qelvan::FrameMarks& marks);
    // Hands back pending frames, levelled, into block from its start, up to its capacity, and
    // sets block.frames(); 0 when none is left.
    virtual std::size_t drain(FrameBlock& block) = 0;
};

} // namespace tarvoss
