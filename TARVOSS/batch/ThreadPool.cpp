// Worker threads taking jobs from one queue.
#include "ThreadPool.h"

#include "run/UsableCores.h"

namespace tarvoss::batch {

ThreadPool::ThreadPool(unsigned workers) {
    const unsigned count = workers == 0 ? 1 : workers;
    const unsigned share = usableCores() / count;
    threads_.reserve(count);
    for (unsigned index = 0; index < count; ++index) {
        threads_.emplace_back([this, share] {
            const CoreShare cores(share);
            work();
        });
    }
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        queue_.clear();
        ending_ = true;
    }
    jobReady_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

void ThreadPool::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(job));
    }
    jobReady_.notify_one();
}

void ThreadPool::wait() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && running_ == 0; });
}

std::size_t ThreadPool::dropPending() {
    std::size_t dropped = 0;
    {
        std::lock_guard lock(mutex_);
        dropped = queue_.size();
        queue_.clear();
        if (running_ != 0) {
            return dropped;
        }
    }
    idle_.notify_all();
    return dropped;
}

void ThreadPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        jobReady_.wait(lock, [this] { return ending_ || !queue_.empty(); });
        if (queue_.empty()) {
            return; // ending, and nothing left to run
        }
        std::function<void()> job = std::move(queue_.front());
        queue_.pop_front();
        ++running_;
        lock.unlock();
        job();
        job = nullptr; // what the job holds goes before it counts as finished
        lock.lock();
        --running_;
        if (running_ == 0 && queue_.empty()) {
            idle_.notify_all();
        }
    }
}

} // namespace tarvoss::batch
