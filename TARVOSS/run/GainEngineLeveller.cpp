// The gain engine driven block by block, through its block operations.
#include "GainEngineLeveller.h"

#include <algorithm>
#include <cstring>

namespace tarvoss {

namespace {

// Lets one set of templates serve four sample types: the type is picked at run time, and the
// engine gets a typed span over the block's bytes. Prefill and level leave their last frame in
// lastFrame_, and drain copies it to the start of the block before the engine fills it, so drain
// comes after them. Drain also updates that frame, so it can be repeated until it gives 0.
template <class Sample>
std::span<Sample> framesOf(FrameBlock& block, std::size_t first, std::size_t count) {
    const std::uint32_t channels = block.format().channels;
    return std::span<Sample>(reinterpret_cast<Sample*>(block.data()) + first * channels,
                             count * channels);
}

// Calls f with a null pointer of the block's sample type.
template <class F>
decltype(auto) bySampleType(SampleType type, F&& f) {
    // The pointer carries only its type. int16 leaves the switch for the last return, so a value
    // outside the list is treated as int16 too.
    switch (type) {
    case SampleType::int32:
        return f(static_cast<std::int32_t*>(nullptr));
    case SampleType::float32:
        return f(static_cast<float*>(nullptr));
    case SampleType::float64:
        return f(static_cast<double*>(nullptr));
    case SampleType::int16:
        break;
    }
    return f(static_cast<std::int16_t*>(nullptr));
}

} // namespace

bool GainEngineLeveller::accepts(const FrameFormat& format) const {
    // keepFrame copies a whole frame without checking its size, so the format must pass here
    // first. A stereo float64 frame, 2 * 8 = 16 bytes, just fills lastFrame_.
    return (format.channels == 1 || format.channels == 2) &&
           format.frameBytes() <= sizeof lastFrame_;
}

void GainEngineLeveller::keepFrame(const FrameBlock& block, std::size_t frame) {
    const std::size_t frameBytes = block.format().frameBytes();
    std::memcpy(lastFrame_, block.data() + frame * frameBytes, frameBytes);
}

template <class Sample>
void GainEngineLeveller::prefillSamples(const FrameBlock& block, std::size_t first,
                                        std::size_t count) {
    const std::uint32_t channels = block.format().channels;
    engine_.putBlock(
        std::span<const Sample>(reinterpret_cast<const Sample*>(block.data()) + first * channels,
                                count * channels),
        channels);
}

void GainEngineLeveller::prefill(const FrameBlock& block, std::size_t first, std::size_t count) {
    // With no frames, first + count - 1 below would name a frame before the range, or wrap round
    // when first is 0.
    if (count == 0) {
        return;
    }
    bySampleType(block.format().type,
                 [&]<class Sample>(Sample*) { prefillSamples<Sample>(block, first, count); });
    keepFrame(block, first + count - 1);
}

template <class Sample>
std::size_t GainEngineLeveller::levelSamples(FrameBlock& block, std::size_t first,
                                             std::size_t count, const qelvan::FrameMarks* marks) {
    return engine_.levelBlock(framesOf<Sample>(block, first, count), block.format().channels,
                              marks);
}

std::size_t GainEngineLeveller::levelMarked(FrameBlock& block, std::size_t first, std::size_t count,
                                            const qelvan::FrameMarks& marks) {
    if (count == 0) {
        return 0;
    }
    // With count 100 and done 40, frame first + 40 was taken but got nothing back, and is the one
    // kept; a full pass keeps first + 99.
    const std::size_t done = bySampleType(block.format().type, [&]<class Sample>(Sample*) {
        return levelSamples<Sample>(block, first, count, &marks);
    });
    // The last frame handed back, or the one that found nothing pending.
    keepFrame(block, first + std::min(done, count - 1));
    return done;
}

std::size_t GainEngineLeveller::level(FrameBlock& block, std::size_t first, std::size_t count,
                                      const std::function<void()>* beforeLastGet) {
    qelvan::FrameMarks marks;
    if (beforeLastGet != nullptr && count > 0) {
        // With count 480 the mark falls on frame 479 and the next would be 959, past the pass, so
        // the hook runs once at most.
        marks.first = count - 1;
        marks.every = count;
        marks.hook = [beforeLastGet](std::size_t) { (*beforeLastGet)(); };
    }
    return levelMarked(block, first, count, marks);
}

template <class Sample>
std::size_t GainEngineLeveller::drainSamples(FrameBlock& block) {
    const std::uint32_t channels = block.format().channels;
    // The span covers the capacity, because drain has just set frames() to 0.
    return engine_.drainBlock(framesOf<Sample>(block, 0, block.capacity()), channels);
}

std::size_t GainEngineLeveller::drain(FrameBlock& block) {
    block.setFrames(0);
    if (block.capacity() == 0) {
        return 0;
    }
    // The first get finds the kept frame in its place, as a caller's pair of variables.
    std::memcpy(block.data(), lastFrame_, block.format().frameBytes());
    const std::size_t frames = bySampleType(
        block.format().type, [&]<class Sample>(Sample*) { return drainSamples<Sample>(block); });
    block.setFrames(frames);
    // A long drain takes several calls, and the next one starts from the frame kept here.
    if (frames > 0) {
        keepFrame(block, frames - 1);
    }
    return frames;
}

} // namespace tarvoss
