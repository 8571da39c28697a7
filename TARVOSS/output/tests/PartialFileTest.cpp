// PartialFile: a temporary file beside the target that takes its place only on commit, its name
// and permissions, targets that are no regular file, links, and the removal on SIGINT/SIGTERM.
#include "output/PartialFile.h"
#include "SoundTestFiles.h"

#include <gtest/gtest.h>

#include <ostream>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace riffbytes;
using soundtest::partialFiles;
using tarvoss::PartialFile;

class PartialFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.valid()); }

    static mode_t modeOf(const std::string& path) {
        struct stat status {};
        EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
        return status.st_mode & 07777;
    }

    TempDir dir;
    const std::string target = dir.file("out.wav");
};

TEST_F(PartialFileTest, TargetChangesOnlyOnCommit) {
    writeFile(target, "old");
    {
        PartialFile partial;
        ASSERT_EQ(partial.create(target), PartialFile::Status::ok);
        EXPECT_NE(partial.path(), target);
        EXPECT_EQ(std::filesystem::path(partial.path()).parent_path(), dir.path());
        EXPECT_EQ(partialFiles(dir.path()).size(), 1u);
        writeFile(partial.path(), "new");
        EXPECT_EQ(readFile(target), "old");
        ASSERT_TRUE(partial.commit());
    }
    EXPECT_EQ(readFile(target), "new");
    EXPECT_EQ(partialFiles(dir.path()), std::vector<std::string>{});
}

TEST_F(PartialFileTest, UncommittedFileGoesAndTheTargetStays) {
    writeFile(target, "old");
    {
        PartialFile discarded;
        ASSERT_EQ(discarded.create(target), PartialFile::Status::ok);
        writeFile(discarded.path(), "new");
        discarded.discard();
        EXPECT_EQ(partialFiles(dir.path()), std::vector<std::string>{});
        PartialFile dropped;
        ASSERT_EQ(dropped.create(target), PartialFile::Status::ok);
        writeFile(dropped.path(), "new");
    }
    EXPECT_EQ(readFile(target), "old");
    EXPECT_EQ(partialFiles(dir.path()), std::vector<std::string>{});

    // Nothing was there: nothing is.
    {
        PartialFile partial;
        ASSERT_EQ(partial.create(dir.file("new.wav")), PartialFile::Status::ok);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("new.wav")));
}

TEST_F(PartialFileTest, TwoWritersOfOneTargetEachHaveTheirOwnFile) {
    PartialFile first;
    PartialFile second;
    ASSERT_EQ(first.create(target), PartialFile::Status::ok);
    ASSERT_EQ(second.create(target), PartialFile::Status::ok);
    EXPECT_NE(first.path(), second.path());
    writeFile(first.path(), "first");
    writeFile(second.path(), "second");
    ASSERT_TRUE(second.commit());
    ASSERT_TRUE(first.commit());
    EXPECT_EQ(readFile(target), "first");
}

// A new file gets the permissions any new file gets; a replaced one keeps its own.
struct ModeCase {
    const char* name;
    mode_t umask;
    bool existing;
    mode_t existingMode;
    mode_t expected;
};

void PrintTo(const ModeCase& row, std::ostream* out) {
    *out << row.name;
}

