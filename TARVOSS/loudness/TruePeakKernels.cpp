// The true peak's vector work. The points are written once over GCC's vector types and compiled
// twice, for SSE2 lanes and inside functions for AVX2: the lanes of either do the same float
// operations in the same order, so both give the same points to the bit.
#include "TruePeakKernels.h"

#include <immintrin.h>

#include <algorithm>
#include <type_traits>

#define TARVOSS_AVX2 __attribute__((target("avx2")))

namespace tarvoss::loudness::peakkernels {

namespace {

// Four samples from `at` as floats, full scale 1.0.
template <typename Sample>
inline __m128 fourFloats(const Sample* at) {
    if constexpr (std::is_same_v<Sample, std::int16_t>) {
        const __m128i raw = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at));
        const __m128i wide = _mm_srai_epi32(_mm_unpacklo_epi16(raw, raw), 16);
        return _mm_mul_ps(_mm_cvtepi32_ps(wide), _mm_set1_ps(1.0f / 32768.0f));
    } else if constexpr (std::is_same_v<Sample, std::int32_t>) {
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        return _mm_mul_ps(_mm_cvtepi32_ps(raw), _mm_set1_ps(1.0f / 2147483648.0f));
    } else if constexpr (std::is_same_v<Sample, float>) {
        return _mm_loadu_ps(at);
    } else {
        return _mm_movelh_ps(_mm_cvtpd_ps(_mm_loadu_pd(at)), _mm_cvtpd_ps(_mm_loadu_pd(at + 2)));
    }
}

inline __m128 magnitudeOf(__m128 values) {
    return _mm_and_ps(values, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)));
}

// The larger of a lane's magnitude and `peak` (the magnitude of a value that is not a number is
// passed over, as _mm_max_ps gives its second operand when either is not a number).
inline __m128 raise(__m128 peak, __m128 values) {
    return _mm_max_ps(magnitudeOf(values), peak);
}

inline float largestLane(__m128 v) {
    v = _mm_max_ps(v, _mm_movehl_ps(v, v));
    v = _mm_max_ss(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)));
    return _mm_cvtss_f32(v);
}

template <typename Sample>
float toPlanes(const Sample* samples, std::size_t frames, std::uint32_t channels,
               float* const* planes) {
    __m128 peak = _mm_setzero_ps();
    std::size_t frame = 0;
    if (channels == 2) {
        float* left = planes[0];
        float* right = planes[1];
        for (; frame + 4 <= frames; frame += 4) {
            const __m128 first = fourFloats(samples + 2 * frame);
            const __m128 second = fourFloats(samples + 2 * frame + 4);
            _mm_storeu_ps(left + frame, _mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0)));
            _mm_storeu_ps(right + frame, _mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1)));
            peak = raise(raise(peak, first), second);
        }
    } else {
        for (; frame + 4 <= frames; frame += 4) {
            const __m128 values = fourFloats(samples + frame);
            _mm_storeu_ps(planes[0] + frame, values);
            peak = raise(peak, values);
        }
    }
    for (; frame < frames; ++frame) {
        for (std::uint32_t channel = 0; channel < channels; ++channel) {
            Sample rest[4] = {samples[frame * channels + channel]};
            const __m128 value = fourFloats(rest);
            _mm_store_ss(planes[channel] + frame, value);
            peak = raise(peak, value);
        }
    }
    return largestLane(peak);
}

// GCC's vector types, whose operators work lane by lane; on SSE2 lanes, or inside functions
// for AVX2, they compile to those units' operations.
using Floats4 = float __attribute__((vector_size(16)));
using Ints4 = std::int32_t __attribute__((vector_size(16)));
using Floats8 = float __attribute__((vector_size(32)));
using Ints8 = std::int32_t __attribute__((vector_size(32)));

template <typename Vector>
[[gnu::always_inline]] inline void loadInto(Vector& vector, const float* at) {
    __builtin_memcpy(&vector, at, sizeof vector);
}

