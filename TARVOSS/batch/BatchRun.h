// Levels the planned files as jobs on a thread pool: each file's job has its own engine and
// file handles, one file's failure does not stop the others, and every result is reported to
// an observer as it comes.
#pragma once

#include "BatchPlan.h"
#include "FileResult.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace tarvoss::batch {

// How far a command has come, for a progress display.
struct BatchProgress {
    std::size_t filesDone = 0; // finished, whatever their outcome
    std::size_t filesTotal = 0;
    std::uint64_t bytesDone = 0; // input bytes read by the jobs, and of the files finished
    std::uint64_t bytesTotal = 0;
    double audioSecondsDone = 0; // seconds of sound levelled
    // The command was interrupted: a file was cancelled or left unstarted, so the files and
    // bytes done are all there will be.
    bool stopped = false;
};

// Where a job reports how far it has read its input. Calls may come from any job's thread.
class FileProgress {
public:
    virtual ~FileProgress() = default;
    // The job read this many more input bytes, holding this many more seconds of sound.
    virtual void advanced(std::uint64_t bytes, double audioSeconds) = 0;
};

// The work on one file: level file.input into file.output (whose folder exists when the plan
// has the outputs in a folder of their own). Runs on a pool thread, must not throw, and says
// in its result how it went; secondsTaken is filled in by the runner.
using FileJob = std::function<FileResult(const PlannedFile& file, FileProgress& progress)>;

// Told of results and progress. The runner makes one call at a time, from whichever thread
// has something to report.
class BatchObserver {
public:
    virtual ~BatchObserver() = default;
    virtual void fileFinished(const PlannedFile&, const FileResult&) {}
    virtual void progressed(const BatchProgress&) {}
};

struct BatchCounts {
    std::size_t levelled = 0;
    std::size_t skipped = 0;
    std::size_t failed = 0;
    std::size_t notStarted = 0;
    std::size_t cancelled = 0;
};

struct BatchOutcome {
    std::vector<FileResult> results; // one per planned file, in the plan's order
    BatchCounts counts;
    double secondsTaken = 0;
    bool interrupted = false; // stop was set before every file had ended: some were cancelled
                              // or not started
};

struct BatchOptions {
    unsigned jobs = 1;
    // Creates each output's folder before its job (for outputs in a folder of their own).
    bool makeFolders = false;
    // When set, no further file is started; running jobs are expected to see it too and end
    // as cancelled.
    const std::atomic<bool>* stop = nullptr;
};

// Skipped and failed files of the plan are reported first, in order; then the files to level
// run as jobs, at most options.jobs at a time, in the plan's order.
BatchOutcome runBatch(const std::vector<PlannedFile>& files, const BatchOptions& options,
                      const FileJob& job, BatchObserver& observer);

// "3 levelled, 1 skipped, 2 failed", with ", 1 cancelled, 4 not started" after an
// interruption (each only when not 0); done names
// what became of the files that went through ("measured" for a measurement).
std::string countsLine(const BatchCounts& counts, const char* done = "levelled");

} // namespace tarvoss::batch
