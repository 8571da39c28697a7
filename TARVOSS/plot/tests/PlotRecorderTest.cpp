// The figures behind the picture of a run: peaks and gains in columns of time, their merging
// when a recording outgrows the columns, round axes, and where the scene puts what.
#include "PlotRecorder.h"
#include "PlotAxis.h"
#include "PlotScene.h"
#include "PlotTestRuns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace tarvoss;
using plottests::steadyBlock;

// A mono block of `frames` frames, all 0 but the sample at `at`.
template <class Sample>
FrameBlock blockWith(SampleType type, std::uint32_t rate, std::size_t frames, std::size_t at,
                     Sample value) {
    // Sample must be the C++ type that belongs to type, as nothing here checks that they agree.
    // With one channel a sample's index is its frame's index, so at must be less than frames.
    FrameBlock block(FrameFormat{type, 1, rate, type == SampleType::int16 ? 16u : 32u}, frames);
    block.setFrames(frames);
    auto samples = block.samples<Sample>();
    std::fill(samples.begin(), samples.end(), Sample{});
    samples[at] = value;
    return block;
}

// --- Peaks of every sample type --------------------------------------------------------------

struct PeakCase {
    const char* name;
    // A function instead of a finished block, so that each case builds its block only when its
    // test runs. The lambdas below capture nothing and therefore convert to this pointer.
    FrameBlock (*block)();
    // Full scale is 0x80000000, which needs an unsigned type. A 16-bit sample is shifted up by 16,
    // so 16384 gives 0x40000000, the same as a float of 0.5.
    std::uint32_t peak; // on the left-justified 32-bit scale
};

// GoogleTest finds this by argument lookup and prints the case's name in its messages in place of
// the struct's raw bytes.
void PrintTo(const PeakCase& row, std::ostream* out) {
    *out << row.name;
}

class PeakTest : public ::testing::TestWithParam<PeakCase> {};

// 1000 frames a second: columns of 10 frames. The one sample is at frame 25, in column 2.
TEST_P(PeakTest, LandsInTheColumnOfItsFrameOnTheFullScale) {
    PlotRecorder run(1000, 256);
    run.inputBlock(GetParam().block());
    ASSERT_EQ(run.framesPerColumn(), 10u);
    // The 40 frames make 4 columns although three of them are silent: columns reach to the end of
    // the input, not just to the last sound. Frame 25 falls into column 25 / 10 = 2.
    ASSERT_EQ(run.columns().size(), 4u);
    for (std::size_t i = 0; i < run.columns().size(); ++i) {
        EXPECT_EQ(run.columns()[i].inputPeak, i == 2 ? GetParam().peak : 0u) << "column " << i;
        EXPECT_EQ(run.columns()[i].outputPeak, 0u);
    }
    EXPECT_EQ(run.inputFrames(), 40u);
    EXPECT_EQ(run.outputFrames(), 0u);
}

// Negative samples count by their magnitude, and a float beyond full scale is held at 0x80000000.
// The lambda at the end turns the case names into test names, so they must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    SampleTypes, PeakTest,
    ::testing::Values(
        PeakCase{"int16_most_negative",
                 [] { return blockWith<std::int16_t>(SampleType::int16, 1000, 40, 25, -32768); },
                 0x80000000u},
        PeakCase{"int16_half",
                 [] { return blockWith<std::int16_t>(SampleType::int16, 1000, 40, 25, 16384); },
                 0x40000000u},
        PeakCase{"int32_most_negative",
                 [] {
                     // The magnitude of this value is 2^31, one more than int32 can hold, so
                     // negating it in its own type would overflow.
                     return blockWith<std::int32_t>(SampleType::int32, 1000, 40, 25,
                                                    std::numeric_limits<std::int32_t>::min());
                 },
                 0x80000000u},
        PeakCase{
            "int32_negative_quarter",
            [] { return blockWith<std::int32_t>(SampleType::int32, 1000, 40, 25, -(1 << 29)); },
            0x20000000u},
        PeakCase{"float_half",
                 [] { return blockWith<float>(SampleType::float32, 1000, 40, 25, -0.5f); },
                 0x40000000u},
        PeakCase{"float_past_full_scale",
                 [] { return blockWith<float>(SampleType::float32, 1000, 40, 25, 1.5f); },
                 0x80000000u},
        PeakCase{"float_not_a_number",
                 [] {
                     // Not a number compares false with everything and has no level, so it must
                     // leave the peak at 0 instead of spoiling the column.
                     return blockWith<float>(SampleType::float32, 1000, 40, 25,
                                             std::numeric_limits<float>::quiet_NaN());
                 },
                 0u},
        PeakCase{"double_quarter",
                 [] { return blockWith<double>(SampleType::float64, 1000, 40, 25, 0.25); },
                 0x20000000u}),
    [](const ::testing::TestParamInfo<PeakCase>& info) { return std::string(info.param.name); });