class PartialFileMode : public PartialFileTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(PartialFileMode, FollowsTheUmaskOrTheReplacedFile) {
    const ModeCase& c = GetParam();
    if (c.existing) {
        writeFile(target, "old");
        ASSERT_EQ(::chmod(target.c_str(), c.existingMode), 0);
    }
    const mode_t previous = ::umask(c.umask);
    PartialFile partial;
    const PartialFile::Status status = partial.create(target);
    ::umask(previous);
    ASSERT_EQ(status, PartialFile::Status::ok);
    ASSERT_TRUE(partial.commit());
    EXPECT_EQ(modeOf(target), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Modes, PartialFileMode,
                         ::testing::Values(ModeCase{"new_umask_022", 022, false, 0, 0644},
                                           ModeCase{"new_umask_007", 007, false, 0, 0660},
                                           ModeCase{"replaced_0600", 022, true, 0600, 0600},
                                           ModeCase{"replaced_0664", 077, true, 0664, 0664}),
                         [](const ::testing::TestParamInfo<ModeCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(PartialFileTest, TargetThatIsNoRegularFileIsRefusedOrWrittenInPlace) {
    PartialFile partial;
    EXPECT_EQ(partial.create(dir.path().string()), PartialFile::Status::notRegular);
    EXPECT_EQ(partial.create("/dev/null"), PartialFile::Status::notRegular);
    ASSERT_EQ(partial.create("/dev/null", PartialFile::OtherTargets::writeInPlace),
              PartialFile::Status::ok);
    EXPECT_EQ(partial.path(), "/dev/null");
    EXPECT_TRUE(partial.commit());
    // A folder is no place to write, in place or not.
    EXPECT_EQ(partial.create(dir.path().string(), PartialFile::OtherTargets::writeInPlace),
              PartialFile::Status::notRegular);
    EXPECT_EQ(partialFiles(dir.path()), std::vector<std::string>{});
}

TEST_F(PartialFileTest, MissingFolderSaysWhy) {
    PartialFile partial;
    EXPECT_EQ(partial.create(dir.file("none/out.wav")), PartialFile::Status::notCreated);
    EXPECT_EQ(partial.errorNumber(), ENOENT);
}

TEST_F(PartialFileTest, LinkedTargetIsReplacedThroughTheLink) {
    std::filesystem::create_directory(dir.file("real"));
    const std::string real = dir.file("real/out.wav");
    writeFile(real, "old");
    std::filesystem::create_symlink(real, target);
    PartialFile partial;
    ASSERT_EQ(partial.create(target), PartialFile::Status::ok);
    writeFile(partial.path(), "new");
    ASSERT_TRUE(partial.commit());
    EXPECT_TRUE(std::filesystem::is_symlink(target));
    EXPECT_EQ(readFile(real), "new");
}

// The temporary files of writes under way go with the signal, which then ends the process.
class PartialFileSignal : public PartialFileTest, public ::testing::WithParamInterface<int> {};

TEST_P(PartialFileSignal, RemovesTheTemporaryFilesAndEndsTheProcess) {
    writeFile(target, "old");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        PartialFile first;
        PartialFile second;
        if (first.create(target) != PartialFile::Status::ok ||
            second.create(dir.file("other.wav")) != PartialFile::Status::ok) {
            ::_exit(3);
        }
        writeFile(first.path(), "new");
        ::raise(GetParam());
        ::_exit(4); // not reached: the signal ends the process
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), GetParam());
    EXPECT_EQ(partialFiles(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(readFile(target), "old");
    EXPECT_FALSE(std::filesystem::exists(dir.file("other.wav")));
}

INSTANTIATE_TEST_SUITE_P(Signals, PartialFileSignal, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGINT ? "sigint" : "sigterm");
                         });

volatile std::sig_atomic_t signalsSeen = 0;

extern "C" void countSignal(int) {
    signalsSeen = signalsSeen + 1;
}

// A program that stops in its own time on the signal (its handler set before the first
// temporary file) gets the signal, and its writes end as it lets them: the complete one is put
// in place, the other discarded. Removing the files in the signal would make the complete
// write fail to take its target's place.
TEST_P(PartialFileSignal, ProgramsOwnHandlerGetsTheSignalAndTheWritesEndAsItLetsThem) {
    writeFile(target, "old");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct sigaction own {};
        own.sa_handler = countSignal;
        sigemptyset(&own.sa_mask);
        ::sigaction(GetParam(), &own, nullptr);
        PartialFile complete;
        PartialFile cancelled;
        if (complete.create(target) != PartialFile::Status::ok ||
            cancelled.create(dir.file("other.wav")) != PartialFile::Status::ok) {
            ::_exit(3);
        }
        writeFile(complete.path(), "new");
        ::raise(GetParam());
        if (signalsSeen != 1) {
            ::_exit(4);
        }
        if (!complete.commit()) {
            ::_exit(5);
        }
        cancelled.discard();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(partialFiles(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(readFile(target), "new");
    EXPECT_FALSE(std::filesystem::exists(dir.file("other.wav")));
}

// What a program's own handler calls before it ends the program at once.
TEST_F(PartialFileTest, RemoveAllUnderWayLeavesOnlyCommittedFiles) {
    PartialFile committed;
    PartialFile underWay;
    ASSERT_EQ(committed.create(target), PartialFile::Status::ok);
    ASSERT_EQ(underWay.create(dir.file("other.wav")), PartialFile::Status::ok);
    writeFile(committed.path(), "new");
    ASSERT_TRUE(committed.commit());
    PartialFile::removeAllUnderWay();
    EXPECT_EQ(partialFiles(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(readFile(target), "new");
}

} // namespace
