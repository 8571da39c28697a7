// Gated means and percentiles over the bins of block energies.
#include "LoudnessHistogram.h"

#include "LoudnessFigures.h"

#include <algorithm>
#include <cmath>

namespace tarvoss::loudness {

namespace {

constexpr std::size_t binCount =
    static_cast<std::size_t>((LoudnessHistogram::highestLufs - LoudnessHistogram::lowestLufs) *
                             LoudnessHistogram::binsPerLu);

// The energy of a loudness, the inverse of lufsOf().
double energyOf(double lufs) {
    return std::pow(10.0, (lufs + 0.691) / 10.0);
}

const double absoluteGateEnergy = energyOf(LoudnessHistogram::lowestLufs);

} // namespace

double lufsOf(double energy) {
    return energy > 0 ? -0.691 + 10.0 * std::log10(energy) : noLevel;
}

LoudnessHistogram::LoudnessHistogram() : counts_(binCount, 0), energies_(binCount, 0.0) {}

void LoudnessHistogram::add(double energy) {
    // Also false for a NaN.
    if (!(energy > absoluteGateEnergy)) {
        return;
    }
    const double above = (lufsOf(energy) - lowestLufs) * binsPerLu;
    const std::size_t bin =
        above >= static_cast<double>(binCount) ? binCount - 1 : static_cast<std::size_t>(above);
    ++counts_[bin];
    energies_[bin] += energy;
    ++blocks_;
    energy_ += energy;
}

std::size_t LoudnessHistogram::firstGatedBin(double relativeLu) const {
    if (blocks_ == 0) {
        return binCount;
    }
    const double gate = energy_ / static_cast<double>(blocks_) * std::pow(10.0, relativeLu / 10.0);
    std::size_t bin = 0;
    while (bin < binCount && (counts_[bin] == 0 || energies_[bin] / counts_[bin] <= gate)) {
        ++bin;
    }
    return bin;
}

double LoudnessHistogram::gatedMeanEnergy(double relativeLu) const {
    double energy = 0;
    std::uint64_t count = 0;
    for (std::size_t bin = firstGatedBin(relativeLu); bin < binCount; ++bin) {
        energy += energies_[bin];
        count += counts_[bin];
    }
    return count == 0 ? 0.0 : energy / static_cast<double>(count);
}

double LoudnessHistogram::integratedLufs() const {
    return lufsOf(gatedMeanEnergy(-10.0));
}

double LoudnessHistogram::rangeLu() const {
    const std::size_t first = firstGatedBin(-20.0);
    std::uint64_t count = 0;
    for (std::size_t bin = first; bin < binCount; ++bin) {
        count += counts_[bin];
    }
    if (count == 0) {
        return 0.0;
    }
    // The blocks in ascending order, numbered from 0: the percentiles are the ones at these
    // places, each read as the mean of its bin.
    const double last = static_cast<double>(count - 1);
    const auto low = static_cast<std::uint64_t>(last * 0.10 + 0.5);
    const auto high = static_cast<std::uint64_t>(last * 0.95 + 0.5);
    double lowLufs = 0;
    double highLufs = 0;
    std::uint64_t below = 0;
    for (std::size_t bin = first; bin < binCount; ++bin) {
        if (counts_[bin] == 0) {
            continue;
        }
        const std::uint64_t next = below + counts_[bin];
        const double lufs = lufsOf(energies_[bin] / counts_[bin]);
        if (low >= below && low < next) {
            lowLufs = lufs;
        }
        if (high >= below && high < next) {
            highLufs = lufs;
            break;
        }
        below = next;
    }
    return std::max(0.0, highLufs - lowLufs);
}

} // namespace tarvoss::loudness
