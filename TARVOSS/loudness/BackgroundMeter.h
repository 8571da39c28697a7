// A loudness meter on a thread of its own: the caller hands it blocks and goes on at once while
// the meter measures copies of them. At most a fixed number of copies wait, so memory stays
// constant; the caller waits only when the meter falls that far behind.
#pragma once

#include "LoudnessMeter.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarvoss::loudness {

class BackgroundMeter {
public:
    static constexpr std::size_t defaultQueuedBlocks = 3;

    explicit BackgroundMeter(const FrameFormat& format,
                             std::size_t queuedBlocks = defaultQueuedBlocks);
    // Stops the thread; what was still queued is dropped.
    ~BackgroundMeter();
    BackgroundMeter(const BackgroundMeter&) = delete;
    BackgroundMeter& operator=(const BackgroundMeter&) = delete;

    // Copies the block's frames for measuring. Blocks of another format than the meter's are
    // not measured, and finish() then reports it.
    void add(const FrameBlock& block);
    // Waits until every block added has been measured, stops the thread and gives the figures.
    // Once finished, add() measures nothing more.
    LoudnessFigures finish();
    // Why the figures are not to be trusted; empty when every block was measured. Read after
    // finish().
    const std::string& error() const { return error_; }

private:
    void measure();

    LoudnessMeter meter_;
    std::size_t queuedBlocks_;
    std::string error_;
    bool finished_ = false;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<FrameBlock> queued_; // copies waiting to be measured, oldest first
    std::vector<FrameBlock> spare_; // measured copies, for reuse
    std::size_t copies_ = 0;        // queued_, spare_ and the one being measured
    bool stopping_ = false;
    std::thread worker_;
};

} // namespace tarvoss::loudness
