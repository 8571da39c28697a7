// The K-weighting biquads from their analogue prototypes.
#include "KWeighting.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarvoss::loudness {

namespace {

// The analogue prototypes: a second-order high shelf of about +4 dB above 1.7 kHz, and a
// second-order high-pass at 38 Hz.
constexpr double shelfHertz = 1681.974450955533;
constexpr double shelfGainDb = 3.999843853973347;
constexpr double shelfQ = 0.7071752369554196;
// The share of the shelf's gain at its corner frequency, as a power of the full gain.
constexpr double shelfMidGainPower = 0.4996667741545416;
constexpr double highPassHertz = 38.13547087602444;
constexpr double highPassQ = 0.5003270373238773;

// tan(pi f / rate), the pre-warped corner, with the corner kept under 0.45 of the rate.
double warped(double hertz, std::uint32_t rate) {
    const double corner = std::min(hertz, 0.45 * rate);
    return std::tan(std::numbers::pi * corner / rate);
}

} // namespace

KWeighting kWeighting(std::uint32_t rate) {
    KWeighting filters;

    const double k = warped(shelfHertz, rate);
    const double high = std::pow(10.0, shelfGainDb / 20.0);
    const double mid = std::pow(high, shelfMidGainPower);
    const double shelfNorm = 1.0 + k / shelfQ + k * k;
    filters.shelf.b0 = (high + mid * k / shelfQ + k * k) / shelfNorm;
    filters.shelf.b1 = 2.0 * (k * k - high) / shelfNorm;
    filters.shelf.b2 = (high - mid * k / shelfQ + k * k) / shelfNorm;
    filters.shelf.a1 = 2.0 * (k * k - 1.0) / shelfNorm;
    filters.shelf.a2 = (1.0 - k / shelfQ + k * k) / shelfNorm;

    // The high-pass keeps unit gain at the top of the band rather than exactly at Nyquist:
    // numerator 1, -2, 1 as published (which the meter adds without multiplying).
    const double h = warped(highPassHertz, rate);
    const double highPassNorm = 1.0 + h / highPassQ + h * h;
    filters.highPass.b0 = 1.0;
    filters.highPass.b1 = -2.0;
    filters.highPass.b2 = 1.0;
    filters.highPass.a1 = 2.0 * (h * h - 1.0) / highPassNorm;
    filters.highPass.a2 = (1.0 - h / highPassQ + h * h) / highPassNorm;
    return filters;
}

} // namespace tarvoss::loudness
