// The reader and writer threads of a levelling run.
#include "BlockPipeline.h"

#include <system_error>

namespace tarvoss {

// Fills free_ before either thread starts, since the reader takes its blocks from there. A thread
// that fails to start leaves its member not joinable, which is what nextRead and write test to do
// that work on the caller's thread.
BlockPipeline::BlockPipeline(FrameSource& source, FrameSink& sink, const FrameFormat& format,
                             std::size_t blockFrames, Threads threads, RunObserver* observer)
    : source_(source), sink_(sink), observer_(observer), endBlock_(format, 1) {
    const std::size_t count = threads == Threads::none ? 1 : blockCount;
    // free_ holds pointers into blocks_, so the vector must not reallocate while it is filled.
    blocks_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        blocks_.emplace_back(format, blockFrames, source.bytePhase());
        free_.push_back(&blocks_.back());
    }
    if (threads == Threads::none) {
        return;
    }
    try {
        reader_ = std::thread([this] { readLoop(); });
    } catch (const std::system_error&) {
        // reading happens in nextRead
    }
    try {
        writer_ = std::thread([this] { writeLoop(); });
    } catch (const std::system_error&) {
        // writing happens in write
    }
}

// With dropWrites_ set, the writer empties its queue without calling the sink; a read or write
// already under way is finished before the join returns.
BlockPipeline::~BlockPipeline() {
    {
        const std::lock_guard lock(mutex_);
        stopReading_ = true;
        stopWriting_ = true;
        dropWrites_ = true;
    }
    changed_.notify_all();
    if (reader_.joinable()) {
        reader_.join();
    }
    if (writer_.joinable()) {
        writer_.join();
    }
}

// Expects the lock held. With a single block, the caller must write or recycle it before the next
// nextRead, or this waits forever.
FrameBlock* BlockPipeline::takeFree(std::unique_lock<std::mutex>& lock) {
    changed_.wait(lock, [this] { return !free_.empty(); });
    FrameBlock* block = free_.front();
    free_.pop_front();
    return block;
}

// Entered and left with the lock held, but releases it around the source call so that blocks keep
// moving. The block is queued even when it ended the input, so its last frames and the status
// reach the caller.
bool BlockPipeline::readOne(FrameBlock* block, std::unique_lock<std::mutex>& lock) {
    readerBusy_ = true;
    lock.unlock();
    ReadResult result;
    try {
        result = source_.read(*block);
    } catch (...) {
        // Sources report failures in their results; one that throws anyway ends the input as
        // a failed read, instead of ending the program from a thread that cannot pass it on.
        block->setFrames(0);
        result = ReadResult{ReadResult::Status::failed, 0, 0};
    }
    if (observer_ != nullptr && block->frames() > 0) {
        observer_->blockRead(*block);
    }
    lock.lock();
    readerBusy_ = false;
    const bool ended = result.status != ReadResult::Status::ok || block->frames() == 0;
    inputEnded_ = ended;
    filled_.push_back({block, result});
    // All waits share one condition variable with different conditions, so waking a single thread
    // could pick one that cannot proceed.
    changed_.notify_all();
    return ended;
}

void BlockPipeline::readLoop() {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return stopReading_ || !free_.empty(); });
        if (stopReading_) {
            return;
        }
        FrameBlock* block = free_.front();
        free_.pop_front();
        if (readOne(block, lock)) {
            return;
        }
    }
}

BlockPipeline::Read BlockPipeline::nextRead() {
    std::unique_lock lock(mutex_);
    // After stopReading has joined the reader it is no longer joinable; the stopReading_ test then
    // prevents a read here.
    if (!reader_.joinable() && !inputEnded_ && !stopReading_) {
        readOne(takeFree(lock), lock);
    }
    // A read still under way when stopping may yet deliver a block, so the end is not reported
    // until readerBusy_ clears.
    changed_.wait(lock, [this] {
        return !filled_.empty() || ((inputEnded_ || stopReading_) && !readerBusy_);
    });
    if (filled_.empty()) {
        endBlock_.setFrames(0);
        return {&endBlock_, ReadResult{ReadResult::Status::end, 0, 0}};
    }
    const Read read = filled_.front();
    filled_.pop_front();
    return read;
}

void BlockPipeline::stopReading() {
    {
        const std::lock_guard lock(mutex_);
        stopReading_ = true;
    }
    // The join happens with the mutex released, because the reader needs it to finish its read.
    changed_.notify_all();
    if (reader_.joinable()) {
        reader_.join();
    }
    const std::lock_guard lock(mutex_);
    for (const Read& read : filled_) {
        free_.push_back(read.block);
    }
    filled_.clear();
    changed_.notify_all();
}

FrameBlock* BlockPipeline::freeBlock() {
    std::unique_lock lock(mutex_);
    return takeFree(lock);
}

void BlockPipeline::recycle(FrameBlock* block) {
    // endBlock_ is not in circulation: in free_, it would be handed out as a block to fill, with
    // room for one frame.
    if (block == &endBlock_) {
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        free_.push_back(block);
    }
    changed_.notify_all();
}

// The block returns to free_ whether written, refused or dropped, so a failed sink never starves
// those waiting for a block.
void BlockPipeline::writeOne(FrameBlock* block, std::unique_lock<std::mutex>& lock) {
    if (!writeFailed_ && !dropWrites_) {
        writerBusy_ = true;
        lock.unlock();
        if (observer_ != nullptr) {
            observer_->blockWriting(*block);
        }
        bool written = false;
        try {
            written = sink_.write(*block);
        } catch (...) {
            written = false; // a refused block, as a sink reports one
        }
        if (observer_ != nullptr) {
            observer_->blockWritten(*block);
        }
        lock.lock();
        writerBusy_ = false;
        writeFailed_ = writeFailed_ || !written;
    }
    free_.push_back(block);
    changed_.notify_all();
}

void BlockPipeline::writeLoop() {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return stopWriting_ || !queued_.empty(); });
        // The queue is tested, not stopWriting_, so blocks queued before the stop still pass
        // through writeOne.
        if (queued_.empty()) {
            return; // stopping, with nothing left to write
        }
        FrameBlock* block = queued_.front();
        queued_.pop_front();
        writeOne(block, lock);
    }
}

// With a writer thread this returns before the sink is called, so a refusal shows only later, in
// writeFailed or flush.
void BlockPipeline::write(FrameBlock* block) {
    std::unique_lock lock(mutex_);
    if (!writer_.joinable()) {
        writeOne(block, lock);
        return;
    }
    queued_.push_back(block);
    changed_.notify_all();
}

bool BlockPipeline::writeFailed() const {
    const std::lock_guard lock(mutex_);
    return writeFailed_;
}

bool BlockPipeline::flush() {
    std::unique_lock lock(mutex_);
    // An empty queue is not enough: the last block has left queued_ while the sink still works on
    // it, and writerBusy_ covers that time.
    changed_.wait(lock, [this] { return queued_.empty() && !writerBusy_; });
    return !writeFailed_;
}

} // namespace tarvoss
