// A watcher of a levelling run: it sees the frames going in and coming out, block by block,
// and decides after each block whether the run goes on. Progress displays, loudness meters,
// a Cancel button and batch runners are observers.
#pragma once

#include "frames/FrameBlock.h"

namespace tarvoss {

class RunObserver {
public:
    virtual ~RunObserver() = default;
    // Each block read from the source, before any of it is levelled.
    virtual void inputBlock(const FrameBlock& block) { static_cast<void>(block); }
    // Each block of levelled frames, before it is written to the sink.
    virtual void outputBlock(const FrameBlock& block) { static_cast<void>(block); }
    // Asked after each block; false cancels the run.
    virtual bool goOn() { return true; }

    // The same blocks on the run's reader and writer threads (on its own thread where it has
    // none), for work that need not hold up the levelling, such as a meter's copies: each block
    // as it is read, before inputBlock and before any of it is levelled, and each levelled
    // block as the writer takes it, after outputBlock, with blockWritten once the sink has
    // it (the block stays as it is in between, so work on it may go on beside the write).
    // Each is called for one block at a time, in order, and never for a block after the run
    // has ended.
    virtual void blockRead(const FrameBlock& block) { static_cast<void>(block); }
    virtual void blockWriting(const FrameBlock& block) { static_cast<void>(block); }
    virtual void blockWritten(const FrameBlock& block) { static_cast<void>(block); }
};

// An observer that hands every event on to the next one, when there is one; one that adds its
// own work calls these from its overrides.
class ChainedObserver : public RunObserver {
public:
    explicit ChainedObserver(RunObserver* next) : next_(next) {}
    void inputBlock(const FrameBlock& block) override {
        if (next_ != nullptr) {
            next_->inputBlock(block);
        }
    }
    void outputBlock(const FrameBlock& block) override {
        if (next_ != nullptr) {
            next_->outputBlock(block);
        }
    }
    bool goOn() override { return next_ == nullptr || next_->goOn(); }
    void blockRead(const FrameBlock& block) override {
        if (next_ != nullptr) {
            next_->blockRead(block);
        }
    }
    void blockWriting(const FrameBlock& block) override {
        if (next_ != nullptr) {
            next_->blockWriting(block);
        }
    }
    void blockWritten(const FrameBlock& block) override {
        if (next_ != nullptr) {
            next_->blockWritten(block);
        }
    }

private:
    RunObserver* next_;
};

} // namespace tarvoss
