// A client of libLogger.so that knows the library only by its published binary interface: it
// declares the flag table and the log interface itself, loads the library with dlopen and finds
// the exported names with dlsym.
#include "LogTestFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <vector>

// Declared under the library's own names, as a client written from the tables would.
struct FastDebugLog;

// Slot order: destructor, then these nine operations.
class DebugLogInterface {
public:
    virtual ~DebugLogInterface() = default;
    virtual void reservedOperation() = 0;
    virtual bool isEnabled(int category, int levelMask, int traceId) = 0;
    virtual void out(const char* file, int line, int category, int levelMask, int traceId,
                     const char* format, ...) = 0;
    virtual void writeText(const char* text) = 0;
    virtual void addFlags(const char* flags) = 0;
    virtual void hexDump(const unsigned char* data, int length) = 0;
    virtual bool isStringPresent(const char* text) = 0;
    virtual void attach(FastDebugLog* table) = 0;
    virtual const char* getOutputFileName() = 0;
};

// 2048 trace switches at 0, 256 level masks at 2048, the attached log at 3072.
struct FastDebugLog {
    std::uint8_t traceFlags[2048];
    std::uint32_t categoryMasks[256];
    DebugLogInterface* attachedLog;
};
static_assert(sizeof(FastDebugLog) == 3072 + sizeof(void*));

namespace client {

using MakeDebugLog = DebugLogInterface* (*)(const char* fileName, const char* flags);
using MakeCleanDebugLog = DebugLogInterface* (*)();
// The exported member DebugLog::out called directly, the object as its first argument.
using Out = void (*)(DebugLogInterface* log, const char* file, int line, int category,
                     int levelMask, int traceId, const char* format, ...);
constexpr const char* outSymbol = "_ZN8DebugLog3outEPKciiiiS1_z";

} // namespace client

namespace {

using logtest::readLines;

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

class LoggerClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        library = ::dlopen(LOGGER_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << ::dlerror();
        makeDebugLog = reinterpret_cast<client::MakeDebugLog>(::dlsym(library, "makeDebugLog"));
        makeCleanDebugLog =
            reinterpret_cast<client::MakeCleanDebugLog>(::dlsym(library, "makeCleanDebugLog"));
        table = static_cast<FastDebugLog*>(::dlsym(library, "global_TheOneFastDebugLog"));
        ASSERT_NE(makeDebugLog, nullptr);
        ASSERT_NE(makeCleanDebugLog, nullptr);
        ASSERT_NE(table, nullptr);
        ASSERT_TRUE(folder.valid());
    }
    void TearDown() override {
        if (library != nullptr) {
            ::dlclose(library);
        }
    }

    void* library = nullptr;
    client::MakeDebugLog makeDebugLog = nullptr;
    client::MakeCleanDebugLog makeCleanDebugLog = nullptr;
    FastDebugLog* table = nullptr;
    testfiles::TempFolder folder{"tarvoss-client"};
};

