// Tests of a DebugLog's life: the factories and their failure paths, the gate test of the log
// object, the background writer and destruction.
#include "DebugLog.h"
#include "LogTestFiles.h"
#include "LoggerFactories.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using logtest::messageOf;
using logtest::readLines;
using logtest::readMessages;

// The destructor writes this line, so it is the last one in the file of a log that was deleted.
const char* const destructingLine = "<<< DebugLog destructing >>>";

std::string hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

// The id field of a line's header, without its padding.
std::string headerThreadId(const std::string& line) {
    // The time stamp ends with "] " and the id runs to the next blank. In "[01/02 03:04:05] 1A
    // text" the bracket is at 15, so the id starts at 17 and "1A" is returned.
    const std::size_t start = line.find("] ") + 2;
    return line.substr(start, line.find(' ', start) - start);
}

class DebugLogLifeTest : public ::testing::Test {
protected:
    // The table is global and outlives each test; without the reset, masks, trace ids or an
    // attached log left by a failed test would reach the next one.
    void TearDown() override { global_TheOneFastDebugLog.resetTable(); }

    // Must stay ahead of `path`, whose initializer already uses it; members are initialized in the
    // order of their declaration.
    logtest::TempFolder folder;
    std::string path = folder.file("life.log");
};

TEST_F(DebugLogLifeTest, SetUpLogStartsWithBannerFlagLineAndWriterStart) {
    DebugLog* log = makeDebugLog(path.c_str(), "*:*");
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(global_TheOneFastDebugLog.loadAttached(), static_cast<DebugLogInterface*>(log));
    EXPECT_EQ(log->attachedTable(), &global_TheOneFastDebugLog);
    for (int category = 0; category < FastDebugLog::categoryCount; ++category) {
        ASSERT_EQ(global_TheOneFastDebugLog.loadMask(category), 0xFFFFFFFFu);
    }
    EXPECT_TRUE(log->isRunning());
    EXPECT_EQ(std::string(log->getOutputFileName()), path);
    // Fetched while the log still exists; after the delete it could not be asked for the id that
    // the file is compared with.
    const unsigned writerId = log->threadId();
    delete log;
    EXPECT_EQ(global_TheOneFastDebugLog.loadAttached(), nullptr);

    const std::vector<std::string> lines = readLines(path);
    // The banner, the flag line, the writer's start message and the closing line. The file is read
    // after the delete, when the writer has ended and nothing more can be added.
    ASSERT_EQ(lines.size(), 4u);
    const std::regex brief(R"(^\[\d\d/\d\d \d\d:\d\d:\d\d\] [0-9A-F]+ +.*$)");
    for (const std::string& line : lines) {
        EXPECT_TRUE(std::regex_match(line, brief)) << line;
    }
    EXPECT_EQ(messageOf(lines[0]),
              "<<< DebugLog Start, pid=" + std::to_string(::getpid()) + ", Header version=1 >>>");
    EXPECT_EQ(messageOf(lines[1]), "<<< Adding log flags >>> *:*");
    EXPECT_TRUE(std::regex_match(
        messageOf(lines[2]),
        std::regex(R"(^WorkerThread\.cpp:\d+ Thread \[)" + hex(writerId) + R"(\] Started$)")))
        << lines[2];
    // The start message is logged by the new thread itself, so the id in its header and the one in
    // its text have to agree.
    EXPECT_EQ(headerThreadId(lines[2]), hex(writerId));
    EXPECT_EQ(messageOf(lines[3]), destructingLine);
}

TEST_F(DebugLogLifeTest, WriterWritesEveryLineQueuedBeforeTheStopInOrder) {
    DebugLog* log = makeDebugLog(path.c_str(), "*:*");
    ASSERT_NE(log, nullptr);
    ASSERT_TRUE(log->isRunning());
    constexpr int threadCount = 4;
    constexpr int linesPerThread = 2000;
    std::vector<unsigned> ids(threadCount);
    std::vector<std::thread> producers;
    for (int t = 0; t < threadCount; ++t) {
        producers.emplace_back([t, &ids] {
            // Each producer writes only its own element, and the ids are read after the joins.
            ids[t] = static_cast<unsigned>(::gettid());
            for (int i = 0; i < linesPerThread; ++i) {
                LOG_GATE(3, 0x10, 0, "producer %d line %d", t, i);
            }
        });
    }
    for (std::thread& producer : producers) {
        producer.join();
    }
    delete log;

    const std::vector<std::string> lines = readLines(path);
    // Three set-up lines, 4 * 2000 producer lines and the closing line: 8004 in all. A line
    // dropped when the log stops would show up here.
    ASSERT_EQ(lines.size(), 3u + threadCount * linesPerThread + 1u);
    std::vector<int> next(threadCount, 0);
    const std::regex shape(R"(^DebugLogLifeTest\.cpp:\d+ producer (\d) line (\d+)$)");
    for (std::size_t i = 3; i + 1 < lines.size(); ++i) {
        std::smatch parts;
        // Needs a name of its own, because the match results point into the string and are read
        // further down.
        const std::string message = messageOf(lines[i]);
        ASSERT_TRUE(std::regex_match(message, parts, shape)) << lines[i];
        const int t = std::stoi(parts[1]);
        // Lines of different threads may mix freely, but the numbers of one thread must count up
        // from 0 without a gap.
        EXPECT_EQ(std::stoi(parts[2]), next[t]++);
        // The header has to name the thread that made the line, although the writer thread put it
        // into the file.
        EXPECT_EQ(headerThreadId(lines[i]), hex(ids[t]));
    }
    // The writer's going-down statement comes after the table was cleared: not logged.
    EXPECT_EQ(messageOf(lines.back()), destructingLine);
}

