// The kernels of the gain engine's block scan: the levels of a block's frames, the sum of a
// stretch of levels, and the scaling of frames up to the next frame where a rule of the engine
// applies. 16-bit samples have vector forms (SSE2, and AVX2 where the processor has it), and
// left-justified 32-bit and float samples AVX2 forms; every type has the plain form below,
// which defines the result.
#pragma once

#include "SampleKind.h"

#include <cstddef>
#include <cstdint>

namespace qelvan {

// Which vector units the scan uses: the widest the processor has (the default), or
// SSE2 alone (to compare the two forms). Applies to every engine from the next call on.
enum class ScanUnits { widest, sse2 };
void setScanUnits(ScanUnits units);
// Whether the kernels use AVX2 now: the processor has it and the scan units allow it.
bool scanUsesAvx2();

// levels[t] = the level of frame t on the 16-bit scale, as putSample forms it.
template <class Sample, std::uint32_t Channels>
void measureLevels(const Sample* samples, std::size_t frames, std::uint32_t divisorShift,
                   std::uint16_t* levels);

// The sum of count levels.
std::uint32_t sumLevels(const std::uint16_t* levels, std::size_t count);

// A multiplier as the scan applies it: for 0 <= multiplier <= 32767 (what the vector forms
// hold), the 16-bit samples x that fit when scaled, -2^23 <= x * multiplier <= 2^23 - 1, and
// the 32-bit ones, -2^39 <= x * multiplier <= 2^39 - 1.
struct ScanGain {
    std::int32_t multiplier;
    bool vector;
    std::int16_t low;
    std::int16_t high;
    std::int32_t wideLow;
    std::int32_t wideHigh;
};
ScanGain scanGainFor(std::int32_t multiplier);

// Scales frames in place by gain.multiplier, from the first, and stops before a frame that
// would clip or, with stopAtSilence, that is silent in both channels. Returns the frames
// scaled.
template <class Sample, std::uint32_t Channels>
std::size_t scaleFrames(Sample* samples, std::size_t frames, const ScanGain& gain,
                        bool stopAtSilence);

// The plain forms.
template <class Sample, std::uint32_t Channels>
void measureLevelsPlain(const Sample* samples, std::size_t frames, std::uint32_t divisorShift,
                        std::uint16_t* levels) {
    using Kind = SampleKind<Sample>;
    for (std::size_t t = 0; t < frames; ++t) {
        const std::int32_t left = Kind::onScale(samples[t * Channels]);
        const std::int32_t right = Channels == 2 ? Kind::onScale(samples[t * Channels + 1]) : 0;
        const std::uint32_t magnitude = static_cast<std::uint32_t>(left < 0 ? -left : left) +
                                        static_cast<std::uint32_t>(right < 0 ? -right : right);
        const std::uint32_t level = magnitude >> divisorShift;
        levels[t] = static_cast<std::uint16_t>(level > 32767u ? 32767u : level);
    }
}

template <class Sample, std::uint32_t Channels>
std::size_t scaleFramesPlain(Sample* samples, std::size_t frames, std::int32_t multiplier,
                             bool stopAtSilence) {
    using Kind = SampleKind<Sample>;
    for (std::size_t t = 0; t < frames; ++t) {
        Sample* const frame = samples + t * Channels;
        const Sample right = Channels == 2 ? frame[1] : Sample{0};
        if (stopAtSilence && Kind::silent(frame[0]) && Kind::silent(right)) {
            return t;
        }
        const typename Kind::Scaled scaledLeft = Kind::scale(frame[0], multiplier);
        const typename Kind::Scaled scaledRight = Kind::scale(right, multiplier);
        if (!Kind::bothFit(scaledLeft, scaledRight)) {
            return t;
        }
        frame[0] = Kind::narrow(scaledLeft);
        if constexpr (Channels == 2) {
            frame[1] = Kind::narrow(scaledRight);
        }
    }
    return frames;
}

} // namespace qelvan
