// Sample conversions between file bytes and frame blocks.
#include "SampleCodec.h"

#include "SamplePacking.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace tarvoss::formats {

namespace {

constexpr double fullScale = 2147483648.0; // 2^31

// The samples of frames [first, first + frames) of the block: where they start in its data, and
// how many there are.
struct SampleRange {
    std::size_t first;
    std::size_t count;
};

SampleRange wholeBlock(const FrameBlock& block) {
    return {0, block.frames() * block.format().channels};
}

// Calls put(i, convert(sample)) with each sample i of the range, convert taking every sample
// type of a block.
template <class Convert, class Put>
void forEachSample(const FrameBlock& block, SampleRange range, Convert convert, Put put) {
    const auto each = [&](const auto* in) {
        for (std::size_t i = 0; i < range.count; ++i) {
            put(i, convert(in[range.first + i]));
        }
    };
    switch (block.format().type) {
    case SampleType::int16:
        each(reinterpret_cast<const std::int16_t*>(block.data()));
        break;
    case SampleType::int32:
        each(reinterpret_cast<const std::int32_t*>(block.data()));
        break;
    case SampleType::float32:
        each(reinterpret_cast<const float*>(block.data()));
        break;
    case SampleType::float64:
        each(reinterpret_cast<const double*>(block.data()));
        break;
    }
}

// A sample as a left-justified 32-bit integer.
struct ToInt32 {
    std::int32_t operator()(std::int16_t x) const {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(x) << 16);
    }
    std::int32_t operator()(std::int32_t x) const { return x; }
    std::int32_t operator()(float x) const { return floatToInt32(x); }
    std::int32_t operator()(double x) const { return floatToInt32(x); }
};

// A sample as a double, full scale +-1.0.
struct ToDouble {
    double operator()(std::int16_t x) const { return x / 32768.0; }
    double operator()(std::int32_t x) const { return x / fullScale; }
    double operator()(float x) const { return static_cast<double>(x); }
    double operator()(double x) const { return x; }
};

template <class Put>
void forEachInt32(const FrameBlock& block, SampleRange range, Put put) {
    forEachSample(block, range, ToInt32{}, put);
}

template <class Put>
void forEachDouble(const FrameBlock& block, SampleRange range, Put put) {
    forEachSample(block, range, ToDouble{}, put);
}

void store(unsigned char* out, const void* value, std::size_t bytes) {
    static_assert(std::endian::native == std::endian::little,
                  "sample bytes are copied as the machine holds them");
    std::memcpy(out, value, bytes);
}

// The samples of the range as left-justified 32-bit integers.
void toInt32(const FrameBlock& block, SampleRange range, std::int32_t* out) {
    switch (block.format().type) {
    case SampleType::float32:
        floatsToInt32(reinterpret_cast<const float*>(block.data()) + range.first, range.count, out);
        break;
    case SampleType::float64:
        floatsToInt32(reinterpret_cast<const double*>(block.data()) + range.first, range.count,
                      out);
        break;
    case SampleType::int16:
    case SampleType::int32:
        forEachInt32(block, range, [out](std::size_t i, std::int32_t value) { out[i] = value; });
        break;
    }
}

// Left-justified 32-bit integers as the little-endian bytes of an integer encoding.
void encodeInt32s(const std::int32_t* values, std::size_t count, Encoding encoding,
                  unsigned char* out) {
    switch (encoding) {
    case Encoding::pcm8:
        for (std::size_t i = 0; i < count; ++i) {
            out[i] =
                static_cast<unsigned char>((static_cast<std::uint32_t>(values[i]) >> 24) ^ 0x80u);
        }
        break;
    case Encoding::pcm16:
        for (std::size_t i = 0; i < count; ++i) {
            const auto bits = static_cast<std::uint32_t>(values[i]);
            out[2 * i] = static_cast<unsigned char>(bits >> 16);
            out[2 * i + 1] = static_cast<unsigned char>(bits >> 24);
        }
        break;
    case Encoding::pcm24:
        pack24(values, count, out);
        break;
    case Encoding::pcm32:
        store(out, values, 4 * count);
        break;
    case Encoding::float32:
    case Encoding::float64:
    case Encoding::lossy:
        break;
    }
}

} // namespace

