// The lookahead ceiling of the speech mode.
#include "PeakCeiling.h"

#include "BlockScan.h"
#include "LevelMath.h"

#include <algorithm>
#include <array>

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#endif

namespace qelvan::speech {

namespace {

// The interpolations, four taps for each point. Where the fine estimate has raised the samples
// to the peaks between them (low rates), a cubic through four samples (a Catmull-Rom spline),
// with the weights (/1024) -72, 888, 232, -24 at a quarter of the way between the second sample
// and the third, -64, 576, 576, -64 half-way and -24, 232, 888, -72 at three quarters. Where it
// alone finds the peaks, a sharper one: -126, 998, 152, 0 at a quarter, -107, 619, 619, -107
// half-way and 0, 152, 998, -126 at three quarters, whose points' gains on sines up to 0.24 of the
// rate (a sibilant at 44.1 kHz) stay at or above 1.013, enough to hold a peak between the
// points, and at most 1.05 anywhere below (the spline's half-way point gives 0.95 at a fifth of
// the rate).

constexpr std::int32_t magnitude(std::int32_t value) {
    return value < 0 ? -value : value;
}

// The highest magnitude of the third sample and of the three interpolated points between the
// second and the third, for one channel's last four samples (oldest first), by the spline.
inline std::int32_t splinePeak(const std::int32_t* taps) {
    // The points at a quarter and three quarters are (S + D) / 2 and (S - D) / 2, so the larger
    // of their magnitudes is (|S| + |D|) / 2; the half-way point is H. All /1024, with
    // S = 1120 (t1 + t2) - 96 (t0 + t3) = 32 a, D = 656 (t1 - t2) - 48 (t0 - t3) = 16 b and
    // H = 576 (t1 + t2) - 64 (t0 + t3) = 64 c: (|S| + |D|) / 2048 = (2 |a| + |b|) / 128 and
    // |H| / 1024 = |c| / 16, rounded down alike.
    const std::int32_t inner = taps[1] + taps[2];
    const std::int32_t outer = taps[0] + taps[3];
    const std::int32_t c = 9 * inner - outer;
    const std::int32_t a = 4 * c - (inner - outer); // 35 inner - 3 outer
    const std::int32_t b = 41 * (taps[1] - taps[2]) - 3 * (taps[0] - taps[3]);
    const std::int32_t quarters = (2 * magnitude(a) + magnitude(b)) >> 7;
    return std::max({magnitude(taps[2]), quarters, magnitude(c) >> 4});
}

// The same by the sharper interpolation: S = 1150 (t1 + t2) - 126 (t0 + t3),
// D = 846 (t1 - t2) - 126 (t0 - t3) and H = 619 (t1 + t2) - 107 (t0 + t3), all /1024.
inline std::int32_t sharpPeak(const std::int32_t* taps) {
    const std::int32_t inner = taps[1] + taps[2];
    const std::int32_t outer = taps[0] + taps[3];
    const std::int32_t sum = 1150 * inner - 126 * outer;
    const std::int32_t difference = 846 * (taps[1] - taps[2]) - 126 * (taps[0] - taps[3]);
    const std::int32_t half = 619 * inner - 107 * outer;
    const std::int32_t quarters = (magnitude(sum) + magnitude(difference)) >> 11;
    return std::max({magnitude(taps[2]), quarters, magnitude(half) >> 10});
}

// The highest peak of a chunk's frames; frame i has the samples i - 2 .. i + 1 around it at
// positions i .. i + 3. Peaks are magnitudes, never below 0.
template <bool Sharp>
[[gnu::always_inline]] inline std::int32_t peakOfFrames(const std::int32_t* left,
                                                        const std::int32_t* right) {
    std::int32_t peak = 0;
    for (std::size_t i = 0; i < PeakCeiling::chunkFrames; ++i) {
        peak = std::max(peak, Sharp ? std::max(sharpPeak(left + i), sharpPeak(right + i))
                                    : std::max(splinePeak(left + i), splinePeak(right + i)));
    }
    return peak;
}

template <bool Sharp>
std::int32_t peakOfFramesPlain(const std::int32_t* left, const std::int32_t* right) {
    return peakOfFrames<Sharp>(left, right);
}

#if defined(__x86_64__) || defined(_M_X64)
// The same loop with a chunk's frames in one register of eight.
template <bool Sharp>
__attribute__((target("avx2"))) std::int32_t peakOfFramesAvx2(const std::int32_t* left,
                                                              const std::int32_t* right) {
    return peakOfFrames<Sharp>(left, right);
}
#endif

// The same for chunks read from interleaved frames, which only the four-tap estimate alone
// reads (the fine estimate hands its frames on one at a time).
template <std::uint32_t Channels>
void peaksOfChunksPlain(const std::int16_t* samples, std::size_t count, std::int32_t* peaks) {
    for (std::size_t k = 0; k < count; ++k) {
        const std::int16_t* const chunk = samples + k * PeakCeiling::chunkFrames * Channels;
        std::int32_t peak = 0;
        for (std::size_t i = 0; i < PeakCeiling::chunkFrames; ++i) {
            for (std::size_t c = 0; c < Channels; ++c) {
                std::int32_t taps[4];
                for (std::size_t j = 0; j < 4; ++j) {
                    taps[j] = chunk[(i + j) * Channels + c];
                }
                peak = std::max(peak, sharpPeak(taps));
            }
        }
        peaks[k] = peak;
    }
}

#if defined(__x86_64__) || defined(_M_X64)
__attribute__((target("avx2"), always_inline)) inline __m256i times(__m256i value,
                                                                    std::int32_t factor) {
    return _mm256_mullo_epi32(value, _mm256_set1_epi32(factor));
}

// sharpPeak for the eight frames of a register, from their taps (oldest first).
__attribute__((target("avx2"), always_inline)) inline __m256i
peakOfChannels(__m256i first, __m256i second, __m256i third, __m256i fourth) {
    const __m256i inner = _mm256_add_epi32(second, third);
    const __m256i outer = _mm256_add_epi32(first, fourth);
    const __m256i sum = _mm256_sub_epi32(times(inner, 1150), times(outer, 126));
    const __m256i difference = _mm256_sub_epi32(times(_mm256_sub_epi32(second, third), 846),
                                                times(_mm256_sub_epi32(first, fourth), 126));
    const __m256i half = _mm256_sub_epi32(times(inner, 619), times(outer, 107));
    const __m256i quarters = _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_abs_epi32(sum), _mm256_abs_epi32(difference)), 11);
    return _mm256_max_epi32(_mm256_max_epi32(_mm256_abs_epi32(third), quarters),
                            _mm256_srli_epi32(_mm256_abs_epi32(half), 10));
}

