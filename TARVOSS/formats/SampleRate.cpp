// The one rule for the range of sample rates.
#include "SampleRate.h"

#include <cmath>
#include <cstdio>

namespace tarvoss::formats {

std::string sampleRateRefusal(double hertz) {
    if (hertz >= lowestSampleRate && hertz <= highestSampleRate) {
        return {};
    }
    char rate[64];
    if (std::isnan(hertz)) {
        std::snprintf(rate, sizeof rate, "NaN");
    } else if (std::isinf(hertz)) {
        std::snprintf(rate, sizeof rate, "%s", hertz < 0 ? "-inf" : "+inf");
    } else {
        std::snprintf(rate, sizeof rate, "%.10g", hertz);
    }
    return std::string("a sample rate of ") + rate +
           " Hz, which no recording has (its header is probably damaged): rates from " +
           std::to_string(lowestSampleRate) + " to " + std::to_string(highestSampleRate) +
           " Hz can be read";
}

} // namespace tarvoss::formats
