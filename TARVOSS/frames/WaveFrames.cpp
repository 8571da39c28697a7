// Frame sources and sinks over WaveFile.
#include "WaveFrames.h"

#include <bit>
#include <cstring>

namespace tarvoss {

namespace {

// 16-bit samples between the file's little-endian order and the machine's.
[[maybe_unused]] void swapSamples(unsigned char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, bytes += 2) {
        const unsigned char low = bytes[0];
        bytes[0] = bytes[1];
        bytes[1] = low;
    }
}

} // namespace

bool isLevellableWave(const WaveFormat* format) {
    return format != nullptr && format->channels >= 1 && format->channels <= 2 &&
           format->blockAlign == 2 * format->channels && format->samplesPerSecond != 0;
}

FrameFormat waveFrameFormat(const WaveFormat& format) {
    FrameFormat frames;
    frames.type = SampleType::int16;
    frames.channels = format.channels;
    frames.sampleRate = format.samplesPerSecond;
    frames.validBits = 16;
    return frames;
}

std::uint64_t largestWaveFrameCount(const WaveFormat& format) {
    return format.blockAlign != 0 ? WaveFile::largestDataSize(format) / format.blockAlign : 0;
}

WaveFrameSource::WaveFrameSource(WaveFile& wave) : wave_(wave) {
    const WaveFormat* record = wave.format();
    if (isLevellableWave(record)) {
        format_ = waveFrameFormat(*record);
        declaredFrames_ =
            (std::uint64_t{wave.dataSize()} + record->blockAlign - 1) / record->blockAlign;
    } else {
        ended_ = true; // nothing to hand out
    }
}

ReadResult WaveFrameSource::read(FrameBlock& block) {
    ReadResult result;
    block.setFrames(0);
    if (ended_) {
        result.status = ReadResult::Status::end;
        return result;
    }
    const std::size_t frameBytes = format_.frameBytes();
    const WaveFile::Transfer got =
        wave_.read(std::span<unsigned char>(block.data(), block.capacity() * frameBytes));
    result.bytes = got.bytes;
    std::size_t frames = got.bytes / frameBytes;
    if (got.result != S_OK) {
        result.status = ReadResult::Status::failed;
        ended_ = true;
    } else if (got.endedEarly) {
        result.status = ReadResult::Status::truncated;
        ended_ = true;
    } else if (got.bytes < block.capacity() * frameBytes) {
        // The end of the "data" chunk: a last partial frame is completed with zero bytes.
        result.status = ReadResult::Status::end;
        ended_ = true;
        const std::size_t partial = got.bytes % frameBytes;
        if (partial != 0) {
            std::memset(block.data() + got.bytes, 0, frameBytes - partial);
            ++frames;
        }
    }
    block.setFrames(frames);
    if constexpr (std::endian::native == std::endian::big) {
        swapSamples(block.data(), frames * format_.channels);
    }
    result.frames = frames;
    return result;
}

WaveFrameSink::WaveFrameSink(WaveFile& wave, const FrameFormat& format)
    : wave_(wave), format_(format) {}

bool WaveFrameSink::write(const FrameBlock& block) {
    const std::size_t frameBytes = format_.frameBytes();
    if (!(block.format() == format_) || frameBytes == 0) {
        return false;
    }
    const unsigned char* bytes = block.data();
    if constexpr (std::endian::native == std::endian::big) {
        swapped_.assign(bytes, bytes + block.bytes());
        swapSamples(swapped_.data(), block.frames() * format_.channels);
        bytes = swapped_.data();
    }
    const WaveFile::Transfer put = wave_.write(std::span<const unsigned char>(bytes, block.bytes()),
                                               static_cast<std::uint32_t>(frameBytes));
    framesWritten_ += put.bytes / frameBytes;
    return put.result == S_OK;
}

bool WaveFrameSink::finish() {
    return wave_.close() == S_OK;
}

} // namespace tarvoss