// Eight frames of one channel from interleaved frames, as 32-bit lanes.
template <std::uint32_t Channels, std::uint32_t Channel>
__attribute__((target("avx2"), always_inline)) inline __m256i
channelOf(const std::int16_t* frames) {
    if constexpr (Channels == 1) {
        return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(frames)));
    } else {
        // Each 32-bit lane holds a frame: the left sample in its low half.
        const __m256i pairs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(frames));
        return Channel == 0 ? _mm256_srai_epi32(_mm256_slli_epi32(pairs, 16), 16)
                            : _mm256_srai_epi32(pairs, 16);
    }
}

// The peaks of a chunk's eight frames, a lane each.
template <std::uint32_t Channels>
__attribute__((target("avx2"), always_inline)) inline __m256i
framePeaks(const std::int16_t* chunk) {
    __m256i peak = peakOfChannels(
        channelOf<Channels, 0>(chunk), channelOf<Channels, 0>(chunk + Channels),
        channelOf<Channels, 0>(chunk + 2 * Channels), channelOf<Channels, 0>(chunk + 3 * Channels));
    if constexpr (Channels == 2) {
        peak = _mm256_max_epi32(peak, peakOfChannels(channelOf<Channels, 1>(chunk),
                                                     channelOf<Channels, 1>(chunk + 2),
                                                     channelOf<Channels, 1>(chunk + 4),
                                                     channelOf<Channels, 1>(chunk + 6)));
    }
    return peak;
}

// The highest lane of each of two registers, a and b, side by side in each 128-bit half:
// lanes of a's half, b's half, and so on.
__attribute__((target("avx2"), always_inline)) inline __m256i foldPairs(__m256i a, __m256i b) {
    return _mm256_max_epi32(_mm256_unpacklo_epi32(a, b), _mm256_unpackhi_epi32(a, b));
}