// --- Columns that run out ---------------------------------------------------------------------

// 100 frames a second: a column starts at one frame; eight columns at most.
TEST(PlotColumnsTest, MergeInPairsWhenTheRecordingOutgrowsThem) {
    PlotRecorder run(100, 256, 8);
    std::size_t fed = 0;
    for (int block = 0; block < 7; ++block) { // 21 frames in blocks of 3, loud at frame 13
        // Only the block with fed = 12 holds frame 13, and there the loud sample is at index 1.
        // The other blocks write a 0 at index 0 and stay silent.
        const std::size_t at = fed <= 13 && 13 < fed + 3 ? 13 - fed : 0;
        const std::int16_t value = fed <= 13 && 13 < fed + 3 ? 1000 : 0;
        run.inputBlock(blockWith<std::int16_t>(SampleType::int16, 100, 3, at, value));
        fed += 3;
    }
    // 21 frames in at most 8 columns: 1 frame a column would need 21, 2 need 11, 4 need 6.
    EXPECT_EQ(run.framesPerColumn(), 4u);
    ASSERT_EQ(run.columns().size(), 6u);
    for (std::size_t i = 0; i < run.columns().size(); ++i) {
        // Merging must keep the larger peak of a pair. Frame 13 lies in column 6 at 2 frames a
        // column and in column 3 at 4, and its 1000 is shifted by 16 to the 32-bit scale.
        EXPECT_EQ(run.columns()[i].inputPeak, i == 3 ? 1000u << 16 : 0u) << "column " << i;
    }
}

TEST(PlotColumnsTest, StayWithinTheirNumberForAnHourOfSound) {
    PlotRecorder run(8000, 256, 64);
    // One minute of sound, built once and fed 60 times to each side.
    const FrameBlock block = steadyBlock(8000, 8000 * 60, 1);
    for (int minute = 0; minute < 60; ++minute) {
        run.inputBlock(block);
        run.outputBlock(block);
    }
    EXPECT_LE(run.columns().size(), 64u);
    // Columns merge only when they run out, and merging halves their number, so at least half of
    // the 64 stay in use.
    EXPECT_GE(run.columns().size(), 32u);
    // Input and output cover the same hour, so the length is 28,800,000 frames and not the sum of
    // both.
    EXPECT_EQ(run.frames(), 8000u * 3600);
    // Each column covers its frames: together they reach to the end, and no further.
    EXPECT_GE(run.columns().size() * run.framesPerColumn(), run.frames());
    // The last column starts before the end of the recording, so no empty column trails behind.
    EXPECT_LT((run.columns().size() - 1) * run.framesPerColumn(), run.frames());
}

TEST(PlotColumnsTest, OutputThatLagsTheInputFillsTheSameColumns) {
    PlotRecorder run(1000, 256);
    run.inputBlock(blockWith<std::int16_t>(SampleType::int16, 1000, 30, 5, 100));
    // The output has its own frame count, starting at 0 however far the input has come. Sample 15
    // of this block falls into column 1; the next block starts at output frame 20, so its sample 1
    // is frame 21, in column 2.
    run.outputBlock(blockWith<std::int16_t>(SampleType::int16, 1000, 20, 15, -200));
    run.outputBlock(blockWith<std::int16_t>(SampleType::int16, 1000, 10, 1, 300));
    // Had the output been placed behind the input's 30 frames, there would be more than three
    // columns.
    ASSERT_EQ(run.columns().size(), 3u);
    EXPECT_EQ(run.columns()[0].inputPeak, 100u << 16);
    EXPECT_EQ(run.columns()[1].outputPeak, 200u << 16);
    EXPECT_EQ(run.columns()[2].outputPeak, 300u << 16);
    EXPECT_EQ(run.columns()[2].inputPeak, 0u);
}

