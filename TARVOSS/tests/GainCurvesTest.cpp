// Tests of the gain curves: the generated breakpoint lists, the transform tables and the
// multipliers they give the engine, and the builders' log lines.
#include "GainCurves.h"
#include "RecordingLog.h"
#include "SoundFile.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using tarvoss::SoundFile;
using tarvoss::curves::Breakpoint;
using tarvoss::curves::breakpointList;

// Marks a row that calls setLinearTransform instead of choosing a curve. It lies outside the kinds
// 0 to 4, and the tests check for it before the cast to unsigned, which would turn it into
// 0xffffffff, a kind that is refused.
constexpr int linear = -1;

struct CurveCase {
    // Becomes the last part of the GoogleTest name, so it must be unique within the suite and hold
    // just letters, digits and underscores; hence "minus1" rather than "-1".
    const char* name;
    int kind;            // 0..4, or linear
    std::int16_t factor; // for linear
    int level;
    // Held as int so that 16-bit entries above 32767, such as 0xffff, compare as positive numbers.
    int entry;      // expected transform table entry at level
    // Worked out as entry * 256 / level with the fraction dropped: lift at level 3 gives 10 * 256
    // / 3 = 853. Level 0 cannot be divided by, and its rows expect the same multiplier as level 1.
    int multiplier; // expected engine multiplier at level, or -1 when only the entry is checked
};

// GoogleTest finds this overload through the namespace of the type, so it must stay beside
// CurveCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const CurveCase& row, std::ostream* out) {
    *out << row.name;
}

class CurveEntryTest : public ::testing::TestWithParam<CurveCase> {};

TEST_P(CurveEntryTest, EntryAndMultiplier) {
    const CurveCase& c = GetParam();
    auto sound = std::make_unique<SoundFile>("unused.wav");
    if (c.kind == linear) {
        sound->setLinearTransform(c.factor);
    } else {
        ASSERT_TRUE(sound->setTarvossTransform(static_cast<unsigned>(c.kind)));
    }
    EXPECT_EQ(sound->transformTable()[c.level], c.entry);
    // The value -1 can serve as "not checked" because the expected multipliers are not negative,
    // even for the factor -1: the entry 0xffff is read as unsigned and gives 0xffff * 256.
    if (c.multiplier >= 0) {
        EXPECT_EQ(sound->engine().multiplier(c.level), c.multiplier);
    }
}

// The rows sit on both sides of the places where the rule changes. With factor 1, level 32727
// keeps its value while 32728 jumps to 32767; with factor 2, 16363 gives 32726 but 16364, whose
// product is 32728, gives 32767. Between breakpoints the entries are interpolated and truncated:
// root5000 at level 10 is 1581 * 10 / 50 = 316.
INSTANTIATE_TEST_SUITE_P(
    Curves, CurveEntryTest,
    ::testing::Values(
        CurveCase{"nil_0", 0, 0, 0, 0, 256}, CurveCase{"nil_1", 0, 0, 1, 1, 256},
        CurveCase{"nil_13000", 0, 0, 13000, 13000, 256},
        CurveCase{"nil_32767", 0, 0, 32767, 32767, 256},
        CurveCase{"nil_32768", 0, 0, 32768, 32767, 255},
        CurveCase{"nil_32769", 0, 0, 32769, 32769, -1}, CurveCase{"lift_0", 1, 0, 0, 0, 768},
        CurveCase{"lift_1", 1, 0, 1, 3, 768}, CurveCase{"lift_2", 1, 0, 2, 7, 896},
        CurveCase{"lift_3", 1, 0, 3, 10, 853}, CurveCase{"lift_10", 1, 0, 10, 35, 896},
        CurveCase{"lift_1000", 1, 0, 1000, 3500, 896},
        CurveCase{"lift_13000", 1, 0, 13000, 13000, 256},
        CurveCase{"lift_32767", 1, 0, 32767, 32767, 256},
        CurveCase{"lift_32768", 1, 0, 32768, 32767, 255},
        CurveCase{"root5000_0", 2, 0, 0, 0, 31 * 256},
        CurveCase{"root5000_1", 2, 0, 1, 31, 31 * 256}, CurveCase{"root5000_10", 2, 0, 10, 316, -1},
        CurveCase{"root5000_50", 2, 0, 50, 1581, -1},
        CurveCase{"root5000_100", 2, 0, 100, 1880, -1},
        CurveCase{"root5000_1000", 2, 0, 1000, 3344, -1},
        CurveCase{"root5000_5000", 2, 0, 5000, 5000, 256},
        CurveCase{"root5000_32768", 2, 0, 32768, 32767, 255},
        CurveCase{"root3500_1", 3, 0, 1, 24, 24 * 256},
        CurveCase{"root3500_50", 3, 0, 50, 1210, -1},
        CurveCase{"root3500_150", 3, 0, 150, 1592, -1},
        CurveCase{"root3500_3500", 3, 0, 3500, 3500, 256},
        CurveCase{"root3500_32768", 3, 0, 32768, 32767, 255},
        CurveCase{"approx_1", 4, 0, 1, 10, 10 * 256}, CurveCase{"approx_150", 4, 0, 150, 1592, -1},
        CurveCase{"approx_2500", 4, 0, 2500, 3218, -1},
        CurveCase{"approx_32768", 4, 0, 32768, 32767, 255},
        CurveCase{"linear1_32727", linear, 1, 32727, 32727, 256},
        CurveCase{"linear1_32728", linear, 1, 32728, 32767, 32767 * 256 / 32728},
        CurveCase{"linear1_32768", linear, 1, 32768, 32767, 255},
        CurveCase{"linear1_32769", linear, 1, 32769, 32767, -1},
        CurveCase{"linear2_16363", linear, 2, 16363, 32726, 512},
        CurveCase{"linear2_16364", linear, 2, 16364, 32767, 32767 * 256 / 16364},
        CurveCase{"linear2_30000", linear, 2, 30000, 32767, 32767 * 256 / 30000},
        CurveCase{"linear0_1", linear, 0, 1, 0, 0}, CurveCase{"linear0_0", linear, 0, 0, 0, 0},
        CurveCase{"linear0_32768", linear, 0, 32768, 0, 0},
        // A negative factor leaves 16-bit patterns that read as large unsigned entries.
        CurveCase{"linear_minus1_1", linear, -1, 1, 0xffff, 0xffff * 256},
        CurveCase{"linear_minus1_2", linear, -1, 2, 0xfffe, 0xfffe * 256 / 2}),
    [](const ::testing::TestParamInfo<CurveCase>& info) { return std::string(info.param.name); });

