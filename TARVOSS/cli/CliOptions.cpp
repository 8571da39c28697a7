// Parsing and checking of tarvoss-cli's command line, driven by one table of options.
#include "CliOptions.h"
#include "LogFlagsCheck.h"
#include "PlotFile.h"
#include "SpeechOptions.h"
#include "Suggestion.h"
#include "TarvossVersion.h"
#include "UnsignedNumber.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace tarvoss::cli {

using namespace tarvoss::job;

namespace {

const SampleDumpSettings dumpDefaults{};
const qelvan::speech::SpeechSettings speechDefaults = qelvan::speech::speechPreset();

using qelvan::speech::SpeechSettings;

// Gives one speech setting from a value that change() puts into a copy of the settings.
template <class Change>
void giveSpeech(CliOptions& o, SpeechSetting setting, Change change) {
    SpeechSettings value = o.speech;
    change(value);
    giveSpeechSetting(o.speech, o.speechGiven, setting, value);
}

// A speech setting in decibels, or "off" where the rule can be switched off; what the value
// needs when it is neither.
std::string takeDecibels(CliOptions& o, std::string_view text, SpeechSetting setting,
                         std::int32_t low, std::int32_t high, bool offAllowed,
                         std::optional<std::int32_t> SpeechSettings::*field, const char* needs) {
    std::optional<std::int32_t> value;
    if (!(offAllowed && text == "off")) {
        value = parseDecibels(text, low, high);
        if (!value) {
            return needs;
        }
    }
    giveSpeech(o, setting, [&](SpeechSettings& s) { s.*field = value; });
    return {};
}

constexpr std::uint32_t asNumber(std::int32_t value) {
    return static_cast<std::uint32_t>(value);
}

// A window or hold setting: frames go straight into the gain settings; a time waits for the
// file's rate.
void setFrames(std::uint32_t& frames, std::optional<FrameSpan>& timed, FrameSpan span) {
    if (span.unit == FrameSpan::Unit::frames) {
        frames = span.value;
        timed.reset();
    } else {
        timed = span;
    }
}

constexpr std::uint32_t maxJobs = 1024;

// To add an option, add its row here; parseCommandLine and helpText need no change.
const OptionRow optionRows[] = {
    // --- level ---
    {.name = "--linear",
     .valueName = "FACTOR",
     .scope = Scope::level,
     .help = "straight gain curve with slope FACTOR, {range}\n(a signed 16-bit slope)",
     .setNumber =
         [](CliOptions& o, std::uint32_t factor) {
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
         [](CliOptions& o, std::uint32_t curve) {
             o.gain.transformKind = GainSettings::tarvossKind;
             o.gain.curve = static_cast<std::int32_t>(curve);
         },
     .range = {0, GainSettings::curveCount - 1},
     .defaultValue = asNumber(defaultGainSettings.curve)},
    {.name = "--sample-window",
     .valueName = "N",
     .scope = Scope::level,
     .help = "frames in the ring, {range} (default {default})",
     .setSpan = [](CliOptions& o,
                   FrameSpan span) { setFrames(o.gain.sampleWindow, o.timed.sampleWindow, span); },
     .range = {1, GainSettings::maxWindow},
     .rangeIsAdvice = true,
     .defaultValue = defaultGainSettings.sampleWindow},
    {.name = "--adjuster-window",
     .valueName = "N",
     .scope = Scope::level,
     .help = "frames whose levels are averaged (default {default})",
     .setSpan =
         [](CliOptions& o, FrameSpan span) {
             setFrames(o.gain.adjusterWindow, o.timed.adjusterWindow, span);
         },
     .defaultValue = defaultGainSettings.adjusterWindow},
    {.name = "--lookahead-window",
     .valueName = "N",
     .scope = Scope::level,
     .help = "frames between the newest frame and the averaged\nstretch (default {default})",
     .setSpan =
         [](CliOptions& o, FrameSpan span) {
             setFrames(o.gain.lookaheadWindow, o.timed.lookaheadWindow, span);
         },
     .defaultValue = defaultGainSettings.lookaheadWindow},
    {.name = "--samples-between-switches",
     .valueName = "N",
     .scope = Scope::level,
     .help = "hold time in frames after a multiplier change, 1 to\nthe sample window (default "
             "{default})",
     .setSpan =
         [](CliOptions& o, FrameSpan span) {
             setFrames(o.gain.samplesBetweenSwitches, o.timed.samplesBetweenSwitches, span);
         },
     .defaultValue = defaultGainSettings.samplesBetweenSwitches},
    {.name = "--put-get-delay",
     .valueName = "N",
     .scope = Scope::level,
     .help = "frames put before the first one is taken back, at most\nthe sample window - 2 "
             "(default {default})",
     .setNumber = [](CliOptions& o, std::uint32_t frames) { o.gain.putGetDelay = frames; },
     .defaultValue = defaultGainSettings.putGetDelay},
    {.name = "--change-threshold",
     .valueName = "PCT",
     .scope = Scope::level,
     .help = "percentage of the multiplier that a change must reach,\n{range} (default "
             "{default})",
     .setNumber = [](CliOptions& o, std::uint32_t percent) { o.gain.pctChange = percent; },
     .range = {0, GainSettings::maxPctChange},
     .defaultValue = defaultGainSettings.pctChange},
    {.name = "--measure",
     .scope = Scope::level,
     .help = "measure the loudness, loudness range and true peak of\nINPUT and OUTPUT while "
             "levelling, and show them in\nthe summary line",
     .setSwitch = [](CliOptions& o) { o.measure = true; }},
    {.name = "--bits",
     .valueName = "DEPTH",
     .scope = Scope::writing,
     .help = "sample depth of OUTPUT: 16, 24, 32 or float (default: the\ninput's, as far as "
             "OUTPUT's container holds it)",
     .setText =
         [](CliOptions& o, std::string_view depth) {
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
     .setSwitch = [](CliOptions& o) { o.keepMetadata = false; }},
    // --- level: the speech mode and the loudness target ---
    {.name = "--preset",
     .valueName = "NAME",
     .scope = Scope::level,
     .help = "level with the settings of a preset: speech, the speech\nmode, which levels "
             "phrases instead of frames, keeps the\npauses at unity and holds a peak ceiling "
             "(each of its\nsettings below can also be given on its own)",
     .setText = [](CliOptions& o, std::string_view name) -> std::string {
         return applySpeechPreset(name, o.speech, o.speechGiven) ? std::string()
                                                                 : "a preset name: speech";
     }},
    {.name = "--lookahead",
     .valueName = "MS",
     .scope = Scope::level,
     .help = "speech mode: decide with MS of the recording ahead,\n{range} (speech "
             "{default}; 0 off)",
     .setNumber =
         [](CliOptions& o, std::uint32_t ms) {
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
         [](CliOptions& o, std::string_view text) {
             return takeDecibels(o, text, gateGiven, 0, 400, true, &SpeechSettings::gateDb10,
                                 "decibels from 0 to 40, or off");
         }},
    {.name = "--pause",
     .valueName = "MS",
     .scope = Scope::level,
     .help = "speech mode: MS without a counted stretch is a pause,\nkept at unity, "
             "{range} (speech {default}; 0 off)",
     .setNumber =
         [](CliOptions& o, std::uint32_t ms) {
             giveSpeech(o, pauseGiven, [ms](SpeechSettings& s) { s.pauseMs = ms; });
         },
     .range = {0, 5000},
     .defaultValue = speechDefaults.pauseMs},
    {.name = "--phrase-level",
     .valueName = "DBFS",
     .scope = Scope::level,
     .help = "speech mode: the level each phrase is brought towards\n(mean square), -60 to 0 "
             "or off (speech -20.0)",
     .setText =
         [](CliOptions& o, std::string_view text) {
             return takeDecibels(o, text, phraseLevelGiven, -600, 0, true,
                                 &SpeechSettings::targetLevelDb10, "dBFS from -60 to 0, or off");
         }},
    {.name = "--strength",
     .valueName = "PCT",
     .scope = Scope::level,
     .help = "speech mode: how far a phrase is brought to the phrase\nlevel, {range} "
             "(default {default})",
     .setNumber =
         [](CliOptions& o, std::uint32_t percent) {
             giveSpeech(o, strengthGiven,
                        [percent](SpeechSettings& s) { s.strengthPercent = percent; });
         },
     .range = {0, 100},
     .defaultValue = speechDefaults.strengthPercent},
    {.name = "--max-gain",
     .valueName = "DB",
     .scope = Scope::level,
     .help = "speech mode: the most a phrase is raised, 0 to 60\n(default 30.0)",
     .setText = [](CliOptions& o, std::string_view text) -> std::string {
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
     .setText = [](CliOptions& o, std::string_view text) -> std::string {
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
         [](CliOptions& o, std::string_view text) {
             return takeDecibels(o, text, ceilingGiven, -600, 0, true, &SpeechSettings::ceilingDb10,
                                 "dBTP from -60 to 0, or off");
         }},
    {.name = "--ramp",
     .valueName = "MS",
     .scope = Scope::level,
     .help = "speech mode: how long a change of the gain takes,\n{range} (default {default})",
     .setNumber =
         [](CliOptions& o, std::uint32_t ms) {
             giveSpeech(o, rampGiven, [ms](SpeechSettings& s) { s.rampMs = ms; });
         },
     .range = {1, 1000},
     .defaultValue = speechDefaults.rampMs},
    {.name = "--phrase-memory",
     .valueName = "MS",
     .scope = Scope::level,
     .help = "speech mode: the phrase level forgets over about MS,\n{range} (default "
             "{default})",
     .setNumber =
         [](CliOptions& o, std::uint32_t ms) {
             giveSpeech(o, memoryGiven, [ms](SpeechSettings& s) { s.phraseMemoryMs = ms; });
         },
     .range = {10, 60000},
     .defaultValue = speechDefaults.phraseMemoryMs},
    {.name = "--target",
     .valueName = "LUFS",
     .scope = Scope::level,
     .help = "bring the output's integrated loudness to LUFS, -70 to\n0 (such as -16 or "
             "-23), within 0.5 LU while the ceiling\nholds; the input is levelled more "
             "than once",
     .setText = [](CliOptions& o, std::string_view text) -> std::string {
         const std::optional<std::int32_t> value = parseDecibels(text, -700, 0);
         if (!value) {
             return "a loudness in LUFS from -70 to 0, such as -23";
         }
         o.targetLufsDb10 = value;
         return {};
     }},
    {.name = "--recursive",
     .shortName = 'r',
     .scope = Scope::level,
     .help = "also the sound files in the subfolders of a folder given\nas INPUT, under their "
             "relative paths",
     .setSwitch = [](CliOptions& o) { o.batch.recursive = true; }},
    {.name = "--jobs",
     .shortName = 'j',
     .valueName = "N",
     .scope = Scope::level,
     .help = "files levelled at a time, {range} (default: the number\nof cores)",
     .setNumber = [](CliOptions& o, std::uint32_t jobs) { o.batch.jobs = jobs; },
     .range = {1, maxJobs}},
    {.name = "--quiet",
     .shortName = 'q',
     .scope = Scope::level,
     .help = "no progress, per-file lines or summary; errors only",
     .setSwitch = [](CliOptions& o) { o.batch.quiet = true; }},
    {.name = "--report",
     .valueName = "FILE",
     .scope = Scope::level,
     .help = "write a JSON report of the settings and every file's\nfigures to FILE",
     .setText =
         [](CliOptions& o, std::string_view file) {
             o.batch.report = file;
             return std::string();
         },
     .emptyRefusal = "a file name"},
    {.name = "--gain-trace",
     .valueName = "FILE",
     .scope = Scope::level,
     .help = "write every multiplier change of the one INPUT to FILE\nas CSV (frame, seconds, "
             "old, new, reason)",
     .setText =
         [](CliOptions& o, std::string_view file) {
             o.batch.gainTrace = file;
             return std::string();
         },
     .emptyRefusal = "a file name"},
    {.name = "--plot",
     .valueName = "FILE",
     .scope = Scope::level,
     .help = "draw the one INPUT's run into FILE.png or FILE.svg: the\ninput's and the output's "
             "peak level over time and the\ngain in dB",
     .setText =
         [](CliOptions& o, std::string_view file) {
             if (!plotFormatOf(std::string(file))) {
                 return std::string("a picture file name ending in .png or .svg");
             }
             o.batch.plot = file;
             return std::string();
         },
     .emptyRefusal = "a file name"},
    // --- level only ---
    {.name = "--output",
     .shortName = 'o',
     .valueName = "PATH",
     .scope = Scope::output,
     .help = "level: the folder for the levelled files, or for one\nINPUT file its output file; "
             "dump: the text file to\nwrite (required)",
     .setText =
         [](CliOptions& o, std::string_view file) {
             o.output = file;
             o.dump.dumpFile = file;
             return std::string();
         }},
    {.name = "--suffix",
     .valueName = "TEXT",
     .scope = Scope::writing,
     .help = "write each output beside its input, named with TEXT\nbefore the extension "
             "(with -o, into its folder)",
     .setText =
         [](CliOptions& o, std::string_view text) {
             o.batch.suffix = text;
             return std::string();
         },
     .emptyRefusal = "a text to add to the file names"},
    {.name = "--force",
     .shortName = 'f',
     .scope = Scope::writing,
     .help = "replace outputs that exist (they are skipped otherwise)",
     .setSwitch = [](CliOptions& o) { o.batch.force = true; }},
    {.name = "--dry-run",
     .shortName = 'n',
     .scope = Scope::writing,
     .help = "list what would be written, and write nothing",
     .setSwitch = [](CliOptions& o) { o.batch.dryRun = true; }},
    // --- analyze ---
    {.name = "--json",
     .scope = Scope::analyze,
     .help = "the figures as one JSON document on standard output",
     .setSwitch = [](CliOptions& o) { o.batch.json = true; }},
    // --- dump ---
    {.name = "--second",
     .valueName = "SECOND",
     .scope = Scope::dump,
     .help = "a second WAVE file, printed beside FIRST with the\nratios of its samples to "
             "FIRST's",
     .setText =
         [](CliOptions& o, std::string_view file) {
             o.dump.secondFile = file;
             return std::string();
         }},
    {.name = "--every",
     .valueName = "N",
     .scope = Scope::dump,
     .help = "length of each block of frames (default {default})",
     .setNumber = [](CliOptions& o, std::uint32_t frames) { o.dump.everyNth = frames; },
     .defaultValue = dumpDefaults.everyNth},
    {.name = "--count",
     .valueName = "M",
     .scope = Scope::dump,
     .help = "frames written from the start of each block (default {default})",
     .setNumber = [](CliOptions& o, std::uint32_t frames) { o.dump.outputCount = frames; },
     .defaultValue = dumpDefaults.outputCount},
    // --- any command ---
    {.name = "--log",
     .valueName = "FILE",
     .help = "write a log of the run to FILE (the five previous\ngenerations are kept as "
             "FILE.bak1 to FILE.bak5)",
     .setText =
         [](CliOptions& o, std::string_view file) {
             o.logRequested = true;
             o.logFile = file;
             return std::string();
         },
     .emptyRefusal = "a file name"},
    {.name = "--log-flags",
     .valueName = "FLAGS",
     .help = "what the log records (default {default})",
     .setText =
         [](CliOptions& o, std::string_view flags) {
             // A token the log's parser would skip or stop at is refused here, named.
             if (const std::string problem = logFlagsProblem(flags); !problem.empty()) {
                 return "flags the log can use (" + problem + ")";
             }
             o.logFlags = flags;
             return std::string();
         },
     .defaultText = defaultLogFlags,
     .needs = "--log"},
    {.name = "--help",
     .shortName = 'h',
     .help = "display this help and exit",
     .setSwitch = [](CliOptions& o) { o.command = Command::help; },
     .endsParse = true},
    {.name = "--version",
     .shortName = 'V',
     .help = "output version information and exit",
     .setSwitch = [](CliOptions& o) { o.command = Command::version; },
     .endsParse = true},
};

const OptionRow* findOption(std::string_view name) {
    for (const OptionRow& option : optionRows) {
        if (option.name == name) {
            return &option;
        }
    }
    return nullptr;
}

const OptionRow* findShortOption(char letter) {
    for (const OptionRow& option : optionRows) {
        if (option.shortName != 0 && option.shortName == letter) {
            return &option;
        }
    }
    return nullptr;
}

std::string quoted(std::string_view text) {
    std::string result;
    result.reserve(text.size() + 2);
    result.push_back('\'');
    result.append(text);
    result.push_back('\'');
    return result;
}

ParseResult refuse(std::string error) {
    ParseResult result;
    result.error = std::move(error);
    return result;
}

bool isFullRange(Range range) {
    return range.low == 0 && range.high == UINT32_MAX;
}

// Takes the value into the options; the refusal that names the option otherwise.
std::optional<std::string> takeValue(const OptionRow& option, std::string_view value,
                                     CliOptions& options) {
    if (option.setText != nullptr) {
        if (value.empty() && !option.emptyRefusal.empty()) {
            return "option " + quoted(option.name) + " needs " + std::string(option.emptyRefusal);
        }
        const std::string needed = option.setText(options, value);
        if (!needed.empty()) {
            return "option " + quoted(option.name) + " needs " + needed + ", not " + quoted(value);
        }
        return std::nullopt;
    }
    if (option.setSpan != nullptr) {
        if (const std::optional<FrameSpan> span = parseFrameSpan(value)) {
            option.setSpan(options, *span);
            return std::nullopt;
        }
        return "option " + quoted(option.name) +
               " needs a number of frames up to 4294967295, or a time in milliseconds or "
               "seconds such as 50ms or 2s, not " +
               quoted(value);
    }
    const Range range = option.rangeIsAdvice ? Range{} : option.range;
    const std::optional<std::uint32_t> number = parseUnsigned(value);
    if (number && *number >= range.low && *number <= range.high) {
        option.setNumber(options, *number);
        return std::nullopt;
    }
    if (isFullRange(range)) {
        return "option " + quoted(option.name) +
               " needs an unsigned decimal number up to 4294967295, not " + quoted(value);
    }
    return "option " + quoted(option.name) + " needs a number from " + std::to_string(range.low) +
           " to " + std::to_string(range.high) + ", not " + quoted(value);
}

bool given(const std::vector<const OptionRow*>& seen, std::string_view name) {
    return std::any_of(seen.begin(), seen.end(),
                       [name](const OptionRow* option) { return option->name == name; });
}

// "unknown option '--curv'; did you mean '--curve'?"
std::string unknownOption(std::string_view name) {
    std::vector<std::string_view> names;
    for (const OptionRow& option : optionRows) {
        names.push_back(option.name);
    }
    const std::string meant = closestName(name, names);
    return "unknown option " + quoted(name) +
           (meant.empty() ? std::string() : "; did you mean " + quoted(meant) + "?");
}

// The help of one option, with {range} and {default} filled in.
std::string filledHelp(const OptionRow& option) {
    std::string text(option.help);
    const auto replace = [&text](std::string_view token, const std::string& by) {
        for (std::size_t at = text.find(token); at != std::string::npos;
             at = text.find(token, at + by.size())) {
            text.replace(at, token.size(), by);
        }
    };
    replace("{range}",
            std::to_string(option.range.low) + " to " + std::to_string(option.range.high));
    replace("{default}", option.setText != nullptr ? std::string(option.defaultText)
                                                   : std::to_string(option.defaultValue));
    return text;
}

// "  -o, --name VALUE" or "      --name VALUE" in the first columns, the help from column 29,
// continuation lines two further in; a name too long for its column puts the help on the next
// line.
void appendOption(std::string& out, const OptionRow& option) {
    constexpr std::size_t helpColumn = 29;
    std::string line =
        option.shortName != 0 ? std::string("  -") + option.shortName + ", " : std::string(6, ' ');
    line += option.name;
    if (!option.valueName.empty()) {
        line += " " + std::string(option.valueName);
    }
    if (line.size() < helpColumn) {
        line.resize(helpColumn, ' ');
    } else {
        out += line + "\n";
        line.assign(helpColumn, ' ');
    }
    const std::string help = filledHelp(option);
    std::size_t start = 0;
    while (true) {
        const std::size_t end = help.find('\n', start);
        line += help.substr(start, end == std::string::npos ? std::string::npos : end - start);
        out += line + "\n";
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
        line.assign(helpColumn + 2, ' ');
    }
}

// Reads one argument of one-letter options ("-f", "-fq", "-j4", "-o", "-oout"), taking a value
// from the next argument when the letter needs one and nothing follows it.
std::optional<std::string> takeShortOptions(const std::vector<std::string>& arguments,
                                            std::size_t& index, CliOptions& options,
                                            std::vector<const OptionRow*>& seen, bool& ended) {
    const std::string& argument = arguments[index];
    for (std::size_t at = 1; at < argument.size(); ++at) {
        const OptionRow* option = findShortOption(argument[at]);
        if (option == nullptr) {
            return "unknown option " + quoted(std::string("-") + argument[at]) +
                   (at > 1 ? " in " + quoted(argument) : std::string());
        }
        seen.push_back(option);
        if (option->valueName.empty()) {
            option->setSwitch(options);
            if (option->endsParse) {
                ended = true;
                return std::nullopt;
            }
            continue;
        }
        std::string value;
        if (at + 1 < argument.size()) {
            value = argument.substr(at + 1);
        } else if (index + 1 < arguments.size()) {
            value = arguments[++index];
        } else {
            return "option " + quoted(std::string("-") + argument[at]) + " (" +
                   quoted(option->name) + ") needs a value";
        }
        return takeValue(*option, value, options);
    }
    return std::nullopt;
}

// The operands of level: "INPUT OUTPUT", or with -o or --suffix every one an INPUT.
std::optional<std::string> takeLevelOperands(const std::vector<std::string>& operands,
                                             const std::vector<const OptionRow*>& seen,
                                             CliOptions& options) {
    const bool batchForm = given(seen, "--output") || given(seen, "--suffix");
    if (batchForm) {
        if (operands.size() < 2) {
            return std::string("the level command needs at least one INPUT");
        }
        options.inputs.assign(operands.begin() + 1, operands.end());
        if (options.inputs.size() == 1) {
            options.input = options.inputs.front();
        }
        return std::nullopt;
    }
    if (operands.size() < 3) {
        return std::string("the level command needs INPUT and OUTPUT, or INPUT... with -o DIR "
                           "or --suffix TEXT");
    }
    if (operands.size() > 3) {
        return "unexpected argument " + quoted(operands[3]) +
               ": to level more than one INPUT, give -o DIR or --suffix TEXT";
    }
    options.input = operands[1];
    options.output = operands[2];
    options.inputs = {options.input};
    return std::nullopt;
}

} // namespace

bool appliesTo(Scope scope, Command command) {
    switch (scope) {
    case Scope::level:
        return command == Command::level || command == Command::analyze;
    case Scope::writing:
        return command == Command::level;
    case Scope::output:
        return command == Command::level || command == Command::dump;
    case Scope::analyze:
        return command == Command::analyze;
    case Scope::dump:
        return command == Command::dump;
    case Scope::any:
        return true;
    }
    return false;
}

std::span<const OptionRow> optionTable() {
    return optionRows;
}

ParseResult parseCommandLine(const std::vector<std::string>& arguments) {
    CliOptions options;
    std::vector<std::string> operands;
    std::vector<const OptionRow*> seen;
    bool optionsEnded = false;

    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            operands.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument[1] != '-') {
            bool ended = false;
            if (std::optional<std::string> error =
                    takeShortOptions(arguments, index, options, seen, ended)) {
                return refuse(std::move(*error));
            }
            if (ended) {
                return ParseResult{true, options, {}};
            }
            continue;
        }
        const std::size_t equals = argument.find('=');
        const std::string_view name = std::string_view(argument).substr(
            0, equals == std::string::npos ? argument.size() : equals);
        const OptionRow* option = findOption(name);
        if (option == nullptr) {
            return refuse(unknownOption(name));
        }
        if (option->valueName.empty()) {
            if (equals != std::string::npos) {
                return refuse("option " + quoted(option->name) + " does not take a value");
            }
            option->setSwitch(options);
            if (option->endsParse) {
                return ParseResult{true, options, {}};
            }
        } else {
            std::string value;
            if (equals != std::string::npos) {
                value = argument.substr(equals + 1);
            } else if (index + 1 < arguments.size()) {
                value = arguments[++index];
            } else {
                return refuse("option " + quoted(option->name) + " needs a value");
            }
            if (std::optional<std::string> error = takeValue(*option, value, options)) {
                return refuse(std::move(*error));
            }
        }
        seen.push_back(option);
    }

    if (operands.empty()) {
        return refuse("missing command: give 'level', 'analyze' or 'dump'");
    }
    const std::string& command = operands.front();
    if (command == "level") {
        options.command = Command::level;
        if (std::optional<std::string> error = takeLevelOperands(operands, seen, options)) {
            return refuse(std::move(*error));
        }
    } else if (command == "analyze") {
        options.command = Command::analyze;
        if (operands.size() < 2) {
            return refuse("the analyze command needs at least one INPUT");
        }
        options.inputs.assign(operands.begin() + 1, operands.end());
    } else if (command == "dump") {
        if (operands.size() < 2) {
            return refuse("the dump command needs FIRST");
        }
        if (operands.size() > 2) {
            return refuse("unexpected argument " + quoted(operands[2]));
        }
        if (!given(seen, "--output")) {
            return refuse("the dump command needs --output DUMPFILE");
        }
        options.command = Command::dump;
        options.dump.firstFile = operands[1];
    } else {
        return refuse("unknown command " + quoted(command) + ": give 'level', 'analyze' or 'dump'");
    }
    for (const OptionRow* option : seen) {
        if (!appliesTo(option->scope, options.command)) {
            return refuse("option " + quoted(option->name) + " does not apply to the " + command +
                          " command");
        }
    }
    for (const OptionRow& option : optionRows) {
        if (!given(seen, option.name)) {
            continue;
        }
        if (!option.excludes.empty() && given(seen, option.excludes)) {
            return refuse("options " + quoted(option.name) + " and " + quoted(option.excludes) +
                          " exclude each other");
        }
        if (!option.needs.empty() && !given(seen, option.needs)) {
            return refuse("option " + quoted(option.name) + " needs " +
                          quoted(std::string(option.needs) + " " +
                                 std::string(findOption(option.needs)->valueName)));
        }
    }
    if (given(seen, "--gain-trace") && options.inputs.size() != 1) {
        return refuse("option '--gain-trace' traces one INPUT file; give exactly one");
    }
    if (given(seen, "--plot") && options.inputs.size() != 1) {
        return refuse("option '--plot' draws the run of one INPUT file; give exactly one");
    }
    return ParseResult{true, options, {}};
}

std::vector<HelpSection> helpSections() {
    struct Heading {
        std::initializer_list<Scope> scopes;
        std::string_view title;
    };
    const Heading headings[] = {
        {{Scope::level},
         "Options of level and analyze (the defaults are those of the desktop program):"},
        {{Scope::writing, Scope::output}, "Options of level:"},
        {{Scope::analyze}, "Options of analyze:"},
        {{Scope::dump}, "Options of dump:"},
        {{Scope::any}, "Other options:"},
    };
    std::vector<HelpSection> sections;
    for (const Heading& heading : headings) {
        HelpSection section{heading.title, {}};
        for (const OptionRow& option : optionRows) {
            if (std::find(heading.scopes.begin(), heading.scopes.end(), option.scope) !=
                heading.scopes.end()) {
                section.options.push_back(&option);
            }
        }
        sections.push_back(std::move(section));
    }
    return sections;
}

std::string optionHelp(const OptionRow& option) {
    return filledHelp(option);
}

std::span<const ExitStatusText> exitStatusTexts() {
    static constexpr ExitStatusText texts[] = {
        {exitSuccess, "every file was levelled or measured (or, with -n, listed)"},
        {exitFailure, "a file failed, or was skipped because its output exists"},
        {exitUsage, "the command line could not be used: an unknown option, a value out of\n"
                    "range, outputs that would collide or overwrite an input"},
    };
    return texts;
}

std::string helpText() {
    std::string out =
        "Usage: tarvoss-cli level INPUT OUTPUT [OPTION]...\n"
        "  or:  tarvoss-cli level INPUT... -o DIR [OPTION]...\n"
        "  or:  tarvoss-cli level INPUT... --suffix TEXT [OPTION]...\n"
        "  or:  tarvoss-cli analyze INPUT... [OPTION]...\n"
        "  or:  tarvoss-cli dump FIRST --output DUMPFILE [OPTION]...\n"
        "Level the loudness of recordings (mono or stereo WAVE, RF64, Wave64, AIFF, FLAC,\n"
        "Ogg Vorbis, Ogg Opus or MP3) into OUTPUT, or into DIR under their own names, or\n"
        "beside them with a suffix; measure them without writing (analyze); or write the\n"
        "samples of one or two recordings as comma-separated text (dump). An INPUT may be\n"
        "a folder of recordings.\n";
    for (const HelpSection& section : helpSections()) {
        out += "\n";
        out += section.title;
        out += "\n";
        for (const OptionRow* option : section.options) {
            appendOption(out, *option);
        }
    }
    out += "\nNumbers are unsigned decimal. The windows and the hold time may also be given\n"
           "as a time, such as 50ms or 2s, which becomes frames at each file's own rate.\n"
           "\nExit status:\n";
    for (const ExitStatusText& text : exitStatusTexts()) {
        std::string meaning(text.meaning);
        for (std::size_t at = meaning.find('\n'); at != std::string::npos;
             at = meaning.find('\n', at + 1)) {
            meaning.insert(at + 1, "    ");
        }
        out += " " + std::to_string(text.status) + "  " + meaning + "\n";
    }
    return out;
}

std::string versionText() {
    return std::string("tarvoss-cli (Tarvoss) ") + version::full + "\n";
}

} // namespace tarvoss::cli
