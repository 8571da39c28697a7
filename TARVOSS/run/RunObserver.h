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
};

} // namespace tarvoss
