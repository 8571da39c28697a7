// One axis of a plot: its range, its ticks at round values and their labels, and the mapping
// of a value to a position on the picture.
#pragma once

#include <string>
#include <vector>

namespace tarvoss {

struct AxisTick {
    double value;
    std::string label; // "0", "2.5", "-12"
};

class PlotAxis {
public:
    // An axis over [low, high], widened to whole steps of a round size (1, 2 or 5 times a
    // power of ten, also 2.5 times one) with at most maxTicks + 1 ticks; an empty or
    // reversed range becomes one step around low.
    //   (0, 7.3, 8)    -> 0..8, ticks 0, 1, ... 8
    //   (-3.2, 14, 5)  -> -5..15, ticks -5, 0, 5, 10, 15
    //   (0, 0.37, 4)   -> 0..0.4, ticks 0, 0.1, 0.2, 0.3, 0.4
    static PlotAxis rounded(double low, double high, int maxTicks);
    // An axis over exactly [low, high] with ticks every step from low on.
    static PlotAxis fixed(double low, double high, double step);

    double low() const { return low_; }
    double high() const { return high_; }
    double step() const { return step_; }
    const std::vector<AxisTick>& ticks() const { return ticks_; }

    // Where value lies from the start (0) to the end (1) of the axis; values outside the
    // range lie outside 0..1.
    double fraction(double value) const { return (value - low_) / (high_ - low_); }

private:
    PlotAxis(double low, double high, double step);

    double low_;
    double high_;
    double step_;
    std::vector<AxisTick> ticks_;
};

} // namespace tarvoss
