// Settings given by name, as scripts give them: the same names, values and refusals as the
// command line's options.
#include "SettingRows.h"

#include <gtest/gtest.h>

namespace {

using namespace tarvoss;
using namespace tarvoss::job;

struct NamedCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> given;
    bool (*holds)(const LevelSettings&);
};

class SettingsByName : public testing::TestWithParam<NamedCase> {};

TEST_P(SettingsByName, SetWhatTheOptionSets) {
    const SettingsParse parse = parseSettings(GetParam().given);
    ASSERT_TRUE(parse.ok) << parse.error;
    EXPECT_TRUE(GetParam().holds(parse.settings));
}

INSTANTIATE_TEST_SUITE_P(
    Names, SettingsByName,
    testing::Values(
        NamedCase{"bare_name",
                  {{"curve", "2"}},
                  [](const LevelSettings& s) { return s.gain.curve == 2; }},
        NamedCase{"with_dashes",
                  {{"--change-threshold", "40"}},
                  [](const LevelSettings& s) { return s.gain.pctChange == 40u; }},
        NamedCase{"underscores",
                  {{"sample_window", "4000"}, {"put_get_delay", "10"}},
                  [](const LevelSettings& s) {
                      return s.gain.sampleWindow == 4000u && s.gain.putGetDelay == 10u;
                  }},
        NamedCase{"time_waits_for_the_rate",
                  {{"sample_window", "50ms"}},
                  [](const LevelSettings& s) {
                      return s.timed.sampleWindow && s.timed.sampleWindow->text() == "50ms" &&
                             settingsAtRate(s.gain, s.timed, 44100).sampleWindow == 2205u;
                  }},
        NamedCase{
            "switch_true", {{"measure", "true"}}, [](const LevelSettings& s) { return s.measure; }},
        NamedCase{"switch_false",
                  {{"measure", "false"}, {"no_metadata", "false"}},
                  [](const LevelSettings& s) { return !s.measure && s.keepMetadata; }},
        NamedCase{"preset_and_target",
                  {{"preset", "speech"}, {"target", "-16"}},
                  [](const LevelSettings& s) {
                      return s.usesModeRun() && s.speech.anyRuleOn() && s.targetLufsDb10 == -160;
                  }},
        // The preset fills in only what was not given on its own, wherever it stands.
        NamedCase{"setting_before_preset",
                  {{"ceiling", "-3"}, {"preset", "speech"}},
                  [](const LevelSettings& s) { return s.speech.ceilingDb10 == -30; }},
        // A value may end in the unit the help names for it.
        NamedCase{"values_with_their_units",
                  {{"lookahead", "1200ms"},
                   {"pause", "300 MS"},
                   {"change_threshold", "10%"},
                   {"noise_gate", "4.5dB"},
                   {"phrase_level", "-18 dBFS"},
                   {"ceiling", "-2dBTP"},
                   {"target", "-16LUFS"}},
                  [](const LevelSettings& s) {
                      return s.speech.lookaheadMs == 1200u && s.speech.pauseMs == 300u &&
                             s.gain.pctChange == 10u && s.speech.gateDb10 == 45 &&
                             s.speech.targetLevelDb10 == -180 && s.speech.ceilingDb10 == -20 &&
                             s.targetLufsDb10 == -160;
                  }},
        NamedCase{"bits",
                  {{"bits", "24"}},
                  [](const LevelSettings& s) { return s.bits == formats::BitsChoice::pcm24; }}),
    [](const testing::TestParamInfo<NamedCase>& info) { return std::string(info.param.name); });

struct RefusedCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> given;
    const char* error;
};

class SettingsRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(SettingsRefused, SayWhatTheCommandLineSays) {
    const SettingsParse parse = parseSettings(GetParam().given);
    EXPECT_FALSE(parse.ok);
    EXPECT_EQ(parse.error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, SettingsRefused,
    testing::Values(
        RefusedCase{"number_out_of_range",
                    {{"curve", "5"}},
                    "option '--curve' needs a number from 0 to 4, not '5'"},
        RefusedCase{
            "mistyped_name", {{"curv", "2"}}, "unknown option '--curv'; did you mean '--curve'?"},
        RefusedCase{"not_a_setting", {{"jobs", "4"}}, "unknown option '--jobs'"},
        RefusedCase{"switch_value",
                    {{"measure", "yes"}},
                    "option '--measure' is a switch: give true or false, not 'yes'"},
        RefusedCase{
            "text_value", {{"bits", "8"}}, "option '--bits' needs 16, 24, 32 or float, not '8'"},
        RefusedCase{"span_value",
                    {{"sample_window", "1.5s"}},
                    "option '--sample-window' needs a number of frames from 2 to 32767, or a "
                    "time in milliseconds or seconds such as 50ms or 2s, not '1.5s'"},
        RefusedCase{"span_value_of_any_frames",
                    {{"adjuster_window", "-5"}},
                    "option '--adjuster-window' needs a number of frames up to 4294967295, or a "
                    "time in milliseconds or seconds such as 50ms or 2s, not '-5'"},
        RefusedCase{"unit_of_another_option",
                    {{"lookahead", "1500dB"}},
                    "option '--lookahead' needs a number from 0 to 5000, not '1500dB'"},
        RefusedCase{"excluded_pair",
                    {{"linear", "3"}, {"curve", "2"}},
                    "options '--linear' and '--curve' exclude each other"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

} // namespace