// The points of Phases phases of the groups, in passes that each hold four coefficients of
// every phase in registers: the sums over every fourth tap from tap k are worked out for all
// the groups, four taps at a time (a sum of 32 taps in two passes, the second going on from the
// first), and kept in memory until the last sum is done.
template <typename Vector, typename Ints, unsigned Taps, unsigned Phases>
[[gnu::always_inline]] inline void pointsOf(const float* plane, const std::uint16_t* groups,
                                            std::size_t count, const float* coefficients,
                                            float* magnitudes) {
    constexpr unsigned lanes = sizeof(Vector) / sizeof(float);
    constexpr unsigned units = groupFrames / lanes;
    constexpr unsigned runs = Taps / 16; // passes of four taps over each sum
    Vector sums[callGroups][units][Phases][4];
#pragma GCC unroll 4
    for (unsigned k = 0; k < 4; ++k) {
#pragma GCC unroll 2
        for (unsigned run = 0; run < runs; ++run) {
            Vector held[Phases][4];
#pragma GCC unroll 4
            for (unsigned phase = 0; phase < Phases; ++phase) {
#pragma GCC unroll 4
                for (unsigned i = 0; i < 4; ++i) {
                    loadInto(held[phase][i],
                             coefficients + (phase * Taps + k + 4 * i + 16 * run) * groupFrames);
                }
            }
            const bool last = k == 3 && run == runs - 1;
            for (std::size_t index = 0; index < count; ++index) {
                const float* newest = plane + std::size_t{groups[index]} * groupFrames;
#pragma GCC unroll 2
                for (unsigned unit = 0; unit < units; ++unit) {
                    Vector(&kept)[Phases][4] = sums[index][unit];
                    Vector sum[Phases];
#pragma GCC unroll 4
                    for (unsigned i = 0; i < 4; ++i) {
                        Vector frames;
                        loadInto(frames, newest + unit * lanes - (k + 4 * i + 16 * run));
#pragma GCC unroll 4
                        for (unsigned phase = 0; phase < Phases; ++phase) {
                            const Vector product = held[phase][i] * frames;
                            sum[phase] = i > 0     ? sum[phase] + product
                                         : run > 0 ? kept[phase][k] + product
                                                   : product;
                        }
                    }
                    if (!last) {
#pragma GCC unroll 4
                        for (unsigned phase = 0; phase < Phases; ++phase) {
                            kept[phase][k] = sum[phase];
                        }
                        continue;
                    }
                    Vector largest{};
#pragma GCC unroll 4
                    for (unsigned phase = 0; phase < Phases; ++phase) {
                        const Vector point =
                            (kept[phase][0] + kept[phase][1]) + (kept[phase][2] + sum[phase]);
                        const Vector magnitude = (Vector)((Ints)point & 0x7fffffff);
                        largest = magnitude > largest ? magnitude : largest;
                    }
                    __builtin_memcpy(magnitudes + index * groupFrames + unit * lanes, &largest,
                                     sizeof largest);
                }
            }
        }
    }
}

template <unsigned Taps, unsigned Phases>
void pointsSse2(const float* plane, const std::uint16_t* groups, std::size_t count,
                const float* coefficients, float* magnitudes) {
    pointsOf<Floats4, Ints4, Taps, Phases>(plane, groups, count, coefficients, magnitudes);
}

template <unsigned Taps, unsigned Phases>
TARVOSS_AVX2 void pointsAvx2(const float* plane, const std::uint16_t* groups, std::size_t count,
                             const float* coefficients, float* magnitudes) {
    pointsOf<Floats8, Ints8, Taps, Phases>(plane, groups, count, coefficients, magnitudes);
}

using Shorts16 = std::int16_t __attribute__((vector_size(32)));