// --- Gains --------------------------------------------------------------------------------------

TEST(PlotGainTest, AColumnKeepsTheRangeAndTheLastOfItsChanges) {
    using qelvan::ChangeReason;
    PlotRecorder run(1000, 256, 4); // columns of 10 frames, at most 4
    // A change holds its frame, the old multiplier, the new one and the reason. Frames 12, 15 and
    // 18 all fall into column 1, which covers frames 10 to 19.
    run.multiplierChanged({12, 256, 400, ChangeReason::silence});
    run.multiplierChanged({15, 400, 100, ChangeReason::clip});
    run.multiplierChanged({18, 100, 300, ChangeReason::silence});
    // Changes alone make columns too, with no block fed: one up to frame 9 without a change and
    // the one that holds all three.
    ASSERT_EQ(run.columns().size(), 2u);
    EXPECT_FALSE(run.columns()[0].gainChanged);
    // The fields are input peak, output peak, whether the gain changed, then its lowest, highest
    // and last multiplier. Over 256, 400, 100 and 300 that is 100, 400 and 300.
    EXPECT_EQ(run.columns()[1], (PlotColumn{0, 0, true, 100, 400, 300}));

    // A change at frame 45 needs a fifth column of 10 frames: pairs merge into columns of 20.
    run.multiplierChanged({45, 300, 50, ChangeReason::clip});
    EXPECT_EQ(run.framesPerColumn(), 20u);
    ASSERT_EQ(run.columns().size(), 3u);
    // The half without a change must add nothing to the range: were its multipliers merged as
    // numbers, a 0 could replace the 100.
    EXPECT_EQ(run.columns()[0], (PlotColumn{0, 0, true, 100, 400, 300}));
    EXPECT_FALSE(run.columns()[1].gainChanged);
    // Frame 45 falls into column 45 / 20 = 2. The old multiplier counts towards the range as well,
    // which makes 300 the highest.
    EXPECT_EQ(run.columns()[2], (PlotColumn{0, 0, true, 50, 300, 50}));
}

// --- Passing events on -------------------------------------------------------------------------

TEST(PlotChainTest, HandsEveryEventOnToTheRunsOtherObserverAndRecorder) {
    // One object plays both parts, the observer of blocks and the recorder of gain changes, so it
    // is passed twice to passOnTo below. Declared before the recorder, it also outlives it.
    struct Counting final : RunObserver, qelvan::MultiplierChangeRecorder {
        void inputBlock(const FrameBlock& block) override { input += block.frames(); }
        void outputBlock(const FrameBlock& block) override { output += block.frames(); }
        bool goOn() override { return keepGoing; }
        void multiplierChanged(const qelvan::MultiplierChange& change) noexcept override {
            last = change;
        }
        std::size_t input = 0;
        std::size_t output = 0;
        bool keepGoing = true;
        qelvan::MultiplierChange last{};
    } next;
    PlotRecorder run(1000, 256);
    // Has to come before the events, as the counts below expect every one of them to be passed on.
    run.passOnTo(&next, &next);
    run.inputBlock(steadyBlock(1000, 30, 1));
    run.outputBlock(steadyBlock(1000, 20, 1));
    run.multiplierChanged({7, 256, 300, qelvan::ChangeReason::clip});
    EXPECT_EQ(next.input, 30u);
    EXPECT_EQ(next.output, 20u);
    EXPECT_EQ(next.last, (qelvan::MultiplierChange{7, 256, 300, qelvan::ChangeReason::clip}));
    EXPECT_TRUE(run.goOn());
    // A stop asked for behind the plot stops the run.
    next.keepGoing = false;
    // The answer has to be asked for anew at each call, as it changed after the first one.
    EXPECT_FALSE(run.goOn());
}

// --- Axes ---------------------------------------------------------------------------------------