// With every list, each breakpoint below 32768 gets exactly its pair's output level, and the
// last real point is held at 32767.
TEST(GainCurves, EveryBreakpointGetsItsOutputLevel) {
    for (unsigned kind = 0; kind < tarvoss::curves::curveCount; ++kind) {
        SCOPED_TRACE(kind);
        SoundFile sound("unused.wav");
        ASSERT_TRUE(sound.setTarvossTransform(kind));
        for (const Breakpoint& point : breakpointList(kind)) {
            // The point at 32768 has output 32768 but its entry is held at 32767, so it is checked
            // apart below. The closing point at 99999 does not fit a 16-bit entry at all.
            if (point.input < 32768) {
                EXPECT_EQ(sound.transformTable()[point.input], point.output) << point.input;
            }
        }
        EXPECT_EQ(sound.transformTable()[32768], 32767);
    }
}

TEST(GainCurves, LinearFactorTwoDoublesUpToTheBound) {
    SoundFile sound("unused.wav");
    sound.setLinearTransform(2);
    for (int level = 0; level < SoundFile::transformTableSize; ++level) {
        // A product above 32727 is not cut to that bound but replaced by 32767, so the table steps
        // from 32726 at level 16363 straight to 32767 at 16364.
        const int expected = 2 * level <= 32727 ? 2 * level : 32767;
        ASSERT_EQ(sound.transformTable()[level], expected) << level;
        if (level >= 1 && level <= 32768) {
            // Doubling is exactly 512 / 256. Past the bound the multiplier falls as the level
            // rises, which keeps the output near 32767: level 30000 gets 32767 * 256 / 30000 =
            // 279.
            const int multiplier = 2 * level <= 32727 ? 512 : 32767 * 256 / level;
            ASSERT_EQ(sound.engine().multiplier(level), multiplier) << level;
        }
    }
}

TEST(GainCurves, ApproximateCurveFollowsItsLastSegmentAbove2500) {
    SoundFile sound("unused.wav");
    ASSERT_TRUE(sound.setTarvossTransform(4));
    for (int level = 2500; level < 32768; ++level) {
        // The straight line from (2500, 3218) to (32768, 32768). At level 2501 it gives about
        // 3218.98, so a truncated entry of 3218 is still within the tolerance of 1.
        const double line = 3218.0 + (level - 2500) * (32768.0 - 3218.0) / (32768.0 - 2500.0);
        ASSERT_LE(std::abs(sound.transformTable()[level] - line), 1.0) << level;
    }
}