// 16-bit samples of whole eights of frames to planes on AVX2 lanes (the same floats as
// fourFloats gives); returns their largest magnitude, and in `done` the frames taken.
template <unsigned Channels>
TARVOSS_AVX2 float shortsToPlanesAvx2(const std::int16_t* samples, std::size_t frames,
                                      float* const* planes, std::size_t& done) {
    const Floats8 scale = Floats8{} + 1.0f / 32768.0f;
    Floats8 peak{};
    std::size_t frame = 0;
    for (; frame + 16 / Channels <= frames; frame += 16 / Channels) {
        Shorts16 raw;
        __builtin_memcpy(&raw, samples + frame * Channels, sizeof raw);
        const Floats8 first =
            __builtin_convertvector(
                __builtin_convertvector(__builtin_shufflevector(raw, raw, 0, 1, 2, 3, 4, 5, 6, 7),
                                        Ints8),
                Floats8) *
            scale;
        const Floats8 second =
            __builtin_convertvector(
                __builtin_convertvector(
                    __builtin_shufflevector(raw, raw, 8, 9, 10, 11, 12, 13, 14, 15), Ints8),
                Floats8) *
            scale;
        const Floats8 firstMagnitude = (Floats8)((Ints8)first & 0x7fffffff);
        const Floats8 secondMagnitude = (Floats8)((Ints8)second & 0x7fffffff);
        peak = firstMagnitude > peak ? firstMagnitude : peak;
        peak = secondMagnitude > peak ? secondMagnitude : peak;
        if constexpr (Channels == 2) {
            const Floats8 left = __builtin_shufflevector(first, second, 0, 2, 4, 6, 8, 10, 12, 14);
            const Floats8 right = __builtin_shufflevector(first, second, 1, 3, 5, 7, 9, 11, 13, 15);
            __builtin_memcpy(planes[0] + frame, &left, sizeof left);
            __builtin_memcpy(planes[1] + frame, &right, sizeof right);
        } else {
            __builtin_memcpy(planes[0] + frame, &first, sizeof first);
            __builtin_memcpy(planes[0] + frame + 8, &second, sizeof second);
        }
    }
    done = frame;
    float largest = 0;
    for (unsigned lane = 0; lane < 8; ++lane) {
        largest = peak[lane] > largest ? peak[lane] : largest;
    }
    return largest;
}

} // namespace

float toPlanes(SampleType type, const unsigned char* data, std::size_t frames,
               std::uint32_t channels, float* const* planes, bool avx2) {
    switch (type) {
    case SampleType::int16: {
        const auto* samples = reinterpret_cast<const std::int16_t*>(data);
        if (!avx2 || channels > 2) {
            return toPlanes(samples, frames, channels, planes);
        }
        std::size_t done = 0;
        const float peak = channels == 2 ? shortsToPlanesAvx2<2>(samples, frames, planes, done)
                                         : shortsToPlanesAvx2<1>(samples, frames, planes, done);
        float* rest[2] = {planes[0] + done, channels == 2 ? planes[1] + done : nullptr};
        return std::max(peak, toPlanes(samples + done * channels, frames - done, channels, rest));
    }
    case SampleType::int32:
        return toPlanes(reinterpret_cast<const std::int32_t*>(data), frames, channels, planes);
    case SampleType::float32:
        return toPlanes(reinterpret_cast<const float*>(data), frames, channels, planes);
    case SampleType::float64:
        return toPlanes(reinterpret_cast<const double*>(data), frames, channels, planes);
    }
    return 0;
}

void groupPeaks(const float* plane, std::size_t groups, float* peaks) {
    static_assert(groupFrames == 8);
    const auto groupPeak = [](const float* frames) {
        return raise(raise(_mm_setzero_ps(), _mm_loadu_ps(frames)), _mm_loadu_ps(frames + 4));
    };
    std::size_t group = 0;
    for (; group + 4 <= groups; group += 4, plane += 4 * groupFrames) {
        __m128 first = groupPeak(plane);
        __m128 second = groupPeak(plane + groupFrames);
        __m128 third = groupPeak(plane + 2 * groupFrames);
        __m128 fourth = groupPeak(plane + 3 * groupFrames);
        _MM_TRANSPOSE4_PS(first, second, third, fourth);
        _mm_storeu_ps(peaks + group,
                      _mm_max_ps(_mm_max_ps(first, second), _mm_max_ps(third, fourth)));
    }
    for (; group < groups; ++group, plane += groupFrames) {
        peaks[group] = largestLane(groupPeak(plane));
    }
}

void windowPeaks(const float* peaks, std::size_t groups, std::size_t reach, float* windows) {
    std::size_t group = 0;
    for (; group + 4 <= groups; group += 4) {
        __m128 largest = _mm_loadu_ps(peaks + group);
        for (std::size_t back = 1; back <= reach; ++back) {
            largest = _mm_max_ps(largest, _mm_loadu_ps(peaks + group - back));
        }
        _mm_storeu_ps(windows + group, largest);
    }
    for (; group < groups; ++group) {
        float largest = peaks[group];
        for (std::size_t back = 1; back <= reach; ++back) {
            largest = std::max(largest, *(peaks + group - back));
        }
        windows[group] = largest;
    }
}