struct AxisCase {
    const char* name;
    double low;
    double high;
    // Limits the steps and not the labels: in the cases below there is at most one label more than
    // this, as with 8 steps from 0 to 8 and their nine labels.
    int maxTicks;
    std::vector<std::string> labels;
};

void PrintTo(const AxisCase& row, std::ostream* out) {
    *out << row.name;
}

class RoundedAxisTest : public ::testing::TestWithParam<AxisCase> {};

TEST_P(RoundedAxisTest, HasRoundTicksThatCoverTheRange) {
    const AxisCase& row = GetParam();
    const PlotAxis axis = PlotAxis::rounded(row.low, row.high, row.maxTicks);
    std::vector<std::string> labels;
    for (const AxisTick& tick : axis.ticks()) {
        labels.push_back(tick.label);
    }
    // Comparing text and not values also checks the decimals, the same number on every tick of an
    // axis, and that zero carries no minus sign.
    EXPECT_EQ(labels, row.labels);
    // The ends are rounded outwards to whole steps: -3.2 to 14 with a step of 5 becomes -5 to 15.
    EXPECT_LE(axis.low(), row.low);
    EXPECT_GE(axis.high(), row.high);
    EXPECT_DOUBLE_EQ(axis.low(), axis.ticks().front().value);
    EXPECT_DOUBLE_EQ(axis.high(), axis.ticks().back().value);
}

// The finest round step that stays within the limit is expected. For 0 to 9.6 in 4 steps, a step
// of 2 would need 5, so 2.5 is taken; for 3600 in 13, a step of 250 would need 15, so it is 500.
// From 0.5 to 1.5 in one step, 1 would need two, from 0 to 2, so the step is 2. An empty range is
// widened, here from 3 to 4, so that it has a length to divide.
INSTANTIATE_TEST_SUITE_P(
    Ranges, RoundedAxisTest,
    ::testing::Values(AxisCase{"units", 0, 7.3, 8, {"0", "1", "2", "3", "4", "5", "6", "7", "8"}},
                      AxisCase{"fives_across_zero", -3.2, 14, 5, {"-5", "0", "5", "10", "15"}},
                      AxisCase{"tenths", 0, 0.37, 4, {"0.0", "0.1", "0.2", "0.3", "0.4"}},
                      AxisCase{"two_and_a_half", 0, 9.6, 4, {"0.0", "2.5", "5.0", "7.5", "10.0"}},
                      AxisCase{"across_zero", -0.5, 0.5, 2, {"-0.5", "0.0", "0.5"}},
                      AxisCase{"zero_without_sign", 0, 1, 2, {"0.0", "0.5", "1.0"}},
                      AxisCase{"one_tick_allowed_off_the_step", 0.5, 1.5, 1, {"0", "2"}},
                      AxisCase{"empty_range", 3, 3, 4, {"3.00", "3.25", "3.50", "3.75", "4.00"}},
                      AxisCase{
                          "an_hour",
                          0,
                          3600,
                          13,
                          {"0", "500", "1000", "1500", "2000", "2500", "3000", "3500", "4000"}}),
    [](const ::testing::TestParamInfo<AxisCase>& info) { return std::string(info.param.name); });

// --- The scene ----------------------------------------------------------------------------------

const SceneText& textOf(const PlotScene& scene, SceneRole role, double value) {
    // Labels are compared as numbers, so a caller need not know their decimals: 1 finds "1.0".
    // Text that is no number reads as 0, so only the tick roles make sense here.
    for (const SceneText& text : scene.texts) {
        if (text.role == role &&
            std::fabs(std::strtod(text.text.c_str(), nullptr) - value) < 1e-9) {
            return text;
        }
    }
    ADD_FAILURE() << "no label for " << value;
    // ADD_FAILURE does not end the test, so a reference must still be returned; the static object
    // keeps it valid after the return.
    static const SceneText none;
    return none;
}

const ScenePath& pathOf(const PlotScene& scene, SceneRole role) {
    // Takes the first path of the role and ignores later ones.
    for (const ScenePath& path : scene.paths) {
        if (path.role == role) {
            return path;
        }
    }
    ADD_FAILURE() << "no path of the role";
    static const ScenePath none;
    return none;
}