TEST_F(DebugLogLifeTest, WithQOffEveryLineIsWrittenByTheThreadThatMadeIt) {
    // !Q has to be part of the set-up flags, since it is during set-up that the log decides
    // whether to start a writer.
    DebugLog* log = makeDebugLog(path.c_str(), "*:* !Q F");
    ASSERT_NE(log, nullptr);
    EXPECT_FALSE(log->isRunning());
    LOG_GATE(4, 0x10, 0, "direct %d", 1);
    // The file can be checked while the log is still open, because the calling thread has written
    // the line itself before the statement returns.
    EXPECT_TRUE(std::regex_match(messageOf(readLines(path).back()),
                                 std::regex(R"(^DebugLogLifeTest\.cpp:\d+ direct 1$)")));
    // Q after set-up is stored, but only set-up starts a writer.
    log->addFlags("Q");
    EXPECT_TRUE(log->isOptionOn('Q'));
    EXPECT_FALSE(log->isRunning());
    LOG_GATE(4, 0x10, 0, "still direct");
    EXPECT_TRUE(std::regex_match(messageOf(readLines(path).back()),
                                 std::regex(R"(^DebugLogLifeTest\.cpp:\d+ still direct$)")));
    delete log;
    EXPECT_EQ(readMessages(path).back(), destructingLine);
}

// One way of giving the factory too little. With withName false it gets an empty name instead of
// the test's path, and `flags` may be null.
struct IncompleteArguments {
    const char* name;
    bool withName;
    const char* flags;
    friend void PrintTo(const IncompleteArguments& c, std::ostream* os) { *os << c.name; }
};

class FactoryArgumentsTest : public DebugLogLifeTest,
                             public ::testing::WithParamInterface<IncompleteArguments> {};

TEST_P(FactoryArgumentsTest, GiveALogThatIsNeitherAttachedNorWritingAndRotateNothing) {
    // Gives the file a content that any opening, rotating or writing would change; the checks at
    // the end look for the same text and for no .bak1 copy.
    logtest::writeFile(path, "previous start");
    const std::string emptyName;
    DebugLog* log =
        makeDebugLog(GetParam().withName ? path.c_str() : emptyName.c_str(), GetParam().flags);
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(global_TheOneFastDebugLog.loadAttached(), nullptr);
    EXPECT_EQ(log->attachedTable(), nullptr);
    EXPECT_STREQ(log->getOutputFileName(), "");
    EXPECT_FALSE(log->isRunning());
    // A log without a file must accept text and drop it.
    log->writeText("goes nowhere");
    delete log;
    EXPECT_EQ(logtest::readFile(path), "previous start");
    EXPECT_FALSE(fs::exists(path + ".bak1"));
}

