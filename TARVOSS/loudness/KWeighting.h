// The K-weighting of loudness measurement for any sample rate: a high shelf (the head's effect
// on what the ear hears) followed by a high-pass, each a biquad derived from its analogue
// prototype by the bilinear transform, the prototype's frequency pre-warped to the rate.
#pragma once

#include <cstdint>

namespace tarvoss::loudness {

// y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2]
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

struct KWeighting {
    Biquad shelf;
    Biquad highPass;
};

// The filters at 48000 Hz are the published ones to their printed digits. A rate too low for
// the shelf (its corner lies near 1.7 kHz) gets the prototype's corner moved under the rate's
// Nyquist frequency, so that the filter stays stable and near the ear's weighting.
KWeighting kWeighting(std::uint32_t rate);

} // namespace tarvoss::loudness
