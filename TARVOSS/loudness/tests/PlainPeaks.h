// A plain evaluation of the true peak's interpolated points, every point of every frame, for the
// tests and the fuzzer to hold the meter's figures to, bit for bit.
#pragma once

#include "frames/FrameBlock.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace plainpeaks {

// The samples as the meter reads them: floats, full scale 1.0, one vector a channel.
inline std::vector<std::vector<float>> channelsOf(tarvoss::SampleType type,
                                                  const unsigned char* data, std::size_t frames,
                                                  std::uint32_t channels) {
    using tarvoss::SampleType;
    std::vector<std::vector<float>> planes(channels, std::vector<float>(frames));
    const std::size_t bytes = tarvoss::sampleBytes(type);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        for (std::uint32_t channel = 0; channel < channels; ++channel) {
            const unsigned char* at = data + (frame * channels + channel) * bytes;
            float value = 0;
            switch (type) {
            case SampleType::int16: {
                std::int16_t sample;
                std::memcpy(&sample, at, sizeof sample);
                value = static_cast<float>(sample) / 32768.0f;
                break;
            }
            case SampleType::int32: {
                std::int32_t sample;
                std::memcpy(&sample, at, sizeof sample);
                value = static_cast<float>(sample) / 2147483648.0f;
                break;
            }
            case SampleType::float32:
                std::memcpy(&value, at, sizeof value);
                break;
            case SampleType::float64: {
                double sample;
                std::memcpy(&sample, at, sizeof sample);
                value = static_cast<float>(sample);
                break;
            }
            }
            planes[channel][frame] = value;
        }
    }
    return planes;
}

// For each frame, the largest magnitude among its interpolated points in every channel (those
// that are not numbers passed over; 0 where none is left). phases: the interpolator's rows,
// phases[p][t] multiplying the sample t frames before the point's frame, silence before the
// first frame. Each point's products are added in four running sums over every fourth tap,
// then the first two and the last two together, and those two; phase 0 is the sample
// `taps / 2` frames back itself.
inline std::vector<float> pointPeaks(const std::vector<std::vector<float>>& planes,
                                     const std::vector<std::vector<float>>& phases) {
    const std::size_t frames = planes.empty() ? 0 : planes.front().size();
    const std::size_t taps = phases.front().size();
    std::vector<float> peaks(frames, 0.0f);
    for (const std::vector<float>& plane : planes) {
        const auto at = [&](std::size_t frame, std::size_t back) {
            return frame >= back ? plane[frame - back] : 0.0f;
        };
        for (std::size_t frame = 0; frame < frames; ++frame) {
            float largest = peaks[frame];
            const float sample = std::abs(at(frame, taps / 2));
            largest = sample > largest ? sample : largest;
            for (std::size_t phase = 1; phase < phases.size(); ++phase) {
                float sums[4] = {};
                for (std::size_t tap = 0; tap < taps; ++tap) {
                    const float product = phases[phase][tap] * at(frame, tap);
                    sums[tap % 4] = tap < 4 ? product : sums[tap % 4] + product;
                }
                const float point = std::abs((sums[0] + sums[1]) + (sums[2] + sums[3]));
                largest = point > largest ? point : largest;
            }
            peaks[frame] = largest;
        }
    }
    return peaks;
}

// The largest of values[first..end), 0 for none.
inline float largestOf(const std::vector<float>& values, std::size_t first, std::size_t end) {
    float largest = 0;
    for (std::size_t i = first; i < end; ++i) {
        largest = values[i] > largest ? values[i] : largest;
    }
    return largest;
}

// The largest sample magnitude (not-a-number passed over).
inline float samplePeakOf(const std::vector<std::vector<float>>& planes) {
    float largest = 0;
    for (const std::vector<float>& plane : planes) {
        for (const float value : plane) {
            largest = std::abs(value) > largest ? std::abs(value) : largest;
        }
    }
    return largest;
}

} // namespace plainpeaks
