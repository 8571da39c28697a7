// The energies of a recording's gating blocks, gathered in constant memory for the gated
// figures: the integrated loudness (blocks of 400 ms) and the loudness range (blocks of 3 s).
//
// Blocks above the absolute gate (-70 LUFS) fall into bins 0.01 LU wide up to +30 LUFS (louder
// blocks count in the top bin); each bin keeps its count and the sum of its energies, so a
// gated mean over whole bins is exact, and the only approximation is which side of a relative
// gate the blocks of the one bin it falls into lie: on the side of their mean.
#pragma once

#include <cstdint>
#include <vector>

namespace tarvoss::loudness {

// Loudness in LUFS of a mean square (channel weights applied): -0.691 + 10 log10(energy).
double lufsOf(double energy);

class LoudnessHistogram {
public:
    static constexpr double lowestLufs = -70.0;
    static constexpr double highestLufs = 30.0;
    static constexpr int binsPerLu = 100;

    LoudnessHistogram();

    // A block's mean square; blocks at or under the absolute gate, and energies that are not
    // numbers, are left out.
    void add(double energy);
    // Blocks counted, above the absolute gate.
    std::uint64_t blocks() const { return blocks_; }

    // The mean energy of the blocks above the gate `relativeLu` under the mean of them all
    // (-10 for the integrated loudness); 0 when no block passes.
    double gatedMeanEnergy(double relativeLu) const;
    // The integrated loudness, LUFS; -infinity when no block is above the absolute gate.
    double integratedLufs() const;
    // The loudness range, LU: the 95th less the 10th percentile of the blocks above the gate
    // 20 LU under the mean of them all; 0 for no block.
    double rangeLu() const;

private:
    // The first bin whose blocks lie above the relative gate.
    std::size_t firstGatedBin(double relativeLu) const;

    std::vector<std::uint64_t> counts_;
    std::vector<double> energies_;
    std::uint64_t blocks_ = 0;
    double energy_ = 0; // of every block counted, in the order they came
};

} // namespace tarvoss::loudness
