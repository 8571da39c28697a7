// The polyphase interpolator of the true peak: its coefficients, the bounds that let it pass
// over frames whose points cannot reach the largest found, and the order of the work.
#include "TruePeak.h"

#include "MeterUnits.h"
#include "TruePeakKernels.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>

namespace tarvoss::loudness {

namespace {

using peakkernels::callGroups;
using peakkernels::groupFrames;
using peakkernels::PointsFunction;

std::atomic<bool> sse2Only{false};

bool hasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has && !sse2Only.load(std::memory_order_relaxed);
}

// Frames converted to float at a time: with the filter's history they stay in the first-level
// cache.
constexpr std::size_t chunkFrames = 1024;
static_assert(chunkFrames % groupFrames == 0);
// History kept before a chunk: enough for the longest filter (32 taps), in whole groups.
constexpr std::size_t historyFrames = 32;
constexpr std::size_t historyGroups = historyFrames / groupFrames;
// Floats of a channel's plane: the history, a chunk, and a group's reach past its end.
constexpr std::size_t planeFloats = historyFrames + chunkFrames + groupFrames;
constexpr std::size_t chunkGroupCount = chunkFrames / groupFrames;

// 0, 1, 2, ...: the numbers of a chunk's groups (and a few more, read in fours).
constexpr std::array<std::uint16_t, chunkGroupCount + 4> chunkGroups = [] {
    std::array<std::uint16_t, chunkGroupCount + 4> numbers{};
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        numbers[i] = static_cast<std::uint16_t>(i);
    }
    return numbers;
}();

// A sum in float of up to 32 products lies within 32 roundings of its exact value: far less
// than this share of it.
constexpr double roundingMargin = 1e-5;
// The Kaiser window's shape, chosen so that full-scale squares and sines read within 0.05 dB
// of their exactly interpolated points (and a sine up to 0.45 of the rate within 0.03 dB at
// 16x, up to 0.4 of it within 0.08 dB at 4x).
double kaiserBeta(unsigned taps) {
    return taps <= 16 ? 4.0 : 5.0;
}

// The zeroth-order modified Bessel function of the first kind, by its power series.
double besselI0(double x) {
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 64; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < 1e-17 * sum) {
            break;
        }
    }
    return sum;
}

// The interpolation kernel at tau samples from a sample: sinc(tau) in a Kaiser window of
// `taps` samples.
double kernelAt(double tau, unsigned taps, double beta) {
    const double half = taps / 2.0;
    const double x = tau / half;
    if (std::abs(x) >= 1.0) {
        return 0.0;
    }
    const double window = besselI0(beta * std::sqrt(1.0 - x * x)) / besselI0(beta);
    // Exactly 0 at the other samples, so that phase 0 gives the samples themselves.
    const double sinc = tau == 0.0 ? 1.0
                        : tau == std::floor(tau)
                            ? 0.0
                            : std::sin(std::numbers::pi * tau) / (std::numbers::pi * tau);
    return sinc * window;
}

struct AlignedFree {
    void operator()(float* p) const { ::operator delete[](p, std::align_val_t{32}); }
};
using AlignedFloats = std::unique_ptr<float[], AlignedFree>;

AlignedFloats alignedFloats(std::size_t count) {
    auto* floats =
        static_cast<float*>(::operator new[](count * sizeof(float), std::align_val_t{32}));
    std::fill(floats, floats + count, 0.0f);
    return AlignedFloats(floats);
}

} // namespace

void setMeterUnits(MeterUnits units) {
    sse2Only.store(units == MeterUnits::sse2, std::memory_order_relaxed);
}

bool metersUseAvx2() {
    return hasAvx2();
}

PeakDesign peakDesignFor(std::uint32_t rate) {
    if (rate >= 44100) {
        return {4, 16};
    }
    return {16, 32};
}