template <std::uint32_t Channels>
__attribute__((target("avx2"))) void peaksOfChunksAvx2(const std::int16_t* samples,
                                                       std::size_t count, std::int32_t* peaks) {
    constexpr std::size_t stride = PeakCeiling::chunkFrames * Channels;
    std::size_t k = 0;
    // Eight chunks at a time, folded together: each step halves the lanes of each chunk.
    for (; k + 8 <= count; k += 8) {
        const std::int16_t* const chunk = samples + k * stride;
        // Eight chunks of digital silence, and the samples around them, have no peak.
        constexpr std::size_t span = (8 * PeakCeiling::chunkFrames + 3) * Channels;
        __m256i any = _mm256_setzero_si256();
        for (std::size_t i = 0; i + 16 <= span; i += 16) {
            any = _mm256_or_si256(any,
                                  _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk + i)));
        }
        any = _mm256_or_si256(
            any, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk + span - 16)));
        if (_mm256_testz_si256(any, any)) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(peaks + k), _mm256_setzero_si256());
            continue;
        }
        __m256i quads[2];
        for (std::size_t half = 0; half < 2; ++half) {
            const std::int16_t* const four = chunk + half * 4 * stride;
            const __m256i first =
                foldPairs(framePeaks<Channels>(four), framePeaks<Channels>(four + stride));
            const __m256i second = foldPairs(framePeaks<Channels>(four + 2 * stride),
                                             framePeaks<Channels>(four + 3 * stride));
            // Each 128-bit half: the highest of chunk 0, 1, 2 and 3 of the four in that half.
            quads[half] = _mm256_max_epi32(_mm256_unpacklo_epi64(first, second),
                                           _mm256_unpackhi_epi64(first, second));
        }
        const __m256i highest =
            _mm256_max_epi32(_mm256_permute2x128_si256(quads[0], quads[1], 0x20),
                             _mm256_permute2x128_si256(quads[0], quads[1], 0x31));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(peaks + k), highest);
    }
    for (; k < count; ++k) {
        const __m256i peak = framePeaks<Channels>(samples + k * stride);
        __m128i folded =
            _mm_max_epi32(_mm256_castsi256_si128(peak), _mm256_extracti128_si256(peak, 1));
        folded = _mm_max_epi32(folded, _mm_shuffle_epi32(folded, 0x4e));
        folded = _mm_max_epi32(folded, _mm_shuffle_epi32(folded, 0xb1));
        peaks[k] = _mm_cvtsi128_si32(folded);
    }
}
#endif

std::int32_t chunkPeakOf(const std::int32_t* left, const std::int32_t* right, bool sharp) {
#if defined(__x86_64__) || defined(_M_X64)
    if (scanUsesAvx2()) {
        return sharp ? peakOfFramesAvx2<true>(left, right) : peakOfFramesAvx2<false>(left, right);
    }
#endif
    return sharp ? peakOfFramesPlain<true>(left, right) : peakOfFramesPlain<false>(left, right);
}

std::size_t powerOfTwoAtLeast(std::size_t count) {
    std::size_t size = 1;
    while (size < count) {
        size <<= 1;
    }
    return size;
}

// The fine interpolation: for the points 1/8 .. 7/8 of the way from sample n - 1 to sample n, the
// weights (/32768) of samples n - 8 .. n + 7: a sinc under a Kaiser window (beta 6) over 17
// samples, each row summing to 32768. On sines up to 0.4 of the rate each point's gain lies
// within 1 % of 1, but it droops nearer half the rate (at a half sample to 0.89 at 0.43 of the
// rate, 0.73 at 0.45): a steady tone there is still found near the samples, a short sound is not.
// The estimate is raised by 1/16 (0.53 dB), or 3/32 under a peak allowance, to hold the rest, and
// what a limit that changes within the 16 samples adds.
constexpr std::int32_t fineWeights[7][16] = {
    {-51, 126, -261, 489, -872, 1580, -3383, 31929, 4433, -1861, 1007, -567, 308, -153, 65, -21},
    {-82, 210, -444, 839, -1501, 2700, -5564, 29457, 9634, -3752, 2001, -1126, 616, -311, 136, -45},
    {-94, 248, -532, 1016, -1826, 3268, -6528, 25588, 15208, -5367, 2814, -1582, 871, -445, 199,
     -70},
    {-88, 241, -527, 1019, -1840, 3281, -6389, 20686, 20688, -6389, 3281, -1840, 1019, -527, 241,
     -88},
    {-70, 199, -445, 871, -1582, 2814, -5367, 15208, 25588, -6528, 3268, -1826, 1016, -532, 248,
     -94},
    {-45, 136, -311, 616, -1126, 2001, -3752, 9634, 29457, -5564, 2700, -1501, 839, -444, 210, -82},
    {-21, 65, -153, 308, -567, 1007, -1861, 4433, 31929, -3383, 1580, -872, 489, -261, 126, -51},
};

// The highest magnitude (/32768) of the fine points before the frame whose 16 samples around it
// (n - 8 .. n + 7) are window's, oldest first; every step'th point (1: eight points to an
// interval, 2: four). The weights and samples fit 16 bits, and a pair of their products 32.
std::int64_t finePointsPlain(const std::int16_t* window, unsigned step) {
    std::int64_t highest = 0;
    for (unsigned point = step; point < 8; point += step) {
        std::int64_t sum = 0;
        for (std::size_t k = 0; k < 16; ++k) {
            sum += std::int64_t{fineWeights[point - 1][k]} * window[k];
        }
        highest = std::max(highest, sum < 0 ? -sum : sum);
    }
    return highest;
}

