// Blocks of sample frames as they travel from a frame source through the gain engine to a frame
// sink. Samples are interleaved, `channels` to a frame (a mono frame is one sample). 16-bit PCM
// stays 16-bit all the way, so a 16-bit WAVE file's data bytes are the block's bytes on a
// little-endian machine; every wider integer PCM depth (8, 24, 32 bits) travels left-justified
// in 32 bits (an n-bit sample x is x << (32 - n); 8-bit unsigned data is made signed first), so
// one 32-bit path serves them all; float data travels as 32- or 64-bit floats.
#pragma once

#include "BlockMemory.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <span>
#include <utility>

namespace tarvoss {

enum class SampleType : std::uint8_t {
    int16,   // 16-bit PCM
    int32,   // integer PCM of 8, 24 or 32 bits, left-justified in 32 bits
    float32, // IEEE float, full scale +-1.0
    float64,
};

constexpr std::size_t sampleBytes(SampleType type) {
    switch (type) {
    case SampleType::int16:
        return 2;
    case SampleType::int32:
    case SampleType::float32:
        return 4;
    case SampleType::float64:
        return 8;
    }
    return 0;
}

// What a source hands out and what a sink takes.
struct FrameFormat {
    SampleType type = SampleType::int16;
    std::uint32_t channels = 0;   // 1 or 2
    std::uint32_t sampleRate = 0; // frames per second
    std::uint32_t validBits = 16; // significant bits of an integer sample in the file (8..32)

    std::size_t frameBytes() const { return sampleBytes(type) * channels; }
    bool operator==(const FrameFormat&) const = default;
};

// An owned, aligned buffer of up to capacity() frames, of which frames() hold data.
class FrameBlock {
public:
    // At least 256 K frames per block keeps the per-block costs (system calls, engine entry)
    // out of the per-frame budget.
    static constexpr std::size_t defaultFrames = 256 * 1024;

    // Blocks start on a cache line, or phase bytes into one (a multiple of the sample size).
    static constexpr std::size_t lineBytes = 64;

    FrameBlock() = default;
    FrameBlock(const FrameFormat& format, std::size_t capacityFrames, std::size_t phase = 0)
        : format_(format), capacity_(capacityFrames),
          storage_(allocate(capacityFrames * format.frameBytes() + 1 + lineBytes)),
          data_(storage_.get() +
                phase % lineBytes / sampleBytes(format.type) * sampleBytes(format.type)) {}
    FrameBlock(FrameBlock&& other) noexcept { *this = std::move(other); }
    FrameBlock& operator=(FrameBlock&& other) noexcept {
        format_ = other.format_;
        capacity_ = std::exchange(other.capacity_, 0);
        frames_ = std::exchange(other.frames_, 0);
        storage_ = std::move(other.storage_);
        data_ = std::exchange(other.data_, nullptr);
        return *this;
    }

    const FrameFormat& format() const { return format_; }
    std::size_t capacity() const { return capacity_; }
    std::size_t frames() const { return frames_; }
    void setFrames(std::size_t frames) { frames_ = frames <= capacity_ ? frames : capacity_; }
    std::size_t bytes() const { return frames_ * format_.frameBytes(); }

    unsigned char* data() { return data_; }
    const unsigned char* data() const { return data_; }
    // The samples as their type: frames() * channels values.
    template <class Sample>
    std::span<Sample> samples() {
        return {reinterpret_cast<Sample*>(data_), frames_ * format_.channels};
    }
    template <class Sample>
    std::span<const Sample> samples() const {
        return {reinterpret_cast<const Sample*>(data_), frames_ * format_.channels};
    }

private:
    static constexpr std::align_val_t alignment{lineBytes};
    struct Release {
        std::size_t bytes; // what was allocated
        void operator()(unsigned char* storage) const {
            if (bytes >= BlockMemory::smallestMapped) {
                BlockMemory::give(storage, bytes);
            } else {
                ::operator delete[](storage, alignment);
            }
        }
    };
    using Storage = std::unique_ptr<unsigned char[], Release>;
    static Storage allocate(std::size_t bytes) {
        return Storage(static_cast<unsigned char*>(bytes >= BlockMemory::smallestMapped
                                                       ? BlockMemory::take(bytes)
                                                       : ::operator new[](bytes, alignment)),
                       Release{bytes});
    }

    FrameFormat format_;
    std::size_t capacity_ = 0;
    std::size_t frames_ = 0;
    Storage storage_;
    unsigned char* data_ = nullptr;
};

} // namespace tarvoss
