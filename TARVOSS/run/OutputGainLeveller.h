// A constant gain after another leveller: every frame it hands back is scaled at its own
// precision (integer samples rounded to the nearest) and saturated at full scale. A loudness target
// without the speech mode is reached this way on the defaults' output.
#pragma once

#include "Leveller.h"

#include <cstdint>

namespace tarvoss {

class OutputGainLeveller final : public Leveller {
public:
    // gainQ16: 16.16 fixed point, 65536 is unity. The inner leveller is borrowed.
    OutputGainLeveller(Leveller& inner, std::int64_t gainQ16) : inner_(inner), gain_(gainQ16) {}

    bool accepts(const FrameFormat& format) const override;
    void prefill(const FrameBlock& block, std::size_t first, std::size_t count) override;
    std::size_t level(FrameBlock& block, std::size_t first, std::size_t count,
                      const std::function<void()>* beforeLastGet) override;
    std::size_t levelMarked(FrameBlock& block, std::size_t first, std::size_t count,
                            const qelvan::FrameMarks& marks) override;
    std::size_t drain(FrameBlock& block) override;

    // Samples that the gain took past full scale.
    std::uint64_t samplesSaturated() const { return saturated_; }

private:
    void scale(FrameBlock& block, std::size_t first, std::size_t count);

    Leveller& inner_;
    std::int64_t gain_;
    std::uint64_t saturated_ = 0;
};

} // namespace tarvoss
