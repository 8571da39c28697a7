// The settings of a levelling job as rows of options (OptionRow.h), in the order the help lists
// them: the gain engine's, the output's depth and metadata, the speech mode's, the loudness
// target. The command line's table starts with them, and scripts give them by name
// (parseSettings), so both take the same values with the same refusals.
#pragma once

#include "LevelSettings.h"
#include "OptionRow.h"
#include "SpeechOptions.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvoss::job {

namespace settingrows {

inline const qelvan::speech::SpeechSettings speechDefaults = qelvan::speech::speechPreset();

// Gives one speech setting from a value that change() puts into a copy of the settings.
template <class Change>
void giveSpeech(LevelSettings& o, SpeechSetting setting, Change change) {
    qelvan::speech::SpeechSettings value = o.speech;
    change(value);
    giveSpeechSetting(o.speech, o.speechGiven, setting, value);
}

// A speech setting in decibels, or "off" where the rule can be switched off; what the value
// needs when it is neither.
std::string takeDecibels(LevelSettings& o, std::string_view text, SpeechSetting setting,
                         std::int32_t low, std::int32_t high, bool offAllowed,
                         std::optional<std::int32_t> qelvan::speech::SpeechSettings::*field,
                         const char* needs);

// A window or hold setting: frames go straight into the gain settings; a time waits for the
// file's rate.
void setFrames(std::uint32_t& frames, std::optional<FrameSpan>& timed, FrameSpan span);

constexpr std::uint32_t asNumber(std::int32_t value) {
    return static_cast<std::uint32_t>(value);
}

// The gain engine's rows.
template <class Settings>
std::span<const OptionRow<Settings>> engineRows() {
    using Scope = OptionScope;
    static const OptionRow<Settings> rows[] = {
        {.name = "--linear",
         .valueName = "FACTOR",
         .scope = Scope::level,
         .help = "straight gain curve with slope FACTOR, {range}\n(a signed 16-bit slope)",
         .setNumber =
             [](auto& o, std::uint32_t factor) {
                 o.gain.transformKind = GainSettings::linearKind;
                 o.gain.multiplyFactor = factor;
             },
         // Past 32767 the low 16 bits, taken as signed, would be a negative slope or 0.
         .range = {0, 32767},
         .defaultValue = defaultGainSettings.multiplyFactor,
         .excludes = "--curve"},
        {.name = "--curve",
         .valueName = "N",
         .scope = Scope::level,
         .help = "built-in gain curve N, {range} (default {default}):\n0 nil, 1 1000->3500;13000 "
                 "flat,\n2 x^0.75 to 5000; then flat,\n3 x^0.75 to 3500; then flat,\n4 approx "
                 "x^0.75 to 3500; then flat",
         .setNumber =
             [](auto& o, std::uint32_t curve) {
                 o.gain.transformKind = GainSettings::tarvossKind;
                 o.gain.curve = static_cast<std::int32_t>(curve);
             },
         .range = {0, GainSettings::curveCount - 1},
         .defaultValue = asNumber(defaultGainSettings.curve)},
        {.name = "--sample-window",
         .valueName = "N",
         .scope = Scope::level,
         .help = "frames in the ring, {range} (default {default})",
         .setSpan =
             [](auto& o, FrameSpan span) {
                 setFrames(o.gain.sampleWindow, o.timed.sampleWindow, span);
             },
         // The run keeps the put/get delay at most the window - 2, so a window of 1 cannot run.
         .range = {2, GainSettings::maxWindow},
         .rangeIsAdvice = true,
         .defaultValue = defaultGainSettings.sampleWindow},
        {.name = "--adjuster-window",
         .valueName = "N",
         .scope = Scope::level,
         .help = "frames whose levels are averaged (default {default})",
         .setSpan =
             [](auto& o, FrameSpan span) {
                 setFrames(o.gain.adjusterWindow, o.timed.adjusterWindow, span);
             },
         .defaultValue = defaultGainSettings.adjusterWindow},
        {.name = "--lookahead-window",
         .valueName = "N",
         .scope = Scope::level,
         .help = "frames between the newest frame and the averaged\nstretch (default {default})",
         .setSpan =
             [](auto& o, FrameSpan span) {
                 setFrames(o.gain.lookaheadWindow, o.timed.lookaheadWindow, span);
             },
         .defaultValue = defaultGainSettings.lookaheadWindow},
        {.name = "--samples-between-switches",
         .valueName = "N",
         .scope = Scope::level,
         .help = "hold time in frames after a multiplier change, 1 to\nthe sample window (default "
                 "{default})",
         .setSpan =
             [](auto& o, FrameSpan span) {
                 setFrames(o.gain.samplesBetweenSwitches, o.timed.samplesBetweenSwitches, span);
             },
         .defaultValue = defaultGainSettings.samplesBetweenSwitches},
        {.name = "--put-get-delay",
         .valueName = "N",
         .scope = Scope::level,
         .help = "frames put before the first one is taken back, at most\nthe sample window - 2 "
                 "(default {default})",
         .setNumber = [](auto& o, std::uint32_t frames) { o.gain.putGetDelay = frames; },
         .defaultValue = defaultGainSettings.putGetDelay},
        {.name = "--change-threshold",
         .valueName = "PCT",
         .scope = Scope::level,
         .help = "percentage of the multiplier that a change must reach,\n{range} (default "
                 "{default})",
         .setNumber = [](auto& o, std::uint32_t percent) { o.gain.pctChange = percent; },
         .range = {0, GainSettings::maxPctChange},
         .defaultValue = defaultGainSettings.pctChange},
    };
    return rows;
}

// Measuring, and the output's depth and metadata.
template <class Settings>
std::span<const OptionRow<Settings>> outputRows() {
    using Scope = OptionScope;
    static const OptionRow<Settings> rows[] = {
        {.name = "--measure",
         .scope = Scope::level,
         .help = "measure the loudness, loudness range and true peak of\nINPUT and OUTPUT while "
                 "levelling, and show them in\nthe summary line",
         .setSwitch = [](auto& o) { o.measure = true; }},
        {.name = "--bits",
         .valueName = "DEPTH",
         .scope = Scope::writing,
         .help = "sample depth of OUTPUT: 16, 24, 32 or float (default: the\ninput's, as far as "
                 "OUTPUT's container holds it)",
         .setText =
             [](auto& o, std::string_view depth) {
                 const std::optional<formats::BitsChoice> bits = formats::parseBits(depth);
                 if (!bits) {
                     return std::string("16, 24, 32 or float");
                 }
                 o.bits = *bits;
                 return std::string();
             }},
        {.name = "--no-metadata",
         .scope = Scope::writing,
         .help = "write only the sound, without the input's tags and\nother chunks",
         .setSwitch = [](auto& o) { o.keepMetadata = false; }},
    };
    return rows;
}

// The speech mode: the preset, and how phrases and pauses are told apart.
template <class Settings>
std::span<const OptionRow<Settings>> speechFindingRows() {
    using Scope = OptionScope;
    using qelvan::speech::SpeechSettings;
    static const OptionRow<Settings> rows[] = {
        {.name = "--preset",
         .valueName = "NAME",
         .scope = Scope::level,
         .help = "level with the settings of a preset: speech, the speech\nmode, which levels "
                 "phrases instead of frames, keeps the\npauses at unity and holds a peak ceiling "
                 "(each of its\nsettings below can also be given on its own)",
         .setText = [](auto& o, std::string_view name) -> std::string {
             return applySpeechPreset(name, o.speech, o.speechGiven) ? std::string()
                                                                     : "a preset name: speech";
         }},
        {.name = "--lookahead",
         .valueName = "MS",
         .scope = Scope::level,
         .help = "speech mode: decide with MS of the recording ahead,\n{range} (speech "
                 "{default}; 0 off)",
         .setNumber =
             [](auto& o, std::uint32_t ms) {
                 giveSpeech(o, lookaheadGiven, [ms](SpeechSettings& s) { s.lookaheadMs = ms; });
             },
         .range = {0, 5000},
         .defaultValue = speechDefaults.lookaheadMs},
        {.name = "--noise-gate",
         .valueName = "DB",
         .scope = Scope::level,
         .help = "speech mode: count a stretch in the phrase level only\nDB above the tracked "
                 "noise floor, 0 to 40 or off\n(speech 3.0)",
         .setText =
             [](auto& o, std::string_view text) {
                 return takeDecibels(o, text, gateGiven, 0, 400, true, &SpeechSettings::gateDb10,
                                     "decibels from 0 to 40, or off");
             }},
        {.name = "--pause",
         .valueName = "MS",
         .scope = Scope::level,
         .help = "speech mode: MS without a counted stretch is a pause,\nkept at unity, "
                 "{range} (speech {default}; 0 off)",
         .setNumber =
             [](auto& o, std::uint32_t ms) {
                 giveSpeech(o, pauseGiven, [ms](SpeechSettings& s) { s.pauseMs = ms; });
             },
         .range = {0, 5000},
         .defaultValue = speechDefaults.pauseMs},
    };
    return rows;
}

// The speech mode: the gain a phrase is given, and how it moves.
template <class Settings>
std::span<const OptionRow<Settings>> phraseGainRows() {
    using Scope = OptionScope;
    using qelvan::speech::SpeechSettings;
    // The rules given without the preset keep the settings' own memory, as the help says.
    static_assert(SpeechSettings{}.phraseMemoryMs == 4000);
    static const OptionRow<Settings> rows[] = {
        {.name = "--phrase-level",
         .valueName = "DBFS",
         .scope = Scope::level,
         .help = "speech mode: the level each phrase is brought towards\n(mean square), -60 to 0 "
                 "or off (speech -20.0)",
         .setText =
             [](auto& o, std::string_view text) {
                 return takeDecibels(o, text, phraseLevelGiven, -600, 0, true,
                                     &SpeechSettings::targetLevelDb10,
                                     "dBFS from -60 to 0, or off");
             }},
        {.name = "--strength",
         .valueName = "PCT",
         .scope = Scope::level,
         .help = "speech mode: how far a phrase is brought to the phrase\nlevel, {range} "
                 "(default {default})",
         .setNumber =
             [](auto& o, std::uint32_t percent) {
                 giveSpeech(o, strengthGiven,
                            [percent](SpeechSettings& s) { s.strengthPercent = percent; });
             },
         .range = {0, 100},
         .defaultValue = speechDefaults.strengthPercent},
        {.name = "--max-gain",
         .valueName = "DB",
         .scope = Scope::level,
         .help = "speech mode: the most a phrase is raised, 0 to 60\n(default 30.0)",
         .setText = [](auto& o, std::string_view text) -> std::string {
             const std::optional<std::int32_t> value = parseDecibels(text, 0, 600);
             if (!value) {
                 return "decibels from 0 to 60";
             }
             giveSpeech(o, maxGainGiven, [&](SpeechSettings& s) { s.maxGainDb10 = *value; });
             return {};
         }},
        {.name = "--min-gain",
         .valueName = "DB",
         .scope = Scope::level,
         .help = "speech mode: the most a phrase is lowered, as a gain of\n-60 to 0 (default "
                 "-20.0)",
         .setText = [](auto& o, std::string_view text) -> std::string {
             const std::optional<std::int32_t> value = parseDecibels(text, -600, 0);
             if (!value) {
                 return "decibels from -60 to 0";
             }
             giveSpeech(o, minGainGiven, [&](SpeechSettings& s) { s.minGainDb10 = *value; });
             return {};
         }},
        {.name = "--ceiling",
         .valueName = "DBTP",
         .scope = Scope::level,
         .help = "speech mode: the peak ceiling, between samples too,\n-60 to 0 or off (speech "
                 "-1.2); with --target it also\nlimits the defaults' constant gain (default -1.0)",
         .setText =
             [](auto& o, std::string_view text) {
                 return takeDecibels(o, text, ceilingGiven, -600, 0, true,
                                     &SpeechSettings::ceilingDb10, "dBTP from -60 to 0, or off");
             }},
        {.name = "--ramp",
         .valueName = "MS",
         .scope = Scope::level,
         .help = "speech mode: how long a change of the gain takes,\n{range} (default {default})",
         .setNumber =
             [](auto& o, std::uint32_t ms) {
                 giveSpeech(o, rampGiven, [ms](SpeechSettings& s) { s.rampMs = ms; });
             },
         .range = {1, 1000},
         .defaultValue = speechDefaults.rampMs},
        {.name = "--phrase-memory",
         .valueName = "MS",
         .scope = Scope::level,
         .help = "speech mode: the phrase level forgets over about MS,\n{range} (speech "
                 "{default}; 4000 without the preset)",
         .setNumber =
             [](auto& o, std::uint32_t ms) {
                 giveSpeech(o, memoryGiven, [ms](SpeechSettings& s) { s.phraseMemoryMs = ms; });
             },
         .range = {10, 60000},
         .defaultValue = speechDefaults.phraseMemoryMs},
    };
    return rows;
}

// The loudness target.
template <class Settings>
std::span<const OptionRow<Settings>> targetRows() {
    using Scope = OptionScope;
    static const OptionRow<Settings> rows[] = {
        {.name = "--target",
         .valueName = "LUFS",
         .scope = Scope::level,
         .help = "bring the output's integrated loudness to LUFS, -70 to\n0 (such as -16 or "
                 "-23), within 0.5 LU while the ceiling\nholds, in two passes: one levels and "
                 "measures, the\nother levels again with the gain and writes (the\nspeech "
                 "mode writes in the first, and takes the\nsecond only when the first missed)",
         .setText = [](auto& o, std::string_view text) -> std::string {
             const std::optional<std::int32_t> value = parseDecibels(text, -700, 0);
             if (!value) {
                 return "a loudness in LUFS from -70 to 0, such as -23";
             }
             o.targetLufsDb10 = value;
             return {};
         }},
    };
    return rows;
}

} // namespace settingrows

