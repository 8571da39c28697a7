// Parts into gating blocks.
#include "BlockGating.h"

#include "LoudnessFigures.h"

namespace tarvoss::loudness {

void BlockGating::addPart(double energy) {
    parts_[partsEnded_ % shortTermParts] = energy;
    ++partsEnded_;
    if (partsEnded_ >= momentaryParts) {
        gating_.add(blockEnergy(momentaryParts));
    }
    if (partsEnded_ >= shortTermParts) {
        range_.add(blockEnergy(shortTermParts));
    }
}

double BlockGating::blockEnergy(std::size_t parts) const {
    double sum = 0;
    for (std::uint64_t part = partsEnded_ - parts; part < partsEnded_; ++part) {
        sum += parts_[part % shortTermParts];
    }
    return sum / static_cast<double>(parts * partFrames_);
}

double BlockGating::blockLufs(std::size_t parts) const {
    return partsEnded_ < parts ? noLevel : lufsOf(blockEnergy(parts));
}

} // namespace tarvoss::loudness
