// The speech mode's noise floor and the swing of the noise around it.
#include "NoiseFloor.h"

#include "LevelMath.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace qelvan::speech {

namespace {

// A stretch counts towards the swing while the gate does not count it and no phrase goes on, and
// while the window lies this near the floor (steps, about 0.75 dB); its distance counts at most
// this much (about 4 dB), so that the noise's swing is not taken from the edges of phrases.
constexpr std::int32_t nearFloorSteps = 64;
constexpr std::int32_t largestDistanceSteps = 340;
// Before the noise has been heard for long, its swing is taken as about 1 dB, weighed as this
// many blocks, so that the first stretches of noise of low frequencies do not pass the gate.
constexpr std::int32_t swingPriorSteps = 85;
constexpr std::uint32_t swingPriorBlocks = 16;

} // namespace

void NoiseFloor::configure(std::int32_t creepFastQ8, std::int32_t creepSlowQ8,
                           std::int32_t loudest) {
    creepFastQ8_ = creepFastQ8;
    creepSlowQ8_ = creepSlowQ8;
    loudest_ = loudest;
    clear();
}

void NoiseFloor::clear() {
    std::fill(std::begin(energies_), std::end(energies_), 0);
    std::fill(std::begin(samples_), std::end(samples_), 0);
    windowEnergy_ = 0;
    windowSamples_ = 0;
    next_ = 0;
    window_ = silenceLevel;
    known_ = false;
    floorQ8_ = std::int64_t{silenceLevel} << 8;
    swingQ8_ = std::int64_t{swingPriorSteps} << 8;
    swingCount_ = swingPriorBlocks;
    windowFill_ = 0;
    std::fill(std::begin(distances_), std::end(distances_), 0);
    std::fill(std::begin(pending_), std::end(pending_), false);
}

void NoiseFloor::prime(std::int32_t shortLevel) {
    if (!known_) {
        known_ = true;
        floorQ8_ = std::int64_t{std::min(shortLevel, loudest_)} << 8;
    }
}

void NoiseFloor::addDistance(std::int32_t distance) {
    swingCount_ = std::min(swingCount_ + 1, swingMemory);
    swingQ8_ += ((std::int64_t{distance} << 8) - swingQ8_) / swingCount_;
}

void NoiseFloor::add(std::uint64_t energy, std::uint64_t samples, std::int32_t shortLevel,
                     bool counted, bool inPhrase) {
    windowEnergy_ += energy - energies_[next_];
    windowSamples_ += samples - samples_[next_];
    energies_[next_] = energy;
    samples_[next_] = samples;
    next_ = (next_ + 1) % windowBlocks;
    const std::int32_t window = levelOfEnergy(windowEnergy_, windowSamples_);
    window_ = window;
    const std::int64_t windowQ8 = std::int64_t{window} << 8;
    const std::int64_t loudestQ8 = std::int64_t{loudest_} << 8;
    prime(window);
    const bool filling = windowFill_ < windowBlocks;
    windowFill_ += filling ? 1 : 0;
    const bool quiet = !inPhrase && !counted && window <= level() + nearFloorSteps;
    // next_ now indexes the stretch a window's length back, whose slot this one takes.
    if (filling) {
        // The first window: the swing is taken at once, so that the noise's own swing holds the
        // gate from the start.
        if (quiet) {
            addDistance(std::min(std::abs(shortLevel - window), largestDistanceSteps));
        }
    } else if (quiet && pending_[next_]) {
        addDistance(distances_[next_]);
    }
    pending_[next_] = !filling && quiet;
    distances_[next_] = std::min(std::abs(shortLevel - window), largestDistanceSteps);
    // While the first window fills, the floor is its level; then down at once to a quieter
    // window, and up slowly, more slowly while a phrase goes on.
    if (filling || windowQ8 < floorQ8_) {
        floorQ8_ = windowQ8;
    } else {
        floorQ8_ = std::min(floorQ8_ + (inPhrase ? creepSlowQ8_ : creepFastQ8_), windowQ8);
    }
    floorQ8_ = std::min(floorQ8_, loudestQ8);
}

} // namespace qelvan::speech
