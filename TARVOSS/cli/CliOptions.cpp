// Parsing and checking of tarvoss-cli's command line, driven by one table of options.
#include "CliOptions.h"
#include "TarvossVersion.h"
#include "UnsignedNumber.h"

#include <algorithm>
#include <optional>

namespace tarvoss::cli {

namespace {

const SampleDumpSettings dumpDefaults{};

constexpr std::uint32_t asNumber(std::int32_t value) {
    return static_cast<std::uint32_t>(value);
}

// To add an option, add its row here; parseCommandLine and helpText need no change.
const OptionRow optionRows[] = {
    // --- level ---
    {.name = "--linear",
     .valueName = "FACTOR",
     .scope = Scope::level,
     .help = "straight gain curve with slope FACTOR (its low 16 bits,\ntaken as signed)",
     .setNumber =
         [](CliOptions& o, std::uint32_t factor) {
             o.gain.transformKind = GainSettings::linearKind;
             o.gain.multiplyFactor = factor;
         },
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
     .setNumber = [](CliOptions& o, std::uint32_t frames) { o.gain.sampleWindow = frames; },
     .range = {1, GainSettings::maxWindow},
     .rangeIsAdvice = true,
     .defaultValue = defaultGainSettings.sampleWindow},
    {.name = "--adjuster-window",
     .valueName = "N",
     .scope = Scope::level,
     .help = "frames whose levels are averaged (default {default})",
     .setNumber = [](CliOptions& o, std::uint32_t frames) { o.gain.adjusterWindow = frames; },
     .defaultValue = defaultGainSettings.adjusterWindow},
    {.name = "--lookahead-window",
     .valueName = "N",
     .scope = Scope::level,
     .help = "frames between the newest frame and the averaged\nstretch (default {default})",
     .setNumber = [](CliOptions& o, std::uint32_t frames) { o.gain.lookaheadWindow = frames; },
     .defaultValue = defaultGainSettings.lookaheadWindow},
    {.name = "--samples-between-switches",
     .valueName = "N",
     .scope = Scope::level,
     .help = "hold time in frames after a multiplier change, at most\nthe sample window in "
             "force before the run (default {default})",
     .setNumber = [](CliOptions& o,
                     std::uint32_t frames) { o.gain.samplesBetweenSwitches = frames; },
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
    {.name = "--output",
     .valueName = "DUMPFILE",
     .scope = Scope::dump,
     .help = "the text file to write (required)",
     .setText =
         [](CliOptions& o, std::string_view file) {
             o.dump.dumpFile = file;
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
             o.logFlags = flags;
             return std::string();
         },
     .defaultText = defaultLogFlags,
     .needs = "--log"},
    {.name = "--help",
     .help = "display this help and exit",
     .setSwitch = [](CliOptions& o) { o.command = Command::help; },
     .endsParse = true},
    {.name = "--version",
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

// "      --name VALUE" in the first columns, the help from column 29, continuation lines two
// further in; a name too long for its column puts the help on the next line.
void appendOption(std::string& out, const OptionRow& option) {
    constexpr std::size_t helpColumn = 29;
    std::string line = "      " + std::string(option.name);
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

} // namespace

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
        const std::size_t equals = argument.find('=');
        const std::string_view name = std::string_view(argument).substr(
            0, equals == std::string::npos ? argument.size() : equals);
        const OptionRow* option = findOption(name);
        if (option == nullptr) {
            return refuse("unknown option " + quoted(name));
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
        return refuse("missing command: give 'level' or 'dump'");
    }
    const std::string& command = operands.front();
    Scope scope = Scope::any;
    if (command == "level") {
        scope = Scope::level;
        if (operands.size() < 3) {
            return refuse("the level command needs INPUT and OUTPUT");
        }
        if (operands.size() > 3) {
            return refuse("unexpected argument " + quoted(operands[3]));
        }
        options.command = Command::level;
        options.input = operands[1];
        options.output = operands[2];
    } else if (command == "dump") {
        scope = Scope::dump;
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
        return refuse("unknown command " + quoted(command) + ": give 'level' or 'dump'");
    }
    for (const OptionRow* option : seen) {
        if (option->scope != Scope::any && option->scope != scope) {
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
    return ParseResult{true, options, {}};
}

std::string helpText() {
    std::string out = "Usage: tarvoss-cli level INPUT OUTPUT [OPTION]...\n"
                      "  or:  tarvoss-cli dump FIRST --output DUMPFILE [OPTION]...\n"
                      "Level the loudness of a 16-bit PCM WAVE recording (mono or stereo) into "
                      "OUTPUT,\n"
                      "or write the samples of one or two WAVE files as comma-separated text.\n";
    struct Heading {
        Scope scope;
        const char* title;
    };
    constexpr Heading headings[] = {
        {Scope::level, "Options of level (the defaults are those of the desktop program):"},
        {Scope::dump, "Options of dump:"},
        {Scope::any, "Other options:"},
    };
    for (const Heading& heading : headings) {
        out += "\n";
        out += heading.title;
        out += "\n";
        for (const OptionRow& option : optionRows) {
            if (option.scope == heading.scope) {
                appendOption(out, option);
            }
        }
    }
    out += "\nNumbers are unsigned decimal. Exit status: 0 on success, 1 when the job failed,\n"
           "2 when the command line could not be used.\n";
    return out;
}

std::string versionText() {
    return std::string("tarvoss-cli (Tarvoss) ") + version::full + "\n";
}

} // namespace tarvoss::cli
