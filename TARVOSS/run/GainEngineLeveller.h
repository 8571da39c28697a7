// The gain engine as a leveller of mono or stereo blocks of every sample type the engine takes:
// 16-bit, left-justified 32-bit and float. A mono frame goes through the engine with a right
// sample of 0.
#pragma once

#include "GainEngine.h"
#include "Leveller.h"

#include <cstdint>
#include <span>

namespace tarvoss {

class GainEngineLeveller final : public Leveller {
public:
    // The engine is borrowed and used as its setters left it.
    explicit GainEngineLeveller(qelvan::GainEngine& engine) : engine_(engine) {}

    bool accepts(const FrameFormat& format) const override;
    void prefill(const FrameBlock& block, std::size_t first, std::size_t count) override;
    std::size_t level(FrameBlock& block, std::size_t first, std::size_t count,
                      const std::function<void()>* beforeLastGet) override;
    // The engine runs the hook of each marked frame within its own pass over the block.
    std::size_t levelMarked(FrameBlock& block, std::size_t first, std::size_t count,
                            const qelvan::FrameMarks& marks) override;
    std::size_t drain(FrameBlock& block) override;

private:
    template <class Sample>
    void prefillSamples(const FrameBlock& block, std::size_t first, std::size_t count);
    template <class Sample>
    std::size_t levelSamples(FrameBlock& block, std::size_t first, std::size_t count,
                             const qelvan::FrameMarks* marks);
    template <class Sample>
    std::size_t drainSamples(FrameBlock& block);
    // Keeps frame `frame` of block as the one the engine finds on entry to a drain's first get.
    void keepFrame(const FrameBlock& block, std::size_t frame);

    qelvan::GainEngine& engine_;
    // The last frame taken, or handed back after it: what the pair of variables of a caller's
    // frame loop would hold when the drain begins. Zero before any.
    alignas(8) unsigned char lastFrame_[16] = {};
};

} // namespace tarvoss
