// Sample conversions between file bytes and frame blocks.
#include "SampleCodec.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace tarvoss::formats {

namespace {

constexpr double fullScale = 2147483648.0; // 2^31

std::int32_t floatToInt32(double value) {
    const double scaled = std::floor(value * fullScale + 0.5);
    if (!(scaled < fullScale)) {
        return value != value ? 0 : INT32_MAX; // NaN is silence
    }
    if (scaled < -fullScale) {
        return INT32_MIN;
    }
    return static_cast<std::int32_t>(scaled);
}

// Calls put(i, value) with each sample of the block as a left-justified 32-bit integer.
template <class Put>
void forEachInt32(const FrameBlock& block, Put put) {
    const std::size_t count = block.frames() * block.format().channels;
    switch (block.format().type) {
    case SampleType::int16: {
        const auto* in = reinterpret_cast<const std::int16_t*>(block.data());
        for (std::size_t i = 0; i < count; ++i) {
            put(i, static_cast<std::int32_t>(static_cast<std::uint32_t>(in[i]) << 16));
        }
        break;
    }
    case SampleType::int32: {
        const auto* in = reinterpret_cast<const std::int32_t*>(block.data());
        for (std::size_t i = 0; i < count; ++i) {
            put(i, in[i]);
        }
        break;
    }
    case SampleType::float32: {
        const auto* in = reinterpret_cast<const float*>(block.data());
        for (std::size_t i = 0; i < count; ++i) {
            put(i, floatToInt32(in[i]));
        }
        break;
    }
    case SampleType::float64: {
        const auto* in = reinterpret_cast<const double*>(block.data());
        for (std::size_t i = 0; i < count; ++i) {
            put(i, floatToInt32(in[i]));
        }
        break;
    }
    }
}

template <class Put>
void forEachDouble(const FrameBlock& block, Put put) {
    const std::size_t count = block.frames() * block.format().channels;
    switch (block.format().type) {
    case SampleType::int16: {
        const auto* in = reinterpret_cast<const std::int16_t*>(block.data());
        for (std::size_t i = 0; i < count; ++i) {
            put(i, in[i] / 32768.0);
        }
        break;
    }
    case SampleType::int32: {
        const auto* in = reinterpret_cast<const std::int32_t*>(block.data());
        for (std::size_t i = 0; i < count; ++i) {
            put(i, in[i] / fullScale);
        }
        break;
    }
    case SampleType::float32: {
        const auto* in = reinterpret_cast<const float*>(block.data());
        for (std::size_t i = 0; i < count; ++i) {
            put(i, static_cast<double>(in[i]));
        }
        break;
    }
    case SampleType::float64: {
        const auto* in = reinterpret_cast<const double*>(block.data());
        for (std::size_t i = 0; i < count; ++i) {
            put(i, in[i]);
        }
        break;
    }
    }
}

void store(unsigned char* out, const void* value, std::size_t bytes) {
    static_assert(std::endian::native == std::endian::little,
                  "sample bytes are copied as the machine holds them");
    std::memcpy(out, value, bytes);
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

void decodeSamples(Encoding encoding, const unsigned char* bytes, std::size_t samples, void* out) {
    switch (encoding) {
    case Encoding::pcm8: {
        auto* to = static_cast<std::int32_t*>(out);
        for (std::size_t i = 0; i < samples; ++i) {
            to[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[i] ^ 0x80u) << 24);
        }
        break;
    }
    case Encoding::pcm24: {
        auto* to = static_cast<std::int32_t*>(out);
        if (samples == 0) {
            break;
        }
        to[0] = static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[0]) << 8 |
                                          static_cast<std::uint32_t>(bytes[1]) << 16 |
                                          static_cast<std::uint32_t>(bytes[2]) << 24);
        // The four bytes that end with sample i are the last byte of sample i - 1 and sample
        // i's three: without that first byte they are sample i, left-justified.
        for (std::size_t i = 1; i < samples; ++i) {
            std::uint32_t word = 0;
            std::memcpy(&word, bytes + 3 * i - 1, 4);
            to[i] = static_cast<std::int32_t>(word & 0xffffff00u);
        }
        break;
    }
    case Encoding::pcm16:
    case Encoding::pcm32:
    case Encoding::float32:
    case Encoding::float64:
        std::memcpy(out, bytes, samples * encodedBytes(encoding));
        break;
    case Encoding::lossy:
        break;
    }
}

void encodeSamples(const FrameBlock& block, Encoding encoding, unsigned char* out) {
    switch (encoding) {
    case Encoding::pcm8:
        forEachInt32(block, [out](std::size_t i, std::int32_t value) {
            out[i] = static_cast<unsigned char>((static_cast<std::uint32_t>(value) >> 24) ^ 0x80u);
        });
        break;
    case Encoding::pcm16:
        if (block.format().type == SampleType::int16) {
            store(out, block.data(), block.bytes());
            break;
        }
        forEachInt32(block, [out](std::size_t i, std::int32_t value) {
            const auto bits = static_cast<std::uint32_t>(value);
            out[2 * i] = static_cast<unsigned char>(bits >> 16);
            out[2 * i + 1] = static_cast<unsigned char>(bits >> 24);
        });
        break;
    case Encoding::pcm24: {
        // Each sample is stored as four bytes whose last the next sample overwrites; the last
        // sample is stored byte by byte, so nothing is written past the end.
        const std::size_t count = block.frames() * block.format().channels;
        forEachInt32(block, [out, count](std::size_t i, std::int32_t value) {
            const std::uint32_t bits = static_cast<std::uint32_t>(value) >> 8;
            if (i + 1 < count) {
                std::memcpy(out + 3 * i, &bits, 4);
            } else {
                out[3 * i] = static_cast<unsigned char>(bits);
                out[3 * i + 1] = static_cast<unsigned char>(bits >> 8);
                out[3 * i + 2] = static_cast<unsigned char>(bits >> 16);
            }
        });
        break;
    }
    case Encoding::pcm32:
        forEachInt32(block,
                     [out](std::size_t i, std::int32_t value) { store(out + 4 * i, &value, 4); });
        break;
    case Encoding::float32:
        if (block.format().type == SampleType::float32) {
            store(out, block.data(), block.bytes());
            break;
        }
        forEachDouble(block, [out](std::size_t i, double value) {
            const auto single = static_cast<float>(value);
            store(out + 4 * i, &single, 4);
        });
        break;
    case Encoding::float64:
        forEachDouble(block, [out](std::size_t i, double value) { store(out + 8 * i, &value, 8); });
        break;
    case Encoding::lossy:
        break;
    }
}

void samplesToInt32(const FrameBlock& block, std::int32_t* out) {
    forEachInt32(block, [out](std::size_t i, std::int32_t value) { out[i] = value; });
}

void samplesToFloat(const FrameBlock& block, float* out) {
    forEachDouble(block,
                  [out](std::size_t i, double value) { out[i] = static_cast<float>(value); });
}

void samplesToDouble(const FrameBlock& block, double* out) {
    forEachDouble(block, [out](std::size_t i, double value) { out[i] = value; });
}

} // namespace tarvoss::formats
