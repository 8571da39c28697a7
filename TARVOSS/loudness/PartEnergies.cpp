// The K-weighting filter and the 100 ms parts it fills.
#include "PartEnergies.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

namespace tarvoss::loudness {

namespace {

// One frame as a pair of doubles, full scale 1.0; a mono frame's second is 0.
template <typename Sample>
__m128d frameAt(const Sample* samples, std::uint32_t channels) {
    constexpr double scale = std::is_same_v<Sample, std::int16_t>   ? 1.0 / 32768.0
                             : std::is_same_v<Sample, std::int32_t> ? 1.0 / 2147483648.0
                                                                    : 1.0;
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

} // namespace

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
        const std::size_t toFlush = flushFrames - partFramesDone_ % flushFrames;
        const std::size_t count = std::min({frames, partFrames_ - partFramesDone_, toFlush});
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
        partFramesDone_ += count;
        if (partFramesDone_ % flushFrames == 0) {
            flushNegligible();
        }
        if (partFramesDone_ == partFrames_) {
            ended.push_back(endPart());
        }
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
