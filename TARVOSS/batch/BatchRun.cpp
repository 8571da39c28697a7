// Running the planned files as jobs and gathering their results.
#include "BatchRun.h"
#include "ThreadPool.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace tarvoss::batch {

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The state the jobs share: the results, the totals, and the one lock that serialises the
// observer's calls.
class Reporter {
public:
    Reporter(BatchOutcome& outcome, BatchObserver& observer)
        : outcome_(outcome), observer_(observer) {}

    void planned(std::size_t files, std::uint64_t bytes) {
        progress_.filesTotal = files;
        progress_.bytesTotal = bytes;
    }

    void advanced(std::uint64_t bytes, double audioSeconds) {
        std::lock_guard lock(mutex_);
        progress_.bytesDone += bytes;
        progress_.audioSecondsDone += audioSeconds;
        observer_.progressed(progress_);
    }

    // A file's job ended; bytesLeft is what it had not reported of its input's size.
    void finished(std::size_t index, const PlannedFile& file, FileResult result,
                  std::uint64_t bytesLeft, bool counts) {
        std::lock_guard lock(mutex_);
        outcome_.results[index] = std::move(result);
        const FileResult& stored = outcome_.results[index];
        switch (stored.status) {
        case FileStatus::levelled:
            ++outcome_.counts.levelled;
            break;
        case FileStatus::skipped:
            ++outcome_.counts.skipped;
            break;
        case FileStatus::failed:
            ++outcome_.counts.failed;
            break;
        case FileStatus::notStarted:
            ++outcome_.counts.notStarted;
            break;
        case FileStatus::cancelled:
            ++outcome_.counts.cancelled;
            break;
        }
        observer_.fileFinished(file, stored);
        if (counts) {
            // A file that was stopped is not done: the progress stays at what was really done.
            if (stored.status == FileStatus::notStarted || stored.status == FileStatus::cancelled) {
                progress_.stopped = true;
            } else {
                ++progress_.filesDone;
                progress_.bytesDone += bytesLeft;
            }
            observer_.progressed(progress_);
        }
    }

private:
    std::mutex mutex_;
    BatchOutcome& outcome_;
    BatchObserver& observer_;
    BatchProgress progress_;
};

// One job's view of the progress: it keeps what its file reported, so that the total can be
// made whole when the file ends.
class JobProgress final : public FileProgress {
public:
    explicit JobProgress(Reporter& reporter) : reporter_(reporter) {}
    void advanced(std::uint64_t bytes, double audioSeconds) override {
        reported_ += bytes;
        reporter_.advanced(bytes, audioSeconds);
    }
    std::uint64_t reported() const { return reported_; }

private:
    Reporter& reporter_;
    std::uint64_t reported_ = 0;
};

std::uint64_t sizeOf(const std::filesystem::path& path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<std::uint64_t>(size);
}

FileResult planOutcome(const PlannedFile& file) {
    FileResult result;
    result.status =
        file.action == PlannedFile::Action::skip ? FileStatus::skipped : FileStatus::failed;
    result.message = file.message;
    return result;
}

FileResult runJob(const PlannedFile& file, const BatchOptions& options, const FileJob& job,
                  JobProgress& progress) {
    FileResult result;
    if (options.stop != nullptr && options.stop->load()) {
        return result; // not started
    }
    const Clock::time_point start = Clock::now();
    if (options.makeFolders) {
        std::error_code error;
        std::filesystem::create_directories(file.output.parent_path(), error);
        if (error) {
            result.status = FileStatus::failed;
            result.message = "cannot create the folder " + quotedPath(file.output.parent_path()) +
                             ": " + error.message();
            return result;
        }
    }
    try {
        result = job(file, progress);
    } catch (const std::exception& exception) {
        result = FileResult{};
        result.status = FileStatus::failed;
        result.message =
            std::string("cannot level ") + quotedPath(file.input) + ": " + exception.what();
    } catch (...) {
        result = FileResult{};
        result.status = FileStatus::failed;
        result.message = "cannot level " + quotedPath(file.input);
    }
    if (result.status == FileStatus::cancelled && result.message.empty()) {
        result.message = "cancelled before the end";
        if (!file.output.empty()) {
            result.message += "; " + quotedPath(file.output) +
                              (file.replaces ? " was left as it was" : " was not written");
        }
    }
    result.secondsTaken = secondsSince(start);
    return result;
}

} // namespace

BatchOutcome runBatch(const std::vector<PlannedFile>& files, const BatchOptions& options,
                      const FileJob& job, BatchObserver& observer) {
    const Clock::time_point start = Clock::now();
    BatchOutcome outcome;
    outcome.results.resize(files.size());
    Reporter reporter(outcome, observer);

    std::vector<std::size_t> toLevel;
    std::vector<std::uint64_t> sizes(files.size(), 0);
    std::uint64_t bytesTotal = 0;
    for (std::size_t index = 0; index < files.size(); ++index) {
        if (files[index].action == PlannedFile::Action::level) {
            toLevel.push_back(index);
            sizes[index] = sizeOf(files[index].input);
            bytesTotal += sizes[index];
        }
    }
    reporter.planned(toLevel.size(), bytesTotal);
    for (std::size_t index = 0; index < files.size(); ++index) {
        if (files[index].action != PlannedFile::Action::level) {
            reporter.finished(index, files[index], planOutcome(files[index]), 0, false);
        }
    }

    {
        // No more workers than files: each one holds a job's buffers while it waits.
        const std::size_t workers = std::min<std::size_t>(options.jobs, toLevel.size());
        ThreadPool pool(static_cast<unsigned>(workers));
        for (const std::size_t index : toLevel) {
            pool.post([&, index] {
                JobProgress progress(reporter);
                FileResult result = runJob(files[index], options, job, progress);
                const std::uint64_t reported = progress.reported();
                reporter.finished(index, files[index], std::move(result),
                                  reported < sizes[index] ? sizes[index] - reported : 0, true);
            });
        }
        pool.wait();
    }
    outcome.interrupted = outcome.counts.notStarted + outcome.counts.cancelled != 0;
    outcome.secondsTaken = secondsSince(start);
    return outcome;
}

std::string countsLine(const BatchCounts& counts, const char* done) {
    std::string line = std::to_string(counts.levelled) + " " + done + ", " +
                       std::to_string(counts.skipped) + " skipped, " +
                       std::to_string(counts.failed) + " failed";
    if (counts.cancelled != 0) {
        line += ", " + std::to_string(counts.cancelled) + " cancelled";
    }
    if (counts.notStarted != 0) {
        line += ", " + std::to_string(counts.notStarted) + " not started";
    }
    return line;
}

} // namespace tarvoss::batch
