// The blocks of a levelling run and the two threads that move them: a reader that fills blocks
// from the frame source ahead of the leveller, and a writer that hands levelled blocks to the
// frame sink behind it. The leveller's thread sees the blocks in the source's order and hands
// them on in the same order, so the run's frames, results and log lines are what one thread
// would give; the kernel's copies in and out, and any decoding and encoding, overlap with the
// levelling. The source is used only by the reader and the sink only by the writer, one call
// at a time. When a thread cannot be started, or none is asked for, its work is done on the
// caller's thread. An observer, when given, sees each block on the thread that reads it and on
// the one that writes it (RunObserver::blockRead, blockWriting).
#pragma once

#include "RunObserver.h"
#include "frames/FrameSource.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvoss {

class BlockPipeline {
public:
    // Blocks in circulation: one being read, one being levelled, one being written, and one
    // more, filled or free, so that a thread held up for a moment (on a busy machine, where the
    // writer waits for pages for the output) does not stop the other two at once. With three,
    // a plain level of an hour of stereo took 1.1-1.6 x the wall time of cp in series of rounds
    // on a machine loaded past its cores, where four took 0.8-1.25 x; six did no better than
    // four. A run on one usable core (and so each job of a batch with every core) has one.
    static constexpr std::size_t blockCount = 4;

    enum class Threads {
        readerAndWriter, // the source is read and the sink written on threads of their own
        none,            // everything on the caller's thread, with one block
    };
    BlockPipeline(FrameSource& source, FrameSink& sink, const FrameFormat& format,
                  std::size_t blockFrames, Threads threads = Threads::readerAndWriter,
                  RunObserver* observer = nullptr);
    // Stops both threads; blocks not yet written are dropped.
    ~BlockPipeline();
    BlockPipeline(const BlockPipeline&) = delete;
    BlockPipeline& operator=(const BlockPipeline&) = delete;

    struct Read {
        FrameBlock* block;
        ReadResult result;
    };
    // The next block the source filled, in order. Once a read has ended the input (a status
    // other than ok, or no frames) the source is not read again, and every later call gives an
    // empty block with status end.
    Read nextRead();
    // Ends reading early: the reader stops, and blocks it filled but nobody took are dropped.
    void stopReading();
    // A block for the caller to fill itself (the drain), once reading has stopped or ended.
    FrameBlock* freeBlock();
    // Gives a block back without writing it.
    void recycle(FrameBlock* block);
    // Queues a block for the sink, behind those queued before.
    void write(FrameBlock* block);
    // True once the sink has refused a block; no block is written after that.
    bool writeFailed() const;
    // Waits until every queued block has gone to the sink; false when one was refused.
    bool flush();

private:
    void readLoop();
    void writeLoop();
    // One read, on whichever thread does the reading; true when it ended the input.
    bool readOne(FrameBlock* block, std::unique_lock<std::mutex>& lock);
    FrameBlock* takeFree(std::unique_lock<std::mutex>& lock);
    void writeOne(FrameBlock* block, std::unique_lock<std::mutex>& lock);

    FrameSource& source_;
    FrameSink& sink_;
    RunObserver* observer_;
    std::vector<FrameBlock> blocks_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<FrameBlock*> free_;
    std::deque<Read> filled_;
    std::deque<FrameBlock*> queued_;
    bool inputEnded_ = false;  // the last read ended the input
    bool stopReading_ = false; // the reader is to stop
    bool readerBusy_ = false;  // a read is under way
    bool stopWriting_ = false; // the writer is to stop
    bool writerBusy_ = false;  // a write is under way
    bool writeFailed_ = false;
    bool dropWrites_ = false; // queued blocks are dropped, not written
    FrameBlock endBlock_;     // what nextRead gives after the end
    std::thread reader_;
    std::thread writer_;
};

} // namespace tarvoss