// The recording whose gain steps from 0 dB to +20 dB at 1.0 s of 2.
class PlotSceneTest : public ::testing::Test {
protected:
    // The scene is built from what the recorder holds at that moment, so the recording has to come
    // first.
    void SetUp() override {
        plottests::recordSteppedRun(run);
        scene = buildPlotScene(run, "speech.wav");
    }

    PlotRecorder run{8000, 256};
    PlotScene scene;
};

TEST_F(PlotSceneTest, TheGainStepsAtItsTimeFromItsOldToItsNewGain) {
    const ScenePath& gain = pathOf(scene, SceneRole::gain);
    // The tick labels serve as rulers: a time label has the x of its time and a gain label the y
    // of its gain, so the test needs no scaling of its own.
    const double stepX = textOf(scene, SceneRole::timeTick, 1.0).at.x;
    const double unityY = textOf(scene, SceneRole::gainTick, 0).at.y;
    const double tenTimesY = textOf(scene, SceneRole::gainTick, 20).at.y;
    // Stops here if the line is too short, as back() below needs at least one point.
    ASSERT_GE(gain.points.size(), 3u);
    // Before the step the line stays at 0 dB, after it at +20 dB, and it turns at 1.0 s.
    bool stepped = false;
    for (std::size_t i = 0; i + 1 < gain.points.size(); ++i) {
        const ScenePoint& from = gain.points[i];
        const ScenePoint& to = gain.points[i + 1];
        if (from.x < stepX - 0.5 || to.x < stepX - 0.5) {
            EXPECT_NEAR(from.y, unityY, 0.01) << "point " << i;
        }
        if (from.x > stepX + 0.5) {
            EXPECT_NEAR(from.y, tenTimesY, 0.01) << "point " << i;
        }
        // Looks for the upright segment itself, with both ends at 1.0 s. A slanted line from the
        // last point before the step to the first one after it would pass the two checks above and
        // fail only this one.
        if (std::fabs(from.x - stepX) < 0.5 && std::fabs(to.x - stepX) < 0.5 &&
            std::fabs(from.y - unityY) < 0.01 && std::fabs(to.y - tenTimesY) < 0.01) {
            stepped = true;
        }
    }
    EXPECT_TRUE(stepped);
    // The line must run on to the end of the recording, though its last change is at 1.0 s.
    EXPECT_NEAR(gain.points.back().x, textOf(scene, SceneRole::timeTick, 2.0).at.x, 0.01);
    EXPECT_NEAR(gain.points.back().y, tenTimesY, 0.01);
}

TEST_F(PlotSceneTest, TheEnvelopesLieAtTheirPeakLevels) {
    // The quiet sample 3277 is a tenth of 32768, which is -20 dBFS, and the loud 32767 lies so
    // little below 0 dBFS that the tolerance covers it.
    const double minus20 = textOf(scene, SceneRole::levelTick, -20).at.y;
    const double top = textOf(scene, SceneRole::levelTick, 0).at.y;
    const double oneSecond = textOf(scene, SceneRole::timeTick, 1.0).at.x;
    // The height of the column that starts at x: the last of the points there.
    auto heightAt = [&](const ScenePath& path, double x) {
        double height = -1;
        // The outline's first and last points are left out. Where one column ends and the next
        // begins at the same x, the later point overwrites the earlier, so at 1.0 s the output
        // gives the loud column's height.
        for (std::size_t i = 1; i + 1 < path.points.size(); ++i) {
            if (std::fabs(path.points[i].x - x) < 0.01) {
                height = path.points[i].y;
            }
        }
        EXPECT_GE(height, 0) << "no point at x " << x;
        return height;
    };
    const double start = textOf(scene, SceneRole::timeTick, 0).at.x;
    EXPECT_NEAR(heightAt(pathOf(scene, SceneRole::input), start), minus20, 0.05);
    EXPECT_NEAR(heightAt(pathOf(scene, SceneRole::input), oneSecond), minus20, 0.05);
    EXPECT_NEAR(heightAt(pathOf(scene, SceneRole::output), start), minus20, 0.05);
    EXPECT_NEAR(heightAt(pathOf(scene, SceneRole::output), oneSecond), top, 0.05);
    EXPECT_TRUE(pathOf(scene, SceneRole::input).filled);
}

