// Running planned files as jobs with a stand-in for the levelling: results in the plan's
// order, one failure not stopping the others, progress totals, interruption.
#include "BatchRun.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace tarvoss::batch;

// Records what the runner reports; the runner makes one call at a time.
struct RecordingObserver : BatchObserver {
    void fileFinished(const PlannedFile& file, const FileResult& result) override {
        finished.push_back(file.input.filename().string() + ":" +
                           std::to_string(static_cast<int>(result.status)));
    }
    void progressed(const BatchProgress& progress) override {
        if (!updates.empty()) {
            EXPECT_GE(progress.bytesDone, updates.back().bytesDone);
            EXPECT_GE(progress.filesDone, updates.back().filesDone);
        }
        updates.push_back(progress);
    }
    std::vector<std::string> finished;
    std::vector<BatchProgress> updates;
};

// "bad*" fails, "throw*" throws, everything else is levelled after reporting half its size.
FileResult standIn(const PlannedFile& file, FileProgress& progress) {
    const std::string name = file.input.filename().string();
    if (name.rfind("throw", 0) == 0) {
        throw std::runtime_error("no memory left");
    }
    FileResult result;
    if (name.rfind("bad", 0) == 0) {
        result.status = FileStatus::failed;
        result.message = "Bad wave file.";
        return result;
    }
    progress.advanced(fs::file_size(file.input) / 2, 1.5);
    result.status = FileStatus::levelled;
    result.figures = FileFigures{};
    return result;
}

class BatchRunTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.valid()); }

    PlannedFile planned(const std::string& name, std::size_t bytes = 10) const {
        testfiles::writeFile(dir.path() / name, std::string(bytes, 'x'));
        return PlannedFile{dir.path() / name, dir.path() / "out" / name, PlannedFile::Action::level,
                           false, ""};
    }

    testfiles::TempFolder dir{"tarvoss-batchrun"};
    RecordingObserver observer;
};

TEST_F(BatchRunTest, FailuresAreReportedAndTheOthersGoOn) {
    std::vector<PlannedFile> files;
    for (int index = 0; index < 20; ++index) {
        files.push_back(planned((index % 5 == 2 ? "bad"
                                 : index == 8   ? "throw"
                                                : "good") +
                                std::to_string(index) + ".wav"));
    }
    const BatchOutcome outcome =
        runBatch(files, BatchOptions{4, false, nullptr}, standIn, observer);

    ASSERT_EQ(outcome.results.size(), files.size());
    for (std::size_t index = 0; index < files.size(); ++index) {
        const std::string name = files[index].input.filename().string();
        const FileStatus expected =
            name.rfind("good", 0) == 0 ? FileStatus::levelled : FileStatus::failed;
        EXPECT_EQ(outcome.results[index].status, expected) << name;
    }
    EXPECT_EQ(outcome.counts.levelled, 15u);
    EXPECT_EQ(outcome.counts.failed, 5u);
    EXPECT_FALSE(outcome.interrupted);
    EXPECT_EQ(outcome.results[8].message,
              "cannot level '" + files[8].input.string() + "': no memory left");
    EXPECT_EQ(std::set<std::string>(observer.finished.begin(), observer.finished.end()).size(),
              files.size());
}

TEST_F(BatchRunTest, SkippedAndUnreadableFilesAreReportedWithoutAJob) {
    std::vector<PlannedFile> files = {planned("a.wav"), planned("b.wav"), planned("c.wav")};
    files[0].action = PlannedFile::Action::skip;
    files[0].message = "'out/a.wav' exists; give -f/--force to replace it";
    files[2].action = PlannedFile::Action::fail;
    files[2].message = "cannot read 'c.wav': No such file or directory";
    std::vector<std::string> jobs;
    const BatchOutcome outcome = runBatch(
        files, BatchOptions{2, false, nullptr},
        [&](const PlannedFile& file, FileProgress& progress) {
            jobs.push_back(file.input.filename().string());
            return standIn(file, progress);
        },
        observer);

    EXPECT_EQ(jobs, std::vector<std::string>{"b.wav"});
    EXPECT_EQ(outcome.results[0].status, FileStatus::skipped);
    EXPECT_EQ(outcome.results[0].message, files[0].message);
    EXPECT_EQ(outcome.results[1].status, FileStatus::levelled);
    EXPECT_EQ(outcome.results[2].status, FileStatus::failed);
    EXPECT_EQ(outcome.results[2].message, files[2].message);
    EXPECT_EQ(countsLine(outcome.counts), "1 levelled, 1 skipped, 1 failed");
    EXPECT_EQ(countsLine(outcome.counts, "measured"), "1 measured, 1 skipped, 1 failed");
}

