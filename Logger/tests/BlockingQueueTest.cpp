// Tests of the blocking queue: waits and their limits, interruption, capacity, order under load.
#include "MTSTLWrapper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Queue items are opaque pointers; the tests queue small numbers.
void* item(std::uintptr_t value) {
    return reinterpret_cast<void*>(value);
}
std::uintptr_t value(void* queued) {
    return reinterpret_cast<std::uintptr_t>(queued);
}

// Checks a timed-out wait from both sides. `start` must be read just before the call under test.
// The lower bound proves that the call really waited its limit; the upper bound of ten seconds is
// loose so that a busy machine does not fail the test.
void expectTimedOutAfter(const TimeOutException& timedOut, Clock::time_point start,
                         milliseconds limit) {
    const Clock::duration waited = Clock::now() - start;
    EXPECT_EQ(timedOut.type, 4);
    EXPECT_EQ(timedOut.message, "Wait on Events timed out");
    EXPECT_GE(waited, limit);
    EXPECT_LT(waited, milliseconds(10000));
}

struct PopTimeOutCase {
    const char* name;
    bool staleDataEvent; // a push and an unwaited pop left the data event set
    friend void PrintTo(const PopTimeOutCase& c, std::ostream* os) { *os << c.name; }
};

class BlockingQueuePopTimeOut : public testing::TestWithParam<PopTimeOutCase> {};

// With the stale event, a pop that took the event alone as proof of an item would come back at
// once. The test therefore asks for the exception and for the full 200 ms in both states.
TEST_P(BlockingQueuePopTimeOut, EmptyQueueThrowsAfterTheLimit) {
    BlockingQueue queue;
    if (GetParam().staleDataEvent) {
        queue.push(item(1));
        ASSERT_EQ(value(queue.pop(0)), 1u);
    }
    // Read after the set-up, so that only the wait of the pop below is measured.
    const Clock::time_point start = Clock::now();
    try {
        void* got = queue.pop(200);
        FAIL() << "pop on an empty queue returned " << value(got);
    } catch (const TimeOutException& timedOut) {
        expectTimedOutAfter(timedOut, start, milliseconds(200));
    }
    EXPECT_EQ(queue.size(), 0);
}

INSTANTIATE_TEST_SUITE_P(States, BlockingQueuePopTimeOut,
                         testing::Values(PopTimeOutCase{"freshQueue", false},
                                         PopTimeOutCase{"staleDataEvent", true}),
                         [](const testing::TestParamInfo<PopTimeOutCase>& info) {
                             return info.param.name;
                         });

TEST(BlockingQueue, HandsOutQueuedItemsBeforeTheInterrupt) {
    BlockingQueue queue;
    queue.push(item(1));
    queue.push(item(2));
    queue.interrupt();
    // The interrupt is already set here, yet both queued items come out first; only the pop that
    // finds the queue empty throws.
    EXPECT_EQ(value(queue.pop()), 1u);
    EXPECT_EQ(value(queue.pop()), 2u);
    try {
        queue.pop();
        FAIL() << "pop on an empty interrupted queue returned";
    } catch (const InterruptException& interrupted) {
        EXPECT_EQ(interrupted.type, 5);
        EXPECT_EQ(interrupted.message, "Wait interrupted");
    }
    // The interrupt stays set; a fresh one from configure() is unset.
    EXPECT_THROW(queue.pop(0), InterruptException);
    queue.configure(0, "lines interrupt");
    // The same call threw InterruptException a moment ago. A time-out now shows that configure()
    // left no interrupt set.
    EXPECT_THROW(queue.pop(0), TimeOutException);
}

