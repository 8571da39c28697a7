// Tests of the thread base class: start, the thread procedure's statements, exceptions from
// run(), a refused second start, the destructor's wait, and a writer-style consumer.
#include "WorkerThread.h"
#include "FastDebugLog.h"
#include "MTSTLWrapper.h"
#include "RecordingLog.h"

#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using testsupport::LoggedLine;
using testsupport::RecordingLog;

// Upper-case digits without prefix or padding, as thread ids appear in the log texts: 42 gives
// "2A".
std::string hex(unsigned id) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", id);
    return text;
}

// The one recorded line with this text; fails the test when there is not exactly one.
const LoggedLine* lineWithText(const RecordingLog& log, const std::string& text) {
    // With several matches the last one is returned, with none a null pointer. The count check
    // does not stop the test, so callers must cope with null, as expectGate does.
    const LoggedLine* found = nullptr;
    int count = 0;
    for (const LoggedLine& line : log.lines()) {
        if (line.text == text) {
            found = &line;
            ++count;
        }
    }
    EXPECT_EQ(count, 1) << "lines with text: " << text;
    return found;
}

void expectGate(const LoggedLine* line, int levelMask, int traceId) {
    // Leaves this function before a null line is dereferenced; the calling test goes on.
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->category, 1);
    EXPECT_EQ(line->levelMask, levelMask);
    EXPECT_EQ(line->traceId, traceId);
    // Compares the base name only. Without a slash rfind gives npos, and npos + 1 wraps to 0, so
    // the whole name is compared.
    EXPECT_EQ(line->file.substr(line->file.rfind('/') + 1), "WorkerThread.cpp");
}

// A worker whose run() the test supplies. Its run() uses this object, so its own destructor
// ends and joins the thread (the base destructor would be too late).
class ScriptedWorker final : public WorkerThread {
public:
    using Body = std::function<void(ScriptedWorker&, int)>;
    explicit ScriptedWorker(Body body) : body(std::move(body)) {}
    ~ScriptedWorker() override {
        // Requested before the join so that a body which polls for the stop can end; joining first
        // would wait for it forever.
        requestStop();
        joinThread();
    }
    void run(int runArgument) override { body(*this, runArgument); }
    void onRunException(const char* text) override { exceptionTexts.emplace_back(text); }

    std::vector<std::string> exceptionTexts;

private:
    Body body;
};

TEST(WorkerThread, RunsOnAThreadOfItsOwnAndLogsItsStartAndEnd) {
    RecordingLog log;
    int argumentSeen = 0;
    bool runningInside = false;
    unsigned idInside = 0;
    // The body writes the test's locals from the worker thread. They are read only after
    // waitForExit has succeeded.
    auto worker = std::make_unique<ScriptedWorker>([&](ScriptedWorker& self, int argument) {
        argumentSeen = argument;
        runningInside = self.isRunning();
        // The kernel's id of the calling thread, which threadId() is expected to report as well.
        idInside = static_cast<unsigned>(gettid());
    });
    EXPECT_EQ(worker->threadId(), 0u);
    ASSERT_TRUE(worker->createAndRunThread(0, 42));
    ASSERT_TRUE(worker->waitForExit(infiniteWait));

    EXPECT_EQ(argumentSeen, 42);
    EXPECT_TRUE(runningInside);
    EXPECT_FALSE(worker->isRunning());
    EXPECT_EQ(worker->exitCode(), 0);
    EXPECT_NE(idInside, static_cast<unsigned>(gettid()));
    EXPECT_EQ(worker->threadId(), idInside);
    EXPECT_TRUE(worker->exceptionTexts.empty());

    const std::string id = hex(idInside);
    expectGate(lineWithText(log, "Thread [" + id + "] Started"), 8, 1);
    expectGate(lineWithText(log, "Thread [" + id + "] Going Down"), 8, 2);
    // Asserted before the first line is indexed, and it also rules out any further statement
    // during a normal run.
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(log.lines()[0].text, "Thread [" + id + "] Started");

    // Runs the destructor on a thread that has already ended, which must add no line to the two.
    worker.reset();
    EXPECT_EQ(log.lines().size(), 2u) << "a thread that ended in time is not reported";
}

