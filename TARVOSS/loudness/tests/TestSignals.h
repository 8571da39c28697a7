// Known signals as frame blocks for the loudness tests: sines, squares and silence at a given
// level, in every sample type the meter takes.
#pragma once

#include "frames/FrameBlock.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>

namespace loudnesstest {

using tarvoss::FrameBlock;
using tarvoss::FrameFormat;
using tarvoss::SampleType;

// A value in -1..1 of full scale for a frame and a channel.
using Signal = std::function<double(std::size_t frame, std::uint32_t channel)>;

inline double dbfs(double decibels) {
    return std::pow(10.0, decibels / 20.0);
}

inline Signal sine(double hertz, double peakDbfs, std::uint32_t rate) {
    const double amplitude = dbfs(peakDbfs);
    return [=](std::size_t frame, std::uint32_t) {
        return amplitude * std::sin(2.0 * std::numbers::pi * hertz * static_cast<double>(frame) /
                                    static_cast<double>(rate));
    };
}

// Full scale, `period` frames to a cycle, half of them high.
inline Signal square(std::size_t period) {
    return
        [=](std::size_t frame, std::uint32_t) { return frame % period < period / 2 ? 1.0 : -1.0; };
}

// A value in -1..1 from a frame and a channel, the same wherever it is asked for.
inline double hashNoise(std::size_t frame, std::uint32_t channel) {
    std::uint64_t x = frame * 2 + channel + 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return static_cast<double>(x >> 11) / static_cast<double>(1ULL << 52) - 1.0;
}

inline Signal silence() {
    return [](std::size_t, std::uint32_t) { return 0.0; };
}

// Frames first..first+frames of the signal as a block of the format; integer samples are
// rounded and limited to their range.
inline FrameBlock makeBlock(const FrameFormat& format, const Signal& signal, std::size_t frames,
                            std::size_t first = 0) {
    FrameBlock block(format, frames);
    block.setFrames(frames);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        for (std::uint32_t channel = 0; channel < format.channels; ++channel) {
            const double value = signal(first + frame, channel);
            const std::size_t index = frame * format.channels + channel;
            switch (format.type) {
            case SampleType::int16:
                block.samples<std::int16_t>()[index] = static_cast<std::int16_t>(
                    std::clamp(std::lround(value * 32768.0), -32768L, 32767L));
                break;
            case SampleType::int32:
                block.samples<std::int32_t>()[index] = static_cast<std::int32_t>(
                    std::clamp(std::llround(value * 2147483648.0), -2147483648LL, 2147483647LL));
                break;
            case SampleType::float32:
                block.samples<float>()[index] = static_cast<float>(value);
                break;
            case SampleType::float64:
                block.samples<double>()[index] = value;
                break;
            }
        }
    }
    return block;
}

} // namespace loudnesstest