// The rows, setting the LevelSettings part of Settings (LevelSettings or a type derived from
// it, such as the command line's options).
template <class Settings>
std::span<const OptionRow<Settings>> settingRows() {
    using namespace settingrows;
    static const std::vector<OptionRow<Settings>> rows = [] {
        std::vector<OptionRow<Settings>> all;
        for (const std::span<const OptionRow<Settings>> part :
             {engineRows<Settings>(), outputRows<Settings>(), speechFindingRows<Settings>(),
              phraseGainRows<Settings>(), targetRows<Settings>()}) {
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    }();
    return rows;
}

// Settings given by their long options' names, as a script gives them: "curve", "--curve" and
// "sample_window" all name an option; a switch takes "true" or "false"; every other value is
// the option's text. Applied in order over start, with the command line's refusals:
//   {{"curve", "2"}, {"measure", "true"}}  -> curve 2, measured
//   {{"preset", "speech"}, {"target", "-16"}}  -> the speech mode towards -16 LUFS
//   {{"curve", "5"}}  -> "option '--curve' needs a number from 0 to 4, not '5'"
//   {{"curv", "2"}}   -> "unknown option '--curv'; did you mean '--curve'?"
struct SettingsParse {
    bool ok = false;
    LevelSettings settings;
    std::string error; // empty when ok
};
SettingsParse parseSettings(const std::vector<std::pair<std::string, std::string>>& given,
                            const LevelSettings& start = {});

// "--curv" -> "unknown option '--curv'; did you mean '--curve'?", the names being those given.
std::string unknownOptionRefusal(std::string_view name, std::span<const std::string_view> names);

} // namespace tarvoss::job
