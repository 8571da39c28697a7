// Tests of the log file: creation, the five older generations, the stored name and the file
// layer's no-replace rename.
#include "DebugLog.h"
#include "LogTestFiles.h"
#include "platform/File.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using logtest::readFile;
using logtest::writeFile;

// GoogleTest builds a new fixture object for each test, so every test starts with an empty folder
// of its own and no generation left by another test can upset the exact name sets.
class LogFileTest : public ::testing::Test {
protected:
    // The names in the folder, sorted.
    std::set<std::string> names() const {
        std::set<std::string> result;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder.path())) {
            result.insert(entry.path().filename().string());
        }
        return result;
    }

    // One start of a program that writes `text` into its new file (and closes it before the
    // log's own closing line).
    void start(const std::string& text) {
        DebugLog log;
        // ASSERT_TRUE needs a function returning void, and when it fails it leaves only start().
        // The calling test runs on and then fails at its own content checks.
        ASSERT_TRUE(log.openOutputFile(path.c_str()));
        log.writeToFile(text.c_str());
        log.closeOutputFile();
    }

    // Must stay declared before path: members are initialised in declaration order, and path asks
    // the folder for its name.
    logtest::TempFolder folder;
    std::string path = folder.file("run.log");
};

TEST_F(LogFileTest, FirstStartCreatesOnlyTheEmptyFile) {
    DebugLog log;
    ASSERT_TRUE(log.openOutputFile(path.c_str()));
    EXPECT_EQ(names(), (std::set<std::string>{"run.log"}));
    EXPECT_EQ(readFile(path), "");
}

TEST_F(LogFileTest, SevenStartsKeepTheLastSixAsFileAndFiveGenerations) {
    for (int n = 1; n <= 7; ++n) {
        start("start " + std::to_string(n));
    }
    EXPECT_EQ(names(), (std::set<std::string>{"run.log", "run.log.bak1", "run.log.bak2",
                                              "run.log.bak3", "run.log.bak4", "run.log.bak5"}));
    EXPECT_EQ(readFile(path), "start 7");
    // Generation k holds the start that ran k before the newest: .bak1 has "start 6" and .bak5 has
    // "start 2". "start 1" was in .bak5 after the sixth start and dropped out at the seventh.
    for (int k = 1; k <= 5; ++k) {
        EXPECT_EQ(readFile(path + ".bak" + std::to_string(k)), "start " + std::to_string(7 - k))
            << "generation " << k;
    }
}

TEST_F(LogFileTest, MissingMiddleGenerationsLeaveTheOthersAlone) {
    writeFile(path, "current");
    writeFile(path + ".bak3", "third");
    // Each existing file moves up by exactly one number: run.log to .bak1 and .bak3 to .bak4. The
    // gaps at 1 and 2 are not closed up.
    start("new");
    EXPECT_EQ(names(), (std::set<std::string>{"run.log", "run.log.bak1", "run.log.bak4"}));
    EXPECT_EQ(readFile(path), "new");
    EXPECT_EQ(readFile(path + ".bak1"), "current");
    EXPECT_EQ(readFile(path + ".bak4"), "third");
}

TEST_F(LogFileTest, AGenerationThatCannotMoveOnIsNeverOverwritten) {
    // A fifth generation that cannot be deleted (a folder with something in it) blocks every move.
    fs::create_directories(path + ".bak5/inside");
    for (int k = 1; k <= 4; ++k) {
        writeFile(path + ".bak" + std::to_string(k), "generation " + std::to_string(k));
    }
    writeFile(path, "current");
    start("new");
    // The block passes down the chain: with 5 occupied, 4 cannot move, so 3, 2 and 1 stay as well.
    for (int k = 1; k <= 4; ++k) {
        EXPECT_EQ(readFile(path + ".bak" + std::to_string(k)), "generation " + std::to_string(k));
    }
    EXPECT_TRUE(fs::is_directory(path + ".bak5/inside"));
    // The open still succeeds. As .bak1 is taken, the old run.log has nowhere to go, and its text
    // "current" gives way to "new".
    EXPECT_EQ(readFile(path), "new");
}

