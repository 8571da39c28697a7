// The K-weighting filter and the 100 ms parts it fills.
#include "PartEnergies.h"

#include "MeterUnits.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tarvoss::loudness {

namespace {

template <typename Sample>
constexpr double fullScale() {
    return std::is_same_v<Sample, std::int16_t>   ? 1.0 / 32768.0
           : std::is_same_v<Sample, std::int32_t> ? 1.0 / 2147483648.0
                                                  : 1.0;
}

// One frame as a pair of doubles, full scale 1.0; a mono frame's second is 0.
template <typename Sample>
__m128d frameAt(const Sample* samples, std::uint32_t channels) {
    constexpr double scale = fullScale<Sample>();
    const double left = static_cast<double>(samples[0]) * scale;
    const double right = channels == 2 ? static_cast<double>(samples[1]) * scale : 0.0;
    return _mm_set_pd(right, left);
}

struct Lanes {
    __m128d b0, b1, b2, a1, a2, x1, x2, y1, y2;
};

Lanes load(const PartEnergies::Section& section) {
    const Biquad& f = section.filter;
    return Lanes{_mm_set1_pd(f.b0),
                 _mm_set1_pd(f.b1),
                 _mm_set1_pd(f.b2),
                 _mm_set1_pd(f.a1),
                 _mm_set1_pd(f.a2),
                 _mm_loadu_pd(section.x1.data()),
                 _mm_loadu_pd(section.x2.data()),
                 _mm_loadu_pd(section.y1.data()),
                 _mm_loadu_pd(section.y2.data())};
}

void store(const Lanes& lanes, PartEnergies::Section& section) {
    _mm_storeu_pd(section.x1.data(), lanes.x1);
    _mm_storeu_pd(section.x2.data(), lanes.x2);
    _mm_storeu_pd(section.y1.data(), lanes.y1);
    _mm_storeu_pd(section.y2.data(), lanes.y2);
}

// One step of a section, its terms added in this order on every machine: the feedback of the
// latest output last, so that the rest is ready before it.
// The high-pass's numerator is 1, -2, 1: its products are exact, so x - (x1 + x1) + x2 is the
// same sum to the bit without the multiplies (HighPass true).
template <bool HighPass = false>
inline __m128d step(Lanes& s, __m128d x) {
    const __m128d feedForward =
        HighPass ? _mm_add_pd(_mm_sub_pd(x, _mm_add_pd(s.x1, s.x1)), s.x2)
                 : _mm_add_pd(_mm_add_pd(_mm_mul_pd(s.b0, x), _mm_mul_pd(s.b1, s.x1)),
                              _mm_mul_pd(s.b2, s.x2));
    const __m128d y =
        _mm_sub_pd(_mm_sub_pd(feedForward, _mm_mul_pd(s.a2, s.y2)), _mm_mul_pd(s.a1, s.y1));
    s.x2 = s.x1;
    s.x1 = x;
    s.y2 = s.y1;
    s.y1 = y;
    return y;
}

void flush(std::array<double, 2>& values, double negligible) {
    for (double& value : values) {
        if (std::abs(value) < negligible || !std::isfinite(value)) {
            value = 0.0;
        }
    }
}

// The same steps on two streams at once: lanes 0 and 1 the first stream's channels, 2 and 3 the
// second's, every lane's terms in the order of step() above.
struct PairLanes {
    __m256d b0, b1, b2, a1, a2, x1, x2, y1, y2;
};

__attribute__((target("avx2"))) __m256d joined(const std::array<double, 2>& low,
                                               const std::array<double, 2>& high) {
    return _mm256_set_pd(high[1], high[0], low[1], low[0]);
}

__attribute__((target("avx2"))) void split(__m256d lanes, std::array<double, 2>& low,
                                           std::array<double, 2>& high) {
    _mm_storeu_pd(low.data(), _mm256_castpd256_pd128(lanes));
    _mm_storeu_pd(high.data(), _mm256_extractf128_pd(lanes, 1));
}

__attribute__((target("avx2"))) PairLanes loadPair(const PartEnergies::Section& a,
                                                   const PartEnergies::Section& b) {
    const Biquad& f = a.filter;
    return PairLanes{_mm256_set1_pd(f.b0), _mm256_set1_pd(f.b1), _mm256_set1_pd(f.b2),
                     _mm256_set1_pd(f.a1), _mm256_set1_pd(f.a2), joined(a.x1, b.x1),
                     joined(a.x2, b.x2),   joined(a.y1, b.y1),   joined(a.y2, b.y2)};
}

__attribute__((target("avx2"))) void storePair(const PairLanes& lanes, PartEnergies::Section& a,
                                               PartEnergies::Section& b) {
    split(lanes.x1, a.x1, b.x1);
    split(lanes.x2, a.x2, b.x2);
    split(lanes.y1, a.y1, b.y1);
    split(lanes.y2, a.y2, b.y2);
}

template <bool HighPass = false>
__attribute__((target("avx2"))) inline __m256d stepPair(PairLanes& s, __m256d x) {
    const __m256d feedForward =
        HighPass ? _mm256_add_pd(_mm256_sub_pd(x, _mm256_add_pd(s.x1, s.x1)), s.x2)
                 : _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(s.b0, x), _mm256_mul_pd(s.b1, s.x1)),
                                 _mm256_mul_pd(s.b2, s.x2));
    const __m256d y = _mm256_sub_pd(_mm256_sub_pd(feedForward, _mm256_mul_pd(s.a2, s.y2)),
                                    _mm256_mul_pd(s.a1, s.y1));
    s.x2 = s.x1;
    s.x1 = x;
    s.y2 = s.y1;
    s.y1 = y;
    return y;
}

