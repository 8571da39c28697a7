// The gain trace of one run: every multiplier change the engine makes, kept as it comes and
// written as comma-separated text, one row per change.
#pragma once

#include "MultiplierChange.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarvoss::batch {

class GainTrace final : public qelvan::MultiplierChangeRecorder {
public:
    void multiplierChanged(const qelvan::MultiplierChange& change) noexcept override;

    const std::vector<qelvan::MultiplierChange>& changes() const { return changes_; }
    // False when memory ran out and changes were lost.
    bool complete() const { return complete_; }

private:
    std::vector<qelvan::MultiplierChange> changes_;
    bool complete_ = true;
};

// The header and one row per change, the time at the given rate (frame / rate, in seconds
// with six decimals, cut rather than rounded; 0 at rate 0), multipliers in 8.8 fixed point (256 is
// unity):
//   frame,seconds,old,new,reason
//   44100,1.000000,256,384,silence
//   44160,1.001360,384,301,clip
std::string gainTraceCsv(const std::vector<qelvan::MultiplierChange>& changes, std::uint32_t rate);

} // namespace tarvoss::batch