TEST(WorkerThread, SecondStartIsRefusedAndLogged) {
    RecordingLog log;
    int runs = 0;
    ScriptedWorker worker([&](ScriptedWorker&, int) { ++runs; });
    ASSERT_TRUE(worker.createAndRunThread(64 * 1024, 0));
    // The first thread has ended by now, so the refusal below shows that an object starts one
    // thread in its lifetime, not merely one at a time.
    ASSERT_TRUE(worker.waitForExit(infiniteWait));
    const unsigned id = worker.threadId();
    // Drops the first run's Started and Going Down lines, leaving only what the refused call logs.
    log.clear();

    EXPECT_FALSE(worker.createAndRunThread(0, 1));
    expectGate(
        lineWithText(log, "createAndRunThread called on already running thread [" + hex(id) + "]"),
        2, 0);
    // A refused start must leave the first thread's id in place and must not call run() again.
    EXPECT_EQ(worker.threadId(), id);
    EXPECT_EQ(runs, 1);
}

struct RunExceptionCase {
    const char* name;
    std::function<void()> raise;
    int type;
    const char* message;
    friend void PrintTo(const RunExceptionCase& c, std::ostream* os) { *os << c.name; }
};

class WorkerThreadRunException : public testing::TestWithParam<RunExceptionCase> {};

TEST_P(WorkerThreadRunException, IsLoggedPassedOnAndEndsTheThreadWithExitCodeOne) {
    const RunExceptionCase& row = GetParam();
    RecordingLog log;
    ScriptedWorker worker([&row](ScriptedWorker&, int) { row.raise(); });
    ASSERT_TRUE(worker.createAndRunThread(0, 0));
    ASSERT_TRUE(worker.waitForExit(infiniteWait));

    const std::string id = hex(worker.threadId());
    // For the timeOut row this ends in "type = 4, error = x".
    const std::string text = "WorkerThread [" + id +
                             "]: Caught exception : type = " + std::to_string(row.type) +
                             ", error = " + row.message;
    expectGate(lineWithText(log, text), 1, 3);
    // The hook must receive exactly the logged text, and exactly once.
    EXPECT_EQ(worker.exceptionTexts, std::vector<std::string>{text});
    EXPECT_EQ(worker.exitCode(), 1);
    EXPECT_FALSE(worker.isRunning());
    // The closing statement is still logged after an exception, so Started and Going Down stay
    // paired.
    expectGate(lineWithText(log, "Thread [" + id + "] Going Down"), 8, 2);
}

// The internalError row has a percent sign in its message. It must come through unchanged, which
// fails if the finished text is used as a printf format again.
INSTANTIATE_TEST_SUITE_P(
    Kinds, WorkerThreadRunException,
    testing::Values(
        RunExceptionCase{"timeOut", [] { throw TimeOutException(__FILE__, __LINE__, "x"); }, 4,
                         "x"},
        RunExceptionCase{"interrupt",
                         [] { throw InterruptException(__FILE__, __LINE__, "Wait interrupted"); },
                         5, "Wait interrupted"},
        RunExceptionCase{"internalError",
                         [] { throw InternalErrorException(__FILE__, __LINE__, "100% odd"); }, 2,
                         "100% odd"}),
    [](const testing::TestParamInfo<RunExceptionCase>& info) { return info.param.name; });

// A worker whose run() throws something other than an Exception and reports it on stderr.
class ForeignThrower final : public WorkerThread {
public:
    // Joins here, while the object is still a ForeignThrower, so that run() and onRunException()
    // are not called on a partly destroyed object. No stop is requested because run() throws at
    // once.
    ~ForeignThrower() override { joinThread(); }
    void run(int) override { throw std::runtime_error("foreign"); }
    // The added brackets let the death test's pattern fix both the start and the end of the text.
    void onRunException(const char* text) override { std::fprintf(stderr, "[%s]\n", text); }
};

TEST(WorkerThreadDeathTest, ForeignExceptionFromRunIsReportedAndEndsTheProcess) {
    // In this style the child process runs the test binary anew instead of continuing from a plain
    // fork, which suits a test that deals with threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ForeignThrower worker;
            worker.createAndRunThread(0, 0);
            worker.joinThread();
        },
        "\\[WorkerThread \\[[0-9A-F]+\\]: Caught C\\+\\+ exception from run\\(\\)\\]");
}