TEST(GainCurves, RefusedKindChangesNothing) {
    SoundFile sound("unused.wav");
    // A curve other than the identity is set first, so that a refused call which reset the table
    // would show up: lift gives multiplier 896 at level 2, where the identity gives 256.
    ASSERT_TRUE(sound.setTarvossTransform(1));
    const std::vector<std::uint16_t> before(sound.transformTable(),
                                            sound.transformTable() + SoundFile::transformTableSize);
    const std::int32_t multiplierBefore = sound.engine().multiplier(2);
    // Created after the accepted call, so that the lines of that call are not in the log when it
    // is checked for being empty.
    testsupport::RecordingLog log;
    EXPECT_FALSE(sound.setTarvossTransform(5));
    // This is -1 as an unsigned value, which a signed comparison against the upper limit alone
    // would let through.
    EXPECT_FALSE(sound.setTarvossTransform(0xffffffffu));
    EXPECT_TRUE(std::equal(before.begin(), before.end(), sound.transformTable()));
    EXPECT_EQ(sound.engine().multiplier(2), multiplierBefore);
    EXPECT_TRUE(log.lines().empty());
}

// The nearest integer to top * (x / top)^(1/4), checked in floating point against the lists
// generated with integer arithmetic.
TEST(GainCurves, RootListsFollowTheFourthRootRule) {
    struct List {
        unsigned kind;
        int top;
        // The points run from 0 to top in steps of 50, both ends included: 5000 / 50 + 1 = 101 and
        // 3500 / 50 + 1 = 71.
        std::size_t innerPoints;
    };
    for (const List list : {List{2, 5000, 101}, List{3, 3500, 71}}) {
        SCOPED_TRACE(list.kind);
        const auto points = breakpointList(list.kind);
        // An assertion rather than an expectation, because the code below indexes up to
        // innerPoints + 1 and would read past a shorter list.
        ASSERT_EQ(points.size(), list.innerPoints + 2);
        for (std::size_t k = 0; k < list.innerPoints; ++k) {
            const double x = 50.0 * static_cast<double>(k);
            // For top 5000 and x = 50 this is 5000 * 0.01^(1/4) = 1581.14, which rounds to 1581.
            // At x = top it gives top itself, so the root meets the line to 32768 without a jump.
            const double exact = list.top * std::pow(x / list.top, 0.25);
            EXPECT_EQ(points[k].input, static_cast<int>(x));
            EXPECT_EQ(points[k].output, static_cast<int>(std::lround(exact))) << x;
            // No value lies near a half, so the way of rounding cannot matter.
            EXPECT_GT(std::abs(exact - std::floor(exact) - 0.5), 1e-6) << x;
        }
        EXPECT_EQ(points[list.innerPoints].input, 32768);
        EXPECT_EQ(points[list.innerPoints].output, 32768);
        // From 32768 to this point output equals input, which is why the identity curve's entry at
        // 32769 is again 32769 although the entry at 32768 is held at 32767.
        EXPECT_EQ(points[list.innerPoints + 1].input, 99999);
        EXPECT_EQ(points[list.innerPoints + 1].output, 99999);
    }
}

TEST(GainCurves, ListsHaveTheirShape) {
    // Outputs written out as plain numbers, so that a mistake shared by the generator and the
    // floating-point formula would still be caught.
    const std::vector<std::pair<Breakpoint, unsigned>> known = {
        {{50, 1581}, 2}, {{100, 1880}, 2}, {{150, 2081}, 2}, {{2500, 4204}, 2}, {{4950, 4987}, 2},
        {{50, 1210}, 3}, {{100, 1439}, 3}, {{150, 1592}, 3}, {{1000, 2559}, 3}, {{3450, 3487}, 3}};
    for (const auto& entry : known) {
        const Breakpoint point = entry.first;
        const unsigned kind = entry.second;
        const auto points = breakpointList(kind);
        EXPECT_TRUE(std::any_of(points.begin(), points.end(),
                                [&](const Breakpoint& p) {
                                    return p.input == point.input && p.output == point.output;
                                }))
            << kind << ": " << point.input;
    }
    // The inner points of the approximate curve are points of kind 3's list.
    const auto approx = breakpointList(4);
    const auto root = breakpointList(3);
    // Starts at 1 and stops before the last two points, leaving out the origin and the closing
    // points. The bound is written k + 2 < size because size - 2 would wrap around for a list
    // shorter than two.
    for (std::size_t k = 1; k + 2 < approx.size(); ++k) {
        EXPECT_TRUE(std::any_of(root.begin(), root.end(), [&](const Breakpoint& p) {
            return p.input == approx[k].input && p.output == approx[k].output;
        })) << approx[k].input;
    }
    for (unsigned kind = 0; kind < tarvoss::curves::curveCount; ++kind) {
        const auto points = breakpointList(kind);
        // Must hold before front() is called, which is undefined on an empty list.
        ASSERT_GE(points.size(), 3u);
        EXPECT_EQ(points.front().input, 0);
        EXPECT_EQ(points.front().output, 0);
        for (std::size_t k = 1; k < points.size(); ++k) {
            // Inputs have to rise strictly: two equal ones would make a segment of zero width,
            // which has no slope.
            EXPECT_LT(points[k - 1].input, points[k].input) << kind;
        }
    }
    EXPECT_TRUE(breakpointList(5).empty());
}

