// tarvoss-cli's command line: what each accepted line sets, which option each refused line
// names, and the summary line of a run.
#include "CliOptions.h"
#include "ResultText.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <functional>

namespace {

using namespace tarvoss::cli;
using namespace tarvoss::job;
using tarvoss::cli::OptionRow;
using tarvoss::cli::Scope;
using Arguments = std::vector<std::string>;

struct AcceptedCase {
    const char* name;
    Arguments arguments;
    std::function<void(const CliOptions&)> check;
};

void PrintTo(const AcceptedCase& row, std::ostream* out) {
    *out << row.name;
}

class AcceptedLineTest : public ::testing::TestWithParam<AcceptedCase> {};

TEST_P(AcceptedLineTest, SetsWhatTheLineSays) {
    const ParseResult result = parseCommandLine(GetParam().arguments);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.error, "");
    GetParam().check(result.options);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, AcceptedLineTest,
    ::testing::Values(
        AcceptedCase{"level_with_the_dialog_defaults",
                     {"level", "in.wav", "out.wav"},
                     [](const CliOptions& o) {
                         EXPECT_EQ(o.command, Command::level);
                         EXPECT_EQ(o.input, "in.wav");
                         EXPECT_EQ(o.output, "out.wav");
                         EXPECT_EQ(o.gain.transformKind, 1);
                         EXPECT_EQ(o.gain.curve, 4);
                         EXPECT_EQ(o.gain.sampleWindow, 2200u);
                         EXPECT_EQ(o.gain.adjusterWindow, 2200u);
                         EXPECT_EQ(o.gain.lookaheadWindow, 0u);
                         EXPECT_EQ(o.gain.samplesBetweenSwitches, 1100u);
                         EXPECT_EQ(o.gain.putGetDelay, 0u);
                         EXPECT_EQ(o.gain.pctChange, 25u);
                         EXPECT_FALSE(o.logRequested);
                         EXPECT_FALSE(o.measure);
                     }},
        AcceptedCase{"level_measured",
                     {"level", "in.wav", "out.wav", "--measure"},
                     [](const CliOptions& o) {
                         EXPECT_EQ(o.command, Command::level);
                         EXPECT_TRUE(o.measure);
                     }},
        AcceptedCase{"level_with_every_option",
                     {"level", "in.wav", "out.wav", "--linear", "32767", "--sample-window", "4000",
                      "--adjuster-window=3000", "--lookahead-window", "500",
                      "--samples-between-switches", "2000", "--put-get-delay", "3998",
                      "--change-threshold", "100"},
                     [](const CliOptions& o) {
                         EXPECT_EQ(o.gain.transformKind, 0);
                         EXPECT_EQ(o.gain.multiplyFactor, 32767u);
                         EXPECT_EQ(o.gain.sampleWindow, 4000u);
                         EXPECT_EQ(o.gain.adjusterWindow, 3000u);
                         EXPECT_EQ(o.gain.lookaheadWindow, 500u);
                         EXPECT_EQ(o.gain.samplesBetweenSwitches, 2000u);
                         EXPECT_EQ(o.gain.putGetDelay, 3998u);
                         EXPECT_EQ(o.gain.pctChange, 100u);
                     }},
        AcceptedCase{"options_before_the_command",
                     {"--curve", "0", "--change-threshold=0", "level", "a.wav", "b.wav"},
                     [](const CliOptions& o) {
                         EXPECT_EQ(o.command, Command::level);
                         EXPECT_EQ(o.gain.curve, 0);
                         EXPECT_EQ(o.gain.pctChange, 0u);
                     }},
        // The window's range is the engine's to judge; the line takes any unsigned number.
        AcceptedCase{"largest_unsigned_number",
                     {"level", "a.wav", "b.wav", "--sample-window", "4294967295"},
                     [](const CliOptions& o) { EXPECT_EQ(o.gain.sampleWindow, 4294967295u); }},
        AcceptedCase{"operands_after_double_dash",
                     {"level", "--", "-in.wav", "--out.wav"},
                     [](const CliOptions& o) {
                         EXPECT_EQ(o.input, "-in.wav");
                         EXPECT_EQ(o.output, "--out.wav");
                     }},
        AcceptedCase{"output_format_defaults",
                     {"level", "in.flac", "out.flac"},
                     [](const CliOptions& o) {
                         EXPECT_EQ(o.bits, tarvoss::formats::BitsChoice::keep);
                         EXPECT_TRUE(o.keepMetadata);
                     }},
        AcceptedCase{"bits_and_no_metadata",
                     {"level", "in.wav", "out.flac", "--bits", "24", "--no-metadata"},
                     [](const CliOptions& o) {
                         EXPECT_EQ(o.bits, tarvoss::formats::BitsChoice::pcm24);
                         EXPECT_FALSE(o.keepMetadata);
                     }},
        AcceptedCase{
            "bits_float",
            {"level", "in.wav", "out.wav", "--bits=float"},
            [](const CliOptions& o) { EXPECT_EQ(o.bits, tarvoss::formats::BitsChoice::float32); }},
        AcceptedCase{"dump_with_its_defaults",
                     {"dump", "a.wav", "--output", "a.txt"},
                     [](const CliOptions& o) {
                         EXPECT_EQ(o.command, Command::dump);
                         EXPECT_EQ(o.dump.firstFile, "a.wav");
                         EXPECT_EQ(o.dump.dumpFile, "a.txt");
                         EXPECT_EQ(o.dump.secondFile, "");
                         EXPECT_EQ(o.dump.everyNth, 1000u);
                         EXPECT_EQ(o.dump.outputCount, 50u);
                     }},
        // The dump's own check judges n and m, with its message.
        AcceptedCase{"dump_with_every_option",
                     {"dump", "a.wav", "--second=b.wav", "--output", "d.txt", "--every", "0",
                      "--count", "7"},
                     [](const CliOptions& o) {
                         EXPECT_EQ(o.dump.secondFile, "b.wav");
                         EXPECT_EQ(o.dump.everyNth, 0u);
                         EXPECT_EQ(o.dump.outputCount, 7u);
                     }},
        AcceptedCase{"log_with_default_flags",
                     {"--log", "run.log", "level", "a.wav", "b.wav"},
                     [](const CliOptions& o) {
                         EXPECT_TRUE(o.logRequested);
                         EXPECT_EQ(o.logFile, "run.log");
                         EXPECT_EQ(o.logFlags, "*:*");
                     }},
        AcceptedCase{"log_with_flags",
                     {"dump", "a.wav", "--output", "x", "--log", "d.log", "--log-flags", "3:0x10"},
                     [](const CliOptions& o) { EXPECT_EQ(o.logFlags, "3:0x10"); }},
        AcceptedCase{"speech_preset",
                     {"level", "a", "b", "--preset", "speech"},
                     [](const CliOptions& o) {
                         const qelvan::speech::SpeechSettings preset =
                             qelvan::speech::speechPreset();
                         EXPECT_TRUE(o.speech.anyRuleOn());
                         EXPECT_EQ(o.speech.lookaheadMs, preset.lookaheadMs);
                         EXPECT_EQ(o.speech.gateDb10, preset.gateDb10);
                         EXPECT_EQ(o.speech.pauseMs, preset.pauseMs);
                         EXPECT_EQ(o.speech.targetLevelDb10, preset.targetLevelDb10);
                         EXPECT_EQ(o.speech.ceilingDb10, preset.ceilingDb10);
                         EXPECT_FALSE(o.targetLufsDb10);
                     }},
        // A setting given on its own wins over the preset wherever each stands.
        AcceptedCase{"own_settings_before_and_after_the_preset",
                     {"level", "a", "b", "--ceiling", "-3.5", "--noise-gate=off", "--preset",
                      "speech", "--pause", "300", "--max-gain", "+12"},
                     [](const CliOptions& o) {
                         EXPECT_EQ(o.speech.ceilingDb10, -35);
                         EXPECT_FALSE(o.speech.gateDb10);
                         EXPECT_EQ(o.speech.pauseMs, 300u);
                         EXPECT_EQ(o.speech.maxGainDb10, 120);
                         EXPECT_EQ(o.speech.lookaheadMs,
                                   qelvan::speech::speechPreset().lookaheadMs);
                     }},
        AcceptedCase{"one_speech_rule_alone",
                     {"level", "a", "b", "--ceiling", "-1"},
                     [](const CliOptions& o) {
                         EXPECT_EQ(o.speech.ceilingDb10, -10);
                         EXPECT_FALSE(o.speech.targetLevelDb10);
                         EXPECT_EQ(o.speech.pauseMs, 0u);
                         EXPECT_EQ(o.speech.lookaheadMs, 0u);
                     }},
        // With a target and no other rule, a ceiling limits the defaults' constant gain.
        AcceptedCase{"ceiling_with_a_target",
                     {"level", "a", "b", "--target", "-16", "--ceiling", "0"},
                     [](const CliOptions& o) {
                         EXPECT_EQ(o.speech.ceilingDb10, 0);
                         EXPECT_TRUE(o.ceilingLimitsTheTarget());
                         EXPECT_FALSE(o.speechModeOn());
                     }},
        AcceptedCase{"ceiling_off_with_a_target",
                     {"level", "a", "b", "--ceiling", "off", "--target", "0"},
                     [](const CliOptions& o) {
                         EXPECT_FALSE(o.speech.ceilingDb10);
                         EXPECT_TRUE(o.ceilingLimitsTheTarget());
                         EXPECT_FALSE(o.speechModeOn());
                     }},
        AcceptedCase{"ceiling_with_a_target_and_another_rule",
                     {"level", "a", "b", "--target", "-16", "--ceiling", "0", "--pause", "300"},
                     [](const CliOptions& o) {
                         EXPECT_FALSE(o.ceilingLimitsTheTarget());
                         EXPECT_TRUE(o.speechModeOn());
                     }},
        AcceptedCase{"target_with_a_decimal",
                     {"level", "a", "b", "--target", "-23.5"},
                     [](const CliOptions& o) {
                         EXPECT_EQ(o.targetLufsDb10, -235);
                         EXPECT_FALSE(o.speech.anyRuleOn());
                     }},
        AcceptedCase{"last_value_wins",
                     {"level", "a", "b", "--curve", "1", "--curve", "3"},
                     [](const CliOptions& o) { EXPECT_EQ(o.gain.curve, 3); }},
        AcceptedCase{"help_where_it_stands",
                     {"level", "--help", "--no-such-option"},
                     [](const CliOptions& o) { EXPECT_EQ(o.command, Command::help); }},
        AcceptedCase{"version",
                     {"--version"},
                     [](const CliOptions& o) { EXPECT_EQ(o.command, Command::version); }},
        AcceptedCase{"many_inputs_into_a_folder",
                     {"level", "a.wav", "b.wav", "-o", "out"},
                     [](const CliOptions& o) {
                         EXPECT_EQ(o.inputs, (Arguments{"a.wav", "b.wav"}));
                         EXPECT_EQ(o.output, "out");
                         EXPECT_EQ(o.input, "");
                     }},
        AcceptedCase{"one_folder_beside_its_files",
                     {"level", "rec", "--suffix", "-lev", "--recursive"},
                     [](const CliOptions& o) {
                         EXPECT_EQ(o.inputs, Arguments{"rec"});
                         EXPECT_EQ(o.output, "");
                         EXPECT_EQ(o.batch.suffix, "-lev");
                         EXPECT_TRUE(o.batch.recursive);
                     }},
        AcceptedCase{"short_switches_together",
                     {"level", "-rfnq", "-j4", "a.wav", "-o", "out"},
                     [](const CliOptions& o) {
                         EXPECT_TRUE(o.batch.recursive);
                         EXPECT_TRUE(o.batch.force);
                         EXPECT_TRUE(o.batch.dryRun);
                         EXPECT_TRUE(o.batch.quiet);
                         EXPECT_EQ(o.batch.jobs, 4u);
                         EXPECT_EQ(o.output, "out");
                     }},
        AcceptedCase{"short_values_apart_and_joined",
                     {"level", "a.wav", "-fj", "3", "-oout"},
                     [](const CliOptions& o) {
                         EXPECT_TRUE(o.batch.force);
                         EXPECT_EQ(o.batch.jobs, 3u);
                         EXPECT_EQ(o.output, "out");
                         EXPECT_EQ(o.input, "a.wav");
                     }},
        AcceptedCase{"windows_and_hold_as_times",
                     {"level", "a", "b", "--adjuster-window", "50ms",
                      "--samples-between-switches=2s", "--sample-window", "4000"},
                     [](const CliOptions& o) {
                         ASSERT_TRUE(o.timed.adjusterWindow);
                         EXPECT_EQ(o.timed.adjusterWindow->text(), "50ms");
                         ASSERT_TRUE(o.timed.samplesBetweenSwitches);
                         EXPECT_EQ(o.timed.samplesBetweenSwitches->text(), "2s");
                         EXPECT_FALSE(o.timed.sampleWindow);
                         EXPECT_EQ(o.gain.sampleWindow, 4000u);
                         const tarvoss::GainSettings at48k = settingsAtRate(o.gain, o.timed, 48000);
                         EXPECT_EQ(at48k.adjusterWindow, 2400u);
                         EXPECT_EQ(at48k.samplesBetweenSwitches, 96000u);
                         EXPECT_EQ(at48k.sampleWindow, 4000u);
                     }},
        AcceptedCase{"frames_after_a_time_replace_it",
                     {"level", "a", "b", "--adjuster-window", "50ms", "--adjuster-window", "300"},
                     [](const CliOptions& o) {
                         EXPECT_FALSE(o.timed.any());
                         EXPECT_EQ(o.gain.adjusterWindow, 300u);
                     }},
        AcceptedCase{"analyze_with_json_report_and_jobs",
                     {"analyze", "a.wav", "b.wav", "--json", "--report", "r.json", "-j", "2"},
                     [](const CliOptions& o) {
                         EXPECT_EQ(o.command, Command::analyze);
                         EXPECT_EQ(o.inputs, (Arguments{"a.wav", "b.wav"}));
                         EXPECT_TRUE(o.batch.json);
                         EXPECT_EQ(o.batch.report, "r.json");
                         EXPECT_EQ(o.batch.jobs, 2u);
                     }},
        AcceptedCase{"dump_with_the_short_output",
                     {"dump", "a.wav", "-o", "d.txt"},
                     [](const CliOptions& o) { EXPECT_EQ(o.dump.dumpFile, "d.txt"); }},
        AcceptedCase{"gain_trace_of_one_input",
                     {"level", "a.wav", "b.wav", "--gain-trace", "t.csv"},
                     [](const CliOptions& o) { EXPECT_EQ(o.batch.gainTrace, "t.csv"); }},
        AcceptedCase{"plot_of_one_input",
                     {"level", "a.wav", "b.wav", "--plot", "run.SVG"},
                     [](const CliOptions& o) { EXPECT_EQ(o.batch.plot, "run.SVG"); }},
        AcceptedCase{"short_help_where_it_stands",
                     {"level", "-h", "-x"},
                     [](const CliOptions& o) { EXPECT_EQ(o.command, Command::help); }},
        AcceptedCase{"short_version",
                     {"-V"},
                     [](const CliOptions& o) { EXPECT_EQ(o.command, Command::version); }}),
    [](const ::testing::TestParamInfo<AcceptedCase>& info) {
        return std::string(info.param.name);
    });