#if defined(__x86_64__) || defined(_M_X64)
// The same, sixteen products at a time: each pair of products summed in 32 bits (they fit), the
// pairs in 64, so the sums are those of the plain form.
__attribute__((target("avx2"))) std::int64_t finePointsAvx2(const std::int16_t* window,
                                                            unsigned step) {
    alignas(32) static constexpr auto weights = [] {
        std::array<std::array<std::int16_t, 16>, 7> table{};
        for (std::size_t point = 0; point < 7; ++point) {
            for (std::size_t k = 0; k < 16; ++k) {
                table[point][k] = static_cast<std::int16_t>(fineWeights[point][k]);
            }
        }
        return table;
    }();
    const __m256i samples = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window));
    std::int64_t highest = 0;
    for (unsigned point = step; point < 8; point += step) {
        const __m256i pairs = _mm256_madd_epi16(
            samples,
            _mm256_load_si256(reinterpret_cast<const __m256i*>(weights[point - 1].data())));
        const __m256i wide =
            _mm256_add_epi64(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(pairs)),
                             _mm256_cvtepi32_epi64(_mm256_extracti128_si256(pairs, 1)));
        const __m128i half =
            _mm_add_epi64(_mm256_castsi256_si128(wide), _mm256_extracti128_si256(wide, 1));
        const std::int64_t sum = _mm_cvtsi128_si64(half) + _mm_extract_epi64(half, 1);
        highest = std::max(highest, sum < 0 ? -sum : sum);
    }
    return highest;
}
#endif

// The fine estimate of the peak (16-bit sample units), raised to hold what it misses.
std::int32_t finePeak(const std::int16_t* window, unsigned step, std::int64_t margin) {
#if defined(__x86_64__) || defined(_M_X64)
    const std::int64_t highest =
        scanUsesAvx2() ? finePointsAvx2(window, step) : finePointsPlain(window, step);
#else
    const std::int64_t highest = finePointsPlain(window, step);
#endif
    const std::int64_t peak = highest >> 15;
    return static_cast<std::int32_t>(peak + ((peak * margin) >> 5) + 1);
}

// In chunks: the window of the maximum reaches two chunks past the ramp on either side, so that
// a chunk's value holds the chunks next to it too, and the line drawn between two chunks' values
// holds every frame the interpolation around a peak mixes.
constexpr std::uint32_t windowMargin = 4;

// The fine estimate is raised by this many 32nds of itself. Under the glide alone a chunk's limit
// mostly stays below what its own peaks need (the glide follows the lowest limit around), which
// covers what the 16-tap interpolation misses on noise reaching half the rate (more than 0.6 dB
// at a half sample, now and then, on a white floor); with a peak allowance the ramp holds every
// chunk at its own estimate, so the estimate's misses meet the ceiling far more often and it is
// raised by 3/32 (0.78 dB).
constexpr std::int64_t plainMargin = 2;
constexpr std::int64_t allowanceMargin = 3;

// How far above the glide the ramp alone holds the peaks: 43 steps, half a dB. A glide all the
// way down to every peak's limit spreads each dip over a second and costs loudness that a short
// ramp does not; a ramp of half a dB does not step the gain audibly.
constexpr std::int32_t glideAllowanceSteps = 43;

} // namespace

