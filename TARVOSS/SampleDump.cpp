// The sample dump: m frames out of every n of one recording, or of two side by side with the
// ratios of the second file's samples to the first's, as comma-separated text.
#include "SampleDump.h"
#include "SoundFile.h"
#include "formats/SoundInput.h"
#include "output/PartialFile.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace tarvoss {

namespace {
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using TextFile = std::unique_ptr<std::FILE, FileCloser>;

// Whether both paths name one existing file, also through links or other spellings.
bool sameFile(const std::string& one, const std::string& other) {
    struct stat first {};
    struct stat second {};
    return ::stat(one.c_str(), &first) == 0 && ::stat(other.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// One recording's frames, one at a time, read as levelling reads them.
class DumpInput {
public:
    explicit DumpInput(const std::string& path) : path_(path), sound_(path) {}

    // False when the path names no recording whose frames can be read, with why in problem().
    // A FIFO is not opened: it would wait for a writer.
    bool open() {
        formats::OpenedInput opened = formats::openSoundInput(path_);
        if (!opened.ok()) {
            problem_ = opened.error;
            return false;
        }
        format_ = opened.format;
        plain16_ = formats::isPlain16BitWave(opened);
        if (!sound_.openInput(std::move(opened))) {
            problem_ = sound_.inputProblem();
            return false;
        }
        return true;
    }
    bool next(std::int16_t& left, std::int16_t& right) {
        return sound_.readSampleFrame(left, right);
    }

    const std::string& path() const { return path_; }
    const std::string& problem() const { return problem_; }
    const formats::SoundFormat& format() const { return format_; }
    // What to say of this input before its frames: its own notes, and samples not 16-bit PCM.
    void addNotes(std::vector<std::string>& notes) const {
        for (const std::string& note : sound_.inputNotes()) {
            notes.push_back("'" + path_ + "': " + note);
        }
        if (!plain16_ && format_.encoding != formats::Encoding::pcm16) {
            notes.push_back("'" + path_ + "' is " + formats::describe(format_) +
                            ": its samples are shown brought to 16 bits");
        }
    }

private:
    std::string path_;
    SoundFile sound_;
    std::string problem_;
    formats::SoundFormat format_;
    bool plain16_ = false;
};

// What differs between the two inputs that the dump sets side by side.
void addPairNotes(const DumpInput& first, const DumpInput& second,
                  std::vector<std::string>& notes) {
    const formats::SoundFormat& one = first.format();
    const formats::SoundFormat& other = second.format();
    if (one.channels != other.channels) {
        const DumpInput& mono = one.channels == 1 ? first : second;
        const DumpInput& stereo = one.channels == 1 ? second : first;
        notes.push_back("'" + mono.path() + "' is mono beside the stereo '" + stereo.path() +
                        "': its right samples are shown as 0");
    }
    if (one.sampleRate != other.sampleRate) {
        notes.push_back("'" + first.path() + "' is at " + std::to_string(one.sampleRate) +
                        " Hz and '" + second.path() + "' at " + std::to_string(other.sampleRate) +
                        " Hz: their frames are set side by side by number, not by time");
    }
}

// second / first as a double, 0.0 when first is 0.
double ratio(std::int16_t second, std::int16_t first) {
    return first != 0 ? static_cast<double>(second) / static_cast<double>(first) : 0.0;
}
} // namespace

const char* sampleDumpMessage(SampleDumpResult result) {
    switch (result) {
    case SampleDumpResult::ok:
        return "";
    case SampleDumpResult::missingFiles:
        return "Must set at least First File and Output File";
    case SampleDumpResult::badNumbers:
        return "Numbers not valid, need: n > 0, m > 0, n >= m";
    case SampleDumpResult::dumpFileFailed:
        return "Could not open Ouput file";
    case SampleDumpResult::firstFileFailed:
        return "Could not open First Wave file";
    case SampleDumpResult::secondFileFailed:
        return "Could not open Second Wave file";
    case SampleDumpResult::dumpWriteFailed:
        return "Could not write the sample dump file";
    case SampleDumpResult::dumpFileIsInput:
        return "The sample dump file must not be one of the Wave files";
    }
    return "";
}

SampleDumpResult writeSampleDump(const SampleDumpSettings& settings, BusyIndicator& busy) {
    return dumpSamples(settings, busy).result;
}

SampleDumpOutcome dumpSamples(const SampleDumpSettings& settings, BusyIndicator& busy) {
    SampleDumpOutcome outcome;
    const auto fail = [&outcome](SampleDumpResult result, std::string problem = {}) {
        outcome.result = result;
        outcome.inputProblem = std::move(problem);
        outcome.notes.clear();
        return outcome;
    };
    if (settings.firstFile.empty() || settings.dumpFile.empty()) {
        return fail(SampleDumpResult::missingFiles);
    }
    const std::uint32_t everyNth = settings.everyNth;
    const std::uint32_t outputCount = settings.outputCount;
    if (everyNth < outputCount || everyNth == 0 || outputCount == 0) {
        return fail(SampleDumpResult::badNumbers);
    }
    // Creating the dump file empties it: it must not be one of the recordings.
    if (sameFile(settings.dumpFile, settings.firstFile) ||
        (!settings.secondFile.empty() && sameFile(settings.dumpFile, settings.secondFile))) {
        return fail(SampleDumpResult::dumpFileIsInput);
    }
    // The dump goes to a temporary file beside the dump file, created before the inputs are
    // opened, and takes the dump file's place only once it is complete: a bad input leaves an
    // existing dump file as it was. A device or a pipe is written to directly.
    PartialFile partial;
    if (partial.create(settings.dumpFile, PartialFile::OtherTargets::writeInPlace) !=
        PartialFile::Status::ok) {
        errno = partial.errorNumber() != 0 ? partial.errorNumber() : EISDIR;
        return fail(SampleDumpResult::dumpFileFailed);
    }
    TextFile dump(std::fopen(partial.path().c_str(), "w"));
    if (!dump) {
        return fail(SampleDumpResult::dumpFileFailed);
    }
    DumpInput first(settings.firstFile);
    if (!first.open()) {
        return fail(SampleDumpResult::firstFileFailed, first.problem());
    }
    DumpInput second(settings.secondFile);
    const bool withSecond = !settings.secondFile.empty();
    if (withSecond && !second.open()) {
        return fail(SampleDumpResult::secondFileFailed, second.problem());
    }
    first.addNotes(outcome.notes);
    if (withSecond) {
        second.addNotes(outcome.notes);
        addPairNotes(first, second, outcome.notes);
    }
    std::uint64_t secondFrames = 0;
    std::uint64_t firstFrames = 0;

    busy.begin();
    std::FILE* const out = dump.get();
    for (std::uint32_t k = 0;; ++k) {
        const bool selected = k % everyNth < outputCount;
        std::int16_t left1 = 0;
        std::int16_t right1 = 0;
        if (!first.next(left1, right1)) {
            break;
        }
        ++firstFrames;
        if (selected) {
            std::fprintf(out, "%7d,%6d,%6d", static_cast<int>(k + 1), left1, right1);
        }
        if (withSecond) {
            // Read on every frame, selected or not, so both files stay in step; once the
            // second file has ended its samples stay -1.
            std::int16_t left2 = -1;
            std::int16_t right2 = -1;
            secondFrames += second.next(left2, right2) ? 1 : 0;
            if (selected) {
                std::fprintf(out, ",%6d,%6d,%7.3f,%7.3f", left2, right2, ratio(left2, left1),
                             ratio(right2, right1));
            }
        }
        if (selected) {
            std::fputs("\n", out);
        }
    }
    const bool writeFailed = std::ferror(out) != 0;
    const bool closeFailed = std::fclose(dump.release()) != 0;
    const bool written = !writeFailed && !closeFailed && partial.commit();
    busy.end();
    if (withSecond && secondFrames < firstFrames) {
        outcome.notes.push_back("'" + second.path() + "' ends after " +
                                std::to_string(secondFrames) + " of the " +
                                std::to_string(firstFrames) + " frames of '" + first.path() +
                                "': its samples are shown as -1 after that");
    }
    outcome.result = written ? SampleDumpResult::ok : SampleDumpResult::dumpWriteFailed;
    return outcome;
}

} // namespace tarvoss
