// The true peak's vector work: samples into one plane of floats a channel, the largest sample
// magnitude of each group of frames, and the magnitudes of the interpolated points of chosen
// groups, on SSE2 or AVX2 lanes, each point's sum in the one fixed order of the meter.
#pragma once

#include "frames/FrameBlock.h"

#include <cstddef>
#include <cstdint>

namespace tarvoss::loudness::peakkernels {

// Frames decided on and worked out together: one vector of AVX2 lanes, two of SSE2.
inline constexpr unsigned groupFrames = 8;
// Groups one call of a PointsFunction takes at most.
inline constexpr std::size_t callGroups = 32;

// The samples of `frames` frames to floats, full scale 1.0, channel c's into planes[c][0..);
// returns their largest magnitude (a value that is not a number passed over). Mono or stereo;
// avx2: on AVX2 lanes where they serve (the same floats).
float toPlanes(SampleType type, const unsigned char* data, std::size_t frames,
               std::uint32_t channels, float* const* planes, bool avx2);

// peaks[g]: the largest magnitude among frames groupFrames * g .. + groupFrames - 1 of the plane
// (not-a-number passed over, 0 for none).
void groupPeaks(const float* plane, std::size_t groups, float* peaks);

// windows[g]: the largest of peaks[g - reach .. g] (peaks readable from reach before).
void windowPeaks(const float* peaks, std::size_t groups, std::size_t reach, float* windows);

// largest[g]: the largest of magnitudes[g * groupFrames .. + groupFrames - 1] for g in
// 0..groups rounded up to a multiple of 4 (magnitudes readable that far; none not a number).
void groupLargest(const float* magnitudes, std::size_t groups, float* largest);

// Of the `count` groups groups[0..count), those for which windows[i] * scale, and with points
// the largest of points[i], samples[i] and next[i], exceeds `found`: into `to`, in order; returns
// their number. Every array readable to count rounded up to a multiple of 4; points, samples and
// next all given or all nullptr.
std::size_t groupsAbove(const std::uint16_t* groups, std::size_t count, const float* windows,
                        float scale, float found, const float* points, const float* samples,
                        const float* next, std::uint16_t* to);

// The largest of `found` and points[i], samples[i] for i < count (readable to count rounded up
// to a multiple of 4; none not a number).
float largestWith(float found, const float* points, const float* samples, std::size_t count);

// The largest of `count` floats of which none is not a number.
float largestOf(const float* values, std::size_t count);

// The points of `phases` phases of the frames of groups groups[0..count) of a plane (each
// index in groupFrames frames, the plane's taps - 1 frames before the group readable):
// magnitudes[i * groupFrames + lane] is the largest magnitude among the points of frame lane of
// group i (those that are not a number passed over, 0 for none). coefficients: the phases' rows
// of `taps` coefficients, each coefficient repeated groupFrames times, [phase][tap][lane]; tap
// t multiplies the frame t frames before the point's frame. Each point's products are added
// in four running sums over every fourth tap (the first product of each its start), then the
// first two sums and the last two together, and those two.
using PointsFunction = void (*)(const float* plane, const std::uint16_t* groups, std::size_t count,
                                const float* coefficients, float* magnitudes);

// For 16 taps and 1 to 3 phases, for 32 taps and 3 phases; nullptr for others.
PointsFunction pointsFunction(unsigned taps, unsigned phases, bool avx2);

} // namespace tarvoss::loudness::peakkernels