TEST(BlockingQueue, InterruptEndsWaitsOfOtherThreads) {
    BlockingQueue empty;
    BlockingQueue full(1);
    // Fills the only place, so the push of item 2 below has no room and must wait.
    full.push(item(1));
    // Plain bools are enough: each is written by one thread and read only after that thread was
    // joined, and join() orders the two accesses.
    bool popInterrupted = false;
    bool pushInterrupted = false;
    std::thread popper([&] {
        try {
            empty.pop();
        } catch (const InterruptException&) {
            popInterrupted = true;
        }
    });
    std::thread pusher([&] {
        try {
            full.push(item(2));
        } catch (const InterruptException&) {
            pushInterrupted = true;
        }
    });
    // No sleep is needed before the interrupts. A thread that has not reached its wait yet finds
    // the interrupt still set, so both orders end in the exception.
    empty.interrupt();
    full.interrupt();
    popper.join();
    pusher.join();
    EXPECT_TRUE(popInterrupted);
    EXPECT_TRUE(pushInterrupted);
    // The interrupted push must not have added item 2; only item 1 is left.
    EXPECT_EQ(full.size(), 1);
}

TEST(BlockingQueue, FullQueuePushTimesOutOrWaitsForAPop) {
    BlockingQueue queue;
    queue.configure(2, nullptr);
    queue.push(item(1));
    queue.push(item(2));

    const Clock::time_point start = Clock::now();
    try {
        queue.push(item(3), 200);
        FAIL() << "push onto a full queue did not wait";
    } catch (const TimeOutException& timedOut) {
        expectTimedOutAfter(timedOut, start, milliseconds(200));
    }
    // A push that timed out leaves the queue as it was, so item 3 can be pushed again below
    // without appearing twice.
    EXPECT_EQ(queue.size(), 2);

    // This push has no limit. Whether it starts before or after the pop below, it ends once item 1
    // is gone, and item 3 lands behind item 2.
    std::thread pusher([&] { queue.push(item(3)); });
    EXPECT_EQ(value(queue.pop()), 1u);
    pusher.join();
    EXPECT_EQ(value(queue.pop()), 2u);
    EXPECT_EQ(value(queue.pop()), 3u);
    EXPECT_EQ(queue.size(), 0);
}

TEST(BlockingQueue, UnboundedQueueNeverWaitsToPush) {
    BlockingQueue queue(0);
    constexpr std::uintptr_t count = 10000;
    for (std::uintptr_t at = 1; at <= count; ++at) {
        // With a limit of 0, a push that had to wait for room would throw a TimeOutException at
        // once, so not throwing proves that no wait took place.
        ASSERT_NO_THROW(queue.push(item(at), 0));
    }
    EXPECT_EQ(queue.size(), static_cast<int>(count));
    for (std::uintptr_t at = 1; at <= count; ++at) {
        ASSERT_EQ(value(queue.pop(0)), at);
    }
}

TEST(BlockingQueue, PushAtFrontIsHandedOutNext) {
    BlockingQueue queue;
    queue.push(item(1));
    queue.push(item(2));
    // The wait limit is given only to reach the third argument, which puts the item at the front:
    // 1, 2 becomes 3, 1, 2.
    queue.push(item(3), infiniteWait, true);
    EXPECT_EQ(value(queue.pop()), 3u);
    EXPECT_EQ(value(queue.pop()), 1u);
    EXPECT_EQ(value(queue.pop()), 2u);
}

TEST(BlockingQueue, TryPopNeverWaitsAndIgnoresTheInterrupt) {
    BlockingQueue queue(1);
    // A marker value: if a failed tryPop wrote to its argument, 99 would be gone.
    void* got = item(99);
    EXPECT_FALSE(queue.tryPop(got));
    EXPECT_EQ(value(got), 99u);

    queue.push(item(1));
    queue.interrupt();
    EXPECT_TRUE(queue.tryPop(got));
    EXPECT_EQ(value(got), 1u);
    // Queue empty and interrupt set: pop would throw here, tryPop just returns false.
    EXPECT_FALSE(queue.tryPop(got));
    // tryPop frees room like pop: a push into the emptied one-item queue does not wait.
    EXPECT_NO_THROW(queue.push(item(2), 0));
}

