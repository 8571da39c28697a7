// The levelling run's block loop.
#include "LevellingRun.h"

#include "BlockPipeline.h"
#include "UsableCores.h"

#include "FastDebugLog.h"
#include "LogNames.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>

namespace tarvoss {

namespace {

bool progressLogOpen() {
    return global_TheOneFastDebugLog.loadAttached() != nullptr &&
           global_TheOneFastDebugLog.passes(logs::category::sound, logs::level::info,
                                            logs::trace::none);
}

// Levels frames [first, first + count) of block; frameCount counts the frames taken so far and
// is moved on. While the progress line is wanted, the frames that end a whole second are marked,
// and each one's line comes between that frame's taking and its handing back.
std::size_t levelStretch(Leveller& leveller, FrameBlock& block, std::size_t first,
                         std::size_t count, std::uint32_t framesPerSecond,
                         std::uint64_t& frameCount) {
    std::size_t done = 0;
    if (!progressLogOpen()) {
        done = leveller.level(block, first, count, nullptr);
    } else {
        const std::uint64_t start = frameCount;
        qelvan::FrameMarks marks;
        marks.first = static_cast<std::size_t>(framesPerSecond - start % framesPerSecond) - 1;
        marks.every = framesPerSecond;
        marks.hook = [start, framesPerSecond](std::size_t frame) {
            const std::uint64_t taken = start + frame + 1;
            LOG_GATE(logs::category::sound, logs::level::info, logs::trace::none,
                     "Time is %d seconds, samples = %d\n",
                     static_cast<int>(taken / framesPerSecond), static_cast<int>(taken));
        };
        done = leveller.levelMarked(block, first, count, marks);
    }
    frameCount += done < count ? done + 1 : done;
    return done;
}

// The block size and the threads of a run.
struct RunShape {
    std::size_t blockFrames;
    BlockPipeline::Threads threads;
};

// A recording shorter than a block is read, levelled and written on this thread, in one block
// of about its own size (its end is seen by the first read); a longer one goes through the
// reader and writer threads, unless this thread may use only one core: there the threads would
// only take turns with the leveller and add their hand-overs.
RunShape shapeOfRun(const FrameSource& source, std::size_t blockFrames, RunThreads threads) {
    blockFrames = std::max<std::size_t>(blockFrames, 1);
    const std::optional<std::uint64_t> declared = source.declaredFrames();
    const bool shortInput = declared && *declared < blockFrames;
    if (shortInput && threads == RunThreads::automatic) {
        constexpr std::size_t smallestBlock = 4096;
        const auto wanted = static_cast<std::size_t>(*declared) + 1;
        blockFrames = std::min(blockFrames, std::max(smallestBlock, wanted));
    }
    const bool threaded = threads == RunThreads::readerAndWriter ||
                          (threads == RunThreads::automatic && !shortInput && usableCores() > 1);
    return {blockFrames,
            threaded ? BlockPipeline::Threads::readerAndWriter : BlockPipeline::Threads::none};
}

// Takes the frames of a block just read: the first prefillLeft of them as prefill (counted off
// prefillLeft), the rest levelled; leaves in the block the frames handed back, moved to its
// start. False when the leveller handed back fewer than it was given to level.
bool levelReadBlock(Leveller& leveller, FrameBlock& block, std::uint32_t& prefillLeft,
                    std::uint32_t framesPerSecond, std::uint64_t& frameCount) {
    const std::size_t frames = block.frames();
    std::size_t first = 0;
    if (prefillLeft > 0) {
        first = std::min<std::size_t>(prefillLeft, frames);
        leveller.prefill(block, 0, first);
        prefillLeft -= static_cast<std::uint32_t>(first);
        frameCount += first;
    }
    std::size_t handed = 0;
    bool allHanded = true;
    if (first < frames) {
        const std::size_t count = frames - first;
        handed = levelStretch(leveller, block, first, count, framesPerSecond, frameCount);
        allHanded = handed == count;
        if (first > 0 && handed > 0) {
            const std::size_t frameBytes = block.format().frameBytes();
            std::memmove(block.data(), block.data() + first * frameBytes, handed * frameBytes);
        }
    }
    block.setFrames(handed);
    return allHanded;
}

} // namespace

RunOutcome runLevelling(FrameSource& source, Leveller& leveller, FrameSink& sink,
                        std::uint32_t putGetDelay, RunObserver* observer, std::size_t blockFrames,
                        RunThreads threads) {
    RunOutcome outcome;
    const FrameFormat& format = source.format();
    if (!leveller.accepts(format) || !(sink.format() == format) || format.sampleRate == 0) {
        outcome.stop = RunOutcome::Stop::formatRefused;
        return outcome;
    }
    const RunShape shape = shapeOfRun(source, blockFrames, threads);
    BlockPipeline pipeline(source, sink, format, shape.blockFrames, shape.threads, observer);
    std::uint64_t frameCount = 0; // frames taken by the leveller, prefill included
    std::uint32_t prefillLeft = putGetDelay;
    bool steady = true; // the steady state goes on

    // A cancel stops the run once the blocks already handed on are written; the sink is not
    // finished.
    const auto cancelled = [&] {
        if (observer != nullptr && !observer->goOn()) {
            outcome.stop = RunOutcome::Stop::cancelled;
            pipeline.flush();
            outcome.framesWritten = sink.framesWritten();
            return true;
        }
        return false;
    };
    const auto noteWriteFailure = [&] {
        if (pipeline.writeFailed() && outcome.stop == RunOutcome::Stop::completed) {
            outcome.stop = RunOutcome::Stop::writeFailed;
        }
    };

    // Prefill and steady state.
    while (steady) {
        const BlockPipeline::Read read = pipeline.nextRead();
        FrameBlock& block = *read.block;
        const std::size_t frames = block.frames();
        outcome.framesRead += frames;
        if (read.result.status != ReadResult::Status::ok || frames == 0) {
            outcome.inputEnd = read.result.status != ReadResult::Status::ok
                                   ? read.result.status
                                   : ReadResult::Status::end;
            steady = false;
        }
        if (frames == 0) {
            pipeline.recycle(read.block);
            break;
        }
        if (observer != nullptr) {
            observer->inputBlock(block);
        }
        if (!levelReadBlock(leveller, block, prefillLeft, format.sampleRate, frameCount)) {
            outcome.stop = RunOutcome::Stop::levellerRefused;
            steady = false;
        }
        if (block.frames() > 0) {
            if (observer != nullptr) {
                observer->outputBlock(block);
            }
            pipeline.write(read.block);
        } else {
            pipeline.recycle(read.block);
        }
        noteWriteFailure();
        if (outcome.stop == RunOutcome::Stop::writeFailed) {
            steady = false;
        }
        if (cancelled()) {
            return outcome;
        }
    }
    pipeline.stopReading();

    // Drain.
    while (!pipeline.writeFailed()) {
        FrameBlock* block = pipeline.freeBlock();
        if (leveller.drain(*block) == 0) {
            pipeline.recycle(block);
            break;
        }
        if (observer != nullptr) {
            observer->outputBlock(*block);
        }
        pipeline.write(block);
        if (cancelled()) {
            return outcome;
        }
    }

    pipeline.flush();
    noteWriteFailure();
    if (!sink.finish() && outcome.stop == RunOutcome::Stop::completed) {
        outcome.stop = RunOutcome::Stop::finishFailed;
    }
    outcome.framesWritten = sink.framesWritten();
    return outcome;
}

} // namespace tarvoss
