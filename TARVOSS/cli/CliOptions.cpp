// Parsing and checking of tarvoss-cli's command line.
#include "CliOptions.h"

#include <cstdint>
#include <optional>
#include <string_view>

#ifndef TARVOSS_VERSION
#define TARVOSS_VERSION "1.0.0"
#endif

namespace tarvoss::cli {

namespace {

enum class Scope { any, level, dump };

enum class OptionId {
    help,
    version,
    log,
    logFlags,
    linear,
    curve,
    sampleWindow,
    adjusterWindow,
    lookaheadWindow,
    samplesBetweenSwitches,
    putGetDelay,
    changeThreshold,
    second,
    output,
    every,
    count,
};

struct OptionInfo {
    std::string_view name;
    OptionId id;
    Scope scope;
    bool takesValue;
};

constexpr OptionInfo optionTable[] = {
    {"--help", OptionId::help, Scope::any, false},
    {"--version", OptionId::version, Scope::any, false},
    {"--log", OptionId::log, Scope::any, true},
    {"--log-flags", OptionId::logFlags, Scope::any, true},
    {"--linear", OptionId::linear, Scope::level, true},
    {"--curve", OptionId::curve, Scope::level, true},
    {"--sample-window", OptionId::sampleWindow, Scope::level, true},
    {"--adjuster-window", OptionId::adjusterWindow, Scope::level, true},
    {"--lookahead-window", OptionId::lookaheadWindow, Scope::level, true},
    {"--samples-between-switches", OptionId::samplesBetweenSwitches, Scope::level, true},
    {"--put-get-delay", OptionId::putGetDelay, Scope::level, true},
    {"--change-threshold", OptionId::changeThreshold, Scope::level, true},
    {"--second", OptionId::second, Scope::dump, true},
    {"--output", OptionId::output, Scope::dump, true},
    {"--every", OptionId::every, Scope::dump, true},
    {"--count", OptionId::count, Scope::dump, true},
};

const OptionInfo* findOption(std::string_view name) {
    for (const OptionInfo& option : optionTable) {
        if (option.name == name) {
            return &option;
        }
    }
    return nullptr;
}

// Unsigned 32-bit decimal: digits only, no sign, no blanks.
std::optional<std::uint32_t> parseUnsigned(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char digit : text) {
        if (digit < '0' || digit > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(digit - '0');
        if (value > UINT32_MAX) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(value);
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

// A number within [low, high] for the option, or the refusal that names it.
std::optional<std::uint32_t> numberFor(const OptionInfo& option, std::string_view value,
                                       std::uint32_t low, std::uint32_t high, std::string& error) {
    const std::optional<std::uint32_t> number = parseUnsigned(value);
    if (number && *number >= low && *number <= high) {
        return number;
    }
    if (low == 0 && high == UINT32_MAX) {
        error = "option " + quoted(option.name) +
                " needs an unsigned decimal number up to 4294967295, not " + quoted(value);
    } else {
        error = "option " + quoted(option.name) + " needs a number from " + std::to_string(low) +
                " to " + std::to_string(high) + ", not " + quoted(value);
    }
    return std::nullopt;
}

} // namespace

ParseResult parseCommandLine(const std::vector<std::string>& arguments) {
    CliOptions options;
    std::vector<std::string> operands;
    std::vector<const OptionInfo*> seen;
    bool linearGiven = false;
    bool curveGiven = false;
    bool logFlagsGiven = false;
    bool dumpOutputGiven = false;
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
        const OptionInfo* option = findOption(name);
        if (option == nullptr) {
            return refuse("unknown option " + quoted(name));
        }
        std::string value;
        if (option->takesValue) {
            if (equals != std::string::npos) {
                value = argument.substr(equals + 1);
            } else if (index + 1 < arguments.size()) {
                value = arguments[++index];
            } else {
                return refuse("option " + quoted(option->name) + " needs a value");
            }
        } else if (equals != std::string::npos) {
            return refuse("option " + quoted(option->name) + " does not take a value");
        }

        std::string error;
        TransformSettings& transform = options.transform;
        switch (option->id) {
        case OptionId::help:
            options.command = Command::help;
            return ParseResult{true, options, {}};
        case OptionId::version:
            options.command = Command::version;
            return ParseResult{true, options, {}};
        case OptionId::log:
            if (value.empty()) {
                return refuse("option '--log' needs a file name");
            }
            options.logRequested = true;
            options.logFile = value;
            break;
        case OptionId::logFlags:
            logFlagsGiven = true;
            options.logFlags = value;
            break;
        case OptionId::linear:
            if (const auto factor = numberFor(*option, value, 0, UINT32_MAX, error)) {
                linearGiven = true;
                transform.transformKind = 0;
                transform.multiplyFactor = *factor;
            }
            break;
        case OptionId::curve:
            if (const auto curve = numberFor(*option, value, 0, 4, error)) {
                curveGiven = true;
                transform.transformKind = 1;
                transform.curve = static_cast<std::int32_t>(*curve);
            }
            break;
        case OptionId::sampleWindow:
            if (const auto number = numberFor(*option, value, 0, UINT32_MAX, error)) {
                transform.sampleWindow = *number;
            }
            break;
        case OptionId::adjusterWindow:
            if (const auto number = numberFor(*option, value, 0, UINT32_MAX, error)) {
                transform.adjusterWindow = *number;
            }
            break;
        case OptionId::lookaheadWindow:
            if (const auto number = numberFor(*option, value, 0, UINT32_MAX, error)) {
                transform.lookaheadWindow = *number;
            }
            break;
        case OptionId::samplesBetweenSwitches:
            if (const auto number = numberFor(*option, value, 0, UINT32_MAX, error)) {
                transform.samplesBetweenSwitches = *number;
            }
            break;
        case OptionId::putGetDelay:
            if (const auto number = numberFor(*option, value, 0, UINT32_MAX, error)) {
                transform.putGetDelay = *number;
            }
            break;
        case OptionId::changeThreshold:
            // The dialog's range check for the change threshold.
            if (const auto number = numberFor(*option, value, 0, 100, error)) {
                transform.pctChange = *number;
            }
            break;
        case OptionId::second:
            options.dump.secondFile = value;
            break;
        case OptionId::output:
            dumpOutputGiven = true;
            options.dump.dumpFile = value;
            break;
        case OptionId::every:
            if (const auto number = numberFor(*option, value, 0, UINT32_MAX, error)) {
                options.dump.everyNth = *number;
            }
            break;
        case OptionId::count:
            if (const auto number = numberFor(*option, value, 0, UINT32_MAX, error)) {
                options.dump.outputCount = *number;
            }
            break;
        }
        if (!error.empty()) {
            return refuse(std::move(error));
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
        if (!dumpOutputGiven) {
            return refuse("the dump command needs --output DUMPFILE");
        }
        options.command = Command::dump;
        options.dump.firstFile = operands[1];
    } else {
        return refuse("unknown command " + quoted(command) + ": give 'level' or 'dump'");
    }
    for (const OptionInfo* option : seen) {
        if (option->scope != Scope::any && option->scope != scope) {
            return refuse("option " + quoted(option->name) + " does not apply to the " + command +
                          " command");
        }
    }
    if (linearGiven && curveGiven) {
        return refuse("options '--linear' and '--curve' exclude each other");
    }
    if (logFlagsGiven && !options.logRequested) {
        return refuse("option '--log-flags' needs '--log FILE'");
    }
    return ParseResult{true, options, {}};
}

std::string helpText() {
    return R"(Usage: tarvoss-cli level INPUT OUTPUT [OPTION]...
  or:  tarvoss-cli dump FIRST --output DUMPFILE [OPTION]...
Level the loudness of a 16-bit PCM WAVE recording (mono or stereo) into OUTPUT,
or write the samples of one or two WAVE files as comma-separated text.

Options of level (the defaults are those of the desktop program):
      --linear FACTOR        straight gain curve with slope FACTOR (its low 16 bits,
                               taken as signed)
      --curve N              built-in gain curve N, 0 to 4 (default 4):
                               0 nil, 1 1000->3500;13000 flat,
                               2 x^0.75 to 5000; then flat,
                               3 x^0.75 to 3500; then flat,
                               4 approx x^0.75 to 3500; then flat
      --sample-window N      frames in the ring, 1 to 32767 (default 2200)
      --adjuster-window N    frames whose levels are averaged (default 2200)
      --lookahead-window N   frames between the newest frame and the averaged
                               stretch (default 0)
      --samples-between-switches N
                             hold time in frames after a multiplier change, at most
                               the sample window in force before the run (default 1100)
      --put-get-delay N      frames put before the first one is taken back, at most
                               the sample window - 2 (default 0)
      --change-threshold PCT percentage of the multiplier that a change must reach,
                               0 to 100 (default 25)

Options of dump:
      --second SECOND        a second WAVE file, printed beside FIRST with the
                               ratios of its samples to FIRST's
      --output DUMPFILE      the text file to write (required)
      --every N              length of each block of frames (default 1000)
      --count M              frames written from the start of each block (default 50)

Other options:
      --log FILE             write a log of the run to FILE (the five previous
                               generations are kept as FILE.bak1 to FILE.bak5)
      --log-flags FLAGS      what the log records (default *:*)
      --help                 display this help and exit
      --version              output version information and exit

Numbers are unsigned decimal. Exit status: 0 on success, 1 when the job failed,
2 when the command line could not be used.
)";
}

std::string versionText() {
    return std::string("tarvoss-cli (Tarvoss) ") + TARVOSS_VERSION + "\n";
}

} // namespace tarvoss::cli
