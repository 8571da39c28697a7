// Parsing and checking of tarvoss-cli's command line, driven by one table of options.
#include "CliOptions.h"
#include "LogFlagsCheck.h"
#include "PlotFile.h"
#include "SettingRows.h"
#include "Suggestion.h"
#include "TarvossVersion.h"
#include "UnsignedNumber.h"

#include <algorithm>
#include <optional>
#include <vector>

#include <sys/stat.h>

namespace tarvoss::cli {

using namespace tarvoss::job;

namespace {

const SampleDumpSettings dumpDefaults{};

constexpr std::uint32_t maxJobs = 1024;

// The command line's own options, after the job's settings (SettingRows.h). To add an option,
// add its row here or there; parseCommandLine and helpText need no change.
const OptionRow commandRows[] = {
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
         },
     .emptyRefusal = "a file or folder name"},
    {.name = "--suffix",
     .valueName = "TEXT",
     .scope = Scope::writing,
     .help = "write each output beside its input, named with TEXT\nbefore the extension "
             "(with -o, into its folder)",
     .setText =
         [](CliOptions& o, std::string_view text) {
             // It goes into the file's own name; a '/' would make it a folder that is not there.
             if (text.find('/') != std::string_view::npos) {
                 return std::string("a text without '/' to add to the file names");
             }
             o.batch.suffix = text;
             return std::string();
         },
     .emptyRefusal = "a text to add to the file names"},
    {.name = "--force",
     .shortName = 'f',
     .scope = Scope::output,
     .help = "replace outputs that exist (they are skipped otherwise);\ndump: replace the text "
             "file",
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
     .help = "a second recording (any form that level reads),\nprinted beside FIRST with the "
             "ratios of its\nsamples to FIRST's",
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

// The job's settings, then the command line's own options.
const std::vector<OptionRow>& optionRows() {
    static const std::vector<OptionRow> rows = [] {
        const std::span<const OptionRow> settings = job::settingRows<CliOptions>();
        std::vector<OptionRow> all(settings.begin(), settings.end());
        all.insert(all.end(), std::begin(commandRows), std::end(commandRows));
        return all;
    }();
    return rows;
}

const OptionRow* findOption(std::string_view name) {
    for (const OptionRow& option : optionRows()) {
        if (option.name == name) {
            return &option;
        }
    }
    return nullptr;
}

const OptionRow* findShortOption(char letter) {
    for (const OptionRow& option : optionRows()) {
        if (option.shortName != 0 && option.shortName == letter) {
            return &option;
        }
    }
    return nullptr;
}

ParseResult refuse(std::string error) {
    ParseResult result;
    result.error = std::move(error);
    return result;
}

// An argument taken for options that could not be used, with the way to give it as a name when
// a file of that name is there ("-take1.wav" is the options -t, -a, ...).
ParseResult refuseOptions(std::string error, const std::string& argument) {
    struct stat status {};
    if (::stat(argument.c_str(), &status) == 0) {
        error += "\n" + job::quoted(argument) +
                 " is a file: to name it, give it after '--' or as " + job::quoted("./" + argument);
    }
    return refuse(std::move(error));
}

bool given(const std::vector<const OptionRow*>& seen, std::string_view name) {
    return std::any_of(seen.begin(), seen.end(),
                       [name](const OptionRow* option) { return option->name == name; });
}

// "unknown option '--curv'; did you mean '--curve'?"
std::string unknownOption(std::string_view name) {
    std::vector<std::string_view> names;
    for (const OptionRow& option : optionRows()) {
        names.push_back(option.name);
    }
    return job::unknownOptionRefusal(name, names);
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
            // "-o=out" would name a file "=out": the '=' belongs to the long form.
            if (value.front() == '=') {
                const std::string letter = std::string("-") + argument[at];
                return "option " + quoted(letter) + " takes its value without '=': give " +
                       quoted(letter + " " + value.substr(1)) + " or " +
                       quoted(std::string(option->name) + value) + ", not " + quoted(argument);
            }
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
    if (operands[2].empty()) {
        return std::string("an empty OUTPUT name; give a file or a folder");
    }
    options.input = operands[1];
    options.output = operands[2];
    options.inputs = {options.input};
    return std::nullopt;
}

// Reads one argument of a long option ("--name", "--name=value", "--name value"); ended when
// the option ends the parse where it stands.
std::optional<std::string> takeLongOption(const std::vector<std::string>& arguments,
                                          std::size_t& index, CliOptions& options,
                                          std::vector<const OptionRow*>& seen, bool& ended) {
    const std::string& argument = arguments[index];
    const std::size_t equals = argument.find('=');
    const std::string_view name = std::string_view(argument).substr(
        0, equals == std::string::npos ? argument.size() : equals);
    const OptionRow* option = findOption(name);
    if (option == nullptr) {
        return unknownOption(name);
    }
    if (option->valueName.empty()) {
        if (equals != std::string::npos) {
            return "option " + quoted(option->name) + " does not take a value";
        }
        option->setSwitch(options);
        ended = option->endsParse;
    } else {
        std::string value;
        if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
        } else if (index + 1 < arguments.size()) {
            value = arguments[++index];
        } else {
            return "option " + quoted(option->name) + " needs a value";
        }
        if (std::optional<std::string> error = takeValue(*option, value, options)) {
            return error;
        }
    }
    seen.push_back(option);
    return std::nullopt;
}

// Why the options given do not go together, or with the command; nothing when they do.
std::optional<std::string> combinationRefusal(const std::vector<const OptionRow*>& seen,
                                              const std::string& command,
                                              const CliOptions& options) {
    for (const OptionRow* option : seen) {
        if (!appliesTo(option->scope, options.command)) {
            return "option " + quoted(option->name) + " does not apply to the " + command +
                   " command";
        }
    }
    for (const OptionRow& option : optionRows()) {
        if (!given(seen, option.name)) {
            continue;
        }
        if (!option.excludes.empty() && given(seen, option.excludes)) {
            return "options " + quoted(option.name) + " and " + quoted(option.excludes) +
                   " exclude each other";
        }
        if (!option.needs.empty() && !given(seen, option.needs)) {
            return "option " + quoted(option.name) + " needs " +
                   quoted(std::string(option.needs) + " " +
                          std::string(findOption(option.needs)->valueName));
        }
    }
    if (given(seen, "--gain-trace") && options.inputs.size() != 1) {
        return "option '--gain-trace' traces one INPUT file; give exactly one";
    }
    if (given(seen, "--plot") && options.inputs.size() != 1) {
        return "option '--plot' draws the run of one INPUT file; give exactly one";
    }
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
    return optionRows();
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
                return refuseOptions(std::move(*error), argument);
            }
            if (ended) {
                return ParseResult{true, options, {}};
            }
            continue;
        }
        bool ended = false;
        if (std::optional<std::string> error =
                takeLongOption(arguments, index, options, seen, ended)) {
            return refuseOptions(std::move(*error), argument);
        }
        if (ended) {
            return ParseResult{true, options, {}};
        }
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
            return refuse("unexpected argument " + quoted(operands[2]) +
                          ": the dump takes one FIRST; give the dump file after --output and a "
                          "second recording after --second (dump FIRST --output DUMPFILE "
                          "[--second SECOND])");
        }
        if (!given(seen, "--output")) {
            return refuse("the dump command needs --output DUMPFILE");
        }
        options.command = Command::dump;
        options.dump.firstFile = operands[1];
    } else {
        return refuse("unknown command " + quoted(command) + ": give 'level', 'analyze' or 'dump'");
    }
    if (std::optional<std::string> error = combinationRefusal(seen, command, options)) {
        return refuse(std::move(*error));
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
        for (const OptionRow& option : optionRows()) {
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
        {exitInterrupted, "stopped by Ctrl-C (SIGINT; 143 for SIGTERM): the files under way were\n"
                          "cancelled and no other was started; the summary and the report say\n"
                          "which"},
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
           "as a time, such as 50ms or 2s, which becomes frames at each file's own rate. A\n"
           "value in MS, PCT, DB, DBFS, DBTP or LUFS may end in its unit: 1500ms, 25%, -3dB.\n"
           "\nExit status:\n";
    for (const ExitStatusText& text : exitStatusTexts()) {
        std::string meaning(text.meaning);
        // Continued lines start under the meaning's first: after " ", the status and "  ".
        const std::string indent(std::to_string(text.status).size() + 3, ' ');
        for (std::size_t at = meaning.find('\n'); at != std::string::npos;
             at = meaning.find('\n', at + 1)) {
            meaning.insert(at + 1, indent);
        }
        // Appended piece by piece: g++ 12 warns of a false overlap in " " + std::string when
        // it compiles position-independent code.
        out += ' ';
        out += std::to_string(text.status);
        out += "  ";
        out += meaning;
        out += '\n';
    }
    return out;
}

std::string versionText() {
    return std::string("tarvoss-cli (Tarvoss) ") + version::full + "\n";
}

} // namespace tarvoss::cli
