// The thread pool: every job runs once, as many at a time as there are workers and no more,
// and jobs not yet started can be dropped.
#include "ThreadPool.h"
#include "PinnedThread.h"
#include "run/UsableCores.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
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

struct ShareCase {
    const char* name;
    unsigned cores; // the CPUs the pool's creator may use
    unsigned workers;
    unsigned share; // the cores each worker's jobs may use
};

void PrintTo(const ShareCase& row, std::ostream* out) {
    *out << row.name;
}

class ThreadPoolShare : public ::testing::TestWithParam<ShareCase> {};

// The workers divide the cores their creator may use, so that a job's own threads fit beside
// the other jobs; the creator keeps its whole set.
TEST_P(ThreadPoolShare, EachWorkersJobsUseItsShareOfTheCores) {
    const ShareCase& c = GetParam();
    std::mutex mutex;
    std::vector<unsigned> seen;
    unsigned creatorAfter = 0;
    const bool ran = testsupport::runPinned(c.cores, [&] {
        {
            ThreadPool pool(c.workers);
            for (int job = 0; job < 8; ++job) {
                pool.post([&] {
                    const unsigned cores = tarvoss::usableCores();
                    const std::lock_guard lock(mutex);
                    seen.push_back(cores);
                });
            }
            pool.wait();
        }
        creatorAfter = tarvoss::usableCores();
    });
    if (!ran) {
        GTEST_SKIP() << "this machine lets the test use fewer than " << c.cores << " cores";
    }
    EXPECT_EQ(seen, std::vector<unsigned>(8, c.share));
    EXPECT_EQ(creatorAfter, c.cores);
}

INSTANTIATE_TEST_SUITE_P(Shares, ThreadPoolShare,
                         ::testing::Values(ShareCase{"one_worker_has_every_core", 3, 1, 3},
                                           ShareCase{"a_core_each", 2, 2, 1},
                                           ShareCase{"two_cores_each", 4, 2, 2},
                                           ShareCase{"a_remainder_is_left_over", 3, 2, 1},
                                           ShareCase{"more_workers_than_cores", 2, 5, 1}),
                         [](const ::testing::TestParamInfo<ShareCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