void groupLargest(const float* magnitudes, std::size_t groups, float* largest) {
    for (std::size_t group = 0; group < groups; group += 4) {
        __m128 lanes[4];
        for (unsigned i = 0; i < 4; ++i) {
            const float* at = magnitudes + (group + i) * groupFrames;
            lanes[i] = _mm_max_ps(_mm_loadu_ps(at), _mm_loadu_ps(at + 4));
        }
        _MM_TRANSPOSE4_PS(lanes[0], lanes[1], lanes[2], lanes[3]);
        _mm_storeu_ps(largest + group,
                      _mm_max_ps(_mm_max_ps(lanes[0], lanes[1]), _mm_max_ps(lanes[2], lanes[3])));
    }
}

namespace {

// Lanes 0..count - 1 set (count up to 4).
inline __m128 firstLanes(std::size_t count) {
    alignas(16) static const std::int32_t masks[8] = {-1, -1, -1, -1, 0, 0, 0, 0};
    return _mm_loadu_ps(
        reinterpret_cast<const float*>(masks + 4 - std::min<std::size_t>(count, 4)));
}

} // namespace

std::size_t groupsAbove(const std::uint16_t* groups, std::size_t count, const float* windows,
                        float scale, float found, const float* points, const float* samples,
                        const float* next, std::uint16_t* to) {
    // Roundings below the normal range of floats are not small shares of what they round: a sum
    // of such products may exceed their bound by a few of the smallest floats.
    const __m128 threshold = _mm_set1_ps(found - 0x1p-140f);
    const __m128 factor = _mm_set1_ps(scale);
    std::size_t taken = 0;
    for (std::size_t i = 0; i < count; i += 4) {
        __m128 reach = _mm_mul_ps(_mm_loadu_ps(windows + i), factor);
        if (points != nullptr) {
            const __m128 nearest =
                _mm_max_ps(_mm_max_ps(_mm_loadu_ps(points + i), _mm_loadu_ps(samples + i)),
                           _mm_loadu_ps(next + i));
            reach = _mm_add_ps(reach, nearest);
        }
        const auto mask = static_cast<unsigned>(
            _mm_movemask_ps(_mm_and_ps(_mm_cmpgt_ps(reach, threshold), firstLanes(count - i))));
        // Without branches, whose outcome the material makes unforeseeable.
        for (unsigned lane = 0; lane < 4; ++lane) {
            to[taken] = groups[i + lane];
            taken += (mask >> lane) & 1;
        }
    }
    return taken;
}

float largestWith(float found, const float* points, const float* samples, std::size_t count) {
    __m128 largest = _mm_set1_ps(found);
    for (std::size_t i = 0; i < count; i += 4) {
        const __m128 both = _mm_max_ps(_mm_loadu_ps(points + i), _mm_loadu_ps(samples + i));
        largest = _mm_max_ps(largest, _mm_and_ps(both, firstLanes(count - i)));
    }
    return largestLane(largest);
}

float largestOf(const float* values, std::size_t count) {
    __m128 peak = _mm_setzero_ps();
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        peak = _mm_max_ps(_mm_loadu_ps(values + i), peak);
    }
    float largest = largestLane(peak);
    for (; i < count; ++i) {
        largest = values[i] > largest ? values[i] : largest;
    }
    return largest;
}

PointsFunction pointsFunction(unsigned taps, unsigned phases, bool avx2) {
    if (taps == 16 && phases == 1) {
        return avx2 ? pointsAvx2<16, 1> : pointsSse2<16, 1>;
    }
    if (taps == 16 && phases == 2) {
        return avx2 ? pointsAvx2<16, 2> : pointsSse2<16, 2>;
    }
    if (taps == 16 && phases == 3) {
        return avx2 ? pointsAvx2<16, 3> : pointsSse2<16, 3>;
    }
    if (taps == 32 && phases == 3) {
        return avx2 ? pointsAvx2<32, 3> : pointsSse2<32, 3>;
    }
    return nullptr;
}

} // namespace tarvoss::loudness::peakkernels
