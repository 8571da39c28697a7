// What a speech run's output would have measured at other gains: for every 10 ms block handed
// out, its level before the ceiling and how far its level gain could rise before the ceiling
// holds it, in a table of energies by that headroom. A run towards a loudness target reads it
// to foresee how much louder the next run comes out for an offset of the target curve: a block
// with room rises with the offset, a block that the ceiling holds rises only as far as its
// room. Integer sums, so that the same run gives the same table on every machine.
#pragma once

#include <array>
#include <cstdint>

namespace qelvan::speech {

class HeadroomTally {
public:
    // Headrooms are kept in bins of this many steps, from lowestRoom up to highestRoom; a block
    // with more room counts as never held.
    static constexpr std::int32_t binSteps = 16;
    static constexpr std::int32_t lowestRoom = -2048; // about -24 dB
    static constexpr std::int32_t highestRoom = 6144; // about +72 dB
    static constexpr std::int32_t noHold = highestRoom;

    void clear();
    // A block whose output level before the ceiling is level (steps, as levelOfEnergy) and
    // whose gain can rise by room steps before the ceiling holds it (noHold or more: never);
    // fixed: the block keeps its gain whatever the offset (a pause at unity).
    void add(std::int32_t level, std::int32_t room, bool fixed);
    // The foreseen change of the output's power, in dB, when every level gain rises by
    // offsetSteps and the ceiling lets every held block's gain rise by allowanceSteps more (its
    // peak allowance raised by as much); 0 when nothing was tallied.
    double changeDb(std::int32_t offsetSteps, std::int32_t allowanceSteps = 0) const;
    bool empty() const { return blocks_ == 0; }

private:
    static constexpr std::size_t bins = (highestRoom - lowestRoom) / binSteps + 1;
    // Energies, mean squares in 22.10 scaled down by 2^headShift; the last bin: never held.
    std::array<std::uint64_t, bins> energy_{};
    std::uint64_t fixed_ = 0;
    std::uint64_t blocks_ = 0;
};

} // namespace qelvan::speech
