// Laying out the picture of a run: axes, grid, the two envelopes, the gain line and the legend.
#include "PlotScene.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace tarvoss {

namespace {

const PlotColour ink{34, 34, 34};
const PlotColour gridColour{220, 220, 220};
const PlotColour inputColour{68, 119, 170, 0.75};
const PlotColour outputColour{238, 119, 51, 0.45};
const PlotColour outputEdge{204, 85, 17};
const PlotColour gainColour{20, 20, 20};

// The four margins hold everything outside the data rectangle: ticks, tick labels and axis titles
// below and at both sides, the title and legend above. The right one is as wide as the left
// because the gain axis has its own labels and title there.
constexpr double marginLeft = 90;
constexpr double marginRight = 90;
constexpr double marginTop = 56;
constexpr double marginBottom = 64;
constexpr double tickLength = 6;
constexpr double tickTextSize = 14;
constexpr double axisTitleSize = 16;
constexpr double titleSize = 18;
constexpr double legendWidth = 300;
// A character of the title is at most this wide, in units of the text's size.
constexpr double widestCharacter = 0.65;

// Positions in the data rectangle.
struct Mapping {
    // Held by reference, so each position is worked out from the rectangle and axes the scene has
    // at the time of the call. The scene must outlive the mapping.
    const PlotScene& scene;
    double x(double seconds) const {
        return scene.left + scene.time.fraction(seconds) * (scene.right - scene.left);
    }
    // Pixels count downwards from the top edge, so the fraction is taken off the bottom. In a
    // picture 600 pixels high the rectangle runs from 56 to 536, and a fraction of 0.5 gives 536 -
    // 0.5 * 480 = 296.
    double levelY(double db) const {
        return scene.bottom - scene.level.fraction(db) * (scene.bottom - scene.top);
    }
    double gainY(double db) const {
        return scene.bottom - scene.gain.fraction(db) * (scene.bottom - scene.top);
    }
};

void addLine(PlotScene& scene, SceneRole role, ScenePoint from, ScenePoint to, PlotColour colour,
             double width) {
    scene.paths.push_back({role, {from, to}, colour, width, false, {}});
}

void addText(PlotScene& scene, SceneRole role, std::string text, ScenePoint at, double size,
             TextAnchor anchor, TextBaseline baseline, bool vertical = false) {
    scene.texts.push_back({role, std::move(text), at, size, anchor, baseline, vertical, ink});
}

// The area under one side's peaks, column by column, from the bottom of the data rectangle.
ScenePath envelope(const PlotRecorder& run, const Mapping& map, std::uint32_t PlotColumn::*peak,
                   std::uint64_t frames, SceneRole role, PlotColour colour) {
    // Stroke width 0 leaves the area without an outline; a caller that wants one sets stroke and
    // strokeWidth on the returned path.
    ScenePath path{role, {}, colour, 0, true, colour};
    const double rate = run.sampleRate();
    const double span = static_cast<double>(run.framesPerColumn());
    const double end = static_cast<double>(frames) / rate;
    // The shape starts and ends on the bottom edge, so that closing the polygon runs along the
    // bottom. With no frames only these two corners remain.
    path.points.push_back({map.x(0), map.scene.bottom});
    const auto columns = run.columns();
    // The frames are those of one side, so the loop stops at the first column that begins at or
    // after that side's end. With 1000 frames per column and 2500 frames, columns 0, 1 and 2 are
    // drawn.
    for (std::size_t i = 0; i < columns.size() && static_cast<double>(i) * span < frames; ++i) {
        const double y = map.levelY(peakDb(columns[i].*peak));
        const double from = static_cast<double>(i) * span / rate;
        // The last column may be only partly filled, so its right edge is cut at the end of the
        // side: in the case above it covers frames 2000 to 2500, not 3000.
        const double to = std::min(end, static_cast<double>(i + 1) * span / rate);
        // Two points at one height make a flat top; the next column starts at the same x, which
        // gives a vertical step between them.
        path.points.push_back({map.x(from), y});
        path.points.push_back({map.x(to), y});
    }
    path.points.push_back({map.x(end), map.scene.bottom});
    return path;
}

// The multiplier in force as a step line; a column with changes shows their range at its start.
ScenePath gainLine(const PlotRecorder& run, const Mapping& map) {
    ScenePath path{SceneRole::gain, {}, gainColour, 2, false, {}};
    const double rate = run.sampleRate();
    const double span = static_cast<double>(run.framesPerColumn());
    const double frames = static_cast<double>(run.frames());
    // y carries the gain in force from column to column, starting with the one set before the
    // first frame.
    double y = map.gainY(gainDb(run.initialMultiplier()));
    path.points.push_back({map.x(0), y});
    const auto columns = run.columns();
    for (std::size_t i = 0; i < columns.size() && static_cast<double>(i) * span < frames; ++i) {
        const PlotColumn& column = columns[i];
        // A column without a change adds no points; the line simply runs on level to the next
        // change or to the end.
        if (!column.gainChanged) {
            continue;
        }
        const double x = map.x(static_cast<double>(i) * span / rate);
        // First level to this column at the old gain, then upright through its lowest and highest
        // gain, and last to the gain it leaves behind. From 256, a column with low 128, high 512
        // and last 256 goes 0, -6.02, +6.02 and back to 0 dB at one x.
        path.points.push_back({x, y});
        path.points.push_back({x, map.gainY(gainDb(column.gainLow))});
        path.points.push_back({x, map.gainY(gainDb(column.gainHigh))});
        y = map.gainY(gainDb(column.gainLast));
        path.points.push_back({x, y});
    }
    // Without this point the line would stop at the last change instead of the end of the run.
    path.points.push_back({map.x(frames / rate), y});
    return path;
}

// The range of gains the run had in force, in dB, with 0 dB and at least 6 dB either side.
PlotAxis gainAxis(const PlotRecorder& run) {
    // The initial gain has to be counted separately, since the columns' ranges are read only where
    // a change was recorded; a run with no change still shows its gain.
    double low = gainDb(run.initialMultiplier());
    double high = low;
    for (const PlotColumn& column : run.columns()) {
        if (column.gainChanged) {
            low = std::min(low, gainDb(column.gainLow));
            high = std::max(high, gainDb(column.gainHigh));
        }
    }
    return PlotAxis::rounded(std::min(low, -6.0), std::max(high, 6.0), 8);
}

// At most maxCharacters characters of text (UTF-8), its middle replaced by "…" when it is
// longer, so that the start and the end of a file name both show.
std::string shortened(const std::string& text, std::size_t maxCharacters) {
    std::vector<std::size_t> starts; // where each character begins
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character; any other byte begins one.
        // Cutting only at these starts never splits a character.
        if ((static_cast<unsigned char>(text[i]) & 0xc0u) != 0x80u) {
            starts.push_back(i);
        }
    }
    if (starts.size() <= maxCharacters || maxCharacters < 3) {
        return text;
    }
    // One character of the allowance goes to the ellipsis, and an odd one left over goes to the
    // tail. With 10 allowed, head is 4 and tail is 5; for a text of 20 characters, 0 to 3 and 15
    // to 19 are kept.
    const std::size_t head = (maxCharacters - 1) / 2;
    const std::size_t tail = maxCharacters - 1 - head;
    return text.substr(0, starts[head]) + "\u2026" + text.substr(starts[starts.size() - tail]);
}

