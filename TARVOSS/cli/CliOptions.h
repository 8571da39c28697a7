// The command line of tarvoss-cli: its commands, options and their checks, apart from main() so
// that a malformed line is recognised before anything is opened or written.
#pragma once

#include "SampleDump.h"
#include "TransformRun.h"

#include <string>
#include <vector>

namespace tarvoss::cli {

inline constexpr const char* programName = "tarvoss-cli";

// Exit statuses: a failed job, and a command line that could not be used.
inline constexpr int exitSuccess = 0;
inline constexpr int exitFailure = 1;
inline constexpr int exitUsage = 2;

enum class Command { help, version, level, dump };

struct CliOptions {
    Command command = Command::help;
    // level INPUT OUTPUT: the main dialog's fields, with its defaults.
    std::string input;
    std::string output;
    TransformSettings transform;
    // dump FIRST [--second SECOND] --output DUMPFILE [--every N] [--count M].
    SampleDumpSettings dump;
    // --log FILE [--log-flags FLAGS]: no log file without --log.
    bool logRequested = false;
    std::string logFile;
    std::string logFlags = "*:*";
};

struct ParseResult {
    bool ok = false;
    CliOptions options;
    // Why the line was refused, naming the option or argument at fault; empty when ok.
    std::string error;
};

// Parses the arguments after the program name. Options may come before or after the command
// and its operands, as "--name value" or "--name=value"; "--" ends the options. --help and
// --version take effect where they stand. Numbers are unsigned 32-bit decimal.
//   {"level", "in.wav", "out.wav", "--curve", "2"} -> level, Tarvoss curve 2
//   {"level", "in.wav", "out.wav", "--linear=3"}   -> level, linear factor 3
//   {"dump", "a.wav", "--output", "a.txt"}          -> dump, every 1000th block of 50
//   {"level", "in.wav", "out.wav", "--curve", "5"} -> refused: "option '--curve' ..."
ParseResult parseCommandLine(const std::vector<std::string>& arguments);

// The texts of --help and --version.
std::string helpText();
std::string versionText();

} // namespace tarvoss::cli
