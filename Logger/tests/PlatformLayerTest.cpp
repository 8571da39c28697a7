// Tests of the platform layer: thread ids, thread start with a stack size, local time.
#include "platform/Clock.h"
#include "platform/Threads.h"

#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <ostream>
#include <thread>

namespace {

TEST(PlatformThreads, CurrentIdsAreTheKernelIds) {
    EXPECT_EQ(platform::currentThreadId(), static_cast<unsigned>(gettid()));
    // Asked a second time because an id remembered from the first call would have to be just as
    // right.
    EXPECT_EQ(platform::currentThreadId(), static_cast<unsigned>(gettid()));
    EXPECT_EQ(platform::currentProcessId(), static_cast<unsigned>(getpid()));
    unsigned other = 0;
    unsigned otherKernel = 0;
    std::thread thread([&] {
        other = platform::currentThreadId();
        otherKernel = static_cast<unsigned>(gettid());
    });
    // The join comes before the reads: it ends the thread's writes to both variables and makes
    // them visible here.
    thread.join();
    EXPECT_EQ(other, otherKernel);
    EXPECT_NE(other, platform::currentThreadId());
}

TEST(PlatformThreadsDeathTest, AForkedChildReportsItsOwnThreadId) {
    // The fast style forks straight from the running test, so the child inherits its memory. The
    // threadsafe style would start the program anew and have no earlier id to carry over.
    GTEST_FLAG_SET(death_test_style, "fast");
    // Must be called before the fork, so that any id the platform layer keeps is already the
    // parent's.
    const unsigned parent = platform::currentThreadId();
    EXPECT_EXIT(
        {
            const bool fresh = platform::currentThreadId() == static_cast<unsigned>(gettid()) &&
                               platform::currentThreadId() != parent;
            std::_Exit(fresh ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

struct StackCase {
    const char* name;
    unsigned stackSize;
    friend void PrintTo(const StackCase& c, std::ostream* os) { *os << c.name; }
};

class PlatformStartThread : public testing::TestWithParam<StackCase> {};

struct Started {
    int argument = 0;
    unsigned id = 0;
};

// Takes the id straight from the kernel, so the test compares startThread's answer with an
// independent source.
void recordStart(void* raw) {
    auto* started = static_cast<Started*>(raw);
    started->argument += 1;
    started->id = static_cast<unsigned>(gettid());
}

TEST_P(PlatformStartThread, StartsWithAnyStackSizeAndKnowsTheNewId) {
    // Going from 41 to 42 shows that the thread received this very object and ran the function
    // exactly once.
    Started seen{41, 0};
    platform::StartedThread thread{};
    ASSERT_EQ(platform::startThread(GetParam().stackSize, recordStart, &seen, thread), 0);
    EXPECT_FALSE(platform::isCurrentThread(thread.handle));
    // seen lives on this stack and the new thread writes to it, so it may be read, or go out of
    // scope, only after the join.
    EXPECT_EQ(platform::joinThread(thread.handle), 0);
    EXPECT_EQ(seen.argument, 42);
    EXPECT_EQ(thread.id, seen.id);
    EXPECT_NE(thread.id, platform::currentThreadId());
}

// pthread_attr_setstacksize refuses a size as small as 1, and 300001 is odd and so no multiple of
// a page. startThread must still return 0 for both.
INSTANTIATE_TEST_SUITE_P(
    Sizes, PlatformStartThread,
    testing::Values(StackCase{"platformDefault", 0}, StackCase{"belowTheMinimum", 1},
                    StackCase{"notAWholePage", 300001}, StackCase{"oneMebibyte", 1u << 20}),
    [](const testing::TestParamInfo<StackCase>& info) { return info.param.name; });

// Reads CLOCK_REALTIME directly, since time() may use a coarser clock on Linux that still shows
// the old second just after it turns.
std::time_t realTimeSeconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
}

// std::tm counts years from 1900 and months from 0, so December 2024 is 124 and 11 there but 2024
// and 12 in LocalTime.
bool sameSecond(const platform::LocalTime& local, const std::tm& expected) {
    return local.year == expected.tm_year + 1900 && local.month == expected.tm_mon + 1 &&
           local.day == expected.tm_mday && local.hour == expected.tm_hour &&
           local.minute == expected.tm_min && local.second == expected.tm_sec;
}

TEST(PlatformClock, LocalTimeMatchesTheSystemsLocalTimeAroundTheCall) {
    // The three rounds are not retries: each has to match. If the second turns during the call,
    // the result may equal either the reading before or the one after.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::time_t before = realTimeSeconds();
        const platform::LocalTime now = platform::localTimeNow();
        const std::time_t after = realTimeSeconds();
        std::tm beforeLocal{};
        std::tm afterLocal{};
        localtime_r(&before, &beforeLocal);
        localtime_r(&after, &afterLocal);
        EXPECT_TRUE(sameSecond(now, beforeLocal) || sameSecond(now, afterLocal))
            << now.year << "-" << now.month << "-" << now.day << " " << now.hour << ":"
            << now.minute << ":" << now.second;
        EXPECT_GE(now.millisecond, 0);
        EXPECT_LE(now.millisecond, 999);
    }
}

} // namespace