// One row of the load test. A capacity of 0 means no bound; with 8 places for 3000 items per
// producer, the producers have to share little room, so full and empty states are both exercised.
struct LoadCase {
    const char* name;
    int producers;
    int consumers;
    int capacity;
    friend void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }
};

class BlockingQueueUnderLoad : public testing::TestWithParam<LoadCase> {};

// Producer p queues p * span + 1 .. p * span + perProducer; every consumer stops at a null item.
// Each item must arrive once, and each consumer must see each producer's items in push order.
TEST_P(BlockingQueueUnderLoad, DeliversEveryItemOnceInPushOrder) {
    const LoadCase& row = GetParam();
    constexpr std::uintptr_t perProducer = 3000;
    // Larger than perProducer, so an item can be split again: 2000005 / span gives producer 2 and
    // 2000005 % span gives its item 5. Counting starts at 1 because producer 0's item 0 would be a
    // null pointer, the stop mark.
    constexpr std::uintptr_t span = 1000000;
    BlockingQueue queue;
    queue.configure(row.capacity, nullptr);

    // Sized once before the threads start: each consumer keeps a reference to its own element,
    // which growing the vector would break. No lock is needed, as no two consumers share an
    // element.
    std::vector<std::vector<std::uintptr_t>> received(static_cast<std::size_t>(row.consumers));
    std::vector<std::thread> consumers;
    for (auto& into : received) {
        consumers.emplace_back([&queue, &into] {
            for (void* got = queue.pop(); got != nullptr; got = queue.pop()) {
                into.push_back(value(got));
            }
        });
    }
    std::vector<std::thread> producers;
    for (int producer = 0; producer < row.producers; ++producer) {
        producers.emplace_back([&queue, producer] {
            for (std::uintptr_t at = 1; at <= perProducer; ++at) {
                queue.push(item(static_cast<std::uintptr_t>(producer) * span + at));
            }
        });
    }
    // All producers must be done before the first null is queued; otherwise a null could stand
    // ahead of real items and a consumer would stop too early.
    for (std::thread& producer : producers) {
        producer.join();
    }
    for (int consumer = 0; consumer < row.consumers; ++consumer) {
        // A consumer takes one null and stops, so there has to be one for each of them.
        queue.push(nullptr);
    }
    for (std::thread& consumer : consumers) {
        consumer.join();
    }

    std::vector<int> seen(static_cast<std::size_t>(row.producers) * perProducer, 0);
    for (const auto& got : received) {
        // Kept per consumer, since two consumers may share out one producer's items. Gaps are fine
        // here, but the numbers have to rise; 0 lies below the first item number, 1.
        std::vector<std::uintptr_t> last(static_cast<std::size_t>(row.producers), 0);
        for (const std::uintptr_t entry : got) {
            const std::size_t producer = entry / span;
            const std::uintptr_t at = entry % span;
            ASSERT_LT(producer, last.size());
            ASSERT_GT(at, last[producer]) << "producer " << producer << " out of order";
            last[producer] = at;
            // Maps each item to a slot of its own: item 5 of producer 2 goes to 2 * 3000 + 4 =
            // 6004. A slot left at 0 is a lost item, 2 is one delivered twice.
            ++seen[producer * perProducer + (at - 1)];
        }
    }
    for (std::size_t index = 0; index < seen.size(); ++index) {
        ASSERT_EQ(seen[index], 1) << "item " << index;
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, BlockingQueueUnderLoad,
                         testing::Values(LoadCase{"fourProducersOneConsumerBounded", 4, 1, 8},
                                         LoadCase{"fourProducersTwoConsumersBounded", 4, 2, 8},
                                         LoadCase{"twoProducersOneConsumerUnbounded", 2, 1, 0}),
                         [](const testing::TestParamInfo<LoadCase>& info) {
                             return info.param.name;
                         });

} // namespace
