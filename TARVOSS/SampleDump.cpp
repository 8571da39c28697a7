// The sample dump: m frames out of every n of one WAVE file, or of two side by side with the
// ratios of the second file's samples to the first's, as comma-separated text.
#include "SampleDump.h"
#include "WaveFile.h"
#include "frames/FrameReader.h"
#include "frames/WaveFrames.h"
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

// One WAVE file's frames, one at a time.
class WaveInput {
public:
    // False when the path names no WAVE file whose frames can be read. Only a regular file is
    // opened: a FIFO would wait for a writer.
    bool open(const std::string& path) {
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
            wave_.open(path.c_str(), nullptr, WaveFile::readMode) < 0 ||
            !isLevellableWave(wave_.format())) {
            return false;
        }
        frames_.emplace(wave_);
        reader_.emplace(*frames_);
        return true;
    }
    bool next(std::int16_t& left, std::int16_t& right) {
        return reader_ && reader_->next(left, right);
    }

private:
    WaveFile wave_;
    std::optional<WaveFrameSource> frames_;
    std::optional<FrameReader> reader_;
};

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
    if (settings.firstFile.empty() || settings.dumpFile.empty()) {
        return SampleDumpResult::missingFiles;
    }
    const std::uint32_t everyNth = settings.everyNth;
    const std::uint32_t outputCount = settings.outputCount;
    if (everyNth < outputCount || everyNth == 0 || outputCount == 0) {
        return SampleDumpResult::badNumbers;
    }
    // Creating the dump file empties it: it must not be one of the recordings.
    if (sameFile(settings.dumpFile, settings.firstFile) ||
        (!settings.secondFile.empty() && sameFile(settings.dumpFile, settings.secondFile))) {
        return SampleDumpResult::dumpFileIsInput;
    }
    // The dump goes to a temporary file beside the dump file, created before the inputs are
    // opened, and takes the dump file's place only once it is complete: a bad input leaves an
    // existing dump file as it was. A device or a pipe is written to directly.
    PartialFile partial;
    if (partial.create(settings.dumpFile, PartialFile::OtherTargets::writeInPlace) !=
        PartialFile::Status::ok) {
        errno = partial.errorNumber() != 0 ? partial.errorNumber() : EISDIR;
        return SampleDumpResult::dumpFileFailed;
    }
    TextFile dump(std::fopen(partial.path().c_str(), "w"));
    if (!dump) {
        return SampleDumpResult::dumpFileFailed;
    }
    WaveInput first;
    if (!first.open(settings.firstFile)) {
        return SampleDumpResult::firstFileFailed;
    }
    WaveInput second;
    const bool withSecond = !settings.secondFile.empty();
    if (withSecond && !second.open(settings.secondFile)) {
        return SampleDumpResult::secondFileFailed;
    }

    busy.begin();
    std::FILE* const out = dump.get();
    for (std::uint32_t k = 0;; ++k) {
        const bool selected = k % everyNth < outputCount;
        std::int16_t left1 = 0;
        std::int16_t right1 = 0;
        if (!first.next(left1, right1)) {
            break;
        }
        if (selected) {
            std::fprintf(out, "%7d,%6d,%6d", static_cast<int>(k + 1), left1, right1);
        }
        if (withSecond) {
            // Read on every frame, selected or not, so both files stay in step; once the
            // second file has ended its samples stay -1.
            std::int16_t left2 = -1;
            std::int16_t right2 = -1;
            second.next(left2, right2);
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
    return written ? SampleDumpResult::ok : SampleDumpResult::dumpWriteFailed;
}

} // namespace tarvoss