// A log double that other threads may write to; it sets `seen` once a line containing the
// awaited text is logged.
class SignallingLog final : public DebugLogInterface {
public:
    // Sets the mask of every category to all ones before attaching, so that the table holds back
    // no level.
    explicit SignallingLog(std::string awaitedText) : awaitedText(std::move(awaitedText)) {
        global_TheOneFastDebugLog.resetTable();
        for (int category = 0; category < FastDebugLog::categoryCount; ++category) {
            global_TheOneFastDebugLog.storeMask(category, 0xFFFFFFFFu);
        }
        attach(&global_TheOneFastDebugLog);
    }
    // The table is global and was given this object's address, so it is reset before the object
    // goes away.
    ~SignallingLog() override { global_TheOneFastDebugLog.resetTable(); }

    void reservedOperation() override {}
    bool isEnabled(int, int, int) override { return true; }
    // The attribute counts the implicit object as argument 1, which makes format the 7th and the
    // variable arguments the 8th.
    void out(const char*, int, int category, int levelMask, int traceId, const char* format,
             ...) override __attribute__((format(printf, 7, 8))) {
        // Longer texts are cut to 511 characters, and the search for the awaited text sees only
        // that part.
        char text[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        {
            std::lock_guard<std::mutex> hold(guard);
            lines.push_back(LoggedLine{"", 0, category, levelMask, traceId, text});
        }
        if (std::string(text).find(awaitedText) != std::string::npos) {
            // Set after the line is stored and the mutex released, so a thread woken by it finds
            // the line in recorded() and does not run into a held guard.
            seen.set();
        }
    }
    void writeText(const char*) override {}
    void addFlags(const char*) override {}
    void hexDump(const unsigned char*, int) override {}
    bool isStringPresent(const char*) override { return false; }
    void attach(FastDebugLog* table) override { table->storeAttached(this); }
    const char* getOutputFileName() override { return ""; }

    std::vector<LoggedLine> recorded() {
        // Returns a copy made under the mutex, so the caller can walk it while other threads keep
        // logging.
        std::lock_guard<std::mutex> hold(guard);
        return lines;
    }

    Event seen{false, true};

private:
    const std::string awaitedText;
    std::mutex guard;
    std::vector<LoggedLine> lines;
};

// A worker whose run() blocks until `release` is set. Its run() touches the object only before
// it sets `entered`, so it relies on the base destructor alone.
class BlockedWorker final : public WorkerThread {
public:
    // Only references are kept, so both events and the flag must outlive the thread.
    BlockedWorker(Event& entered, Event& release, std::atomic<bool>& finished)
        : entered(entered), release(release), finished(finished) {}
    void run(int) override {
        // Taken as locals before entered is set. After that the owner may destroy the object, and
        // reading the members release or finished would touch a dead object.
        Event& until = release;
        std::atomic<bool>& done = finished;
        entered.set();
        until.wait(infiniteWait);
        done = true;
    }

private:
    Event& entered;
    Event& release;
    std::atomic<bool>& finished;
};

TEST(WorkerThread, DestructorReportsABlockedThreadAfterItsWaitAndStillOutlivesIt) {
    // The destructor's own statement is what releases the blocked worker.
    SignallingLog log("did not exit");
    Event entered(false, true);
    std::atomic<bool> finished{false};
    // The log's seen event serves as the worker's release, so the worker stays blocked until the
    // awaited text is logged.
    auto worker = std::make_unique<BlockedWorker>(entered, log.seen, finished);
    ASSERT_TRUE(worker->createAndRunThread(0, 0));
    const unsigned id = worker->threadId();
    // Waits until run() has made its last use of the object; destroying the derived part earlier
    // would race with it.
    ASSERT_TRUE(entered.wait(infiniteWait));

    const Clock::time_point start = Clock::now();
    // The destructor waits, logs that the thread did not exit, and out() thereby sets seen. The
    // worker wakes, sets finished and ends, and only then may the destructor return.
    worker.reset();
    const Clock::duration took = Clock::now() - start;

    // The report must come only after a wait of at least 500 ms, since nothing else can release
    // the worker sooner.
    EXPECT_GE(took, milliseconds(500));
    EXPECT_LT(took, milliseconds(10000));
    EXPECT_TRUE(finished) << "the destructor returned before the thread ended";
    bool reported = false;
    for (const LoggedLine& line : log.recorded()) {
        if (line.text == "Thread [" + hex(id) +
                             "] did not exit, object being destroyed! Derived class info "
                             "[WorkerThread base class]") {
            reported = true;
            EXPECT_EQ(line.category, 1);
            EXPECT_EQ(line.levelMask, 2);
            EXPECT_EQ(line.traceId, 2);
        }
    }
    EXPECT_TRUE(reported);
}

TEST(WorkerThread, DerivedClassInfoIsOneSharedText) {
    // Neither worker is started, so their destructors also exercise stopping and joining without a
    // thread.
    ScriptedWorker first([](ScriptedWorker&, int) {});
    ScriptedWorker second([](ScriptedWorker&, int) {});
    EXPECT_STREQ(first.getDerivedClassInfo(), "WorkerThread base class");
    // Compares addresses, not characters: both objects must return the very same string.
    EXPECT_EQ(first.getDerivedClassInfo(), second.getDerivedClassInfo());
}

// A consumer shaped like the log writer: pop and handle one item at a time, leave after the item
// that follows a stop request, then drain what is left without waiting.
class QueueWriter final : public WorkerThread {
public:
    ~QueueWriter() override {
        requestStop();
        // Wakes a pop() that is waiting on an empty queue by making it throw InterruptException.
        // Without it the join could wait forever, as the stop flag alone does not wake the queue.
        lines.interrupt();
        joinThread();
    }
    void run(int) override {
        try {
            for (;;) {
                written.push_back(reinterpret_cast<std::uintptr_t>(lines.pop()));
                // Checked after the item is stored, so an item already popped is never dropped
                // because of a stop.
                if (isStopRequested()) {
                    break;
                }
            }
        } catch (const InterruptException&) {
            // An interrupt ends the thread without draining, unlike a stop noticed after an item.
            return;
        }
        void* left = nullptr;
        while (lines.tryPop(left)) {
            written.push_back(reinterpret_cast<std::uintptr_t>(left));
        }
    }