struct RefusedCase {
    const char* name;
    Arguments arguments;
    const char* named; // the option or argument the error must name
};

void PrintTo(const RefusedCase& row, std::ostream* out) {
    *out << row.name;
}

class RefusedLineTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedLineTest, NamesWhatIsWrong) {
    const ParseResult result = parseCommandLine(GetParam().arguments);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find(GetParam().named), std::string::npos) << result.error;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, RefusedLineTest,
    ::testing::Values(
        RefusedCase{"curve_5", {"level", "a", "b", "--curve", "5"}, "'--curve'"},
        // analyze writes no output whose depth or metadata could be chosen.
        RefusedCase{"bits_for_analyze",
                    {"analyze", "a", "--bits", "24"},
                    "option '--bits' does not apply to the analyze command"},
        RefusedCase{"no_metadata_for_analyze",
                    {"analyze", "a", "--no-metadata"},
                    "option '--no-metadata' does not apply to the analyze command"},
        RefusedCase{"curve_not_a_number", {"level", "a", "b", "--curve=two"}, "'--curve'"},
        RefusedCase{
            "negative_window", {"level", "a", "b", "--sample-window", "-1"}, "'--sample-window'"},
        RefusedCase{
            "signed_number", {"level", "a", "b", "--adjuster-window", "+5"}, "'--adjuster-window'"},
        RefusedCase{"number_with_a_blank",
                    {"level", "a", "b", "--lookahead-window", " 5"},
                    "'--lookahead-window'"},
        RefusedCase{"past_32_bits",
                    {"level", "a", "b", "--put-get-delay", "4294967296"},
                    "'--put-get-delay'"},
        RefusedCase{"empty_number",
                    {"level", "a", "b", "--samples-between-switches="},
                    "'--samples-between-switches'"},
        RefusedCase{"threshold_101",
                    {"level", "a", "b", "--change-threshold", "101"},
                    "'--change-threshold'"},
        RefusedCase{"linear_hex", {"level", "a", "b", "--linear", "0x10"}, "'--linear'"},
        RefusedCase{
            "every_not_a_number", {"dump", "a", "--output", "x", "--every", "ten"}, "'--every'"},
        RefusedCase{"value_missing", {"level", "a", "b", "--curve"}, "'--curve'"},
        RefusedCase{"unknown_option", {"level", "a", "b", "--loudness", "3"}, "'--loudness'"},
        RefusedCase{"short_option", {"level", "a", "b", "-c", "3"}, "'-c'"},
        RefusedCase{"value_for_a_switch", {"--version=2"}, "'--version'"},
        RefusedCase{"value_for_measure", {"level", "a", "b", "--measure=yes"}, "'--measure'"},
        RefusedCase{"measure_for_dump", {"dump", "a", "--output", "x", "--measure"}, "'--measure'"},
        RefusedCase{
            "level_option_for_dump", {"dump", "a", "--output", "x", "--curve", "2"}, "'--curve'"},
        RefusedCase{"dump_option_for_level", {"level", "a", "b", "--count", "3"}, "'--count'"},
        RefusedCase{
            "linear_and_curve", {"level", "a", "b", "--linear", "2", "--curve", "1"}, "'--linear'"},
        RefusedCase{
            "log_flags_without_log", {"level", "a", "b", "--log-flags", "*:*"}, "'--log-flags'"},
        RefusedCase{"empty_log_name", {"level", "a", "b", "--log="}, "'--log'"},
        RefusedCase{"unknown_preset", {"level", "a", "b", "--preset", "music"}, "'--preset'"},
        RefusedCase{"gate_above_40", {"level", "a", "b", "--noise-gate", "40.5"}, "'--noise-gate'"},
        RefusedCase{
            "ceiling_above_full_scale", {"level", "a", "b", "--ceiling", "+1"}, "'--ceiling'"},
        RefusedCase{
            "target_with_two_decimals", {"level", "a", "b", "--target", "-16.25"}, "'--target'"},
        RefusedCase{"target_off", {"level", "a", "b", "--target", "off"}, "'--target'"},
        RefusedCase{
            "lookahead_too_long", {"level", "a", "b", "--lookahead", "5001"}, "'--lookahead'"},
        RefusedCase{"speech_option_for_dump",
                    {"dump", "a", "--output", "x", "--pause", "300"},
                    "'--pause'"},
        RefusedCase{
            "bits_8", {"level", "a", "b", "--bits", "8"}, "'--bits' needs 16, 24, 32 or float"},
        RefusedCase{"bits_for_dump", {"dump", "a", "--output", "x", "--bits", "16"}, "'--bits'"},
        RefusedCase{
            "value_for_no_metadata", {"level", "a", "b", "--no-metadata=1"}, "'--no-metadata'"},
        RefusedCase{"no_command", {}, "command"},
        RefusedCase{"unknown_command", {"equalise", "a", "b"}, "'equalise'"},
        RefusedCase{"level_without_output", {"level", "a.wav"}, "OUTPUT"},
        RefusedCase{"level_with_a_third_file", {"level", "a", "b", "c"}, "'c'"},
        // Given, but empty: not the same as not given.
        RefusedCase{"empty_output", {"level", "a.wav", ""}, "an empty OUTPUT name"},
        RefusedCase{"empty_output_folder",
                    {"level", "a.wav", "-o", ""},
                    "option '--output' needs a file or folder name"},
        RefusedCase{"dump_without_output", {"dump", "a.wav"}, "--output"},
        RefusedCase{"dump_without_first", {"dump", "--output", "x"}, "FIRST"},
        RefusedCase{"mistyped_option",
                    {"level", "a", "b", "--curv", "2"},
                    "unknown option '--curv'; did you mean '--curve'?"},
        RefusedCase{"linear_past_a_signed_16_bit_slope",
                    {"level", "a", "b", "--linear", "32768"},
                    "'--linear' needs a number from 0 to 32767"},
        RefusedCase{"no_jobs", {"level", "a", "-o", "out", "-j", "0"}, "'--jobs'"},
        RefusedCase{"window_time_with_a_blank",
                    {"level", "a", "b", "--sample-window", "50 ms"},
                    "'--sample-window'"},
        RefusedCase{"unknown_letter_among_switches", {"level", "a", "b", "-fx"}, "'-x'"},
        RefusedCase{"short_value_missing", {"level", "a", "b", "-j"}, "'--jobs'"},
        RefusedCase{"gain_trace_of_two_inputs",
                    {"level", "a", "c", "-o", "out", "--gain-trace", "t.csv"},
                    "'--gain-trace'"},
        RefusedCase{"plot_of_two_inputs",
                    {"level", "a", "c", "-o", "out", "--plot", "p.png"},
                    "option '--plot' draws the run of one INPUT file"},
        RefusedCase{"plot_not_named_as_a_picture",
                    {"level", "a", "b", "--plot", "p.jpg"},
                    "option '--plot' needs a picture file name ending in .png or .svg, not "
                    "'p.jpg'"},
        RefusedCase{"output_for_analyze", {"analyze", "a", "-o", "out"}, "'--output'"},
        RefusedCase{"json_for_level", {"level", "a", "b", "--json"}, "'--json'"},
        RefusedCase{"analyze_without_input", {"analyze", "-q"}, "INPUT"},
        RefusedCase{"empty_suffix", {"level", "a", "--suffix="}, "'--suffix'"},
        RefusedCase{"suffix_with_a_slash",
                    {"level", "a", "--suffix", "../x"},
                    "option '--suffix' needs a text without '/' to add to the file names, not "
                    "'../x'"},
        RefusedCase{"log_flags_the_log_cannot_use",
                    {"level", "a", "b", "--log", "l", "--log-flags", "*:* #5"},
                    "option '--log-flags' needs flags the log can use ('#5' is no flag), not "
                    "'*:* #5'"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST(CliTexts, HelpAndVersionFollowTheUsualForm) {
    EXPECT_EQ(helpText().rfind("Usage: tarvoss-cli level INPUT OUTPUT", 0), 0u);
    for (const char* option :
         {"--linear", "--curve", "--sample-window", "--adjuster-window", "--lookahead-window",
          "--samples-between-switches", "--put-get-delay", "--change-threshold", "--second",
          "--output", "--every", "--count", "--log", "--log-flags", "--help", "--version"}) {
        EXPECT_NE(helpText().find(option), std::string::npos) << option;
    }
    EXPECT_EQ(versionText().rfind("tarvoss-cli (Tarvoss) ", 0), 0u);
    EXPECT_EQ(versionText().back(), '\n');
}

// The help fills in ranges and defaults from the settings; no placeholder is left over.
TEST(CliTexts, HelpShowsRangesAndDefaults) {
    const std::string help = helpText();
    for (const char* shown :
         {"--curve N              built-in gain curve N, 0 to 4 (default 4):",
          "--sample-window N      frames in the ring, 2 to 32767 (default 2200)",
          "0 to 100 (default 25)", "the sample window - 2 (default 0)",
          "10 to 60000 (speech 10000; 4000 without the preset)",
          "--second SECOND        a second recording (any form that level reads),",
          "--every N              length of each block of frames (default "
          "1000)"}) {
        EXPECT_NE(help.find(shown), std::string::npos) << shown;
    }
    EXPECT_EQ(help.find('{'), std::string::npos) << help;
    for (const OptionRow& option : optionTable()) {
        const std::string line =
            (option.shortName != 0 ? std::string("  -") + option.shortName + ", " : "      ") +
            std::string(option.name) + (option.valueName.empty() ? "" : " ") +
            std::string(option.valueName);
        EXPECT_NE(help.find("\n" + line), std::string::npos) << line;
    }
}

// Each row is one kind of option, so that the parser knows what to do with it.
TEST(OptionTableTest, EveryRowIsASwitchANumberOrAText) {
    for (const OptionRow& option : optionTable()) {
        SCOPED_TRACE(std::string(option.name));
        EXPECT_EQ(option.name.rfind("--", 0), 0u);
        const int kinds = (option.setSwitch != nullptr) + (option.setNumber != nullptr) +
                          (option.setText != nullptr) + (option.setSpan != nullptr);
        EXPECT_EQ(kinds, 1);
        EXPECT_EQ(option.valueName.empty(), option.setSwitch != nullptr);
        EXPECT_LE(option.range.low, option.range.high);
        for (std::string_view other : {option.excludes, option.needs}) {
            if (!other.empty()) {
                EXPECT_TRUE(
                    std::any_of(optionTable().begin(), optionTable().end(),
                                [other](const OptionRow& row) { return row.name == other; }))
                    << other;
            }
        }
        EXPECT_EQ(
            std::count_if(optionTable().begin(), optionTable().end(),
                          [&option](const OptionRow& row) { return row.name == option.name; }),
            1);
        if (option.shortName != 0) {
            EXPECT_EQ(std::count_if(optionTable().begin(), optionTable().end(),
                                    [&option](const OptionRow& row) {
                                        return row.shortName == option.shortName;
                                    }),
                      1);
        }
    }
}

// A checked range lets its ends through and refuses the numbers just outside, naming the option.
TEST(OptionTableTest, NumbersAreHeldToTheirRange) {
    for (const OptionRow& option : optionTable()) {
        if (option.setNumber == nullptr || option.rangeIsAdvice) {
            continue;
        }
        const std::string name(option.name);
        SCOPED_TRACE(name);
        const std::string command = option.scope == Scope::dump ? "dump" : "level";
        const auto parse = [&](std::uint64_t value) {
            // level a.wav b.wav OPTION, or dump a.wav --output=x OPTION.
            return parseCommandLine({command, "a.wav", command == "dump" ? "--output=x" : "b.wav",
                                     name + "=" + std::to_string(value)});
        };
        EXPECT_TRUE(parse(option.range.low).ok) << parse(option.range.low).error;
        EXPECT_TRUE(parse(option.range.high).ok) << parse(option.range.high).error;
        if (option.range.low > 0) {
            EXPECT_NE(parse(option.range.low - 1).error.find(name), std::string::npos);
        }
        EXPECT_NE(parse(std::uint64_t{option.range.high} + 1).error.find(name), std::string::npos);
    }
}

struct SummaryCase {
    const char* name;
    RunSummary summary;
    const char* line;
};

void PrintTo(const SummaryCase& row, std::ostream* out) {
    *out << row.name;
}

class SummaryLineTest : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(SummaryLineTest, GivesFramesDurationChangesAndClips) {
    EXPECT_EQ(summaryLine(GetParam().summary), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, SummaryLineTest,
    ::testing::Values(
        SummaryCase{"two_seconds",
                    {88200, 44100, 3, 1, 500},
                    "88200 frames (2.000 s at 44100 Hz), 3 multiplier changes, 1 clip"},
        SummaryCase{"truncated_milliseconds",
                    {12345, 8000, 1, 0, 1},
                    "12345 frames (1.543 s at 8000 Hz), 1 multiplier change, 0 clips"},
        SummaryCase{"one_frame",
                    {1, 8000, 0, 2, 1},
                    "1 frame (0.000 s at 8000 Hz), 0 multiplier changes, 2 clips"},
        SummaryCase{"no_silent_frame",
                    {44100, 44100, 4, 4, 0},
                    "44100 frames (1.000 s at 44100 Hz), 4 multiplier changes, 4 clips; no input "
                    "frame is exactly silent in both channels, so the gain moved only on clips "
                    "and at the end"},
        SummaryCase{"empty_input",
                    {0, 44100, 0, 0, 0},
                    "0 frames (0.000 s at 44100 Hz), 0 multiplier changes, 0 clips"}),
    [](const ::testing::TestParamInfo<SummaryCase>& info) { return std::string(info.param.name); });

// A measured run shows its loudness after the counts and before the note on silent frames.
TEST(SummaryLine, MeasuredRunShowsLoudnessBeforeTheNote) {
    const tarvoss::loudness::LoudnessFigures before{-22.71, 19.7, -6.3, -6.04};
    const tarvoss::loudness::LoudnessFigures after{-16.02, 5.12, -1.1, -1.0};
    RunSummary summary{88200, 44100, 3, 1, 500};
    EXPECT_EQ(summaryLine(summary, before, after),
              "88200 frames (2.000 s at 44100 Hz), 3 multiplier changes, 1 clip, -22.7 \u2192 "
              "-16.0 LUFS, LRA 19.7 \u2192 5.1 LU, true peak -6.0 \u2192 -1.0 dBTP");
    summary.silentFrames = 0;
    EXPECT_EQ(summaryLine(summary, before, after),
              "88200 frames (2.000 s at 44100 Hz), 3 multiplier changes, 1 clip, -22.7 \u2192 "
              "-16.0 LUFS, LRA 19.7 \u2192 5.1 LU, true peak -6.0 \u2192 -1.0 dBTP; no input "
              "frame is exactly silent in both channels, so the gain moved only on clips and at "
              "the end");
}

} // namespace
