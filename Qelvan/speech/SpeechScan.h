// The speech mode's block kernels: the sum of squares of a stretch of samples, and a stretch of
// samples scaled by one gain. The plain forms below define the results; vector forms (AVX2,
// where the processor has it and the scan units allow it) give the same.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qelvan::speech {

// A sample times a gain (16.16 fixed point, at least 0), rounded half up and held to 16 bits;
// a sample that had to be held counts in saturated.
//   scaleSample(1000, 98304, n) -> 1500; scaleSample(30000, 131072, n) -> 32767, n + 1
inline std::int16_t scaleSample(std::int16_t sample, std::int64_t gainQ16,
                                std::uint64_t& saturated) {
    const std::int64_t value = (sample * gainQ16 + 32768) >> 16;
    if (value > 32767) {
        ++saturated;
        return 32767;
    }
    if (value < -32768) {
        ++saturated;
        return -32768;
    }
    return static_cast<std::int16_t>(value);
}

// The sum of the squares of count samples.
std::uint64_t sumOfSquares(const std::int16_t* samples, std::size_t count);

// to[i] = scaleSample(from[i], gainQ16) for count samples (from and to may be the same, or not
// overlap); returns the samples that had to be held.
std::uint64_t scaleSamples(const std::int16_t* from, std::int16_t* to, std::size_t count,
                           std::int64_t gainQ16);

// to[i] = scaleSample(from[i], gainsQ16[frame of i]) for frames of Channels (1 or 2) samples,
// with gains of 0 to 2^31 - 1; returns the samples that had to be held.
template <std::uint32_t Channels>
std::uint64_t scaleFrames(const std::int16_t* from, std::int16_t* to, const std::int32_t* gainsQ16,
                          std::size_t frames);

// The plain forms.
inline std::uint64_t sumOfSquaresPlain(const std::int16_t* samples, std::size_t count) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        sum += static_cast<std::uint64_t>(std::int64_t{samples[i]} * samples[i]);
    }
    return sum;
}

inline std::uint64_t scaleSamplesPlain(const std::int16_t* from, std::int16_t* to,
                                       std::size_t count, std::int64_t gainQ16) {
    std::uint64_t saturated = 0;
    for (std::size_t i = 0; i < count; ++i) {
        to[i] = scaleSample(from[i], gainQ16, saturated);
    }
    return saturated;
}

template <std::uint32_t Channels>
std::uint64_t scaleFramesPlain(const std::int16_t* from, std::int16_t* to,
                               const std::int32_t* gainsQ16, std::size_t frames) {
    std::uint64_t saturated = 0;
    for (std::size_t i = 0; i < frames * Channels; ++i) {
        to[i] = scaleSample(from[i], gainsQ16[i / Channels], saturated);
    }
    return saturated;
}

} // namespace qelvan::speech
