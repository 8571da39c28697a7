// The window minimum against the least of the window's values looked up one by one, and taken
// in runs against one at a time, over spans from one value to many stretches' worth and streams
// that rise, fall, repeat and jump.
#include "WindowMinimum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

using qelvan::speech::WindowMinimum;

namespace {

struct StreamCase {
    const char* name;
    std::size_t span;
    int shape; // 0 random, 1 rising, 2 falling, 3 few distinct values, 4 extremes
};

class WindowMinimumTest : public testing::TestWithParam<StreamCase> {};

std::vector<std::int64_t> stream(const StreamCase& c, std::size_t count) {
    std::mt19937_64 random(c.span * 31 + static_cast<unsigned>(c.shape));
    std::vector<std::int64_t> values(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto n = static_cast<std::int64_t>(i);
        switch (c.shape) {
        case 1:
            values[i] = n * 3 + static_cast<std::int64_t>(random() % 5);
            break;
        case 2:
            values[i] = -n * 3 + static_cast<std::int64_t>(random() % 5);
            break;
        case 3:
            values[i] = static_cast<std::int64_t>(random() % 3);
            break;
        case 4:
            values[i] = random() & 1 ? std::numeric_limits<std::int64_t>::max() - n
                                     : std::numeric_limits<std::int64_t>::min() + n;
            break;
        default:
            values[i] = static_cast<std::int64_t>(random() >> 20) - (std::int64_t{1} << 43);
        }
    }
    return values;
}

TEST_P(WindowMinimumTest, GivesTheLeastOfEachWindow) {
    const StreamCase& c = GetParam();
    const std::vector<std::int64_t> values = stream(c, 5 * (c.span + 1) + 37);
    WindowMinimum lowest;
    lowest.configure(c.span);
    for (std::size_t n = 0; n < values.size(); ++n) {
        const std::size_t first = n >= c.span ? n - c.span : 0;
        const std::int64_t expected =
            *std::min_element(values.begin() + static_cast<std::ptrdiff_t>(first),
                              values.begin() + static_cast<std::ptrdiff_t>(n) + 1);
        ASSERT_EQ(lowest.push(values[n]), expected) << "value " << n;
    }
    // Configured again, it starts afresh.
    lowest.configure(c.span);
    EXPECT_EQ(lowest.push(values[values.size() - 1]), values[values.size() - 1]);
}

// Values taken in runs of uneven length give what they give one at a time.
TEST_P(WindowMinimumTest, RunsOfValuesGiveWhatSingleValuesGive) {
    const StreamCase& c = GetParam();
    const std::vector<std::int64_t> values = stream(c, 4 * (c.span + 1) + 101);
    WindowMinimum single;
    WindowMinimum runs;
    single.configure(c.span);
    runs.configure(c.span);
    std::mt19937 random(static_cast<unsigned>(c.span));
    std::size_t done = 0;
    while (done < values.size()) {
        const std::size_t count = std::min<std::size_t>(values.size() - done, 1 + random() % 40);
        std::vector<std::int64_t> lowest(values.begin() + static_cast<std::ptrdiff_t>(done),
                                         values.begin() +
                                             static_cast<std::ptrdiff_t>(done + count));
        runs.push(lowest.data(), lowest.data(), count);
        for (std::size_t k = 0; k < count; ++k) {
            ASSERT_EQ(lowest[k], single.push(values[done + k])) << "value " << done + k;
        }
        done += count;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, WindowMinimumTest,
    testing::Values(StreamCase{"single_value_windows", 0, 0}, StreamCase{"pairs", 1, 0},
                    StreamCase{"span_of_a_power_of_two_less_one", 7, 0},
                    StreamCase{"span_of_a_power_of_two", 8, 0}, StreamCase{"long_random", 999, 0},
                    StreamCase{"rising", 100, 1}, StreamCase{"falling", 100, 2},
                    StreamCase{"repeated_values", 33, 3}, StreamCase{"extremes", 12, 4}),
    [](const testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

} // namespace
