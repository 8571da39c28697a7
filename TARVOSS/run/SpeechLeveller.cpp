// The speech mode driven block by block.
#include "SpeechLeveller.h"

#include <cmath>
#include <span>

namespace tarvoss {

namespace {

std::span<std::int16_t> framesOf(FrameBlock& block, std::size_t first, std::size_t count) {
    const std::uint32_t channels = block.format().channels;
    return {reinterpret_cast<std::int16_t*>(block.data()) + first * channels, count * channels};
}

// The top 16 bits of a wide sample, which the engine judges.
std::int16_t topBits(std::int32_t sample) {
    return static_cast<std::int16_t>(sample >> 16);
}
template <class Float>
std::int16_t topBits(Float sample) {
    const Float scaled = sample * Float{32768};
    if (!(scaled > Float{-32768})) { // NaN too
        return scaled != scaled ? std::int16_t{0} : std::int16_t{-32768};
    }
    return scaled >= Float{32767} ? std::int16_t{32767} : static_cast<std::int16_t>(scaled);
}

// A wide sample times a 16.16 gain: rounded and held to full scale for integers; floats keep
// whatever the product is, as float data may.
std::int32_t scaled(std::int32_t sample, std::int64_t gainQ16) {
    const std::int64_t value = (std::int64_t{sample} * gainQ16 + 32768) >> 16;
    return value > INT32_MAX ? INT32_MAX
                             : (value < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(value));
}
float scaled(float sample, std::int64_t gainQ16) {
    return static_cast<float>(static_cast<double>(sample) * static_cast<double>(gainQ16) / 65536.0);
}
double scaled(double sample, std::int64_t gainQ16) {
    return sample * static_cast<double>(gainQ16) / 65536.0;
}

// Calls f with a null pointer of the block's wide sample type; false for 16-bit blocks.
template <class F>
bool byWideType(SampleType type, F&& f) {
    switch (type) {
    case SampleType::int32:
        f(static_cast<std::int32_t*>(nullptr));
        return true;
    case SampleType::float32:
        f(static_cast<float*>(nullptr));
        return true;
    case SampleType::float64:
        f(static_cast<double*>(nullptr));
        return true;
    case SampleType::int16:
        break;
    }
    return false;
}

} // namespace

bool SpeechLeveller::accepts(const FrameFormat& format) const {
    return format.channels == engine_.channels() && format.sampleRate == engine_.sampleRate() &&
           sampleBytes(format.type) != 0;
}

template <class Sample>
Sample* SpeechLeveller::ring() {
    if (pendingFrames_ == 0) {
        // Room for every frame the engine holds back, a piece of frames kept before their
        // gains come, and the one it hands back; a power of two of them, so that a frame's
        // place is a mask away.
        pendingFrames_ = 1;
        while (pendingFrames_ < std::size_t{engine_.latency()} + pieceFrames + 2) {
            pendingFrames_ <<= 1;
        }
        pending_.assign(pendingFrames_ * engine_.channels() * sizeof(Sample), 0);
    }
    return reinterpret_cast<Sample*>(pending_.data());
}

template <class Sample>
void SpeechLeveller::keep(const Sample* frames, std::size_t count) {
    const std::uint32_t channels = engine_.channels();
    Sample* const kept = ring<Sample>();
    for (std::size_t done = 0; done < count;) {
        const std::size_t at = tail_ & (pendingFrames_ - 1);
        const std::size_t piece = std::min(count - done, pendingFrames_ - at);
        std::copy_n(frames + done * channels, piece * channels, kept + at * channels);
        done += piece;
        tail_ += piece;
    }
}

template <class Sample>
void SpeechLeveller::take(const Sample* frame) {
    keep(frame, 1);
    engine_.put(topBits(frame[0]), engine_.channels() == 2 ? topBits(frame[1]) : std::int16_t{0});
}

template <class Sample>
void SpeechLeveller::giveBack(Sample* frames, const std::int32_t* gainsQ16, std::size_t count) {
    const std::uint32_t channels = engine_.channels();
    const Sample* const kept = ring<Sample>();
    for (std::size_t i = 0; i < count; ++i) {
        const Sample* const slot = kept + ((head_ + i) & (pendingFrames_ - 1)) * channels;
        for (std::uint32_t c = 0; c < channels; ++c) {
            frames[i * channels + c] = scaled(slot[c], gainsQ16[i]);
        }
    }
    head_ += count;
}

template <class Sample>
bool SpeechLeveller::handBack(Sample* frame) {
    std::int64_t gain = 0;
    if (head_ == tail_ || !engine_.nextGain(gain)) {
        return false;
    }
    // A gain is at most 2^31 - 1.
    const auto gainQ16 = static_cast<std::int32_t>(gain);
    giveBack(frame, &gainQ16, 1);
    return true;
}

void SpeechLeveller::prefill(const FrameBlock& block, std::size_t first, std::size_t count) {
    const std::uint32_t channels = block.format().channels;
    if (byWideType(block.format().type, [&]<class Sample>(Sample*) {
            const Sample* frames = reinterpret_cast<const Sample*>(block.data()) + first * channels;
            for (std::size_t i = 0; i < count; ++i) {
                take(frames + i * channels);
            }
        })) {
        return;
    }
    engine_.prefill(
        {reinterpret_cast<const std::int16_t*>(block.data()) + first * channels, count * channels});
}

template <class Sample>
std::size_t SpeechLeveller::levelWide(FrameBlock& block, std::size_t first, std::size_t count,
                                      const std::function<void()>* beforeLastGet) {
    const std::uint32_t channels = block.format().channels;
    Sample* frames = reinterpret_cast<Sample*>(block.data()) + first * channels;
    const std::size_t leading = beforeLastGet != nullptr && count != 0 ? count - 1 : count;
    std::size_t done = 0;
    // Once the engine hands a frame back for every frame it takes, pieces of frames at a time:
    // the frames kept and their top bits put, then the gains of as many.
    while (engine_.steady() && leading - done >= 1) {
        const std::size_t piece = std::min(leading - done, pieceFrames);
        top_.resize(piece * channels);
        gains_.resize(piece);
        keep(frames + done * channels, piece);
        for (std::size_t i = 0; i < piece * channels; ++i) {
            top_[i] = topBits(frames[done * channels + i]);
        }
        // Steady, the engine gives a gain for every frame.
        const std::size_t given = engine_.gainsBlock(top_, gains_);
        giveBack(frames + done * channels, gains_.data(), given);
        done += given;
        if (given != piece) {
            return done;
        }
    }
    for (std::size_t i = done; i < count; ++i) {
        take(frames + i * channels);
        if (i + 1 == count && beforeLastGet != nullptr) {
            (*beforeLastGet)();
        }
        if (!handBack(frames + i * channels)) {
            return i;
        }
    }
    return count;
}

std::size_t SpeechLeveller::level(FrameBlock& block, std::size_t first, std::size_t count,
                                  const std::function<void()>* beforeLastGet) {
    std::size_t done = 0;
    if (byWideType(block.format().type, [&]<class Sample>(Sample*) {
            done = levelWide<Sample>(block, first, count, beforeLastGet);
        })) {
        return done;
    }
    if (beforeLastGet == nullptr || count == 0) {
        return engine_.levelBlock(framesOf(block, first, count));
    }
    // All but the last frame as one block; the last one put, then the hook, then its get.
    const std::size_t leading = count - 1;
    done = engine_.levelBlock(framesOf(block, first, leading));
    if (done < leading) {
        return done;
    }
    const std::span<std::int16_t> last = framesOf(block, first + leading, 1);
    std::int16_t left = last[0];
    std::int16_t right = last.size() > 1 ? last[1] : std::int16_t{0};
    engine_.put(left, right);
    (*beforeLastGet)();
    if (!engine_.get(left, right)) {
        return done;
    }
    last[0] = left;
    if (last.size() > 1) {
        last[1] = right;
    }
    return count;
}

template <class Sample>
std::size_t SpeechLeveller::drainWide(FrameBlock& block) {
    engine_.endOfInput();
    const std::uint32_t channels = block.format().channels;
    Sample* frames = reinterpret_cast<Sample*>(block.data());
    std::size_t done = 0;
    while (done < block.capacity() && handBack(frames + done * channels)) {
        ++done;
    }
    return done;
}

std::size_t SpeechLeveller::drain(FrameBlock& block) {
    std::size_t frames = 0;
    if (!byWideType(block.format().type,
                    [&]<class Sample>(Sample*) { frames = drainWide<Sample>(block); })) {
        block.setFrames(block.capacity());
        frames = engine_.drain(framesOf(block, 0, block.capacity()));
    }
    block.setFrames(frames);
    return frames;
}

} // namespace tarvoss