    BlockingQueue lines;
    std::vector<std::uintptr_t> written;
};

TEST(WorkerThread, WriterHandlesEveryItemPushedBeforeTheStopInPushOrder) {
    constexpr int producers = 4;
    constexpr std::uintptr_t perProducer = 2000;
    // An item is producer * span + number, so item 17 of producer 3 is 3000017; dividing gives 3
    // and the remainder 17. This works because perProducer is smaller than span.
    constexpr std::uintptr_t span = 1000000;
    // Below span, so it decodes to producer 0 and cannot equal a producer's item.
    constexpr std::uintptr_t closingItem = 999;
    QueueWriter writer;
    ASSERT_TRUE(writer.createAndRunThread(0, 0));
    std::vector<std::thread> threads;
    for (int producer = 1; producer <= producers; ++producer) {
        // The producer number is captured by value because the loop variable changes while the
        // thread runs.
        threads.emplace_back([&writer, producer] {
            for (std::uintptr_t at = 1; at <= perProducer; ++at) {
                writer.lines.push(reinterpret_cast<void*>(producer * span + at));
            }
        });
    }
    for (std::thread& thread : threads) {
        // All producers finish before the stop, so their 8000 items are queued ahead of the
        // closing one.
        thread.join();
    }
    // As the log does on closing: request the stop, then queue a last item, which wakes the
    // writer.
    writer.requestStop();
    writer.lines.push(reinterpret_cast<void*>(closingItem));
    ASSERT_TRUE(writer.waitForExit(infiniteWait));
    // The writer may see the stop after an earlier item and end before the closing item is
    // queued; the owner then takes what is left once the thread has ended.
    for (void* left = nullptr; writer.lines.tryPop(left);) {
        // Safe to append from this thread because the writer has ended and no longer touches the
        // vector.
        writer.written.push_back(reinterpret_cast<std::uintptr_t>(left));
    }

    // 4 * 2000 items plus the closing one make 8001, so a lost or repeated item shows here.
    ASSERT_EQ(writer.written.size(), producers * perProducer + 1);
    EXPECT_EQ(writer.written.back(), closingItem);
    // The next number expected from each producer, starting at 1. Entry 0 is unused because
    // producers count from 1.
    std::vector<std::uintptr_t> next(producers + 1, 1);
    // Stops before the last entry, the closing item, which has no producer.
    for (std::size_t index = 0; index + 1 < writer.written.size(); ++index) {
        const std::uintptr_t entry = writer.written[index];
        const std::size_t producer = entry / span;
        ASSERT_GE(producer, 1u);
        ASSERT_LE(producer, static_cast<std::size_t>(producers));
        // Order is required only within one producer, since items of different producers may
        // interleave freely.
        ASSERT_EQ(entry % span, next[producer]) << "producer " << producer;
        ++next[producer];
    }
}

} // namespace
