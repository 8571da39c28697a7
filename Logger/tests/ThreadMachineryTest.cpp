// Tests of the exception family, the events and their waits, and the re-entrant timed lock.
#include "ThreadInterface.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// --- Exceptions ---

struct BaseNameCase {
    const char* name;
    const char* path;
    // For trailingSeparator the offset equals the path's length, 7, so the expected base name is
    // the empty text at the path's terminator.
    std::ptrdiff_t offset; // where the base name starts in path; -1: the empty string
    friend void PrintTo(const BaseNameCase& c, std::ostream* os) { *os << c.name; }
};

class ExceptionBaseName : public testing::TestWithParam<BaseNameCase> {};

TEST_P(ExceptionBaseName, PointsIntoThePathAfterTheLastSeparator) {
    const BaseNameCase& row = GetParam();
    const TimeOutException raised(row.path, 17, "m");
    // The row without a path has no address to count from, so it expects an empty string in place
    // of a null pointer.
    if (row.offset < 0) {
        EXPECT_STREQ(raised.file, "");
    } else {
        // EXPECT_EQ on two char pointers compares addresses, so this passes only when file points
        // into the caller's own path and not at a copy with equal text. For the backslashes row,
        // "C:\", "src\" and "Logger\" take 3 + 4 + 7 = 14 characters before the base name.
        EXPECT_EQ(raised.file, row.path + row.offset);
    }
    EXPECT_EQ(raised.line, 17);
}

// Both mixed rows are needed: in src\Logger/Queue.cpp the last backslash alone would give offset
// 4, while the later of the two separators gives 11.
INSTANTIATE_TEST_SUITE_P(
    Paths, ExceptionBaseName,
    testing::Values(BaseNameCase{"backslashes", "C:\\src\\Logger\\Queue.cpp", 14},
                    BaseNameCase{"slashes", "/work/Logger/src/Queue.cpp", 17},
                    BaseNameCase{"slashAfterBackslash", "src\\Logger/Queue.cpp", 11},
                    BaseNameCase{"backslashAfterSlash", "src/Logger\\Queue.cpp", 11},
                    BaseNameCase{"noSeparator", "Queue.cpp", 0},
                    BaseNameCase{"trailingSeparator", "Logger/", 7},
                    BaseNameCase{"noPath", nullptr, -1}),
    [](const testing::TestParamInfo<BaseNameCase>& info) { return info.param.name; });

TEST(Exception, OwnsACopyOfItsMessageAndCopiesItWhenCopied) {
    char text[] = "Wait on Events timed out";
    std::optional<Exception> copy;
    {
        const TimeOutException raised(__FILE__, __LINE__, text);
        // The source text is overwritten while raised is alive, so an exception that merely kept
        // the pointer would now show z's. The - 1 spares the terminator.
        std::memset(text, 'z', sizeof text - 1);
        copy.emplace(raised);
        EXPECT_EQ(raised.message, "Wait on Events timed out");
    }
    // By now raised is destroyed, so the copy must have a message of its own. Copying into the
    // base type drops the derived class, yet the type number stays because it is held in the base.
    EXPECT_EQ(copy->message, "Wait on Events timed out");
    EXPECT_EQ(copy->type, 4);
    EXPECT_STREQ(copy->file, "ThreadMachineryTest.cpp");

    const InterruptException noMessage(__FILE__, __LINE__, nullptr);
    EXPECT_EQ(noMessage.message, "");
}

TEST(Exception, EachKindCarriesItsTypeAndIsCaughtAsTheBase) {
    // Catching by base reference means that a kind not derived from Exception would escape the
    // lambda and fail the test. The -1 is returned only when raise() comes back without throwing.
    const auto typeCaught = [](auto raise) {
        try {
            raise();
        } catch (const Exception& caught) {
            return caught.type;
        }
        return -1;
    };
    EXPECT_EQ(typeCaught([] { throw InternalErrorException(__FILE__, __LINE__, "e"); }), 2);
    EXPECT_EQ(typeCaught([] { throw TimeOutException(__FILE__, __LINE__, "e"); }), 4);
    EXPECT_EQ(typeCaught([] { throw InterruptException(__FILE__, __LINE__, "e"); }), 5);
}

// --- Events ---

// True when the event is set now (an automatic-reset event is consumed by the test).
bool isSetNow(Event& event) {
    // A limit of 0 makes an event's wait a poll that returns at once.
    return event.wait(0);
}

struct EitherCase {
    const char* name;
    bool firstManual;
    bool firstSet;
    bool secondManual;
    bool secondSet;
    Event::WaitResult expected;
    bool firstSetAfter;
    bool secondSetAfter;
    friend void PrintTo(const EitherCase& c, std::ostream* os) { *os << c.name; }
};