INSTANTIATE_TEST_SUITE_P(Factory, FactoryArgumentsTest,
                         ::testing::Values(IncompleteArguments{"empty_flags", true, ""},
                                           IncompleteArguments{"null_flags", true, nullptr},
                                           IncompleteArguments{"empty_name", false, "*:*"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DebugLogLifeTest, NullNameGivesAnUnattachedLog) {
    DebugLog* log = makeDebugLog(nullptr, "*:*");
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(global_TheOneFastDebugLog.loadAttached(), nullptr);
    delete log;
}

TEST_F(DebugLogLifeTest, UncreatableFileGivesAnAttachedLogWithoutFlagsOrWriter) {
    // The folder "missing" does not exist, so the file cannot be created. The flags would switch
    // on all masks and trace ids, so the zeros checked below prove that they were not applied.
    DebugLog* log = makeDebugLog(folder.file("missing/life.log").c_str(), "*:* *");
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(global_TheOneFastDebugLog.loadAttached(), static_cast<DebugLogInterface*>(log));
    for (int category = 0; category < FastDebugLog::categoryCount; ++category) {
        ASSERT_EQ(global_TheOneFastDebugLog.loadMask(category), 0u);
    }
    EXPECT_EQ(global_TheOneFastDebugLog.loadTrace(0), 0);
    EXPECT_STREQ(log->getOutputFileName(), "");
    EXPECT_FALSE(log->isRunning());
    // Called directly and not through LOG_GATE, which would stop the line early because all masks
    // are 0; the line has to get as far as the absent file.
    log->out(__FILE__, __LINE__, 1, 1, 0, "assembled and dropped");
    delete log;
    EXPECT_EQ(global_TheOneFastDebugLog.loadAttached(), nullptr);
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST_F(DebugLogLifeTest, DeletingAnyLogClearsTheTableAndDetachesTheAttachedOne) {
    // Turns on level bit 0x10 of category 4 and trace id 77 and starts no writer, so there is one
    // known value of each kind to see cleared.
    DebugLog* attached = makeDebugLog(path.c_str(), "4:0x10 77 !Q");
    ASSERT_NE(attached, nullptr);
    DebugLog* clean = makeCleanDebugLog();
    ASSERT_NE(clean, nullptr);
    EXPECT_EQ(clean->attachedTable(), nullptr);
    EXPECT_STREQ(clean->getOutputFileName(), "");
    EXPECT_FALSE(clean->isRunning());
    EXPECT_TRUE(clean->isOptionOn('D') && clean->isOptionOn('Q') && clean->isOptionOn('B'));
    EXPECT_FALSE(clean->isOptionOn('F'));

    // This log was not attached to the table, yet its destruction clears the masks, the trace ids
    // and the pointer to the other log.
    delete clean;
    EXPECT_EQ(global_TheOneFastDebugLog.loadAttached(), nullptr);
    EXPECT_EQ(global_TheOneFastDebugLog.loadMask(4), 0u);
    EXPECT_EQ(global_TheOneFastDebugLog.loadTrace(77), 0);
    const std::vector<std::string> before = readLines(path);
    LOG_GATE(4, 0x10, 0, "switched off");
    EXPECT_EQ(readLines(path), before);
    // Detached but still alive: clearing the table does not free the log, so the test has to
    // delete it.
    delete attached;
}

TEST_F(DebugLogLifeTest, GateTestOfTheLogUsesItsOwnTable) {
    DebugLog* log = makeDebugLog(path.c_str(), "4:0x10 77 !Q");
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(log->isEnabled(4, 0x10, 0));
    EXPECT_FALSE(log->isEnabled(4, 0x20, 0));
    // Category 5 has no bits set; trace id 77 alone lets the statement through. Either condition
    // is enough.
    EXPECT_TRUE(log->isEnabled(5, 0x20, 77));
    // Out of range: category 0 and trace id 0.
    EXPECT_FALSE(log->isEnabled(300, 1, 5000));
    // Sets bit 1 of category 0, the one that stands in for numbers out of range. Categories 300
    // and -1 now both pass, where 300 failed just before.
    log->addFlags("0:1");
    EXPECT_TRUE(log->isEnabled(300, 1, 5000));
    EXPECT_TRUE(log->isEnabled(-1, 1, -1));

    // Any log attached to the table counts; with none attached the test fails.
    DebugLog other;
    other.attach(&global_TheOneFastDebugLog);
    EXPECT_TRUE(log->isEnabled(4, 0x10, 0));
    // Only the pointer goes; the mask of category 4 still has its bit. The test fails purely
    // because no log is attached.
    global_TheOneFastDebugLog.storeAttached(nullptr);
    EXPECT_FALSE(log->isEnabled(4, 0x10, 0));
    EXPECT_FALSE(DebugLog().isEnabled(4, 0x10, 0));
    delete log;
}

// Destroys the log right after its thread was started, when the writer may not have reached its
// loop yet. Five rounds give that timing several chances to vary.
TEST_F(DebugLogLifeTest, DestroyingAsTheWriterStartsStillEndsItAndLeavesTheClosingLineLast) {
    for (int round = 0; round < 5; ++round) {
        auto log = std::make_unique<DebugLog>();
        ASSERT_TRUE(log->openOutputFile(path.c_str()));
        ASSERT_TRUE(log->createAndRunThread(0, 0));
        log.reset();
        // Exactly one line in each round: the file starts afresh with every open, and the writer's
        // own start message is not logged because no log is attached to the global table.
        EXPECT_EQ(readMessages(path), std::vector<std::string>{destructingLine}) << round;
    }
}

} // namespace
