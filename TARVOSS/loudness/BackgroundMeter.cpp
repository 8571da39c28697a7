// The background meter's hand-over: a bounded queue of block copies, recycled once measured.
#include "BackgroundMeter.h"

#include <algorithm>
#include <cstring>

namespace tarvoss::loudness {

BackgroundMeter::BackgroundMeter(const FrameFormat& format, std::size_t queuedBlocks)
    : meter_(format), queuedBlocks_(std::max<std::size_t>(queuedBlocks, 1)) {
    if (meter_.error().empty()) {
        worker_ = std::thread([this] { measure(); });
    } else {
        error_ = meter_.error();
    }
}

BackgroundMeter::~BackgroundMeter() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        queued_.clear();
    }
    changed_.notify_all();
    if (worker_.joinable()) {
        worker_.join();
    }
}

void BackgroundMeter::add(const FrameBlock& block) {
    if (finished_ || !worker_.joinable()) {
        return;
    }
    if (!(block.format() == meter_.format())) {
        if (error_.empty()) {
            error_ = "a block of another sample format reached the loudness meter";
        }
        return;
    }
    if (block.frames() == 0) {
        return;
    }
    FrameBlock copy;
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !spare_.empty() || copies_ < queuedBlocks_; });
        if (!spare_.empty()) {
            copy = std::move(spare_.back());
            spare_.pop_back();
        } else {
            ++copies_;
        }
    }
    if (copy.capacity() < block.frames()) {
        copy = FrameBlock(block.format(), block.frames());
    }
    std::memcpy(copy.data(), block.data(), block.bytes());
    copy.setFrames(block.frames());
    {
        const std::lock_guard lock(mutex_);
        queued_.push_back(std::move(copy));
    }
    changed_.notify_all();
}

LoudnessFigures BackgroundMeter::finish() {
    if (!finished_ && worker_.joinable()) {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        worker_.join();
        if (error_.empty()) {
            error_ = meter_.error();
        }
    }
    finished_ = true;
    return meter_.figures();
}

void BackgroundMeter::measure() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !queued_.empty() || stopping_; });
        if (queued_.empty()) {
            return;
        }
        FrameBlock block = std::move(queued_.front());
        queued_.pop_front();
        lock.unlock();
        meter_.add(block);
        lock.lock();
        spare_.push_back(std::move(block));
        changed_.notify_all();
    }
}

} // namespace tarvoss::loudness
