// A picture of one levelling run as plain shapes and texts at pixel positions: the input's and
// the output's peak level over time (dBFS, left axis) and the gain in force (dB, right axis),
// with round ticks, grid, axis titles and a legend. Painters turn it into PNG or SVG; building
// it needs no drawing library, so the layout is checked without one.
#pragma once

#include "PlotAxis.h"
#include "PlotRecorder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarvoss {

struct PlotColour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    double opacity = 1.0; // 0 transparent .. 1 opaque

    bool operator==(const PlotColour&) const = default;
};

struct ScenePoint {
    double x = 0; // pixels from the left edge
    double y = 0; // pixels from the top edge
};

// What a shape or a text shows, so that painters and tests can tell them apart.
enum class SceneRole {
    grid,
    frame,
    input,
    output,
    gain,
    tick,
    legend,
    title,
    axisTitle,
    timeTick,
    levelTick,
    gainTick,
};

// An open line through the points, or with a fill a closed shape.
struct ScenePath {
    SceneRole role = SceneRole::frame;
    std::vector<ScenePoint> points;
    PlotColour stroke;
    double strokeWidth = 1; // 0: no outline
    bool filled = false;
    PlotColour fill;
};

enum class TextAnchor { start, middle, end };
// Which line of the text lies at the anchor point: its baseline, its middle or its top.
enum class TextBaseline { alphabetic, middle, top };

struct SceneText {
    SceneRole role = SceneRole::title;
    std::string text; // UTF-8
    ScenePoint at;
    double size = 14; // pixels
    TextAnchor anchor = TextAnchor::start;
    TextBaseline baseline = TextBaseline::alphabetic;
    bool vertical = false; // read from bottom to top, turned about `at`
    PlotColour colour;
};

struct PlotScene {
    int width = 0;
    int height = 0;
    PlotColour background{255, 255, 255};
    // Painted in order: the shapes, then the texts.
    std::vector<ScenePath> paths;
    std::vector<SceneText> texts;
    // The rectangle that the data fills, and the three axes that map into it.
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    PlotAxis time = PlotAxis::fixed(0, 1, 1);     // seconds, left to right
    PlotAxis level = PlotAxis::fixed(-60, 0, 10); // dBFS, bottom to top
    PlotAxis gain = PlotAxis::fixed(-6, 6, 3);    // dB, bottom to top
};

// The pictures' default size, readable on a wide screen and in a report.
inline constexpr int defaultPlotWidth = 1600;
inline constexpr int defaultPlotHeight = 600;

// The lowest level and gain shown: silence and a multiplier of 0 lie at the bottom.
inline constexpr double plotFloorDb = -60.0;

// A peak on the left-justified 32-bit scale in dBFS, plotFloorDb for 0 and below it.
double peakDb(std::uint32_t peak);
// An 8.8 multiplier in dB (256 is 0 dB), plotFloorDb for 0 and below it.
double gainDb(std::int32_t multiplier);

// The scene of a recorded run at width x height pixels (at least 320 x 200) under a title; a
// title too long for the room beside the legend loses its middle to "…".
PlotScene buildPlotScene(const PlotRecorder& run, const std::string& title,
                         int width = defaultPlotWidth, int height = defaultPlotHeight);

} // namespace tarvoss
