// The summary line and the failure hints of a levelling job.
#include "ResultText.h"
#include "LoudnessText.h"
#include "text/PrintableText.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvoss::job {

namespace {
std::string quoted(const std::string& text) {
    return text::quotedName(text);
}

std::string plural(std::uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The summary line up to its note, and the note, with what lies between them.
std::string summaryLine(const RunSummary& summary, const std::string& beforeNote) {
    std::string line = framesText(summary.frames, summary.samplesPerSecond);
    line += ", " + plural(summary.multiplierChanges, "multiplier change", "multiplier changes");
    line += ", " + plural(summary.clips, "clip", "clips");
    line += beforeNote;
    // An empty input has nothing to say about silence.
    if (summary.silentFrames == 0 && summary.frames != 0) {
        line += "; no input frame is exactly silent in both channels, so the gain moved only on "
                "clips and at the end";
    }
    return line;
}
} // namespace

std::string framesText(std::uint64_t frames, std::uint32_t samplesPerSecond) {
    std::string text = plural(frames, "frame", "frames");
    if (samplesPerSecond != 0) {
        const std::uint64_t rate = samplesPerSecond;
        char duration[64];
        std::snprintf(duration, sizeof duration, " (%" PRIu64 ".%03" PRIu64 " s at %" PRIu64 " Hz)",
                      frames / rate, frames % rate * 1000 / rate, rate);
        text += duration;
    }
    return text;
}

RunSummary summarise(const SoundFile& sound) {
    RunSummary summary;
    summary.frames = sound.framesWritten();
    summary.samplesPerSecond = sound.getSamplesPerSecond();
    summary.multiplierChanges = sound.engine().multiplierChanges();
    summary.clips = sound.engine().numberOfClips();
    summary.silentFrames = sound.silentFramesRead();
    return summary;
}

std::string summaryLine(const RunSummary& summary) {
    return summaryLine(summary, std::string());
}

std::string summaryLine(const RunSummary& summary, const loudness::LoudnessFigures& before,
                        const loudness::LoudnessFigures& after) {
    return summaryLine(summary, ", " + loudness::loudnessChangeText(before, after));
}

namespace {

// "a FIFO", "a socket", ... for a file that is neither a regular file nor a folder.
const char* kindOf(mode_t mode) {
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    return "not a regular file";
}

} // namespace

std::string badInputHint(const std::string& input, const char* role, const char* accepted) {
    struct stat status {};
    if (::stat(input.c_str(), &status) != 0) {
        return quoted(input) + ": " + std::strerror(errno);
    }
    if (S_ISDIR(status.st_mode)) {
        return quoted(input) + " is a folder; give as " + role + " " + accepted;
    }
    // Opening a FIFO would wait for a writer.
    if (!S_ISREG(status.st_mode)) {
        return quoted(input) + " is " + kindOf(status.st_mode) + "; give as " + role + " " +
               accepted + " in a regular file";
    }
    const int descriptor = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return quoted(input) + ": " + std::strerror(errno);
    }
    ::close(descriptor);
    return std::string("give as ") + role + " " + accepted + " (" + quoted(input) + " is not one)";
}

