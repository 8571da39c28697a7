// Helpers of the job's settings: the closest option name for "did you mean", stretches of sound
// given in frames, milliseconds or seconds, and the gain settings' refusals in the options' words.
#include "FrameSpan.h"
#include "SettingsCheck.h"
#include "Suggestion.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using tarvoss::job::FrameSpan;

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
    EXPECT_EQ(tarvoss::job::closestName(GetParam().typed, names), GetParam().expected);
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
    EXPECT_EQ(tarvoss::job::editDistance("", ""), 0u);
    EXPECT_EQ(tarvoss::job::editDistance("abc", ""), 3u);
    EXPECT_EQ(tarvoss::job::editDistance("kitten", "sitting"), 3u);
    EXPECT_EQ(tarvoss::job::editDistance("curve", "cuvre"), 1u);
    EXPECT_EQ(tarvoss::job::editDistance("log", "log"), 0u);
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
    const auto span = tarvoss::job::parseFrameSpan(GetParam().text);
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

struct SettingsCase {
    const char* name;
    tarvoss::GainSettings settings;
    tarvoss::job::TimedGainSettings timed;
    std::uint32_t rate;
    const char* refusal; // empty: the engine takes the settings
};

void PrintTo(const SettingsCase& row, std::ostream* out) {
    *out << row.name;
}

tarvoss::GainSettings with(void (*change)(tarvoss::GainSettings&)) {
    tarvoss::GainSettings settings;
    change(settings);
    return settings;
}

class SettingsRefusalTest : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsRefusalTest, NamesTheOptionsTheEngineWouldRefuse) {
    EXPECT_EQ(tarvoss::job::settingsRefusal(GetParam().settings, GetParam().timed, GetParam().rate),
              GetParam().refusal);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SettingsRefusalTest,
    ::testing::Values(
        SettingsCase{"defaults", {}, {}, 0, ""},
        SettingsCase{"window_too_large",
                     with([](auto& s) { s.sampleWindow = 40000; }),
                     {},
                     0,
                     "option '--sample-window' needs a number from 2 to 32767, not '40000'"},
        SettingsCase{"window_of_one_frame",
                     with([](auto& s) {
                         s.sampleWindow = 1;
                         s.adjusterWindow = 1;
                         s.samplesBetweenSwitches = 1;
                     }),
                     {},
                     0,
                     "option '--sample-window' needs a number from 2 to 32767, not '1'"},
        SettingsCase{"window_below_adjuster_and_lookahead",
                     with([](auto& s) {
                         s.sampleWindow = 2000;
                         s.lookaheadWindow = 100;
                     }),
                     {},
                     0,
                     "option '--sample-window' needs at least '--adjuster-window' + "
                     "'--lookahead-window' (2200 + 100 = 2300), not '2000'"},
        SettingsCase{"hold_time_up_to_the_window_it_sets",
                     with([](auto& s) {
                         s.sampleWindow = 5000;
                         s.samplesBetweenSwitches = 5000;
                     }),
                     {},
                     0,
                     ""},
        SettingsCase{"hold_time_past_the_window_it_sets",
                     with([](auto& s) {
                         s.sampleWindow = 5000;
                         s.samplesBetweenSwitches = 5001;
                     }),
                     {},
                     0,
                     "option '--samples-between-switches' needs a number from 1 to the sample "
                     "window (5000), not '5001'"},
        // The window in force (2200) holds a hold time that a smaller new window would not.
        SettingsCase{"hold_time_past_a_smaller_window",
                     with([](auto& s) {
                         s.sampleWindow = 1000;
                         s.adjusterWindow = 1000;
                         s.samplesBetweenSwitches = 2000;
                     }),
                     {},
                     0,
                     ""},
        SettingsCase{"no_hold_time",
                     with([](auto& s) { s.samplesBetweenSwitches = 0; }),
                     {},
                     0,
                     "option '--samples-between-switches' needs a number from 1 to the sample "
                     "window (2200), not '0'"},
        SettingsCase{"delay_the_ring_cannot_hold",
                     with([](auto& s) { s.putGetDelay = 2199; }),
                     {},
                     0,
                     "option '--put-get-delay' needs a number from 0 to the sample window - 2 "
                     "(2198), not '2199'"},
        SettingsCase{
            "hold_time_given_as_a_time",
            with([](auto& s) { s.samplesBetweenSwitches = 96000; }),
            {std::nullopt, std::nullopt, std::nullopt, FrameSpan{2, FrameSpan::Unit::seconds}},
            48000,
            "option '--samples-between-switches' needs a number from 1 to the sample "
            "window (2200), not '2s' (96000 frames at 48000 Hz)"}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) {
        return std::string(info.param.name);
    });

} // namespace
