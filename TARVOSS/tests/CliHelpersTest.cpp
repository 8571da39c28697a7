// Helpers of the command line: the closest option name for "did you mean", and stretches of
// sound given in frames, milliseconds or seconds.
#include "FrameSpan.h"
#include "Suggestion.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string_view>

namespace {

using tarvoss::cli::FrameSpan;

constexpr std::array<std::string_view, 8> names = {
    "--curve",  "--count", "--change-threshold", "--adjuster-window", "--lookahead-window",
    "--linear", "--log",   "--log-flags"};

struct SuggestionCase {
    const char* typed;
    const char* expected;
};

void PrintTo(const SuggestionCase& row, std::ostream* out) {
    *out << row.typed;
}

class SuggestionTest : public ::testing::TestWithParam<SuggestionCase> {};

TEST_P(SuggestionTest, NamesTheOptionMeant) {
    EXPECT_EQ(tarvoss::cli::closestName(GetParam().typed, names), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Typos, SuggestionTest,
    ::testing::Values(SuggestionCase{"--curv", "--curve"}, SuggestionCase{"--cuvre", "--curve"},
                      SuggestionCase{"--cunve", "--curve"},
                      SuggestionCase{"--adjuster-widow", "--adjuster-window"},
                      SuggestionCase{"--adjuster", "--adjuster-window"},
                      SuggestionCase{"--lineer", "--linear"},
                      SuggestionCase{"--log-flag", "--log-flags"}, SuggestionCase{"--lo", "--log"},
                      // As close to --curve as to --count: no guess.
                      SuggestionCase{"--coure", ""}, SuggestionCase{"--verbose", ""},
                      SuggestionCase{"--xyz", ""}));

TEST(EditDistance, CountsInsertionsDeletionsSubstitutionsAndSwaps) {
    EXPECT_EQ(tarvoss::cli::editDistance("", ""), 0u);
    EXPECT_EQ(tarvoss::cli::editDistance("abc", ""), 3u);
    EXPECT_EQ(tarvoss::cli::editDistance("kitten", "sitting"), 3u);
    EXPECT_EQ(tarvoss::cli::editDistance("curve", "cuvre"), 1u);
    EXPECT_EQ(tarvoss::cli::editDistance("log", "log"), 0u);
}

struct SpanCase {
    const char* text;
    bool valid;
    FrameSpan::Unit unit;
    std::uint32_t value;
};

void PrintTo(const SpanCase& row, std::ostream* out) {
    *out << '"' << row.text << '"';
}

class FrameSpanParseTest : public ::testing::TestWithParam<SpanCase> {};

TEST_P(FrameSpanParseTest, ReadsFramesMillisecondsAndSeconds) {
    const auto span = tarvoss::cli::parseFrameSpan(GetParam().text);
    ASSERT_EQ(span.has_value(), GetParam().valid);
    if (span) {
        EXPECT_EQ(span->unit, GetParam().unit);
        EXPECT_EQ(span->value, GetParam().value);
        EXPECT_EQ(span->text(), GetParam().text);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FrameSpanParseTest,
    ::testing::Values(SpanCase{"2200", true, FrameSpan::Unit::frames, 2200},
                      SpanCase{"50ms", true, FrameSpan::Unit::milliseconds, 50},
                      SpanCase{"2s", true, FrameSpan::Unit::seconds, 2},
                      SpanCase{"0ms", true, FrameSpan::Unit::milliseconds, 0},
                      SpanCase{"4294967295", true, FrameSpan::Unit::frames, 4294967295u},
                      SpanCase{"4294967296", false, FrameSpan::Unit::frames, 0},
                      SpanCase{"", false, FrameSpan::Unit::frames, 0},
                      SpanCase{"ms", false, FrameSpan::Unit::frames, 0},
                      SpanCase{"s", false, FrameSpan::Unit::frames, 0},
                      SpanCase{"-5ms", false, FrameSpan::Unit::frames, 0},
                      SpanCase{"1.5s", false, FrameSpan::Unit::frames, 0},
                      SpanCase{"5 ms", false, FrameSpan::Unit::frames, 0},
                      SpanCase{"50msec", false, FrameSpan::Unit::frames, 0}));

TEST(FrameSpanFrames, ConvertsWithTheFilesRateToTheNearestFrame) {
    using Unit = FrameSpan::Unit;
    EXPECT_EQ((FrameSpan{50, Unit::milliseconds}.framesAt(44100)), 2205u);
    EXPECT_EQ((FrameSpan{50, Unit::milliseconds}.framesAt(96000)), 4800u);
    EXPECT_EQ((FrameSpan{1, Unit::milliseconds}.framesAt(22050)), 22u);  // 22.05
    EXPECT_EQ((FrameSpan{1, Unit::milliseconds}.framesAt(44100)), 44u);  // 44.1
    EXPECT_EQ((FrameSpan{3, Unit::milliseconds}.framesAt(44100)), 132u); // 132.3
    EXPECT_EQ((FrameSpan{1, Unit::milliseconds}.framesAt(500)), 1u);     // a half rounds up
    EXPECT_EQ((FrameSpan{2, Unit::seconds}.framesAt(48000)), 96000u);
    EXPECT_EQ((FrameSpan{2200, Unit::frames}.framesAt(96000)), 2200u);
    EXPECT_EQ((FrameSpan{4294967295u, Unit::seconds}.framesAt(4294967295u)),
              std::uint64_t{4294967295u} * 4294967295u);
}

} // namespace