bool PeakCeiling::configure(std::int32_t ceilingSample, unsigned attackShift, unsigned releaseShift,
                            std::uint32_t keptFrames, unsigned finePoints, std::uint32_t sampleRate,
                            std::uint32_t aheadFrames, std::int32_t allowanceSteps) {
    if (ceilingSample < 1 || ceilingSample > 32768 || attackShift < chunkShift + 1 ||
        attackShift > 16 || releaseShift < chunkShift + 1 || releaseShift > 30 ||
        (finePoints != 0 && finePoints != 4 && finePoints != 8) || allowanceSteps < 0 ||
        allowanceSteps > 7168) {
        return false;
    }
    finePoints_ = finePoints;
    fineMargin_ = allowanceSteps > 0 ? allowanceMargin : plainMargin;
    std::fill(std::begin(fineLeft_), std::end(fineLeft_), 0);
    std::fill(std::begin(fineRight_), std::end(fineRight_), 0);
    fineFrames_ = 0;
    heldLeft_ = 0;
    heldRight_ = 0;
    ceilingSample_ = ceilingSample;
    attackShift_ = attackShift - chunkShift;
    attackChunks_ = 1u << attackShift_;
    releaseShift_ = releaseShift - chunkShift;
    // The glide looks ahead as far as the frames ahead leave beyond the ramp's own latency.
    const std::uint32_t rampLatency =
        ((attackChunks_ + 4) << chunkShift) + 1 + (finePoints != 0 ? fineDelay : 0);
    glideChunks_ = std::min(static_cast<std::uint32_t>(std::uint64_t{sampleRate} * glideMs / 1000),
                            aheadFrames > rampLatency ? aheadFrames - rampLatency : 0) >>
                   chunkShift;
    glideSlopeQ8_ = static_cast<std::int64_t>(
        sampleRate == 0
            ? 0
            : std::max<std::int64_t>(1, std::int64_t{decibelsToSteps(glideDb10PerSecond)} * 256 *
                                            chunkFrames / sampleRate));
    if (glideChunks_ != 0) {
        // The glide recovers at its own pace: the ramp may rise as soon as the window lets it.
        releaseShift_ = 0;
    }
    // Room for a batch of the glide's chunks beyond the window, whose values are all kept
    // before the oldest of them is read.
    const std::size_t glideSize = powerOfTwoAtLeast(std::size_t{glideChunks_} + 2 + glideBatch);
    glideRamp_.assign(glideSize, static_cast<std::int32_t>(noLimit));
    glideLowest_.configure(glideChunks_);
    glideMask_ = glideSize - 1;
    glidedQ8_ = 0;
    glideValue_ = -1; // no value: the first is worked out
    glideValueSteps_ = 0;
    glidedSteps_ = 0;
    glidedAmplitude_ = 0;
    glideAllowance_ = glideAllowanceSteps + allowanceSteps;
    // A chunk's value is known once the chunk attackChunks + 2 later is finished (and the glide's
    // chunks after it), and a frame needs the values of its own chunk and the next; a frame's
    // peak is known one frame later.
    latency_ = rampLatency + (glideChunks_ << chunkShift);
    std::fill(std::begin(left_), std::end(left_), 0);
    std::fill(std::begin(right_), std::end(right_), 0);
    fill_ = 2; // the two samples before the first are silence
    frame_ = 0;
    chunkPeak_ = 0;
    chunks_ = 0;
    stretchPeaks_.assign(attackChunks_ + windowMargin, 0);
    tailPeaks_.assign(attackChunks_ + windowMargin, 0);
    stretchFill_ = 0;
    stretchPeak_ = 0;
    limitedPeak_ = 0;
    windowLimit_ = noLimit;
    released_ = noLimit;
    ramp_.assign(attackChunks_, noLimit);
    rampIndex_ = 0;
    rampSum_ = noLimit * attackChunks_;
    // A frame's chunk value is written about latency() frames after it and read up to
    // keptFrames later.
    chunkLimits_.assign(powerOfTwoAtLeast(((std::size_t{latency_} + keptFrames) >> chunkShift) + 8),
                        static_cast<std::int32_t>(noLimit));
    chunkMask_ = chunkLimits_.size() - 1;
    return true;
}

