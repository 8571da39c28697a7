// The command line of tarvoss-cli: its commands, options and their checks, apart from main() so
// that a malformed line is recognised before anything is opened or written.
#pragma once

#include "LevelSettings.h"
#include "OptionRow.h"
#include "SampleDump.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvoss::cli {

using job::FrameSpan;
using job::TimedGainSettings;

inline constexpr const char* programName = "tarvoss-cli";

// Exit statuses: a failed job, and a command line that could not be used.
inline constexpr int exitSuccess = 0;
inline constexpr int exitFailure = 1;
inline constexpr int exitUsage = 2;
// Not returned: after Ctrl-C the program ends as SIGINT ends it, which a shell shows as 128 + 2.
inline constexpr int exitInterrupted = 130;

enum class Command { help, version, level, dump, analyze };

// How many files one command levels, and how.
struct BatchSettings {
    std::string suffix;     // --suffix: added to each output's name; outputs beside the inputs
    bool recursive = false; // -r: a folder's subfolders too
    bool force = false;     // -f: existing outputs are replaced
    bool dryRun = false;    // -n: list what would be written, write nothing
    bool quiet = false;     // -q: no progress, no per-file lines, no summary
    std::uint32_t jobs = 0; // -j: files at a time; 0 for the number of cores
    std::string report;     // --report: the JSON report's file
    std::string gainTrace;  // --gain-trace: the multiplier changes of the one input, as CSV
    std::string plot;       // --plot: a picture of the one input's run, PNG or SVG
    bool json = false;      // analyze --json: the figures as JSON on standard output
};

// What the log records unless --log-flags says otherwise.
inline constexpr std::string_view defaultLogFlags = "*:*";

// The level and analyze commands' settings of each file are the job's (LevelSettings); the rest
// says which files and how the command runs.
struct CliOptions : job::LevelSettings {
    Command command = Command::help;
    // level INPUT OUTPUT: the one input and its output. With -o or --suffix, output is the -o
    // value (or empty) and every INPUT is in inputs.
    std::string input;
    std::string output;
    // level and analyze: every INPUT, files or folders.
    std::vector<std::string> inputs;
    BatchSettings batch;
    // dump FIRST [--second SECOND] --output DUMPFILE [--every N] [--count M].
    SampleDumpSettings dump;
    // --log FILE [--log-flags FLAGS]: no log file without --log.
    bool logRequested = false;
    std::string logFile;
    std::string logFlags{defaultLogFlags};
};

using Scope = job::OptionScope;
using job::Range;
using OptionRow = job::OptionRow<CliOptions>;

// Whether an option of the scope may be given to the command.
bool appliesTo(Scope scope, Command command);

// Every option, in the order the help lists them.
std::span<const OptionRow> optionTable();

struct ParseResult {
    bool ok = false;
    CliOptions options;
    // Why the line was refused, naming the option or argument at fault; empty when ok.
    std::string error;
};

// Parses the arguments after the program name. Options may come before or after the command
// and its operands, as "--name value", "--name=value", "-x value" or "-xvalue"; "--" ends the
// options. --help and --version take effect where they stand. Numbers are unsigned 32-bit
// decimal. A mistyped long option is refused with the name it most likely meant.
//   {"level", "in.wav", "out.wav", "--curve", "2"} -> level, Tarvoss curve 2
//   {"level", "in.wav", "out.wav", "--linear=3"}   -> level, linear factor 3
//   {"dump", "a.wav", "--output", "a.txt"}          -> dump, every 1000th block of 50
//   {"level", "in.wav", "out.wav", "--curve", "5"} -> refused: "option '--curve' ..."
//   {"level", "a.wav", "b.wav", "-o", "out"}        -> level, inputs a.wav and b.wav into out/
//   {"level", "in.wav", "out.wav", "--curv", "2"}  -> refused: "... did you mean '--curve'?"
ParseResult parseCommandLine(const std::vector<std::string>& arguments);

// The options under one heading of the help, in the table's order.
struct HelpSection {
    std::string_view title; // "Options of level:"
    std::vector<const OptionRow*> options;
};
std::vector<HelpSection> helpSections();
// An option's help with {range} and {default} filled in; its lines apart by '\n'.
std::string optionHelp(const OptionRow& option);

// What each exit status means, as the help and the manual page tell it.
struct ExitStatusText {
    int status;
    std::string_view meaning; // lines apart by '\n'
};
std::span<const ExitStatusText> exitStatusTexts();

// The texts of --help and --version.
std::string helpText();
std::string versionText();

} // namespace tarvoss::cli