std::string transformHint(TransformResult result, const SoundFile& sound,
                          const GainSettings& settings, const std::string& output) {
    switch (result) {
    case TransformResult::ok:
        return "";
    case TransformResult::curveFailed:
        return "give --curve a number from 0 to " + std::to_string(GainSettings::curveCount - 1);
    case TransformResult::switchesFailed:
        return "give --samples-between-switches a number from 1 to " +
               std::to_string(sound.engine().sampleWindowSize()) +
               ": it is checked against the sample window in force before the run";
    case TransformResult::windowFailed:
        return "give --sample-window a number from 1 to " +
               std::to_string(GainSettings::maxWindow) +
               " and at least --adjuster-window + --lookahead-window (" +
               std::to_string(std::uint64_t{settings.adjusterWindow} + settings.lookaheadWindow) +
               ")";
    case TransformResult::runFailed:
        break;
    }
    switch (sound.lastRunFailure()) {
    case SoundFile::RunFailure::delayTooLarge:
        return settings.sampleWindow >= 2
                   ? "give --put-get-delay at most the sample window - 2 (" +
                         std::to_string(settings.sampleWindow - 2) + ")"
                   : "give --sample-window at least 2, and --put-get-delay at most the sample "
                     "window - 2";
    case SoundFile::RunFailure::outputIsInput:
        return "give an OUTPUT other than the input: " + quoted(output) +
               " is the input file itself";
    case SoundFile::RunFailure::outputNotCreated:
        if (!sound.outputProblem().empty()) {
            return sound.outputProblem();
        }
        if (sound.outputErrorNumber() != 0) {
            return "cannot create " + quoted(output) + ": " +
                   std::strerror(sound.outputErrorNumber());
        }
        return "check that " + quoted(output) + " can be created";
    case SoundFile::RunFailure::writeFailed:
        if (!sound.outputProblem().empty()) {
            return sound.outputProblem();
        }
        if (sound.outputErrorNumber() != 0) {
            return "the levelled file could not take the place of " + quoted(output) + ": " +
                   std::strerror(sound.outputErrorNumber());
        }
        return "not all of " + quoted(output) +
               " could be written; check the free space where it is";
    case SoundFile::RunFailure::outputNotRegular:
        return "the output must be a regular file: " + quoted(output) +
               " is a folder or a device; give as OUTPUT the name of a file";
    case SoundFile::RunFailure::outputTooLarge:
        if (!sound.outputProblem().empty()) {
            return sound.outputProblem();
        }
        return "INPUT has more frames than the form of " + quoted(output) +
               " can hold; give an OUTPUT ending in .wav, .w64 or .flac, or level it in shorter "
               "parts";
    case SoundFile::RunFailure::cancelled:
        return "the run was stopped before it ended; " + quoted(output) + " was left as it was";
    case SoundFile::RunFailure::engineRefused:
        return "the gain engine handed back no frame; check the window settings";
    case SoundFile::RunFailure::inputNotOpen:
    case SoundFile::RunFailure::none:
        break;
    }
    return "check that INPUT can be read to its end";
}

std::string dumpHint(const SampleDumpOutcome& outcome, const SampleDumpSettings& settings,
                     int errorNumber) {
    // A file that is there and regular but refused: what was found in it.
    const auto refused = [&outcome](const std::string& input, const char* role) {
        struct stat status {};
        if (outcome.inputProblem.empty() || ::stat(input.c_str(), &status) != 0 ||
            !S_ISREG(status.st_mode)) {
            return badInputHint(input, role);
        }
        return quoted(input) + ": " + outcome.inputProblem + "; give as " + role + " " +
               levelledRecordings;
    };
    switch (outcome.result) {
    case SampleDumpResult::ok:
        return "";
    case SampleDumpResult::missingFiles:
        return "give FIRST and --output DUMPFILE, neither of them empty";
    case SampleDumpResult::badNumbers:
        return "give --every N and --count M with N >= M >= 1 (now " +
               std::to_string(settings.everyNth) + " and " + std::to_string(settings.outputCount) +
               ")";
    case SampleDumpResult::dumpFileFailed:
        return "cannot create " + quoted(settings.dumpFile) +
               (errorNumber != 0 ? std::string(": ") + std::strerror(errorNumber) : "");
    case SampleDumpResult::firstFileFailed:
        return refused(settings.firstFile, "FIRST");
    case SampleDumpResult::secondFileFailed:
        return refused(settings.secondFile, "SECOND");
    case SampleDumpResult::dumpFileIsInput:
        return "give as --output a file other than FIRST and SECOND: " + quoted(settings.dumpFile) +
               " is one of them";
    case SampleDumpResult::dumpWriteFailed:
        return "not all of " + quoted(settings.dumpFile) +
               " could be written; check the free space where it is";
    }
    return "";
}

} // namespace tarvoss::job
