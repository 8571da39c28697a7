// Helpers of the command line: the check of a --log-flags string, and what Ctrl-C does.
#include "Interrupt.h"
#include "LogFlagsCheck.h"
#include "SoundTestFiles.h"
#include "TestFiles.h"
#include "output/PartialFile.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

struct FlagsCase {
    const char* flags;
    const char* problem; // empty: every token can be used
};

void PrintTo(const FlagsCase& row, std::ostream* out) {
    *out << '"' << row.flags << '"';
}

class LogFlagsCheckTest : public ::testing::TestWithParam<FlagsCase> {};

TEST_P(LogFlagsCheckTest, NamesWhatTheFlagParserCannotUse) {
    EXPECT_EQ(tarvoss::cli::logFlagsProblem(GetParam().flags), GetParam().problem);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, LogFlagsCheckTest,
    ::testing::Values(FlagsCase{"*:*", ""}, FlagsCase{"4:0x10", ""}, FlagsCase{"4.16", ""},
                      FlagsCase{"*:* !4:0x10", ""}, FlagsCase{"4:!0x10", ""},
                      FlagsCase{"3-5:0x10", ""}, FlagsCase{"3:1-4", ""},
                      FlagsCase{"100-199,!150", ""}, FlagsCase{"5 - 9", ""}, FlagsCase{"*", ""},
                      FlagsCase{"!*", ""}, FlagsCase{"!Q F", ""}, FlagsCase{"qf", ""},
                      FlagsCase{"'net' 'disk';!'net'", ""}, FlagsCase{"1000-3000", ""},
                      FlagsCase{"", ""}, FlagsCase{" ,; ", ""}, FlagsCase{"#5", "'#5' is no flag"},
                      FlagsCase{"*:* x", "'x' is no option letter (Q, F, D or B)"},
                      FlagsCase{"'net", "''net' has no closing quote"},
                      FlagsCase{"''", "'' is an empty string flag"},
                      FlagsCase{"4:", "category 4 has no mask after its ':'"},
                      FlagsCase{"*:", "'*' has no mask after its ':'"},
                      FlagsCase{"!", "'!' has nothing after it"},
                      FlagsCase{"5-", "'5-' has no end to its range"},
                      FlagsCase{"300:1", "category 300 is past 255"},
                      FlagsCase{"3000", "'3000' names no trace id (they run from 0 to 2047)"},
                      FlagsCase{"10-5", "'10-5' names no trace id (they run from 0 to 2047)"},
                      FlagsCase{"-1", "'-1' is no flag"},
                      FlagsCase{"! *", "'! *' turns nothing off; write '!*' for every trace id"}));

} // namespace

namespace {

// Ctrl-C during a levelling command, in a child process: the first asks the command to stop
// and leaves the temporary outputs to their writers; the second ends the program at once and
// leaves no temporary file.
TEST(InterruptTest, FirstSignalAsksToStopAndTheSecondEndsWithoutPartialFiles) {
    const testfiles::TempFolder dir{"tarvoss-interrupt"};
    ASSERT_TRUE(dir.valid());
    const std::string target = dir.file("out.wav");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        tarvoss::cli::watchForInterrupt();
        tarvoss::PartialFile output;
        if (output.create(target) != tarvoss::PartialFile::Status::ok) {
            ::_exit(3);
        }
        ::raise(SIGINT);
        // Still running, asked to stop, and the write is still there to discard or commit.
        const char state =
            tarvoss::cli::interruptRequested() && ::access(output.path().c_str(), F_OK) == 0 ? 'y'
                                                                                             : 'n';
        if (::write(ready[1], &state, 1) != 1) {
            ::_exit(4);
        }
        ::raise(SIGINT);
        ::_exit(5); // not reached: the second signal ends the process
    }
    ::close(ready[1]);
    char state = 0;
    EXPECT_EQ(::read(ready[0], &state, 1), 1);
    ::close(ready[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(state, 'y');
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_EQ(soundtest::partialFiles(dir.path()), std::vector<std::string>{});
}

} // namespace
