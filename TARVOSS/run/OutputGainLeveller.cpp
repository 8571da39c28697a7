// A constant gain after another leveller.
#include "OutputGainLeveller.h"

#include <cstddef>

namespace tarvoss {

// Wraps another leveller and applies a fixed gain, in place, to the frames that one hands back.
// Format checks and prefill pass straight through, since a prefill gives no frames to scale.
// Level, levelMarked and drain let the inner leveller run first, then scale as many frames as it
// reported. Clipped samples from these calls add up in saturated_, which is not reset between
// them.
bool OutputGainLeveller::accepts(const FrameFormat& format) const {
    return inner_.accepts(format);
}

void OutputGainLeveller::prefill(const FrameBlock& block, std::size_t first, std::size_t count) {
    inner_.prefill(block, first, count);
}

namespace {

// Integer samples of `bits` significant bits, held left-justified in Sample: each is scaled at
// its own precision, rounded to the nearest and saturated at its full scale, so no bits appear
// below the significant ones.
template <class Sample>
std::uint64_t scaleIntegers(Sample* samples, std::size_t count, std::uint32_t bits,
                            std::int64_t gainQ16) {
    // For 24 bits in an int32 the pad is 8 and the range is -8388608 to 8388607. bits must lie
    // between 1 and the width of Sample.
    const unsigned pad = static_cast<unsigned>(sizeof(Sample) * 8 - bits);
    const std::int64_t highest = (std::int64_t{1} << (bits - 1)) - 1;
    const std::int64_t lowest = -highest - 1;
    std::uint64_t saturated = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t sample = std::int64_t{samples[i]} >> pad;
        // 32768 is half a step and the shift rounds down, so ties go up: at gain 32768, a sample
        // of 3 gives 2 and -3 gives -1.
        std::int64_t value = (sample * gainQ16 + 32768) >> 16;
        if (value > highest || value < lowest) {
            // A value out of range is never 0, so its sign picks the limit: 20000 in 16 bits at
            // gain 131072 gives 40000, stored as 32767.
            value = value > 0 ? highest : lowest;
            ++saturated;
        }
        samples[i] = static_cast<Sample>(static_cast<std::uint64_t>(value) << pad);
    }
    return saturated;
}

// Float samples are scaled and saturated at full scale, +-1.0.
template <class Sample>
std::uint64_t scaleFloats(Sample* samples, std::size_t count, std::int64_t gainQ16) {
    const Sample gain = static_cast<Sample>(static_cast<double>(gainQ16) / 65536.0);
    std::uint64_t saturated = 0;
    for (std::size_t i = 0; i < count; ++i) {
        Sample value = samples[i] * gain;
        // NaN fails both comparisons, so it is stored as it is and not counted.
        if (value > Sample{1} || value < Sample{-1}) {
            value = value > 0 ? Sample{1} : Sample{-1};
            ++saturated;
        }
        samples[i] = value;
    }
    return saturated;
}

} // namespace

void OutputGainLeveller::scale(FrameBlock& block, std::size_t first, std::size_t count) {
    const FrameFormat& format = block.format();
    const std::size_t from = first * format.channels;
    const std::size_t samples = count * format.channels;
    switch (format.type) {
    case SampleType::int16:
        saturated_ +=
            scaleIntegers(reinterpret_cast<std::int16_t*>(block.data()) + from, samples, 16, gain_);
        break;
    case SampleType::int32:
        // A validBits outside 8 to 32, such as 0, is taken as the full 32 bits, which keeps the
        // pad between 0 and 24.
        saturated_ += scaleIntegers(
            reinterpret_cast<std::int32_t*>(block.data()) + from, samples,
            format.validBits >= 8 && format.validBits <= 32 ? format.validBits : 32, gain_);
        break;
    case SampleType::float32:
        saturated_ += scaleFloats(reinterpret_cast<float*>(block.data()) + from, samples, gain_);
        break;
    case SampleType::float64:
        saturated_ += scaleFloats(reinterpret_cast<double*>(block.data()) + from, samples, gain_);
        break;
    }
}

std::size_t OutputGainLeveller::level(FrameBlock& block, std::size_t first, std::size_t count,
                                      const std::function<void()>* beforeLastGet) {
    const std::size_t done = inner_.level(block, first, count, beforeLastGet);
    // The count is done, not count: places past it got no levelled frame and are left without the
    // gain.
    scale(block, first, done);
    return done;
}

std::size_t OutputGainLeveller::levelMarked(FrameBlock& block, std::size_t first, std::size_t count,
                                            const qelvan::FrameMarks& marks) {
    const std::size_t done = inner_.levelMarked(block, first, count, marks);
    scale(block, first, done);
    return done;
}

std::size_t OutputGainLeveller::drain(FrameBlock& block) {
    const std::size_t frames = inner_.drain(block);
    // After an empty drain this scales nothing, and the 0 returned still tells the caller that no
    // frame is left.
    scale(block, 0, frames);
    return frames;
}

} // namespace tarvoss