struct LogCountCase {
    const char* name;
    int kind; // or linear
    // One less than the number of points, as the closing point logs no line: the root5000 list has
    // 103 points and expects 102.
    int biasLines;
    // The curves log levels 0, 1000, up to 32000, which makes 33 lines. The linear transform logs
    // in steps of 4000, which makes 9.
    int transformLines;
};

void PrintTo(const LogCountCase& row, std::ostream* out) {
    *out << row.name;
}

class CurveLogTest : public ::testing::TestWithParam<LogCountCase> {};

TEST_P(CurveLogTest, LogsEveryBreakpointAndEveryThousandthEntry) {
    const LogCountCase& c = GetParam();
    SoundFile sound("unused.wav");
    testsupport::RecordingLog log;
    if (c.kind == linear) {
        sound.setLinearTransform(3);
    } else {
        ASSERT_TRUE(sound.setTarvossTransform(static_cast<unsigned>(c.kind)));
    }
    EXPECT_EQ(log.countStartingWith("Bias changed ["), c.biasLines);
    EXPECT_EQ(log.countStartingWith("Transform ["), c.transformLines);
    // Other lines may be in the log too, so the category, level and trace are checked just for the
    // two kinds of line counted above.
    for (const testsupport::LoggedLine& line : log.lines()) {
        // Searching backwards from position 0 can match at the start of the text alone, so this is
        // a prefix test.
        if (line.text.rfind("Bias changed", 0) == 0 || line.text.rfind("Transform [", 0) == 0) {
            EXPECT_EQ(line.category, 3);
            EXPECT_EQ(line.levelMask, 0x10);
            EXPECT_EQ(line.traceId, 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Curves, CurveLogTest,
    ::testing::Values(LogCountCase{"nil", 0, 4, 33}, LogCountCase{"lift", 1, 4, 33},
                      LogCountCase{"root5000", 2, 102, 33}, LogCountCase{"root3500", 3, 72, 33},
                      LogCountCase{"approx", 4, 7, 33}, LogCountCase{"linear", linear, 0, 9}),
    [](const ::testing::TestParamInfo<LogCountCase>& info) {
        return std::string(info.param.name);
    });

TEST(GainCurves, LogLinesShowTheEntriesAndTheBias) {
    SoundFile sound("unused.wav");
    testsupport::RecordingLog log;
    ASSERT_TRUE(sound.setTarvossTransform(1));
    const std::vector<std::string> texts = log.texts();
    const auto has = [&](const std::string& text) {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    };
    // The index shown is the one before the breakpoint, hence -1 for the point at 0, 999 for the
    // one at 1000 and 32767 for the one at 32768.
    EXPECT_TRUE(has("Bias changed [-1] = 0, new bias = 0\n"));
    // Entry 999 is 999 * 3500 / 1000, truncated; the next segment starts from 3500.
    EXPECT_TRUE(has("Bias changed [999] = 3496, new bias = 2709\n"));
    EXPECT_TRUE(has("Transform [1000] = 3500\n"));
    // At 32768 the products are formed without wrap-around, so the bias stays as it was.
    EXPECT_TRUE(has("Transform [32000] = 32000\n"));
    EXPECT_TRUE(has("Bias changed [32767] = 32767, new bias = 0\n"));

    // Emptied so that the positions used below count from the first line of the linear transform.
    log.clear();
    sound.setLinearTransform(2);
    EXPECT_EQ(log.texts().front(), "Transform [0] = 0\n");
    EXPECT_EQ(log.texts().at(1), "Transform [4000] = 8000\n");
    EXPECT_EQ(log.texts().at(8), "Transform [32000] = 32767\n");

    // A negative running value shows as its unsigned 16-bit pattern.
    log.clear();
    sound.setLinearTransform(-1);
    EXPECT_EQ(log.texts().front(), "Transform [0] = 0\n");
    // The running value is -4000, and 65536 - 4000 = 61536.
    EXPECT_EQ(log.texts().at(1), "Transform [4000] = 61536\n");
}

} // namespace