namespace {

// The finer estimate's design.
constexpr PeakDesign fineDesign{16, 32};

// One design's coefficients and bounds, and the order in which its points are worked out.
//
// Phase 0 of a frame is a sample itself (its row is 1 at tap taps / 2 and 0 elsewhere), read as
// it is. The other points of a group of frames are worked out in two steps: first every
// `step`th phase (the coarse points), then, only where the coarse points leave room for one
// above the largest point found, the others. A point lies near the straight line between the
// coarse points or samples either side of it, by at most `away` times the largest sample
// magnitude among the frames it depends on; a group all of whose points are bound by `bound`
// times that magnitude below the largest found is not worked out at all.
struct Interpolator {
    PeakDesign design;
    unsigned step;               // 2 at 4x, 4 at 16x
    std::vector<float> rows;     // [phase][tap]
    std::vector<unsigned> order; // the phases worked out: the coarse ones, then the others
    unsigned coarsePhases;       // the first of `order`
    peakkernels::PointsFunction coarseSse2, coarseAvx2; // the coarse phases at once
    // Every phase at once, where a call can (4x), for stretches where the coarse points leave
    // room above the largest found in most groups.
    peakkernels::PointsFunction allSse2, allAvx2;
    unsigned restBatch; // phases of the others a call works out at once
    peakkernels::PointsFunction restSse2, restAvx2;
    AlignedFloats lanes; // [order index][tap][groupFrames lanes]
    // No point's magnitude exceeds this many times the largest sample magnitude among the
    // frames it depends on (the largest sum of a phase's coefficient magnitudes, and a margin
    // for the rounding).
    double bound = 0;
    double away = 0; // awayFromLine(step)

    explicit Interpolator(const PeakDesign& design)
        : design(design), step(design.factor == 4 ? 2 : 4),
          rows(std::size_t{design.factor} * design.taps) {
        const unsigned factor = design.factor;
        const unsigned taps = design.taps;
        // Point p of a frame lies taps / 2 - p / factor frames before it. Each phase is scaled
        // to a gain of exactly 1 at 0 Hz; phase 0 is the sample itself.
        const double beta = kaiserBeta(taps);
        for (unsigned phase = 0; phase < factor; ++phase) {
            std::vector<double> row(taps);
            double sum = 0;
            for (unsigned tap = 0; tap < taps; ++tap) {
                row[tap] =
                    kernelAt(tap - taps / 2.0 + static_cast<double>(phase) / factor, taps, beta);
                sum += row[tap];
            }
            double magnitudes = 0;
            for (unsigned tap = 0; tap < taps; ++tap) {
                const auto coefficient = static_cast<float>(row[tap] / sum);
                magnitudes += std::abs(coefficient);
                rows[phase * taps + tap] = coefficient;
            }
            bound = std::max(bound, magnitudes * (1.0 + roundingMargin));
        }
        for (unsigned phase = step; phase < factor; phase += step) {
            order.push_back(phase);
        }
        coarsePhases = static_cast<unsigned>(order.size());
        for (unsigned phase = 1; phase < factor; ++phase) {
            if (phase % step != 0) {
                order.push_back(phase);
            }
        }
        allSse2 = peakkernels::pointsFunction(taps, static_cast<unsigned>(order.size()), false);
        allAvx2 = peakkernels::pointsFunction(taps, static_cast<unsigned>(order.size()), true);
        restBatch = taps == 16 ? 2 : 3;
        coarseSse2 = peakkernels::pointsFunction(taps, coarsePhases, false);
        coarseAvx2 = peakkernels::pointsFunction(taps, coarsePhases, true);
        restSse2 = peakkernels::pointsFunction(taps, restBatch, false);
        restAvx2 = peakkernels::pointsFunction(taps, restBatch, true);
        lanes = alignedFloats(order.size() * taps * groupFrames);
        for (std::size_t index = 0; index < order.size(); ++index) {
            for (unsigned tap = 0; tap < taps; ++tap) {
                std::fill_n(lanes.get() + (index * taps + tap) * groupFrames, groupFrames,
                            rows[order[index] * taps + tap]);
            }
        }
        away = awayFromLine(step);
    }

    // Phase p's coefficient of the tap that reads the frame `tap` frames before the point's
    // frame; -1 the frame after it. Phase `factor` is phase 0 of the next frame.
    double coefficient(unsigned phase, int tap) const {
        if (phase == design.factor) {
            phase = 0;
            ++tap;
        }
        return tap < 0 || tap >= static_cast<int>(design.taps)
                   ? 0.0
                   : rows[phase * design.taps + static_cast<unsigned>(tap)];
    }

    // How far a point may lie from the straight line between the two points every `step`th
    // phase around it, as a share of the largest sample magnitude among the frames they depend
    // on: the largest sum of magnitudes of a phase's coefficients less those of the line, and a
    // margin for the rounding of all three sums.
    double awayFromLine(unsigned step) const {
        double largest = 0;
        for (unsigned phase = 0; phase < design.factor; ++phase) {
            const unsigned before = phase - phase % step;
            const double share = static_cast<double>(phase % step) / step;
            double away = 0;
            for (int tap = -1; tap < static_cast<int>(design.taps); ++tap) {
                away += std::abs(coefficient(phase, tap) - (1 - share) * coefficient(before, tap) -
                                 share * coefficient(before + step, tap));
            }
            largest = std::max(largest, away);
        }
        return largest + 3 * bound * roundingMargin;
    }
};

} // namespace