std::size_t encodedBytes(Encoding encoding) {
    switch (encoding) {
    case Encoding::pcm8:
        return 1;
    case Encoding::pcm16:
        return 2;
    case Encoding::pcm24:
        return 3;
    case Encoding::pcm32:
    case Encoding::float32:
        return 4;
    case Encoding::float64:
        return 8;
    case Encoding::lossy:
        return 0;
    }
    return 0;
}

bool heldAsIs(Encoding encoding, SampleType type) {
    return (encoding == Encoding::pcm16 && type == SampleType::int16) ||
           (encoding == Encoding::pcm32 && type == SampleType::int32) ||
           (encoding == Encoding::float32 && type == SampleType::float32) ||
           (encoding == Encoding::float64 && type == SampleType::float64);
}

void widenSamples(Encoding encoding, unsigned char* data, std::size_t samples) {
    switch (encoding) {
    case Encoding::pcm8:
        unpack8InPlace(data, samples);
        break;
    case Encoding::pcm24:
        unpack24InPlace(data, samples);
        break;
    case Encoding::pcm16:
    case Encoding::pcm32:
    case Encoding::float32:
    case Encoding::float64:
    case Encoding::lossy:
        break;
    }
}

void encodeSamples(const FrameBlock& block, std::size_t firstFrame, std::size_t frames,
                   Encoding encoding, unsigned char* out) {
    const SampleType type = block.format().type;
    const SampleRange range{firstFrame * block.format().channels, frames * block.format().channels};
    if (heldAsIs(encoding, type)) {
        // The file holds the samples as the block does.
        store(out, block.data() + range.first * sampleBytes(type), range.count * sampleBytes(type));
        return;
    }
    switch (encoding) {
    case Encoding::float32:
        forEachDouble(block, range, [out](std::size_t i, double value) {
            const auto single = static_cast<float>(value);
            store(out + 4 * i, &single, 4);
        });
        return;
    case Encoding::float64:
        forEachDouble(block, range,
                      [out](std::size_t i, double value) { store(out + 8 * i, &value, 8); });
        return;
    case Encoding::lossy:
        return;
    case Encoding::pcm8:
    case Encoding::pcm16:
    case Encoding::pcm24:
    case Encoding::pcm32:
        break;
    }
    if (type == SampleType::int32) {
        encodeInt32s(reinterpret_cast<const std::int32_t*>(block.data()) + range.first, range.count,
                     encoding, out);
        return;
    }
    // 16-bit and float samples become left-justified integers a stretch at a time.
    std::array<std::int32_t, 1024> values;
    const std::size_t bytes = encodedBytes(encoding);
    for (std::size_t done = 0; done < range.count; done += values.size()) {
        const std::size_t count = std::min(values.size(), range.count - done);
        toInt32(block, SampleRange{range.first + done, count}, values.data());
        encodeInt32s(values.data(), count, encoding, out + done * bytes);
    }
}

void samplesToInt32(const FrameBlock& block, std::int32_t* out) {
    toInt32(block, wholeBlock(block), out);
}

void samplesToInt16(const FrameBlock& block, std::int16_t* out) {
    forEachInt32(block, wholeBlock(block), [out](std::size_t i, std::int32_t value) {
        out[i] = static_cast<std::int16_t>(value >> 16);
    });
}

void samplesToFloat(const FrameBlock& block, float* out) {
    forEachDouble(block, wholeBlock(block),
                  [out](std::size_t i, double value) { out[i] = static_cast<float>(value); });
}

void samplesToDouble(const FrameBlock& block, double* out) {
    forEachDouble(block, wholeBlock(block), [out](std::size_t i, double value) { out[i] = value; });
}

} // namespace tarvoss::formats
