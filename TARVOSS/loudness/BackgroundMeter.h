// A loudness meter on threads of its own: the caller hands it blocks and goes on at once while
// the meter measures copies of them. The loudness is measured on one thread and the peaks of
// each channel on one more each, since the true peak costs the most. At most a fixed number of
// copies wait, so memory stays constant; the caller waits only when the meter falls that far
// behind.
#pragma once

#include "LoudnessMeter.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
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
    // Stops the threads; what was still queued is dropped.
    ~BackgroundMeter();
    BackgroundMeter(const BackgroundMeter&) = delete;
    BackgroundMeter& operator=(const BackgroundMeter&) = delete;

    // Copies the block's frames for measuring. Blocks of another format than the meter's are
    // not measured, and finish() then reports it.
    void add(const FrameBlock& block);
    // Waits until every block added has been measured, stops the threads and gives the
    // figures. Once finished, add() measures nothing more.
    LoudnessFigures finish();
    // Why the figures are not to be trusted; empty when every block was measured. Read after
    // finish().
    const std::string& error() const { return error_; }

private:
    // One meter and its thread: the loudness of all channels, or the peaks of one.
    struct Part {
        LoudnessMeter meter;
        int channel;        // the channel whose peaks it measures; -1 for the loudness
        FrameBlock samples; // that channel's samples of the block being measured
        std::uint64_t measured = 0;
        std::thread worker;
    };
    void measure(Part& part);
    void stop(bool drain);

    FrameFormat format_;
    std::string error_;
    bool finished_ = false;

    std::mutex mutex_;
    std::condition_variable changed_;
    // Copies of the blocks, used in turn: block n lies in ring_[n % size] until every part has
    // measured it.
    std::vector<FrameBlock> ring_;
    std::uint64_t added_ = 0;
    bool stopping_ = false;
    bool dropping_ = false;
    std::vector<std::unique_ptr<Part>> parts_;
};

} // namespace tarvoss::loudness