void PeakCeiling::finishChunks(const std::int32_t* peaks, std::size_t count) {
    // The state the chunks change, in locals for the loop.
    const std::size_t window = stretchPeaks_.size();
    std::int32_t* const stretchPeaks = stretchPeaks_.data();
    std::int32_t* const tailPeaks = tailPeaks_.data();
    std::int64_t* const ramp = ramp_.data();
    std::int32_t* const chunkLimits = chunkLimits_.data();
    const std::size_t chunkMask = chunkMask_;
    const std::uint64_t attackChunks = attackChunks_;
    const unsigned attackShift = attackShift_;
    const unsigned releaseShift = releaseShift_;
    // The ceiling as 16.16, at most 2^31: the limits are 32-bit divisions.
    const std::uint32_t ceilingQ16 = static_cast<std::uint32_t>(ceilingSample_) << 16;
    std::uint64_t chunk = chunks_;
    std::size_t at = stretchFill_;
    std::int32_t stretchPeak = stretchPeak_;
    std::int32_t limitedPeak = limitedPeak_;
    std::int64_t windowLimit = windowLimit_;
    std::int64_t released = released_;
    std::int64_t rampSum = rampSum_;
    std::size_t rampIndex = rampIndex_;
    std::int32_t glideValues[glideBatch];
    std::size_t gliding = 0;
    std::uint64_t firstHeld = 0;
    for (std::size_t k = 0; k < count; ++k, ++chunk) {
        const std::int32_t peak = peaks[k];
        // The maximum over the window of the last attackChunks + windowMargin chunks: the
        // part of it in the stretch before, and the part in the stretch being filled.
        stretchPeaks[at] = peak;
        stretchPeak = at == 0 ? peak : std::max(stretchPeak, peak);
        const std::int32_t windowPeak =
            at + 1 == window ? stretchPeak : std::max(tailPeaks[at + 1], stretchPeak);
        if (at + 1 == window) {
            std::int32_t tail = 0;
            for (std::size_t j = window; j-- > 0;) {
                tail = std::max(tail, stretchPeaks[j]);
                tailPeaks[j] = tail;
            }
            at = 0;
        } else {
            ++at;
        }
        if (windowPeak != limitedPeak) {
            limitedPeak = windowPeak;
            windowLimit = windowPeak <= 0
                              ? noLimit
                              : std::min<std::int64_t>(
                                    noLimit, ceilingQ16 / static_cast<std::uint32_t>(windowPeak));
        }
        // Slow recovery, never above the limit of the window.
        released = std::min(windowLimit, released + (released >> releaseShift) + 1);
        // The mean of the last attackChunks released limits: each of them holds the chunk
        // attackChunks + 1 chunks back and the two either side of it, so their mean does too,
        // and it moves along straight ramps.
        rampSum += released - ramp[rampIndex];
        ramp[rampIndex] = released;
        rampIndex = (rampIndex + 1) & (attackChunks - 1);
        if (chunk >= attackChunks + 1) {
            const std::uint64_t held = chunk - attackChunks - 1;
            if (glideChunks_ == 0) {
                chunkLimits[held & chunkMask] = static_cast<std::int32_t>(rampSum >> attackShift);
            } else {
                // Glided in batches, after this loop.
                if (gliding == 0) {
                    firstHeld = held;
                }
                glideValues[gliding++] = static_cast<std::int32_t>(rampSum >> attackShift);
                if (gliding == glideBatch) {
                    glide(firstHeld, glideValues, gliding);
                    gliding = 0;
                }
            }
        }
    }
    if (gliding != 0) {
        glide(firstHeld, glideValues, gliding);
    }
    chunks_ = chunk;
    stretchFill_ = at;
    stretchPeak_ = stretchPeak;
    limitedPeak_ = limitedPeak;
    windowLimit_ = windowLimit;
    released_ = released;
    rampSum_ = rampSum;
    rampIndex_ = rampIndex;
}

void PeakCeiling::glide(std::uint64_t first, const std::int32_t* values, std::size_t count) {
    // The glided value of chunk c is the lowest over the chunks s from c - glideChunks to c +
    // glideChunks of s's value, in steps, plus the slope for each chunk between: the lowest sum
    // ahead (value plus slope times s, less slope times c) over the window, then no more than
    // the slope above the chunk before. The chunk's limit is the lower of that, raised by the
    // allowance, and its own value: never above its own value, so it holds what that holds.
    // The state lives in locals for the loops, so that no chunk waits on the stores of the one
    // before.
    const std::int64_t slope = glideSlopeQ8_;
    const std::size_t glideMask = glideMask_;
    std::int32_t* const ramp = glideRamp_.data();
    std::int64_t* const sums = glideSums_;
    std::int32_t value = glideValue_;
    std::int64_t valueSteps = glideValueSteps_;
    for (std::size_t k = 0; k < count; ++k) {
        // A value often stays as it was for many chunks: its steps are then those worked out
        // last.
        if (values[k] != value) {
            value = values[k];
            valueSteps =
                2 * (std::int64_t{log2Steps(static_cast<std::uint64_t>(std::max(value, 1)))} -
                     16 * stepsPerOctave);
        }
        sums[k] = (valueSteps << 8) + slope * static_cast<std::int64_t>(first + k);
        ramp[(first + k) & glideMask] = value;
    }
    glideValue_ = value;
    glideValueSteps_ = valueSteps;
    glideLowest_.push(sums, sums, count);
    std::int32_t* const chunkLimits = chunkLimits_.data();
    const std::size_t chunkMask = chunkMask_;
    std::int64_t glided = glidedQ8_;
    std::int32_t glidedSteps = glidedSteps_;
    std::int64_t glidedAmplitude = glidedAmplitude_;
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint64_t held = first + k;
        if (held < glideChunks_) {
            continue;
        }
        const std::uint64_t chunk = held - glideChunks_;
        const std::int64_t ahead = sums[k] - slope * static_cast<std::int64_t>(chunk);
        glided = chunk == 0 ? ahead : std::min(ahead, glided + slope);
        const auto steps = static_cast<std::int32_t>(std::clamp<std::int64_t>(
            (glided >> 8) + glideAllowance_, -(std::int64_t{1} << 30), 1 << 30));
        if (steps != glidedSteps || chunk == 0) {
            glidedSteps = steps;
            glidedAmplitude = amplitudeQ16(steps);
        }
        chunkLimits[chunk & chunkMask] = static_cast<std::int32_t>(
            std::min<std::int64_t>(ramp[chunk & glideMask], glidedAmplitude));
    }
    glidedQ8_ = glided;
    glidedSteps_ = glidedSteps;
    glidedAmplitude_ = glidedAmplitude;
}