class EventWaitForEither : public testing::TestWithParam<EitherCase> {};

TEST_P(EventWaitForEither, ReportsTheFirstSetEventAndConsumesOnlyIt) {
    const EitherCase& row = GetParam();
    // The constructor takes the initial state first and the manual-reset flag second, the reverse
    // of the field order in EitherCase.
    Event first(row.firstSet, row.firstManual);
    Event second(row.secondSet, row.secondManual);
    EXPECT_EQ(Event::waitForEither(first, second, 0), row.expected);
    // Checking an automatic event resets it, so each event can be asked only once per row.
    EXPECT_EQ(isSetNow(first), row.firstSetAfter);
    EXPECT_EQ(isSetNow(second), row.secondSetAfter);
}

using R = Event::WaitResult;
INSTANTIATE_TEST_SUITE_P(
    States, EventWaitForEither,
    testing::Values(
        EitherCase{"bothSetFirstWins", false, true, false, true, R::first, false, true},
        EitherCase{"onlySecondSet", false, false, false, true, R::second, false, false},
        EitherCase{"manualFirstStaysSet", true, true, false, true, R::first, true, true},
        EitherCase{"manualSecondStaysSet", false, false, true, true, R::second, false, true},
        EitherCase{"neitherSet", false, false, true, false, R::timedOut, false, false}),
    [](const testing::TestParamInfo<EitherCase>& info) { return info.param.name; });

TEST(Event, AutomaticResetHoldsOneSetUntilAWaitConsumesIt) {
    Event event(false, false);
    event.set();
    // Sets are not counted: two before any wait leave one signal, so the first wait succeeds and
    // the second finds nothing.
    event.set();
    EXPECT_TRUE(event.wait(0));
    EXPECT_FALSE(event.wait(0));

    Event manual(false, true);
    manual.set();
    EXPECT_TRUE(manual.wait(0));
    EXPECT_TRUE(manual.wait(0));
    manual.reset();
    EXPECT_FALSE(manual.wait(0));
}

TEST(Event, WaitWithALimitTimesOut) {
    Event event(false, false);
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(event.wait(200));
    const Clock::duration waited = Clock::now() - start;
    EXPECT_GE(waited, milliseconds(200));
    // The lower bound is the real requirement. The upper one is loose so that a busy machine does
    // not fail the test.
    EXPECT_LT(waited, milliseconds(10000));
}

TEST(Event, SetOnAnotherThreadWakesAnUnlimitedWait) {
    for (const R which : {R::first, R::second}) {
        Event first(false, false);
        Event second(false, false);
        std::atomic<R> result{R::timedOut};
        // The set may come before or after this thread starts waiting. Both orders must work,
        // since an automatic event stays set until a wait consumes it.
        std::thread waiter([&] { result = Event::waitForEither(first, second, infiniteWait); });
        (which == R::first ? first : second).set();
        waiter.join();
        EXPECT_EQ(result.load(), which);
    }
}

TEST(Event, ManySetsAndWaitsAcrossThreadsLoseNoWakeUp) {
    // Ping-pong: each side waits for the other's automatic event, so a lost wake-up hangs.
    Event ping(false, false);
    Event pong(false, false);
    // This event is never set. It sends the wait through the two-event path, where R::first is
    // then the only correct result.
    Event unused(false, true);
    constexpr int rounds = 2000;
    std::thread other([&] {
        for (int round = 0; round < rounds; ++round) {
            ASSERT_EQ(Event::waitForEither(ping, unused, infiniteWait), R::first);
            pong.set();
        }
    });
    // Each ping follows the pong of the round before, so at most one set of either event is
    // outstanding and no two sets can merge.
    for (int round = 0; round < rounds; ++round) {
        ping.set();
        ASSERT_TRUE(pong.wait(infiniteWait));
    }
    other.join();
}

// --- Locks ---

// Whether a thread of its own can take the lock within the limit; releases it again.
bool takenByAnotherThread(Lockable& lockable, unsigned timeoutMs) {
    // The attempt needs its own thread because the lock is re-entrant: a caller that already holds
    // it would simply succeed. Pass a limit other than 0, which lock() treats as no limit.
    bool taken = false;
    std::thread other([&] {
        try {
            lockable.lock(timeoutMs);
            // Reached only if lock() did not throw, so a timed-out attempt never unlocks. The join
            // makes this plain bool readable by the caller.
            taken = true;
            lockable.unlock();
        } catch (const TimeOutException&) {
        }
    });
    other.join();
    return taken;
}

