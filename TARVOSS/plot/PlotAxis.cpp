// Round ticks for the axes of a plot.
#include "PlotAxis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tarvoss {

namespace {

// The smallest round step that covers span in at most maxTicks steps.
double roundStep(double span, int maxTicks) {
    const double raw = span / std::max(1, maxTicks);
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double factor : {1.0, 2.0, 2.5, 5.0}) {
        if (factor * power >= raw * (1 - 1e-9)) {
            return factor * power;
        }
    }
    return 10 * power;
}

// The value with as many decimals as the step needs: step 0.25 -> "0.75", step 5 -> "10".
std::string label(double value, double step) {
    int decimals = 0;
    for (double scaled = step; decimals < 6 && std::fabs(scaled - std::round(scaled)) > 1e-6;
         scaled *= 10) {
        ++decimals;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string result = text;
    // -0 and -0.0 read as 0.
    if (result.find_first_not_of("-0.") == std::string::npos && result[0] == '-') {
        result.erase(0, 1);
    }
    return result;
}

} // namespace

PlotAxis::PlotAxis(double low, double high, double step) : low_(low), high_(high), step_(step) {
    const double first = std::ceil(low / step - 1e-9);
    for (double n = first; n * step <= high + step * 1e-9; n += 1) {
        const double value = n * step;
        ticks_.push_back({value, label(value, step)});
    }
}

PlotAxis PlotAxis::rounded(double low, double high, int maxTicks) {
    if (!(high > low)) {
        high = low + 1;
    }
    maxTicks = std::max(1, maxTicks);
    double step = roundStep(high - low, maxTicks);
    for (;;) {
        const double from = std::floor(low / step + 1e-9) * step;
        const double to = std::ceil(high / step - 1e-9) * step;
        // Widening both ends can need one step more than allowed: then the next round step.
        if ((to - from) / step <= maxTicks + 1e-9) {
            return PlotAxis(from, to, step);
        }
        step = roundStep(step * 1.001, 1);
    }
}

PlotAxis PlotAxis::fixed(double low, double high, double step) {
    return PlotAxis(low, high, step);
}

} // namespace tarvoss
