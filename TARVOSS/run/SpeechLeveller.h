// The speech mode as a leveller of 16-bit blocks, mono or stereo. The run's prefill must be the
// engine's latency: the engine hands a frame back only once that much lies ahead of it.
#pragma once

#include "Leveller.h"
#include "SpeechEngine.h"

namespace tarvoss {

class SpeechLeveller final : public Leveller {
public:
    // The engine is borrowed, configured for the input's rate and channel count.
    explicit SpeechLeveller(qelvan::speech::SpeechEngine& engine) : engine_(engine) {}

    bool accepts(const FrameFormat& format) const override;
    void prefill(const FrameBlock& block, std::size_t first, std::size_t count) override;
    std::size_t level(FrameBlock& block, std::size_t first, std::size_t count,
                      const std::function<void()>* beforeLastGet) override;
    std::size_t drain(FrameBlock& block) override;

private:
    qelvan::speech::SpeechEngine& engine_;
};

} // namespace tarvoss