void addLegend(PlotScene& scene) {
    struct Entry {
        const char* text;
        SceneRole role;
        PlotColour colour;
        bool area;
    };
    const Entry entries[] = {{"Input", SceneRole::input, inputColour, true},
                             {"Output", SceneRole::output, outputColour, true},
                             {"Gain", SceneRole::gain, gainColour, false}};
    // Three entries, each 100 wide, fill legendWidth exactly and end at the right edge of the
    // data. An added entry or a wider step needs a larger legendWidth, which also shortens the
    // room for the title.
    double x = scene.right - legendWidth;
    const double y = marginTop / 2;
    for (const Entry& entry : entries) {
        if (entry.area) {
            scene.paths.push_back({SceneRole::legend,
                                   {{x, y - 7}, {x + 24, y - 7}, {x + 24, y + 7}, {x, y + 7}},
                                   entry.colour,
                                   0,
                                   true,
                                   entry.colour});
        } else {
            addLine(scene, SceneRole::legend, {x, y}, {x + 24, y}, entry.colour, 2);
        }
        addText(scene, SceneRole::legend, entry.text, {x + 32, y}, tickTextSize, TextAnchor::start,
                TextBaseline::middle);
        x += 100;
    }
}

} // namespace

// Full scale is 2^31, so 2147483648 gives 0 dBFS and 1073741824 about -6.02. Zero is answered
// first because its logarithm is minus infinity; peaks below a thousandth of full scale are raised
// to the floor.
double peakDb(std::uint32_t peak) {
    if (peak == 0) {
        return plotFloorDb;
    }
    return std::max(plotFloorDb, 20.0 * std::log10(static_cast<double>(peak) / 2147483648.0));
}

// 512 gives about +6.02 dB and 128 about -6.02. The smallest positive multiplier, 1, gives about
// -48.2, still above the floor, so only 0 and negative values land on it.
double gainDb(std::int32_t multiplier) {
    if (multiplier <= 0) {
        return plotFloorDb;
    }
    return std::max(plotFloorDb, 20.0 * std::log10(static_cast<double>(multiplier) / 256.0));
}

