// A fixed set of worker threads that run posted jobs in the order they were posted, as many at
// a time as there are workers.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvoss::batch {

class ThreadPool {
public:
    // At least one worker, whatever is asked for. The workers share the cores the caller may use
    // (usableCores): each one's jobs may use an equal part of them, at least one core.
    explicit ThreadPool(unsigned workers);
    // Drops the jobs that have not started, waits for the running ones, ends the workers.
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Queues a job. A job must not throw: an exception ending a job ends the program.
    void post(std::function<void()> job);
    // Blocks until every job posted so far has finished or been dropped.
    void wait();
    // Drops the jobs that have not started; running ones finish. Returns how many were dropped.
    std::size_t dropPending();

    unsigned workers() const { return static_cast<unsigned>(threads_.size()); }

private:
    void work();

    std::mutex mutex_;
    std::condition_variable jobReady_; // a job was queued, or the pool is ending
    std::condition_variable idle_;     // nothing queued and nothing running
    std::deque<std::function<void()>> queue_;
    std::size_t running_ = 0;
    bool ending_ = false;
    std::vector<std::thread> threads_;
};

} // namespace tarvoss::batch