TEST_F(LoggerClientTest, SetsUpUsesAndDeletesALogThroughTheInterface) {
    const std::string path = folder.file("client.log");
    DebugLogInterface* log = makeDebugLog(path.c_str(), "*:* 'client'");
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(table->attachedLog, log);
    EXPECT_EQ(table->categoryMasks[0], 0xFFFFFFFFu);
    EXPECT_EQ(table->categoryMasks[255], 0xFFFFFFFFu);
    EXPECT_EQ(table->traceFlags[0], 0);
    EXPECT_EQ(std::string(log->getOutputFileName()), path);

    // The gate test as every call site makes it, then the call through the object.
    if (table->attachedLog != nullptr &&
        ((table->categoryMasks[4] & 0x10) != 0 || table->traceFlags[0] != 0)) {
        table->attachedLog->out("C:\\client\\Main.cpp", 12, 4, 0x10, 0, "hello %s %d", "client", 7);
    }
    log->reservedOperation();
    EXPECT_TRUE(log->isEnabled(4, 0x10, 0));
    EXPECT_FALSE(log->isEnabled(4, 0, 0));
    log->writeText("plain text");
    const unsigned char bytes[] = {0xDE, 0xAD, 0xBE, 0xEF};
    log->hexDump(bytes, 4);
    log->addFlags("'second' !4:0x10 9");
    EXPECT_TRUE(log->isStringPresent("client"));
    EXPECT_TRUE(log->isStringPresent("second"));
    EXPECT_FALSE(log->isStringPresent("third"));
    EXPECT_EQ(table->categoryMasks[4], 0xFFFFFFEFu);
    EXPECT_EQ(table->traceFlags[9], 1);
    delete log;
    EXPECT_EQ(table->attachedLog, nullptr);
    EXPECT_EQ(table->categoryMasks[0], 0u);

    const std::vector<std::string> lines = readLines(path);
    ASSERT_GE(lines.size(), 8u);
    EXPECT_NE(lines[0].find("<<< DebugLog Start, pid="), std::string::npos) << lines[0];
    auto contains = [&lines](const std::string& tail) {
        for (const std::string& line : lines) {
            if (endsWith(line, tail)) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(contains(" Main.cpp:12 hello client 7"));
    EXPECT_TRUE(contains(" plain text"));
    EXPECT_TRUE(contains("  0: DE AD BE EF "));
    EXPECT_TRUE(contains(" <<< Adding log flags >>> 'second' !4:0x10 9"));
    EXPECT_TRUE(contains(" <<< String present: second >>>"));
    EXPECT_TRUE(endsWith(lines.back(), " <<< DebugLog destructing >>>"));
}

TEST_F(LoggerClientTest, CleanLogAttachesOnRequestAndFailuresComeBackAsResults) {
    DebugLogInterface* log = makeCleanDebugLog();
    ASSERT_NE(log, nullptr);
    EXPECT_STREQ(log->getOutputFileName(), "");
    EXPECT_FALSE(log->isEnabled(0, 1, 0));
    log->attach(table);
    EXPECT_EQ(table->attachedLog, log);
    log->out(nullptr, 1, 0, 1, 0, nullptr);
    log->writeText(nullptr);
    log->hexDump(nullptr, 10);
    log->addFlags(nullptr);
    EXPECT_FALSE(log->isStringPresent(nullptr));
    delete log;
    EXPECT_EQ(table->attachedLog, nullptr);

    // An uncreatable file is not an exception: the caller sees an attached log without a file.
    const std::string missing = folder.file("missing/client.log");
    DebugLogInterface* partial = makeDebugLog(missing.c_str(), "*:*");
    ASSERT_NE(partial, nullptr);
    EXPECT_STREQ(partial->getOutputFileName(), "");
    EXPECT_EQ(table->attachedLog, partial);
    delete partial;
}

TEST_F(LoggerClientTest, ExportedOutOnANullLogReturnsAtOnce) {
    const auto out = reinterpret_cast<client::Out>(::dlsym(library, client::outSymbol));
    ASSERT_NE(out, nullptr) << ::dlerror();
    // In a child process, so that a crash fails this test only.
    EXPECT_EXIT(
        {
            out(nullptr, "Main.cpp", 1, 0, 1, 0, "%s %d", "ignored", 1);
            out(nullptr, nullptr, 0, 0, 0, 0, nullptr);
            std::exit(7);
        },
        ::testing::ExitedWithCode(7), "");
}

// A process that ends without deleting its log, with the writer still busy: every line queued
// before the end reaches the file, in order.
enum class ProcessEnd { exitCall, libraryUnload };

class ExitFlushTest : public LoggerClientTest, public ::testing::WithParamInterface<ProcessEnd> {};

TEST_P(ExitFlushTest, LinesQueuedBeforeTheEndReachTheFile) {
    constexpr int lineCount = 5000;
    const std::string path = folder.file("exit.log");
    EXPECT_EXIT(
        {
            // F flushes every write to disk: the writer falls behind, and many lines are still
            // queued when the process ends.
            DebugLogInterface* log = makeDebugLog(path.c_str(), "*:* F");
            if (log == nullptr) {
                std::_Exit(2);
            }
            for (int i = 0; i < lineCount; ++i) {
                log->out("Exit.cpp", 1, 0, 1, 0, "line %d", i);
            }
            if (GetParam() == ProcessEnd::libraryUnload) {
                ::dlclose(library);
                library = nullptr;
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");

    int next = 0;
    for (const std::string& line : readLines(path)) {
        if (endsWith(line, " Exit.cpp:1 line " + std::to_string(next))) {
            ++next;
        }
    }
    EXPECT_EQ(next, lineCount) << "the lines after line " << next - 1 << " were lost";
}

INSTANTIATE_TEST_SUITE_P(ProcessEnds, ExitFlushTest,
                         ::testing::Values(ProcessEnd::exitCall, ProcessEnd::libraryUnload),
                         [](const ::testing::TestParamInfo<ProcessEnd>& info) {
                             return info.param == ProcessEnd::exitCall ? "Exit" : "Unload";
                         });

} // namespace