TEST_F(LogFileTest, OutputFileNameFollowsTheOpenFile) {
    DebugLog log;
    EXPECT_STREQ(log.getOutputFileName(), "");
    ASSERT_TRUE(log.openOutputFile(path.c_str()));
    EXPECT_EQ(std::string(log.getOutputFileName()), path);
    log.closeOutputFile();
    EXPECT_STREQ(log.getOutputFileName(), "");
    // Without an open file the text is dropped and no file is reopened, so the closed file stays
    // empty.
    log.writeToFile("after close");
    EXPECT_EQ(readFile(path), "");

    // The parent folder does not exist and the open does not create it. A failed open leaves the
    // stored name empty.
    EXPECT_FALSE(log.openOutputFile(folder.file("missing/run.log").c_str()));
    EXPECT_STREQ(log.getOutputFileName(), "");
    EXPECT_FALSE(log.openOutputFile(""));
    EXPECT_FALSE(log.openOutputFile(nullptr));
}

TEST_F(LogFileTest, ALongNameIsUsedWholeAndReportedCut) {
    // Deep enough that the path passes the 259 characters that outputFileName holds.
    std::string deep = folder.path().string();
    // Each turn adds 41 characters, so a short temporary path ends between 300 and 340. Single
    // folder names stay at 40, well under the usual limit of 255 for one name.
    while (deep.size() < 300) {
        deep += "/" + std::string(40, 'd');
    }
    fs::create_directories(deep);
    const std::string longName = deep + "/run.log";
    DebugLog log;
    ASSERT_TRUE(log.openOutputFile(longName.c_str()));
    log.writeToFile("x");
    // Only the reported name is cut. Reading "x" back through longName below shows that the open
    // itself used the full path.
    EXPECT_EQ(std::string(log.getOutputFileName()), longName.substr(0, 259));
    log.closeOutputFile();
    EXPECT_EQ(readFile(longName), "x");
}

TEST_F(LogFileTest, FileIsReplacedEmptyAndWrittenAtItsEnd) {
    DebugLog log;
    log.addFlags("F");
    ASSERT_TRUE(log.openOutputFile(path.c_str()));
    log.writeToFile("one ");
    // An empty and a null text both add nothing, so "one " and "two" end up side by side.
    log.writeToFile("");
    log.writeToFile(nullptr);
    log.writeToFile("two");
    // Read while the log is still open: the text must be in the file before closeOutputFile.
    EXPECT_EQ(readFile(path), "one two");
    log.closeOutputFile();
    const fs::perms perms = fs::status(path).permissions();
    EXPECT_EQ(perms & fs::perms::owner_write, fs::perms::owner_write);
}

TEST_F(LogFileTest, NoReplaceRenameKeepsAnExistingTargetOnBothPaths) {
    using RenameFunction = bool (*)(const char*, const char*);
    // Both functions must behave alike, so they run through the same steps with the same two
    // names.
    for (RenameFunction rename : {&platform::renameNoReplace, &platform::renameByLink}) {
        const std::string from = folder.file("from");
        const std::string to = folder.file("to");
        writeFile(from, "source");
        writeFile(to, "target");
        EXPECT_FALSE(rename(from.c_str(), to.c_str()));
        EXPECT_EQ(readFile(from), "source");
        EXPECT_EQ(readFile(to), "target");

        ASSERT_TRUE(fs::remove(to));
        EXPECT_TRUE(rename(from.c_str(), to.c_str()));
        // The old name must be gone too. A mere second link to the file would satisfy the content
        // check but leave both names.
        EXPECT_FALSE(fs::exists(from));
        EXPECT_EQ(readFile(to), "source");
        fs::remove(to);
    }
}

TEST_F(LogFileTest, ExistenceIsAboutTheNameItself) {
    const std::string dangling = folder.file("dangling");
    ASSERT_EQ(::symlink(folder.file("nowhere").c_str(), dangling.c_str()), 0);
    // The link's target does not exist, so a check that followed the link would answer false. The
    // name itself is taken, and that is what counts here.
    EXPECT_TRUE(platform::fileExists(dangling.c_str()));
    EXPECT_FALSE(platform::fileExists(folder.file("nowhere").c_str()));
    EXPECT_FALSE(platform::fileExists(""));
}

} // namespace
