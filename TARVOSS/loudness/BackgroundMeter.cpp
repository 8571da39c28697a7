// The background meter's hand-over: a ring of block copies, each measured whole by the loudness
// thread and piece by piece by the peak threads.
#include "BackgroundMeter.h"

#include "TruePeak.h"
#include "run/UsableCores.h"

#include <algorithm>
#include <cstring>
#include <system_error>

namespace tarvoss::loudness {

std::size_t BackgroundMeter::defaultPeakThreads(std::uint32_t rate, bool finePeaks) {
    const std::size_t cores = usableCores();
    if (cores == 1) {
        return 0;
    }
    // At 4x a thread keeps up with the loudness; 16x costs ten to twenty times as much a frame.
    return peakDesignFor(rate).factor <= 4 && !finePeaks ? 1
                                                         : std::clamp<std::size_t>(cores / 4, 1, 4);
}

BackgroundMeter::BackgroundMeter(const FrameFormat& format, std::size_t queuedBlocks,
                                 std::size_t peakThreads, std::size_t pieceFrames, bool finePeaks)
    : format_(format), finePeaks_(finePeaks), pieceFrames_(std::max<std::size_t>(pieceFrames, 1)),
      loudness_(format, Measures::loudness), ring_(std::max<std::size_t>(queuedBlocks, 1)) {
    if (!loudness_.error().empty()) {
        error_ = loudness_.error();
        return;
    }
    if (peakThreads == automaticPeakThreads) {
        peakThreads = defaultPeakThreads(format.sampleRate, finePeaks);
    }
    if (peakThreads == 0) {
        inlinePeaks_.emplace(format, Measures::peaks, finePeaks);
        return;
    }
    history_ = FrameBlock(format, peakWarmUpFrames);
    std::memset(history_.data(), 0, peakWarmUpFrames * format.frameBytes());
    history_.setFrames(peakWarmUpFrames);
    if (!startThreads(peakThreads)) {
        // Without all its threads the meter measures nothing, and says so.
        stop(false);
        peakThreads_.clear();
        error_ = "the loudness meter could not start its threads";
    }
}

bool BackgroundMeter::startThreads(std::size_t peakThreads) {
    // Every meter first, so that none moves once a thread refers to it.
    peakThreads_.reserve(peakThreads);
    for (std::size_t index = 0; index < peakThreads; ++index) {
        peakThreads_.push_back(
            PeakThread{LoudnessMeter(format_, Measures::peaks, finePeaks_), {}, {}});
    }
    try {
        loudnessWorker_ = std::thread([this] { measureLoudness(); });
        for (PeakThread& thread : peakThreads_) {
            thread.worker = std::thread([this, &thread] { measurePeaks(thread); });
        }
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

BackgroundMeter::~BackgroundMeter() {
    stop(false);
}

void BackgroundMeter::stop(bool drain) {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        dropping_ = !drain;
    }
    changed_.notify_all();
    if (loudnessWorker_.joinable()) {
        loudnessWorker_.join();
    }
    for (PeakThread& thread : peakThreads_) {
        if (thread.worker.joinable()) {
            thread.worker.join();
        }
    }
}

void BackgroundMeter::add(const FrameBlock& block) {
    if (finished_) {
        return;
    }
    if (inlinePeaks_) {
        loudness_.add(block);
        inlinePeaks_->add(block);
        return;
    }
    if (peakThreads_.empty()) {
        return;
    }
    if (!(block.format() == format_)) {
        if (error_.empty()) {
            error_ = "a block of another sample format reached the loudness meter";
        }
        return;
    }
    if (block.frames() == 0) {
        return;
    }
    const std::uint64_t next = added_;
    Slot& slot = ring_[next % ring_.size()];
    {
        // The slot is free once the block that was in it is measured whole.
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] {
            return std::min(loudnessMeasured_, peaksMeasured_) + ring_.size() > next;
        });
    }
    const std::size_t frameBytes = format_.frameBytes();
    const std::size_t frames = peakWarmUpFrames + block.frames();
    if (slot.frames.capacity() < frames) {
        slot.frames = FrameBlock(format_, frames);
    }
    std::memcpy(slot.frames.data(), history_.data(), history_.bytes());
    std::memcpy(slot.frames.data() + history_.bytes(), block.data(), block.bytes());
    slot.frames.setFrames(frames);
    std::memcpy(history_.data(), slot.frames.data() + block.frames() * frameBytes,
                history_.bytes());
    {
        const std::lock_guard lock(mutex_);
        slot.blockFrames = block.frames();
        slot.pieces = (block.frames() + pieceFrames_ - 1) / pieceFrames_;
        slot.piecesMeasured = 0;
        added_ = next + 1;
    }
    changed_.notify_all();
}