TEST_F(BatchRunTest, ProgressEndsAtTheTotalsOfTheFilesToLevel) {
    std::vector<PlannedFile> files = {planned("a.wav", 100), planned("b.wav", 301),
                                      planned("bad.wav", 50), planned("s.wav", 1000)};
    files[3].action = PlannedFile::Action::skip;
    runBatch(files, BatchOptions{3, false, nullptr}, standIn, observer);

    ASSERT_FALSE(observer.updates.empty());
    const BatchProgress& last = observer.updates.back();
    EXPECT_EQ(last.filesTotal, 3u);
    EXPECT_EQ(last.filesDone, 3u);
    EXPECT_EQ(last.bytesTotal, 451u);
    EXPECT_EQ(last.bytesDone, 451u);
    EXPECT_DOUBLE_EQ(last.audioSecondsDone, 3.0);
}

TEST_F(BatchRunTest, StopLeavesTheFilesNotYetStarted) {
    std::vector<PlannedFile> files = {planned("a.wav"), planned("b.wav"), planned("c.wav")};
    std::atomic<bool> stop{false};
    const BatchOutcome outcome = runBatch(
        files, BatchOptions{1, false, &stop},
        [&](const PlannedFile& file, FileProgress& progress) {
            stop = true;
            return standIn(file, progress);
        },
        observer);

    EXPECT_EQ(outcome.results[0].status, FileStatus::levelled);
    EXPECT_EQ(outcome.results[1].status, FileStatus::notStarted);
    EXPECT_EQ(outcome.results[2].status, FileStatus::notStarted);
    EXPECT_TRUE(outcome.interrupted);
    EXPECT_EQ(countsLine(outcome.counts), "1 levelled, 0 skipped, 0 failed, 2 not started");
}

// Jobs that see the stop while they run end as cancelled; the progress stays at what was done
// and says that the command stopped, instead of counting the stopped files as done.
TEST_F(BatchRunTest, StopCancelsTheRunningJobsAndTheProgressStaysAtWhatWasDone) {
    std::vector<PlannedFile> files = {planned("a.wav", 100), planned("b.wav", 200),
                                      planned("c.wav", 300), planned("d.wav", 400)};
    std::atomic<bool> stop{false};
    const BatchOutcome outcome = runBatch(
        files, BatchOptions{1, false, &stop},
        [&](const PlannedFile& file, FileProgress& progress) {
            if (file.input.filename() == "a.wav") {
                return standIn(file, progress);
            }
            // Half read when the stop comes.
            progress.advanced(fs::file_size(file.input) / 2, 1.0);
            stop = true;
            FileResult result;
            result.status = FileStatus::cancelled;
            return result;
        },
        observer);

    EXPECT_EQ(outcome.results[0].status, FileStatus::levelled);
    EXPECT_EQ(outcome.results[1].status, FileStatus::cancelled);
    EXPECT_EQ(outcome.results[1].message, "cancelled before the end; '" +
                                              (dir.path() / "out" / "b.wav").string() +
                                              "' was not written");
    EXPECT_EQ(outcome.results[2].status, FileStatus::notStarted);
    EXPECT_EQ(outcome.results[3].status, FileStatus::notStarted);
    EXPECT_TRUE(outcome.interrupted);
    EXPECT_EQ(countsLine(outcome.counts),
              "1 levelled, 0 skipped, 0 failed, 1 cancelled, 2 not started");
    ASSERT_FALSE(observer.updates.empty());
    const BatchProgress& last = observer.updates.back();
    EXPECT_TRUE(last.stopped);
    EXPECT_EQ(last.filesDone, 1u);
    EXPECT_EQ(last.filesTotal, 4u);
    EXPECT_EQ(last.bytesDone, 100u + 100u);
}

TEST_F(BatchRunTest, MakesTheOutputFolderBeforeTheJob) {
    PlannedFile file = planned("a.wav");
    file.output = dir.path() / "out" / "sub" / "a.wav";
    bool folderThere = false;
    runBatch(
        {file}, BatchOptions{1, true, nullptr},
        [&](const PlannedFile& job, FileProgress& progress) {
            folderThere = fs::is_directory(job.output.parent_path());
            return standIn(job, progress);
        },
        observer);
    EXPECT_TRUE(folderThere);
}

TEST_F(BatchRunTest, AnOutputFolderThatCannotBeMadeFailsThatFile) {
    PlannedFile file = planned("a.wav");
    testfiles::writeFile(dir.path() / "blocker", "a file where a folder should be");
    file.output = dir.path() / "blocker" / "a.wav";
    const BatchOutcome outcome =
        runBatch({file, planned("b.wav")}, BatchOptions{2, true, nullptr}, standIn, observer);
    EXPECT_EQ(outcome.results[0].status, FileStatus::failed);
    EXPECT_NE(outcome.results[0].message.find("cannot create the folder"), std::string::npos);
    EXPECT_EQ(outcome.results[1].status, FileStatus::levelled);
}

} // namespace
