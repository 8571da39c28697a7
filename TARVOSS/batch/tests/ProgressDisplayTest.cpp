// The progress line: its text for the figures it is given, and how often it is redrawn.
#include "ProgressDisplay.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace tarvoss::batch;
using namespace std::chrono_literals;

struct TextCase {
    const char* name;
    BatchProgress progress;
    double elapsed;
    const char* text;
};

void PrintTo(const TextCase& row, std::ostream* out) {
    *out << row.name;
}

class ProgressTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(ProgressTextTest, ShowsFilesBytesRateAndTimeLeft) {
    EXPECT_EQ(progressText(GetParam().progress, GetParam().elapsed), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ProgressTextTest,
    ::testing::Values(TextCase{"nothing_done_yet",
                               {0, 12, 0, 180'000'000, 0},
                               0.0,
                               "0 of 12 files, 0.0 of 180.0 MB, --x real time, --:-- left"},
                      // A third of the bytes in 10 s: 20 s left; 300 s of sound in 10 s: 30x.
                      TextCase{"a_third_done",
                               {4, 12, 60'000'000, 180'000'000, 300.0},
                               10.0,
                               "4 of 12 files, 60.0 of 180.0 MB, 30.0x real time, 0:20 left"},
                      TextCase{"hours_left",
                               {0, 1, 1'000, 4'000'000'000, 2.0},
                               1.0,
                               "0 of 1 files, 0.0 of 4.0 GB, 2.0x real time, 1111:06:39 left"},
                      TextCase{"small_files_in_bytes",
                               {1, 2, 300, 600, 1.0},
                               2.0,
                               "1 of 2 files, 300 of 600 B, 0.5x real time, 0:02 left"},
                      // Interrupted: what was done, and no time left of work that will not be.
                      TextCase{"stopped",
                               {5, 8, 41'200'000, 180'000'000, 120.0, true},
                               4.0,
                               "5 of 8 files, 41.2 of 180.0 MB, 30.0x real time, stopped"},
                      TextCase{"kilobytes",
                               {2, 2, 45'600, 45'600, 3.0},
                               0.5,
                               "2 of 2 files, 45.6 of 45.6 kB, 6.0x real time, 0:00 left"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

// A display on a clock that the test moves.
class ProgressDisplayTest : public ::testing::Test {
protected:
    ProgressDisplay::Clock::time_point now{};
    std::vector<std::string> writes;
    ProgressDisplay display{[this](std::string_view bytes) { writes.emplace_back(bytes); },
                            [this] { return now; }};
    BatchProgress progress{0, 3, 0, 300, 0};
};

TEST_F(ProgressDisplayTest, RedrawsAtMostTenTimesASecond) {
    for (int step = 0; step < 50; ++step) {
        progress.bytesDone += 1;
        display.update(progress);
        now += 10ms;
    }
    // 0, 100, ..., 400 ms: five draws in half a second.
    EXPECT_EQ(writes.size(), 5u);
    EXPECT_EQ(writes.front(), "\r\x1b[K0 of 3 files, 1 of 300 B, --x real time, --:-- left");
}

TEST_F(ProgressDisplayTest, ClearTakesTheLineAwayOnlyWhenItIsShown) {
    display.clear();
    EXPECT_TRUE(writes.empty());
    display.update(progress);
    display.clear();
    display.clear();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[1], "\r\x1b[K");
    now += 100ms;
    display.update(progress);
    EXPECT_EQ(writes.size(), 3u);
}

TEST_F(ProgressDisplayTest, FinishDrawsTheLastStateAndEndsTheLine) {
    display.update(progress);
    now += 1s;
    progress = {3, 3, 300, 300, 6.0};
    display.finish(progress);
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[1], "\r\x1b[K3 of 3 files, 300 of 300 B, 6.0x real time, 0:00 left");
    EXPECT_EQ(writes[2], "\n");
    display.clear();
    EXPECT_EQ(writes.size(), 3u);
}

} // namespace