struct TruePeak::Kernel {
    Interpolator main;
    std::optional<Interpolator> fine;
    // Per channel: historyFrames of history, then a chunk (planeFloats), and the largest sample
    // magnitude of each group of them (and a few more, read in fours).
    std::vector<AlignedFloats> planes;
    std::vector<std::array<float, historyGroups + chunkGroupCount + 4>> groupPeaks;

    // The largest of `found` and the points of the design over the chunk's `count` frames.
    float scan(const Interpolator& design, std::size_t count, float found, bool avx2) const;
};

float TruePeak::Kernel::scan(const Interpolator& design, std::size_t count, float found,
                             bool avx2) const {
    const unsigned taps = design.design.taps;
    // Groups before a group whose samples its points read, and the group whose samples are its
    // frames' phase 0.
    const std::size_t reach = taps / groupFrames;
    const std::size_t sampleGroup = taps / 2 / groupFrames;
    const auto bound = static_cast<float>(design.bound);
    const auto away = static_cast<float>(design.away);
    const PointsFunction coarse = avx2 ? design.coarseAvx2 : design.coarseSse2;
    const PointsFunction rest = avx2 ? design.restAvx2 : design.restSse2;
    const PointsFunction all = avx2 ? design.allAvx2 : design.allSse2;
    const float* coarseLanes = design.lanes.get();
    const float* restLanes = coarseLanes + std::size_t{design.coarsePhases} * taps * groupFrames;
    const std::size_t restPhases = design.order.size() - design.coarsePhases;
    const std::size_t whole = count / groupFrames;
    // Arrays read in fours: each a few floats longer than used.
    alignas(32) float magnitudes[(callGroups + 4) * groupFrames] = {};
    std::array<float, chunkFrames / groupFrames + 4> windows{};
    float points[callGroups + 4] = {};
    float gathered[3][callGroups + 4] = {};
    std::uint16_t worked[callGroups];
    std::uint16_t close[callGroups];
    for (std::size_t channel = 0; channel < planes.size(); ++channel) {
        const float* plane = planes[channel].get() + historyFrames;
        // peaks[g]: group g of the chunk; its history's groups before it.
        const float* peaks = groupPeaks[channel].data() + historyGroups;
        peakkernels::windowPeaks(peaks, whole, reach, windows.data());
        // Where the other points had to be worked out in most groups of a call, the rest of
        // the chunk has every point worked out at once (the same points, in fewer passes).
        bool direct = false;
        for (std::size_t first = 0; first < whole; first += callGroups) {
            const std::size_t inBlock = std::min(callGroups, whole - first);
            // The groups whose points may reach above the largest found.
            const std::size_t count1 = peakkernels::groupsAbove(
                chunkGroups.data() + first, inBlock, windows.data() + first, bound, found, nullptr,
                nullptr, nullptr, worked);
            if (count1 == 0) {
                continue;
            }
            // Each group's windows and the samples of phase 0 of its frames and of the frame
            // after its last, in the order of the groups worked out.
            const float* ownWindows = windows.data() + first;
            const float* samples = peaks + first - sampleGroup;
            if (count1 < inBlock) {
                for (std::size_t i = 0; i < count1; ++i) {
                    gathered[0][i] = windows[worked[i]];
                    const float* own = peaks + worked[i] - sampleGroup;
                    gathered[1][i] = own[0];
                    gathered[2][i] = own[1];
                }
                ownWindows = gathered[0];
                samples = gathered[1];
            }
            (direct ? all : coarse)(plane, worked, count1, coarseLanes, magnitudes);
            peakkernels::groupLargest(magnitudes, count1, points);
            if (direct) {
                found = peakkernels::largestWith(found, points, samples, count1);
                continue;
            }
            const float* next = count1 < inBlock ? gathered[2] : samples + 1;
            found = peakkernels::largestWith(found, points, samples, count1);
            // The groups whose other points may lie far enough above the lines between their
            // coarse points to reach above the largest found.
            const std::size_t count2 = peakkernels::groupsAbove(
                worked, count1, ownWindows, away, found, points, samples, next, close);
            for (std::size_t batch = 0; count2 > 0 && batch < restPhases;
                 batch += design.restBatch) {
                rest(plane, close, count2, restLanes + batch * taps * groupFrames, magnitudes);
                found = std::max(found, peakkernels::largestOf(magnitudes, count2 * groupFrames));
            }
            direct = all != nullptr && 2 * count2 > count1;
        }
        // The frames after the last whole group: every point worked out, only theirs kept.
        const std::size_t left = count - whole * groupFrames;
        if (left == 0) {
            continue;
        }
        const auto group = static_cast<std::uint16_t>(whole);
        const auto keep = [&] {
            std::fill(magnitudes + left, magnitudes + groupFrames, 0.0f);
            found = std::max(found, peakkernels::largestOf(magnitudes, groupFrames));
        };
        coarse(plane, &group, 1, coarseLanes, magnitudes);
        keep();
        for (std::size_t batch = 0; batch < restPhases; batch += design.restBatch) {
            rest(plane, &group, 1, restLanes + batch * taps * groupFrames, magnitudes);
            keep();
        }
        const float* samples = plane + whole * groupFrames - taps / 2;
        for (std::size_t frame = 0; frame < left; ++frame) {
            const float sample = std::abs(samples[frame]);
            found = sample > found ? sample : found;
        }
    }
    return found;
}