// A frame of each stream, as frameAt() gives them: the conversions and the scaling by a power
// of two are exact, so loading a stereo pair whole gives the same doubles.
template <typename Sample>
__attribute__((target("avx2"))) inline __m256d framesAt(const Sample* a, const Sample* b,
                                                        std::uint32_t channels) {
    constexpr double scale = fullScale<Sample>();
    if (channels == 2) {
        if constexpr (std::is_same_v<Sample, std::int16_t>) {
            std::int32_t left = 0;
            std::int32_t right = 0;
            std::memcpy(&left, a, sizeof left);
            std::memcpy(&right, b, sizeof right);
            const __m128i pairs = _mm_cvtepi16_epi32(_mm_set_epi32(0, 0, right, left));
            return _mm256_mul_pd(_mm256_cvtepi32_pd(pairs), _mm256_set1_pd(scale));
        } else if constexpr (std::is_same_v<Sample, std::int32_t>) {
            const __m128i pairs =
                _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)),
                                   _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)));
            return _mm256_mul_pd(_mm256_cvtepi32_pd(pairs), _mm256_set1_pd(scale));
        } else if constexpr (std::is_same_v<Sample, float>) {
            const __m128 pairs = _mm_castsi128_ps(
                _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)),
                                   _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b))));
            return _mm256_cvtps_pd(pairs);
        } else {
            return _mm256_loadu2_m128d(b, a);
        }
    }
    const double aLeft = static_cast<double>(a[0]) * scale;
    const double bLeft = static_cast<double>(b[0]) * scale;
    return _mm256_set_pd(0.0, bLeft, 0.0, aLeft);
}

} // namespace

template <typename Sample>
__attribute__((target("avx2"))) void
PartEnergies::filterPair(PartEnergies& a, PartEnergies& b, const Sample* samplesA,
                         const Sample* samplesB, std::size_t frames) {
    PairLanes shelf = loadPair(a.shelf_, b.shelf_);
    PairLanes highPass = loadPair(a.highPass_, b.highPass_);
    __m256d sum = joined(a.sum_, b.sum_);
    const std::uint32_t channels = a.channels_;
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const __m256d y =
            stepPair<true>(highPass, stepPair(shelf, framesAt(samplesA, samplesB, channels)));
        sum = _mm256_add_pd(sum, _mm256_mul_pd(y, y));
        samplesA += channels;
        samplesB += channels;
    }
    storePair(shelf, a.shelf_, b.shelf_);
    storePair(highPass, a.highPass_, b.highPass_);
    split(sum, a.sum_, b.sum_);
}

