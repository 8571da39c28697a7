// tarvoss-cli: levels a WAVE recording, or dumps the samples of one or two, from the command
// line, through the same code as the desktop program's Transform and sample dump commands.
#include "CliOptions.h"
#include "Interrupt.h"
#include "LevelCommand.h"
#include "LoggerFactories.h"
#include "ResultText.h"
#include "SampleDump.h"
#include "SoundFile.h"
#include "TransformRun.h"
#include "main/LastResort.h"
#include "text/PrintableText.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tarvoss;
using namespace tarvoss::cli;
using namespace tarvoss::job;

void complain(const std::string& line) {
    text::printLines(stderr, std::string(programName) + ": ", line);
}

// Everything printed must reach standard output; when it cannot (a full disk, a closed pipe)
// the command has failed, whatever it did before.
int finishOutput(int status) {
    if (std::fflush(stdout) != 0) {
        complain(std::string("write error: ") + std::strerror(errno));
        return exitFailure;
    }
    if (std::ferror(stdout) != 0) {
        complain("write error");
        return exitFailure;
    }
    return status;
}

// Whether the dump file is a regular file that exists and is neither FIRST nor SECOND.
bool existsApartFromTheInputs(const SampleDumpSettings& settings) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::is_regular_file(settings.dumpFile, error)) {
        return false;
    }
    for (const std::string& input : {settings.firstFile, settings.secondFile}) {
        if (!input.empty() && fs::equivalent(settings.dumpFile, input, error)) {
            return false;
        }
    }
    return true;
}

int dump(const CliOptions& options) {
    // The dialog's own check of n and m, told here with the options' names.
    const SampleDumpSettings& settings = options.dump;
    if (settings.everyNth == 0 || settings.outputCount == 0 ||
        settings.everyNth < settings.outputCount) {
        complain("options '--every' and '--count' need N >= M >= 1, not " +
                 std::to_string(settings.everyNth) + " and " +
                 std::to_string(settings.outputCount));
        std::fprintf(stderr, "Try '%s --help' for more information.\n", programName);
        return exitUsage;
    }
    // "-" would be taken as the name of a file in the current folder.
    if (settings.dumpFile == "-") {
        complain("option '--output' names '-': the dump is written to a file; give a file name, "
                 "or /dev/stdout to print it");
        std::fprintf(stderr, "Try '%s --help' for more information.\n", programName);
        return exitUsage;
    }
    // An existing file is replaced only when asked, as the level command's OUTPUT is: a
    // recording named by mistake after --output would otherwise become text. A file that is
    // one of the recordings read is told as such by the dump itself.
    if (!options.batch.force && existsApartFromTheInputs(settings)) {
        complain(text::quotedName(settings.dumpFile) + " exists; give -f/--force to replace it");
        return exitFailure;
    }
    NoBusyIndicator busy;
    errno = 0;
    const SampleDumpOutcome outcome = dumpSamples(options.dump, busy);
    const int errorNumber = errno;
    const SampleDumpResult result = outcome.result;
    for (const std::string& note : outcome.notes) {
        complain(note);
    }
    if (result != SampleDumpResult::ok) {
        complain(sampleDumpMessage(result));
        complain(dumpHint(outcome, options.dump, errorNumber));
        // A dump file that would overwrite an input is a command line that cannot be used, as
        // an output that names an input of the level command is.
        return result == SampleDumpResult::dumpFileIsInput ? exitUsage : exitFailure;
    }
    return exitSuccess;
}

// The log is used and deleted through its interface only: the library keeps the rest of
// DebugLog (its type information included) to itself.
struct LogDeleter {
    void operator()(DebugLogInterface* log) const { delete log; }
};

int runCommand(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const ParseResult parsed = parseCommandLine(arguments);
    if (!parsed.ok) {
        complain(parsed.error);
        std::fprintf(stderr, "Try '%s --help' for more information.\n", programName);
        return exitUsage;
    }
    const CliOptions& options = parsed.options;
    switch (options.command) {
    case Command::help:
        std::fputs(helpText().c_str(), stdout);
        return finishOutput(exitSuccess);
    case Command::version:
        std::fputs(versionText().c_str(), stdout);
        return finishOutput(exitSuccess);
    case Command::level:
    case Command::analyze:
    case Command::dump:
        break;
    }

    // Levelling and measuring are planned, and refused, before the log is made.
    PreparedLevel prepared;
    if (options.command == Command::dump && options.logRequested) {
        const SampleDumpSettings& dumped = options.dump;
        const std::string refusal = sideFileRefusal(
            "--log", options.logFile, {dumped.firstFile, dumped.secondFile, dumped.dumpFile});
        if (!refusal.empty()) {
            complain(refusal);
            std::fprintf(stderr, "Try '%s --help' for more information.\n", programName);
            return exitUsage;
        }
    }
    if (options.command != Command::dump) {
        prepared = prepareLevel(options);
        if (prepared.status) {
            return finishOutput(*prepared.status);
        }
    }

    // The log comes first and goes last, so that it holds the engine's statistics and the sound
    // files' lines, which are written as they are destroyed inside runLevel() and dump().
    std::unique_ptr<DebugLogInterface, LogDeleter> log;
    if (options.logRequested) {
        log.reset(static_cast<DebugLogInterface*>(
            makeDebugLog(options.logFile.c_str(), options.logFlags.c_str())));
        const char* created = log ? log->getOutputFileName() : nullptr;
        if (created == nullptr || created[0] == '\0') {
            complain("could not create the log file " + text::quotedName(options.logFile));
        }
    }
    const int status =
        options.command == Command::dump ? dump(options) : runLevel(options, prepared);
    const int finished = finishOutput(status);
    // Stopped by Ctrl-C or SIGTERM: the summary and the report are out, the log is closed, and
    // the program ends as the signal would have ended it.
    log.reset();
    endAsInterruptedIfAsked();
    return finished;
}

} // namespace

int main(int argc, char** argv) {
#if defined(__GLIBC__)
    // The run's threads (workers, readers, writers) allocate little, and their large blocks are
    // mapped on their own: one heap serves them all, where each thread would otherwise get a
    // heap of its own.
    mallopt(M_ARENA_MAX, 1);
#endif
    // Past a file size limit (ulimit -f) a write fails with EFBIG instead of ending the program
    // on the spot: the output is then told as not written, and no partial file stays.
    std::signal(SIGXFSZ, SIG_IGN);
    return runMain(programName, exitFailure, [&] { return runCommand(argc, argv); });
}
