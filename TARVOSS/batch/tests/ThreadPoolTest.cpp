// The thread pool: every job runs once, as many at a time as there are workers and no more,
// and jobs not yet started can be dropped.
#include "ThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

using tarvoss::batch::ThreadPool;

// A gate that jobs wait at until it opens, with a count of who is waiting.
class Gate {
public:
    void passWhenOpen() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        --waiting_;
    }
    // True once count jobs wait; false after a generous time.
    bool waitForWaiting(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return waiting_ >= count; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool open_ = false;
};

TEST(ThreadPool, RunsEveryJobOnce) {
    std::vector<std::atomic<int>> runs(200);
    ThreadPool pool(4);
    for (std::atomic<int>& count : runs) {
        pool.post([&count] { ++count; });
    }
    pool.wait();
    for (std::size_t index = 0; index < runs.size(); ++index) {
        EXPECT_EQ(runs[index].load(), 1) << "job " << index;
    }
}

TEST(ThreadPool, RunsAsManyJobsAtATimeAsItHasWorkersAndNoMore) {
    constexpr int workers = 3;
    Gate gate;
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    ThreadPool pool(workers);
    for (int job = 0; job < 2 * workers; ++job) {
        pool.post([&] {
            const int now = ++running;
            int seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            gate.passWhenOpen();
            --running;
        });
    }
    ASSERT_TRUE(gate.waitForWaiting(workers));
    gate.open();
    pool.wait();
    EXPECT_EQ(most.load(), workers);
}

TEST(ThreadPool, DropsTheJobsNotStarted) {
    Gate gate;
    std::atomic<int> ran{0};
    ThreadPool pool(1);
    pool.post([&] {
        gate.passWhenOpen();
        ++ran;
    });
    ASSERT_TRUE(gate.waitForWaiting(1));
    for (int job = 0; job < 5; ++job) {
        pool.post([&] { ++ran; });
    }
    EXPECT_EQ(pool.dropPending(), 5u);
    gate.open();
    pool.wait();
    EXPECT_EQ(ran.load(), 1);
}

TEST(ThreadPool, ZeroWorkersMeansOne) {
    ThreadPool pool(0);
    EXPECT_EQ(pool.workers(), 1u);
    std::atomic<bool> ran{false};
    pool.post([&] { ran = true; });
    pool.wait();
    EXPECT_TRUE(ran.load());
}

} // namespace
