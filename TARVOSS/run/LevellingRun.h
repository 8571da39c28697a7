// One levelling run as a loop over blocks of frames: from a frame source through a leveller
// into a frame sink. The first putGetDelay frames are only taken by the leveller (the prefill),
// then every frame taken gives one back (the steady state), and at the end of the input what
// is still pending is handed back (the drain). The desktop program, the command-line tool and
// batch runs all level through it.
#pragma once

#include "Leveller.h"
#include "RunObserver.h"
#include "frames/FrameSource.h"

#include <cstdint>

namespace tarvoss {

struct RunOutcome {
    enum class Stop {
        completed,       // every frame went through and the sink was finished
        formatRefused,   // the leveller or the sink does not take the source's format
        levellerRefused, // no frame was pending to hand back in the steady state
        writeFailed,     // the sink refused a block
        finishFailed,    // the sink could not be finished
        cancelled,       // the observer said stop; the sink was not finished
    };
    Stop stop = Stop::completed;
    // How the source's frames ended: end, or truncated or failed when they ended early.
    ReadResult::Status inputEnd = ReadResult::Status::ok;
    std::uint64_t framesRead = 0;
    std::uint64_t framesWritten = 0;

    bool ok() const { return stop == Stop::completed; }
};

// Runs the three phases. A failure in the steady state still lets the drain run, and the sink
// is finished after any failure but a cancel, so that what was written is a complete file.
// With the log gate open for the sound-file category, "Time is %d seconds, samples = %d\n" is
// logged at every whole second of frames taken in the steady state, prefill frames counted,
// between that frame's taking and its handing back.
// The leveller and the observer are called on the caller's thread; the source is read and the
// sink written either there too or on a reader and a writer thread of their own (see threads),
// which call the observer's blockRead, blockWriting and blockWritten.
// Once the sink refuses a block nothing more is written to it, and a cancel returns once the
// blocks already handed on are written.
// threads: automatic reads ahead and writes behind on the two threads when the source declares
// more frames than a block holds, or declares none, and the caller may use more than one core
// (usableCores). A recording that declares fewer frames is levelled on the caller's thread in
// one block of about its own size; on one usable core every recording is levelled on the
// caller's thread, one block of blockFrames at a time, read, levelled and written in turn.
// none keeps every run on the caller's thread in that way, whatever its length;
// readerAndWriter asks for the two threads whatever the length.
enum class RunThreads { automatic, none, readerAndWriter };
RunOutcome runLevelling(FrameSource& source, Leveller& leveller, FrameSink& sink,
                        std::uint32_t putGetDelay, RunObserver* observer = nullptr,
                        std::size_t blockFrames = FrameBlock::defaultFrames,
                        RunThreads threads = RunThreads::automatic);

} // namespace tarvoss
