#include "HeadroomTally.h"

#include "LevelMath.h"

#include <algorithm>
#include <cmath>

namespace qelvan::speech {

namespace {

// Levels above full scale (a gain the ceiling holds) are kept up to this far above it; the
// energies are tallied this far down, so that a block's mean square stays below 2^40 and an
// hour's sum far from the top of 64 bits.
constexpr std::int32_t headroomSteps = 2560; // 30 dB
constexpr unsigned headShift = 10;

} // namespace

void HeadroomTally::clear() {
    energy_.fill(0);
    fixed_ = 0;
    blocks_ = 0;
}

void HeadroomTally::add(std::int32_t level, std::int32_t room, bool fixed) {
    const std::int32_t top = std::min(level, headroomSteps) - headroomSteps;
    const std::uint64_t energy = meanSquareOfLevel(top) >> headShift;
    ++blocks_;
    if (fixed) {
        fixed_ += energy;
        return;
    }
    const std::int32_t kept = std::clamp(room, lowestRoom, highestRoom);
    energy_[static_cast<std::size_t>((kept - lowestRoom) / binSteps)] += energy;
}

double HeadroomTally::changeDb(std::int32_t offsetSteps, std::int32_t allowanceSteps) const {
    // 256 steps to a doubling of power; a held block comes out at its room, whatever its gain.
    const auto power = [this](std::int32_t offset, std::int32_t allowance) {
        double sum = static_cast<double>(fixed_);
        for (std::size_t bin = 0; bin < bins; ++bin) {
            if (energy_[bin] == 0) {
                continue;
            }
            const std::int32_t room = lowestRoom + static_cast<std::int32_t>(bin) * binSteps;
            const std::int32_t rise = bin + 1 == bins ? offset : std::min(offset, room + allowance);
            sum += static_cast<double>(energy_[bin]) * std::exp2(rise / 256.0);
        }
        return sum;
    };
    const double before = power(0, 0);
    const double after = power(offsetSteps, allowanceSteps);
    return before > 0 && after > 0 ? 10 * std::log10(after / before) : 0.0;
}

} // namespace qelvan::speech