TEST_F(PlotSceneTest, NamesItsAxesInSecondsAndDecibels) {
    std::vector<std::string> titles;
    for (const SceneText& text : scene.texts) {
        if (text.role == SceneRole::axisTitle || text.role == SceneRole::title) {
            titles.push_back(text.text);
        }
    }
    // The order counts too: the titles of the axes first, then the run's own.
    EXPECT_EQ(titles,
              (std::vector<std::string>{"Time (s)", "Level (dBFS)", "Gain (dB)", "speech.wav"}));
    EXPECT_EQ(scene.width, defaultPlotWidth);
    EXPECT_EQ(scene.height, defaultPlotHeight);
    EXPECT_DOUBLE_EQ(scene.time.high(), 2.0);
}

TEST(PlotSceneEdgeTest, ALongTitleKeepsItsStartAndEndAndLeavesTheLegendClear) {
    const PlotRecorder run(8000, 256);
    // The é takes two bytes in UTF-8, so an ending cut at the wrong byte would show in the
    // comparison below.
    const std::string name = "lecture-" + std::string(200, 'x') + "-\u00e9t\u00e9-final.wav";
    const PlotScene scene = buildPlotScene(run, name);
    std::string title;
    // Starts at the right edge, then takes the leftmost legend text, whichever comes first in the
    // list.
    double legendStart = scene.width;
    for (const SceneText& text : scene.texts) {
        if (text.role == SceneRole::title) {
            title = text.text;
        } else if (text.role == SceneRole::legend) {
            legendStart = std::min(legendStart, text.at.x);
        }
    }
    // A search backwards from position 0 can match only there, so this tests how the title begins.
    EXPECT_EQ(title.rfind("lecture-xxx", 0), 0u) << title;
    EXPECT_NE(title.find("\u2026"), std::string::npos) << title;
    const std::string ending = "-\u00e9t\u00e9-final.wav";
    EXPECT_EQ(title.substr(title.size() - ending.size()), ending) << title;
    // Every character at its widest, 18 pixels each, still ends before the legend.
    std::size_t characters = 0;
    for (const char c : title) {
        // Continuation bytes have the form 10xxxxxx and are not counted, so é counts once and not
        // twice.
        characters += (static_cast<unsigned char>(c) & 0xc0u) != 0x80u ? 1 : 0;
    }
    // The sum allows 18 * 0.65 = 11.7 pixels a character, counted from the plot's left edge.
    EXPECT_LT(scene.left + characters * 18 * 0.65, legendStart);
    // A short one stays whole.
    EXPECT_EQ(buildPlotScene(run, "talk.wav").texts.back().text, "Gain");
}

TEST(PlotSceneEdgeTest, AnEmptyRunGivesAnEmptyPlotWithFinitePositions) {
    // With no frames the duration is 0, and scaling by it unguarded would give infinite or
    // undefined positions, which isfinite catches.
    const PlotRecorder run(44100, 256);
    const PlotScene scene = buildPlotScene(run, "empty.wav", 640, 240);
    EXPECT_EQ(scene.width, 640);
    for (const ScenePath& path : scene.paths) {
        for (const ScenePoint& point : path.points) {
            EXPECT_TRUE(std::isfinite(point.x) && std::isfinite(point.y));
            EXPECT_GE(point.x, 0);
            EXPECT_LE(point.x, 640);
        }
    }
}

TEST(PlotSceneEdgeTest, AMutedGainLiesAtTheFloor) {
    PlotRecorder run(1000, 256);
    run.inputBlock(steadyBlock(1000, 1000, 0));
    // A multiplier of 0 has a level of minus infinity in decibels, which no axis can show, so the
    // line is expected at plotFloorDb and the axis has to reach down to it.
    run.multiplierChanged({500, 256, 0, qelvan::ChangeReason::clip});
    const PlotScene scene = buildPlotScene(run, "muted.wav");
    EXPECT_DOUBLE_EQ(scene.gain.low(), plotFloorDb);
    const ScenePath& gain = pathOf(scene, SceneRole::gain);
    // The axis's low end lies at the plot's bottom, so the floor is the largest y of the plot.
    EXPECT_NEAR(gain.points.back().y, scene.bottom, 0.01);
}

} // namespace
