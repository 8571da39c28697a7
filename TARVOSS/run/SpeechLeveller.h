// The speech mode as a leveller of blocks of every sample type, mono or stereo. The run's
// prefill must be the engine's latency: the engine hands a frame back only once that much lies
// ahead of it. 16-bit frames go through the engine itself; wider ones are judged by their top
// 16 bits while the leveller keeps them, and get the engine's gain at their full width.
#pragma once

#include "Leveller.h"
#include "SpeechEngine.h"

#include <vector>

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
    // Frames kept at a time before the engine's gains for them come.
    static constexpr std::size_t pieceFrames = 1024;

    // The ring of frames kept, made on first use.
    template <class Sample>
    Sample* ring();
    // Keeps frames; take keeps one and puts its top bits into the engine.
    template <class Sample>
    void keep(const Sample* frames, std::size_t count);
    template <class Sample>
    void take(const Sample* frame);
    // Hands back the oldest frames kept, with these gains or the engine's next one.
    template <class Sample>
    void giveBack(Sample* frames, const std::int32_t* gainsQ16, std::size_t count);
    template <class Sample>
    bool handBack(Sample* frame);
    template <class Sample>
    std::size_t levelWide(FrameBlock& block, std::size_t first, std::size_t count,
                          const std::function<void()>* beforeLastGet);
    template <class Sample>
    std::size_t drainWide(FrameBlock& block);

    qelvan::speech::SpeechEngine& engine_;
    // The wide frames taken and not yet handed back, oldest first, in a ring of frames.
    std::vector<unsigned char> pending_;
    std::size_t pendingFrames_ = 0; // the ring's size in frames, a power of two
    std::size_t head_ = 0;          // frames handed back
    std::size_t tail_ = 0;          // frames taken
    // A piece's top bits and gains.
    std::vector<std::int16_t> top_;
    std::vector<std::int32_t> gains_;
};

} // namespace tarvoss