TEST(CriticalSectionLock, IsReentrantAndFreeOnlyAfterTheLastUnlock) {
    CriticalSectionLock lock;
    lock.lock(infiniteWait);
    lock.lock(300);
    lock.lock(0);
    lock.unlock();
    lock.unlock();
    // Three locks and two unlocks leave a depth of 1, so the lock must still be refused to others.
    EXPECT_FALSE(takenByAnotherThread(lock, 100));
    lock.unlock();
    EXPECT_TRUE(takenByAnotherThread(lock, 100));
}

TEST(CriticalSectionLock, UnlockByAThreadThatDoesNotHoldItChangesNothing) {
    CriticalSectionLock lock;
    lock.lock(infiniteWait);
    // The stranger's unlock must leave both owner and depth alone; if it released the lock, the
    // next check would succeed.
    std::thread stranger([&] { lock.unlock(); });
    stranger.join();
    EXPECT_FALSE(takenByAnotherThread(lock, 100));
    lock.unlock();
    EXPECT_TRUE(takenByAnotherThread(lock, 100));
}

// A thread that holds the lock from the `held` event until `release` is set or the hold limit
// passes.
class LockHolder {
public:
    LockHolder(Lockable& lockable, unsigned holdMs)
        : holder([this, &lockable, holdMs] {
              lockable.lock(infiniteWait);
              held.set();
              release.wait(holdMs);
              // Stored before the unlock, so whoever obtains the lock next is bound to see true.
              releasing = true;
              lockable.unlock();
          }) {
        // The constructor returns only once the thread owns the lock, so tests can rely on
        // contention from their next statement on.
        held.wait(infiniteWait);
    }
    ~LockHolder() { finish(); }
    void finish() {
        release.set();
        // finish() may run twice, once from a test and once from the destructor; the second time
        // there is no thread left to join.
        if (holder.joinable()) {
            holder.join();
        }
    }
    std::atomic<bool> releasing{false};

private:
    Event held{false, true};
    Event release{false, true};
    // Must stay the last member: members are initialised in declaration order, and the thread uses
    // the flag and both events as soon as it starts.
    std::thread holder;
};

TEST(CriticalSectionLock, LimitedLockAgainstAHolderTimesOutWithoutHoldingIt) {
    CriticalSectionLock lock;
    // Declared after the lock and so destroyed before it, which lets the thread unlock while the
    // lock still exists.
    LockHolder holder(lock, infiniteWait);
    const Clock::time_point start = Clock::now();
    try {
        lock.lock(300);
        FAIL() << "lock(300) succeeded while another thread held the lock";
    } catch (const TimeOutException& timedOut) {
        EXPECT_EQ(timedOut.type, 4);
    }
    const Clock::duration waited = Clock::now() - start;
    EXPECT_GE(waited, milliseconds(300));
    EXPECT_LT(waited, milliseconds(10000));
    holder.finish();
    // Shows that the failed attempt left no ownership or count behind on the main thread.
    EXPECT_TRUE(takenByAnotherThread(lock, 100));
}

struct UnlimitedCase {
    const char* name;
    unsigned timeoutMs;
    friend void PrintTo(const UnlimitedCase& c, std::ostream* os) { *os << c.name; }
};

class CriticalSectionLockUnlimited : public testing::TestWithParam<UnlimitedCase> {};

TEST_P(CriticalSectionLockUnlimited, WaitsUntilTheHolderReleases) {
    CriticalSectionLock lock;
    LockHolder holder(lock, 100);
    EXPECT_NO_THROW(lock.lock(GetParam().timeoutMs));
    // The flag is true only if lock() really waited for the holder's 100 ms to pass. A limit of 0
    // handled as a poll would have thrown instead.
    EXPECT_TRUE(holder.releasing);
    lock.unlock();
}

INSTANTIATE_TEST_SUITE_P(Limits, CriticalSectionLockUnlimited,
                         testing::Values(UnlimitedCase{"zero", 0},
                                         UnlimitedCase{"allBitsSet", 0xFFFFFFFFu}),
                         [](const testing::TestParamInfo<UnlimitedCase>& info) {
                             return info.param.name;
                         });

TEST(ScopedLock, ReleasesWhenItsScopeIsLeftByAnException) {
    CriticalSectionLock lock;
    try {
        ScopedLock hold(lock);
        EXPECT_FALSE(takenByAnotherThread(lock, 50));
        throw TimeOutException(__FILE__, __LINE__, "leave");
    } catch (const TimeOutException&) {
    }
    EXPECT_TRUE(takenByAnotherThread(lock, 100));

    LockHolder holder(lock, infiniteWait);
    // When the constructor throws, no destructor runs, so nothing is unlocked on behalf of the
    // thread that holds the lock.
    EXPECT_THROW(ScopedLock(lock, 50), TimeOutException);
    holder.finish();
    EXPECT_TRUE(takenByAnotherThread(lock, 100));
}

} // namespace