LoudnessFigures BackgroundMeter::finish() {
    LoudnessFigures figures;
    if (inlinePeaks_) {
        finished_ = true;
        if (error_.empty()) {
            error_ = !loudness_.error().empty() ? loudness_.error() : inlinePeaks_->error();
        }
        const LoudnessFigures loudness = loudness_.figures();
        figures = inlinePeaks_->figures();
        figures.integratedLufs = loudness.integratedLufs;
        figures.rangeLu = loudness.rangeLu;
        return figures;
    }
    if (!finished_ && !peakThreads_.empty()) {
        stop(true);
    }
    finished_ = true;
    if (peakThreads_.empty()) {
        return figures;
    }
    if (error_.empty()) {
        error_ = loudness_.error();
    }
    LinearPeaks peaks;
    for (const PeakThread& thread : peakThreads_) {
        if (error_.empty()) {
            error_ = thread.meter.error();
        }
        peaks.sample = std::max(peaks.sample, thread.peaks.sample);
        peaks.truePeak = std::max(peaks.truePeak, thread.peaks.truePeak);
        peaks.finePeak = std::max(peaks.finePeak, thread.peaks.finePeak);
    }
    const LoudnessFigures loudness = loudness_.figures();
    figures.integratedLufs = loudness.integratedLufs;
    figures.rangeLu = loudness.rangeLu;
    setPeaks(figures, peaks);
    return figures;
}

void BackgroundMeter::measureLoudness() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return loudnessMeasured_ < added_ || stopping_; });
        if (dropping_ || loudnessMeasured_ == added_) {
            return;
        }
        const Slot& slot = ring_[loudnessMeasured_ % ring_.size()];
        lock.unlock();
        loudness_.add(slot.frames.data() + peakWarmUpFrames * format_.frameBytes(),
                      slot.blockFrames);
        lock.lock();
        ++loudnessMeasured_;
        changed_.notify_all();
    }
}

void BackgroundMeter::measurePeaks(PeakThread& thread) {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return nextBlock_ < added_ || stopping_; });
        if (dropping_ || nextBlock_ == added_) {
            return;
        }
        Slot& slot = ring_[nextBlock_ % ring_.size()];
        const std::size_t piece = nextPiece_;
        if (++nextPiece_ == slot.pieces) {
            ++nextBlock_;
            nextPiece_ = 0;
        }
        lock.unlock();
        measurePiece(thread, slot, piece);
        lock.lock();
        ++slot.piecesMeasured;
        bool freed = false;
        while (peaksMeasured_ < added_) {
            const Slot& oldest = ring_[peaksMeasured_ % ring_.size()];
            if (oldest.piecesMeasured < oldest.pieces) {
                break;
            }
            ++peaksMeasured_;
            freed = true;
        }
        if (freed) {
            changed_.notify_all();
        }
    }
}

void BackgroundMeter::measurePiece(PeakThread& thread, const Slot& slot, std::size_t piece) {
    const std::size_t first = piece * pieceFrames_;
    const std::size_t frames = std::min(pieceFrames_, slot.blockFrames - first);
    const unsigned char* warmUp = slot.frames.data() + first * format_.frameBytes();
    // The thread's peaks so far are points of the recording: the piece's points need not be
    // worked out below them.
    if (!thread.meter.add(warmUp, peakWarmUpFrames, thread.peaks) ||
        !thread.meter.add(warmUp + peakWarmUpFrames * format_.frameBytes(), frames, thread.peaks)) {
        return;
    }
    const LinearPeaks peaks = thread.meter.lastPeaks();
    thread.peaks.sample = std::max(thread.peaks.sample, peaks.sample);
    thread.peaks.truePeak = std::max(thread.peaks.truePeak, peaks.truePeak);
    thread.peaks.finePeak = std::max(thread.peaks.finePeak, peaks.finePeak);
}

} // namespace tarvoss::loudness