template <std::uint32_t Channels>
void PeakCeiling::peaksOfChunks(const std::int16_t* samples, std::size_t count,
                                std::int32_t* peaks) {
#if defined(__x86_64__) || defined(_M_X64)
    if (scanUsesAvx2()) {
        peaksOfChunksAvx2<Channels>(samples, count, peaks);
        return;
    }
#endif
    peaksOfChunksPlain<Channels>(samples, count, peaks);
}

template void PeakCeiling::peaksOfChunks<1>(const std::int16_t*, std::size_t, std::int32_t*);
template void PeakCeiling::peaksOfChunks<2>(const std::int16_t*, std::size_t, std::int32_t*);

void PeakCeiling::pushFine(std::int16_t left, std::int16_t right) {
    const std::size_t at = fineFrames_ & (fineRing - 1);
    fineLeft_[at] = fineLeft_[at + fineRing] = left;
    fineRight_[at] = fineRight_[at + fineRing] = right;
    ++fineFrames_;
    if (fineFrames_ <= fineDelay) {
        return;
    }
    // Frame n = fineFrames_ - 1 - fineDelay, with samples n - 8 .. n + 7 in the ring from
    // first on (those before the first frame are silence); the newest, n + 8, lies past them.
    const std::size_t first = (fineFrames_ - 1 - 2 * fineDelay) & (fineRing - 1);
    const unsigned step = 8 / finePoints_;
    const auto raised = [&](const std::int16_t* ring, std::int32_t& held) {
        const std::int16_t* const window = ring + first;
        const std::int32_t sample = window[fineDelay];
        const std::int32_t size = sample < 0 ? -sample : sample;
        // The fine points are worked out only where the samples around stand within 18 dB of
        // the loudest held (which falls by 2^-16 of itself a frame): a quieter stretch's peaks
        // between samples, a few dB above its samples at most, stay under those of the louder
        // sound around it, whose limit holds them too.
        std::int32_t local = 0;
        for (std::size_t k = fineDelay - 2; k != fineDelay + 2; ++k) {
            local = std::max(local, window[k] < 0 ? -std::int32_t{window[k]} : window[k]);
        }
        held = std::max(local, held - (held >> 16) - (held > 0 ? 1 : 0));
        if (local == 0 || local * 8 < held) {
            return sample;
        }
        const std::int32_t magnitude = std::max(size, finePeak(window, step, fineMargin_));
        return sample < 0 ? -magnitude : magnitude;
    };
    pushCoarse(raised(fineLeft_, heldLeft_), raised(fineRight_, heldRight_));
}

namespace {

// The highest magnitude (/32768) of the fine points of frames in a row, as finePointsPlain
// finds it for each: values holds the samples of one channel from the first frame's window on,
// widened to 32 bits, and the window of frame j is values[j] .. values[j + 15]. Sums of 32 bits:
// samples of at most fineSafe in magnitude keep every sum of sixteen products inside them.
constexpr std::int32_t fineSafe = 31513;

void fineHighestPlain(const std::int32_t* values, std::size_t frames, unsigned step,
                      std::int64_t* highest) {
    for (std::size_t j = 0; j < frames; ++j) {
        std::int64_t top = 0;
        for (unsigned point = step; point < 8; point += step) {
            std::int64_t sum = 0;
            for (std::size_t k = 0; k < 16; ++k) {
                sum += std::int64_t{fineWeights[point - 1][k]} * values[j + k];
            }
            top = std::max(top, sum < 0 ? -sum : sum);
        }
        highest[j] = top;
    }
}

#if defined(__x86_64__) || defined(_M_X64)
// The same, eight frames at a time in 32 bits (frames a multiple of 8; samples within fineSafe).
__attribute__((target("avx2"))) void fineHighestAvx2(const std::int32_t* values, std::size_t frames,
                                                     unsigned step, std::int64_t* highest) {
    for (std::size_t j = 0; j < frames; j += 8) {
        __m256i top = _mm256_setzero_si256();
        for (unsigned point = step; point < 8; point += step) {
            const std::int32_t* const weights = fineWeights[point - 1];
            __m256i sum = _mm256_setzero_si256();
            for (std::size_t k = 0; k < 16; ++k) {
                sum = _mm256_add_epi32(
                    sum, _mm256_mullo_epi32(
                             _mm256_set1_epi32(weights[k]),
                             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + j + k))));
            }
            top = _mm256_max_epi32(top, _mm256_abs_epi32(sum));
        }
        alignas(32) std::int32_t tops[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(tops), top);
        for (std::size_t k = 0; k < 8; ++k) {
            highest[j + k] = tops[k];
        }
    }
}
#endif

} // namespace