void PartEnergies::addPair(PartEnergies& a, PartEnergies& b, SampleType type,
                           const unsigned char* dataA, const unsigned char* dataB,
                           std::size_t frames, std::vector<double>& endedA,
                           std::vector<double>& endedB) {
    if (!metersUseAvx2() || a.partFramesDone_ != b.partFramesDone_ || a.channels_ != b.channels_ ||
        a.partFrames_ != b.partFrames_) {
        a.add(type, dataA, frames, endedA);
        b.add(type, dataB, frames, endedB);
        return;
    }
    const std::size_t frameBytes = sampleBytes(type) * a.channels_;
    while (frames > 0) {
        const std::size_t count = a.stretch(frames);
        switch (type) {
        case SampleType::int16:
            filterPair(a, b, reinterpret_cast<const std::int16_t*>(dataA),
                       reinterpret_cast<const std::int16_t*>(dataB), count);
            break;
        case SampleType::int32:
            filterPair(a, b, reinterpret_cast<const std::int32_t*>(dataA),
                       reinterpret_cast<const std::int32_t*>(dataB), count);
            break;
        case SampleType::float32:
            filterPair(a, b, reinterpret_cast<const float*>(dataA),
                       reinterpret_cast<const float*>(dataB), count);
            break;
        case SampleType::float64:
            filterPair(a, b, reinterpret_cast<const double*>(dataA),
                       reinterpret_cast<const double*>(dataB), count);
            break;
        }
        dataA += count * frameBytes;
        dataB += count * frameBytes;
        frames -= count;
        a.advance(count, endedA);
        b.advance(count, endedB);
    }
}

PartEnergies::PartEnergies(std::uint32_t channels, std::uint32_t rate)
    : channels_(channels), partFrames_(std::max<std::size_t>((rate + 5) / 10, 1)) {
    const KWeighting weighting = kWeighting(rate);
    shelf_.filter = weighting.shelf;
    highPass_.filter = weighting.highPass;
}

void PartEnergies::restart() {
    shelf_ = Section{shelf_.filter, {}, {}, {}, {}};
    highPass_ = Section{highPass_.filter, {}, {}, {}, {}};
    sum_ = {};
    partFramesDone_ = 0;
}

template <typename Sample>
void PartEnergies::filter(const Sample* samples, std::size_t frames) {
    Lanes shelf = load(shelf_);
    Lanes highPass = load(highPass_);
    __m128d sum = _mm_loadu_pd(sum_.data());
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const __m128d y = step<true>(highPass, step(shelf, frameAt(samples, channels_)));
        sum = _mm_add_pd(sum, _mm_mul_pd(y, y));
        samples += channels_;
    }
    store(shelf, shelf_);
    store(highPass, highPass_);
    _mm_storeu_pd(sum_.data(), sum);
}

void PartEnergies::add(SampleType type, const unsigned char* data, std::size_t frames,
                       std::vector<double>& ended) {
    const std::size_t frameBytes = sampleBytes(type) * channels_;
    while (frames > 0) {
        const std::size_t count = stretch(frames);
        switch (type) {
        case SampleType::int16:
            filter(reinterpret_cast<const std::int16_t*>(data), count);
            break;
        case SampleType::int32:
            filter(reinterpret_cast<const std::int32_t*>(data), count);
            break;
        case SampleType::float32:
            filter(reinterpret_cast<const float*>(data), count);
            break;
        case SampleType::float64:
            filter(reinterpret_cast<const double*>(data), count);
            break;
        }
        data += count * frameBytes;
        frames -= count;
        advance(count, ended);
    }
}

std::size_t PartEnergies::stretch(std::size_t frames) const {
    const std::size_t toFlush = flushFrames - partFramesDone_ % flushFrames;
    return std::min({frames, partFrames_ - partFramesDone_, toFlush});
}

void PartEnergies::advance(std::size_t frames, std::vector<double>& ended) {
    partFramesDone_ += frames;
    if (partFramesDone_ % flushFrames == 0) {
        flushNegligible();
    }
    if (partFramesDone_ == partFrames_) {
        ended.push_back(endPart());
    }
}

void PartEnergies::flushNegligible() {
    for (Section* section : {&shelf_, &highPass_}) {
        flush(section->x1, negligible);
        flush(section->x2, negligible);
        flush(section->y1, negligible);
        flush(section->y2, negligible);
    }
}

double PartEnergies::endPart() {
    double sum = sum_[0] + sum_[1];
    if (!std::isfinite(sum)) {
        // Samples that are not numbers (a float recording's damage) count as silence, and
        // the filter starts afresh after them.
        sum = 0.0;
        restart();
    }
    sum_ = {};
    partFramesDone_ = 0;
    return sum;
}

} // namespace tarvoss::loudness