TruePeak::TruePeak(std::uint32_t channels, std::uint32_t rate, bool fine)
    : channels_(channels), design_(peakDesignFor(rate)),
      kernel_(std::make_unique<Kernel>(Kernel{Interpolator(design_), std::nullopt, {}, {}})) {
    if (fine && design_.factor < fineDesign.factor) {
        kernel_->fine.emplace(fineDesign);
    }
    for (std::uint32_t channel = 0; channel < channels; ++channel) {
        kernel_->planes.push_back(alignedFloats(planeFloats));
    }
    kernel_->groupPeaks.resize(channels);
}

TruePeak::~TruePeak() = default;
TruePeak::TruePeak(TruePeak&&) noexcept = default;
TruePeak& TruePeak::operator=(TruePeak&&) noexcept = default;

std::vector<std::vector<float>> TruePeak::phases() const {
    const Interpolator& main = kernel_->main;
    std::vector<std::vector<float>> rows(design_.factor);
    for (unsigned phase = 0; phase < design_.factor; ++phase) {
        rows[phase].assign(main.rows.begin() + phase * design_.taps,
                           main.rows.begin() + (phase + 1) * design_.taps);
    }
    return rows;
}

void TruePeak::add(SampleType type, const unsigned char* data, std::size_t frames, float floorTrue,
                   float floorFine) {
    Kernel& kernel = *kernel_;
    const bool avx2 = hasAvx2();
    const std::size_t frameBytes = sampleBytes(type) * channels_;
    float* chunk[2] = {};
    for (std::uint32_t channel = 0; channel < channels_; ++channel) {
        chunk[channel] = kernel.planes[channel].get() + historyFrames;
    }
    float samplePeak = 0;
    float truePeak = floorTrue;
    float finePeak = kernel.fine ? std::max(floorFine, floorTrue) : 0.0f;
    while (frames > 0) {
        const std::size_t count = std::min(frames, chunkFrames);
        samplePeak =
            std::max(samplePeak, peakkernels::toPlanes(type, data, count, channels_, chunk, avx2));
        for (std::uint32_t channel = 0; channel < channels_; ++channel) {
            peakkernels::groupPeaks(kernel.planes[channel].get(),
                                    historyGroups + count / groupFrames,
                                    kernel.groupPeaks[channel].data());
        }
        // Each figure is the largest of all its points, whatever the frames passed over: a
        // group is passed over only where its points are bound below a point already found.
        // The fine estimate's figure is never below the 4x one, so its points are bound by
        // both.
        truePeak = kernel.scan(kernel.main, count, truePeak, avx2);
        if (kernel.fine) {
            finePeak = kernel.scan(*kernel.fine, count, std::max(finePeak, truePeak), avx2);
        }
        for (std::uint32_t channel = 0; channel < channels_; ++channel) {
            float* plane = kernel.planes[channel].get();
            std::memmove(plane, plane + count, historyFrames * sizeof(float));
        }
        data += count * frameBytes;
        frames -= count;
    }
    finePeak = std::max(finePeak, truePeak);
    lastSamplePeak_ = samplePeak;
    lastTruePeak_ = truePeak;
    lastFinePeak_ = finePeak;
    samplePeak_ = std::max(samplePeak_, samplePeak);
    truePeak_ = std::max(truePeak_, truePeak);
    finePeak_ = std::max(finePeak_, finePeak);
}

} // namespace tarvoss::loudness