void PeakCeiling::pushFineFrames(const std::int16_t* samples, std::size_t frames,
                                 std::uint32_t channels) {
    constexpr std::size_t batch = 64;
    const unsigned step = 8 / finePoints_;
    std::int32_t values[2][16 + batch];
    std::int64_t highest[2][batch];
    std::int16_t* const rings[2] = {fineLeft_, fineRight_};
    std::int32_t* const helds[2] = {&heldLeft_, &heldRight_};
    std::size_t done = 0;
    while (done < frames) {
        const std::size_t count = std::min(batch, frames - done);
        const std::uint64_t start = fineFrames_;
        std::int32_t largest = 0;
        for (std::uint32_t c = 0; c < 2; ++c) {
            // The last 16 frames, oldest first (silence before the first), then the batch's.
            for (std::size_t i = 0; i < 16; ++i) {
                values[c][i] = rings[c][(start + fineRing - 16 + i) & (fineRing - 1)];
            }
            for (std::size_t j = 0; j < count; ++j) {
                const std::int32_t value = c < channels ? samples[(done + j) * channels + c] : 0;
                values[c][16 + j] = value;
                largest = std::max(largest, value < 0 ? -value : value);
            }
            for (std::size_t i = 0; i < 16; ++i) {
                largest = std::max(largest, values[c][i] < 0 ? -values[c][i] : values[c][i]);
            }
        }
        const std::uint32_t used = channels == 2 ? 2 : 1;
        for (std::uint32_t c = 0; c < used; ++c) {
#if defined(__x86_64__) || defined(_M_X64)
            const std::size_t wide =
                scanUsesAvx2() && largest <= fineSafe ? count & ~std::size_t{7} : 0;
            if (wide != 0) {
                fineHighestAvx2(values[c], wide, step, highest[c]);
            }
            fineHighestPlain(values[c] + wide, count - wide, step, highest[c] + wide);
#else
            fineHighestPlain(values[c], count, step, highest[c]);
#endif
        }
        for (std::size_t j = 0; j < count; ++j) {
            std::int32_t raised[2] = {0, 0};
            for (std::uint32_t c = 0; c < 2; ++c) {
                const std::size_t at = (start + j) & (fineRing - 1);
                rings[c][at] = rings[c][at + fineRing] =
                    static_cast<std::int16_t>(values[c][16 + j]);
            }
            if (start + j + 1 <= fineDelay) {
                continue;
            }
            for (std::uint32_t c = 0; c < 2; ++c) {
                // As pushFine's: the window of frame j, whose sample is values[j + 8].
                const std::int32_t* const window = values[c] + j;
                const std::int32_t sample = window[fineDelay];
                const std::int32_t size = sample < 0 ? -sample : sample;
                std::int32_t local = 0;
                for (std::size_t k = fineDelay - 2; k != fineDelay + 2; ++k) {
                    local = std::max(local, window[k] < 0 ? -window[k] : window[k]);
                }
                std::int32_t& held = *helds[c];
                held = std::max(local, held - (held >> 16) - (held > 0 ? 1 : 0));
                if (c >= used || local == 0 || local * 8 < held) {
                    raised[c] = sample;
                    continue;
                }
                const std::int64_t peak = highest[c][j] >> 15;
                const std::int32_t magnitude = std::max(
                    size, static_cast<std::int32_t>(peak + ((peak * fineMargin_) >> 5) + 1));
                raised[c] = sample < 0 ? -magnitude : magnitude;
            }
            pushCoarse(raised[0], raised[1]);
        }
        fineFrames_ = start + count;
        done += count;
    }
}

void PeakCeiling::peaksOfChunk() {
    chunkPeak_ = chunkPeakOf(left_, right_, finePoints_ == 0);
    for (std::size_t k = 0; k < 3; ++k) {
        left_[k] = left_[chunkFrames + k];
        right_[k] = right_[chunkFrames + k];
    }
    fill_ = 3;
}

} // namespace qelvan::speech