PlotScene buildPlotScene(const PlotRecorder& run, const std::string& title, int width, int height) {
    PlotScene scene;
    // The lower limits keep the data rectangle from vanishing: at 320 x 200 the margins leave 140
    // x 80 pixels.
    scene.width = std::max(width, 320);
    scene.height = std::max(height, 200);
    scene.left = marginLeft;
    scene.right = scene.width - marginRight;
    scene.top = marginTop;
    scene.bottom = scene.height - marginBottom;

    const double seconds = static_cast<double>(run.frames()) / run.sampleRate();
    // About one tick for every 110 pixels, so that labels keep apart: the default width leaves
    // 1420 pixels and asks for 12.
    const int timeTicks = std::max(2, static_cast<int>((scene.right - scene.left) / 110));
    const PlotAxis roundTime = PlotAxis::rounded(0, seconds, timeTicks);
    // The rounded axis is used for its step only; the axis itself ends exactly at the run's end,
    // so the data fills the full width. An empty run keeps the rounded axis, as a range from 0 to
    // 0 has no length to map.
    scene.time = seconds > 0 ? PlotAxis::fixed(0, seconds, roundTime.step()) : roundTime;
    scene.gain = gainAxis(run);
    // The rectangle and the time and gain axes must be set by now, since all positions below come
    // from them. The level axis keeps its default, whose lower end equals plotFloorDb, so silence
    // lies on the bottom edge.
    const Mapping map{scene};

    // Grid behind everything: the level ticks across, the time ticks up.
    for (const AxisTick& tick : scene.level.ticks()) {
        const double y = map.levelY(tick.value);
        addLine(scene, SceneRole::grid, {scene.left, y}, {scene.right, y}, gridColour, 1);
    }
    for (const AxisTick& tick : scene.time.ticks()) {
        const double x = map.x(tick.value);
        addLine(scene, SceneRole::grid, {x, scene.top}, {x, scene.bottom}, gridColour, 1);
    }

    ScenePath output = envelope(run, map, &PlotColumn::outputPeak, run.outputFrames(),
                                SceneRole::output, outputColour);
    // The opaque edge keeps the output's outline visible through the input's area, which is
    // painted over it but is not fully opaque.
    output.stroke = outputEdge;
    output.strokeWidth = 1;
    // The output behind, the input in front: levelling mostly raises the level.
    scene.paths.push_back(std::move(output));
    scene.paths.push_back(envelope(run, map, &PlotColumn::inputPeak, run.inputFrames(),
                                   SceneRole::input, inputColour));

    // An unfilled path is an open line, so the first corner is repeated to close the frame. It
    // comes after the areas, which would otherwise paint over its inner half.
    scene.paths.push_back({SceneRole::frame,
                           {{scene.left, scene.top},
                            {scene.right, scene.top},
                            {scene.right, scene.bottom},
                            {scene.left, scene.bottom},
                            {scene.left, scene.top}},
                           ink,
                           1,
                           false,
                           {}});
    scene.paths.push_back(gainLine(run, map));

    // Ticks and their labels: time below, level on the left, gain on the right.
    for (const AxisTick& tick : scene.time.ticks()) {
        const double x = map.x(tick.value);
        addLine(scene, SceneRole::tick, {x, scene.bottom}, {x, scene.bottom + tickLength}, ink, 1);
        addText(scene, SceneRole::timeTick, tick.label, {x, scene.bottom + tickLength + 4},
                tickTextSize, TextAnchor::middle, TextBaseline::top);
    }
    for (const AxisTick& tick : scene.level.ticks()) {
        const double y = map.levelY(tick.value);
        addLine(scene, SceneRole::tick, {scene.left - tickLength, y}, {scene.left, y}, ink, 1);
        addText(scene, SceneRole::levelTick, tick.label, {scene.left - tickLength - 4, y},
                tickTextSize, TextAnchor::end, TextBaseline::middle);
    }
    for (const AxisTick& tick : scene.gain.ticks()) {
        const double y = map.gainY(tick.value);
        addLine(scene, SceneRole::tick, {scene.right, y}, {scene.right + tickLength, y}, ink, 1);
        addText(scene, SceneRole::gainTick, tick.label, {scene.right + tickLength + 4, y},
                tickTextSize, TextAnchor::start, TextBaseline::middle);
    }

    // The side titles are centred on the data rectangle, not on the picture, whose top and bottom
    // margins differ.
    const double middleY = (scene.top + scene.bottom) / 2;
    addText(scene, SceneRole::axisTitle, "Time (s)",
            {(scene.left + scene.right) / 2, scene.height - 14.0}, axisTitleSize,
            TextAnchor::middle, TextBaseline::alphabetic);
    addText(scene, SceneRole::axisTitle, "Level (dBFS)", {24, middleY}, axisTitleSize,
            TextAnchor::middle, TextBaseline::middle, true);
    addText(scene, SceneRole::axisTitle, "Gain (dB)", {scene.width - 24.0, middleY}, axisTitleSize,
            TextAnchor::middle, TextBaseline::middle, true);
    // The title ends before the legend begins.
    const double titleRoom = scene.right - legendWidth - 20 - scene.left;
    // At the default width the room is 1100 pixels and a character counts as 18 * 0.65 = 11.7,
    // which allows 94. The room is negative in pictures narrower than 500 pixels, and converting a
    // negative double to an unsigned type is undefined, hence the lower bound of 0.
    const auto titleCharacters =
        static_cast<std::size_t>(std::max(0.0, titleRoom / (titleSize * widestCharacter)));
    addText(scene, SceneRole::title, shortened(title, titleCharacters), {scene.left, marginTop / 2},
            titleSize, TextAnchor::start, TextBaseline::middle);
    addLegend(scene);
    return scene;
}

} // namespace tarvoss
