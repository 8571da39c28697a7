// A loudness meter on threads of its own: the caller hands it blocks and goes on at once while
// the meter measures copies of them. The loudness is measured on one thread, in order; the true
// peak, which costs the most, on several at once, each taking the next piece of a block. At
// most a fixed number of copies wait, so memory stays constant; the caller waits only when the
// meter falls that far behind.
//
// The true peak is the largest value of the oversampled signal, and each oversampled value
// depends only on the last few samples of its channel (the interpolator is a short
// filter: 16 frames at 4x, 32 at 16x). A piece's peak meter is therefore first fed the
// `peakWarmUpFrames` frames before the piece (silence before the recording's start), whose own
// peaks it ignores, and then reads the piece's peaks as a meter fed the whole recording would:
// the largest over the pieces is the same figure, to the bit.
#pragma once

#include "LoudnessMeter.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarvoss::loudness {

class BackgroundMeter {
public:
    static constexpr std::size_t defaultQueuedBlocks = 3;
    // Frames a peak thread measures at a time: enough that the warm-up before each costs a few
    // per cent at most, few enough that a block keeps every thread busy.
    static constexpr std::size_t defaultPieceFrames = 16 * 1024;
    // Far more than the interpolator's memory at any rate.
    static constexpr std::size_t peakWarmUpFrames = 256;

    // Threads that measure the true peak when none are asked for: none on a single core, where
    // the caller measures each block itself; one at 4x oversampling, where it keeps pace with
    // the loudness; at lower rates (16x), or with the fine peak (16x at every rate), one for
    // every four cores the caller may use (its CPU set, or its share of it in a pool), at most
    // four, since a run measures its input and its output at once, beside its reader, engine
    // and writer.
    static std::size_t defaultPeakThreads(std::uint32_t rate, bool finePeaks = false);
    static constexpr std::size_t automaticPeakThreads = static_cast<std::size_t>(-1);

    // peakThreads 0: no threads; add() measures on the caller's thread.
    explicit BackgroundMeter(const FrameFormat& format,
                             std::size_t queuedBlocks = defaultQueuedBlocks,
                             std::size_t peakThreads = automaticPeakThreads,
                             std::size_t pieceFrames = defaultPieceFrames, bool finePeaks = false);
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
    // A copy of one block, preceded by the warm-up frames before it in the recording.
    struct Slot {
        FrameBlock frames; // peakWarmUpFrames frames, then the block's
        std::size_t blockFrames = 0;
        std::size_t pieces = 0;
        std::size_t piecesMeasured = 0;
    };
    // A meter that measures the peaks of pieces, and the largest it found.
    struct PeakThread {
        LoudnessMeter meter;
        LinearPeaks peaks;
        std::thread worker;
    };

    void measureLoudness();
    void measurePeaks(PeakThread& thread);
    // Feeds the piece's warm-up, then the piece; a meter that failed measures nothing more,
    // and its error reaches finish().
    void measurePiece(PeakThread& thread, const Slot& slot, std::size_t piece);
    bool startThreads(std::size_t peakThreads);
    void stop(bool drain);

    FrameFormat format_;
    bool finePeaks_; // the peak meters work out the fine estimate too
    std::size_t pieceFrames_;
    std::string error_;
    bool finished_ = false;
    LoudnessMeter loudness_;
    // The last peakWarmUpFrames frames added, silence before the first: the next block's
    // warm-up. Used by the caller's thread only.
    FrameBlock history_;

    std::mutex mutex_;
    std::condition_variable changed_;
    // Block n lies in ring_[n % size] until the loudness and every piece of it are measured.
    std::vector<Slot> ring_;
    std::uint64_t added_ = 0;
    std::uint64_t loudnessMeasured_ = 0; // blocks whose loudness is measured
    std::uint64_t peaksMeasured_ = 0;    // leading blocks whose every piece is measured
    std::uint64_t nextBlock_ = 0;        // the block and piece the next peak thread takes
    std::size_t nextPiece_ = 0;
    bool stopping_ = false;
    bool dropping_ = false;
    std::thread loudnessWorker_;
    std::vector<PeakThread> peakThreads_;
    // The true peak, when the caller measures it.
    std::optional<LoudnessMeter> inlinePeaks_;
};

} // namespace tarvoss::loudness
