// The background meter's hand-over: a ring of frames, filtered segment by segment by the
// loudness threads and measured piece by piece by the peak threads.
#include "BackgroundMeter.h"

#include "TruePeak.h"
#include "run/UsableCores.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

namespace tarvoss::loudness {

namespace {

// Frames a loudness thread filters between telling where it is: the ring frees as it goes.
constexpr std::uint64_t loudnessStepFrames = 32 * 1024;

void raise(LinearPeaks& peaks, const LinearPeaks& found) {
    peaks.sample = std::max(peaks.sample, found.sample);
    peaks.truePeak = std::max(peaks.truePeak, found.truePeak);
    peaks.finePeak = std::max(peaks.finePeak, found.finePeak);
}

} // namespace

BackgroundMeter::Threads BackgroundMeter::defaultThreads(std::uint32_t rate, bool finePeaks) {
    const std::size_t cores = usableCores();
    if (cores == 1) {
        // One loudness thread still: it filters two segments in the time the caller's own
        // filter takes for one, more than the hand-over costs. The peaks are the caller's.
        return {1, 0};
    }
    const std::size_t loudness = std::clamp<std::size_t>(cores / 4, 1, 3);
    // At 4x a peak thread keeps up with about two loudness threads; 16x costs ten to twenty
    // times as much a frame.
    const std::size_t peaks = peakDesignFor(rate).factor <= 4 && !finePeaks
                                  ? (cores >= 8 ? 2 : 1)
                                  : std::clamp<std::size_t>(cores / 4, 1, 4);
    return {loudness, peaks};
}

BackgroundMeter::BackgroundMeter(const FrameFormat& format, const Setup& setup)
    : format_(format), finePeaks_(setup.finePeaks),
      pieceFrames_(std::max<std::size_t>(setup.pieceFrames, 1)) {
    error_ = meterFormatError(format);
    if (!error_.empty()) {
        return;
    }
    const Threads automaticThreads = defaultThreads(format.sampleRate, finePeaks_);
    const Threads threads{
        setup.loudnessThreads == automatic ? automaticThreads.loudness : setup.loudnessThreads,
        setup.peakThreads == automatic ? automaticThreads.peaks : setup.peakThreads};
    if (threads.loudness == 0 || threads.peaks == 0) {
        const Measures measures = threads.loudness == 0 && threads.peaks == 0 ? Measures::everything
                                  : threads.loudness == 0                     ? Measures::loudness
                                                                              : Measures::peaks;
        inline_.emplace(format, measures, finePeaks_);
    }
    if (threads.loudness == 0 && threads.peaks == 0) {
        return;
    }
    threaded_ = true;
    segments_ = LoudnessSegments{PartEnergies(format.channels, format.sampleRate).partFrames()};
    gating_.emplace(segments_.partFrames);

    // Enough for the peak threads' pieces and warm-ups, and for a loudness thread's two
    // segments side by side near their end while the next ones' warm-up waits for a thread.
    const std::size_t frameBytes = format.frameBytes();
    const std::size_t pieceNeeds = 2 * (pieceFrames_ + peakWarmUpFrames);
    const std::size_t leastFrames =
        pieceNeeds + (threads.loudness > 0 ? segments_.segmentFrames() + segments_.warmUpFrames() +
                                                 loudnessStepFrames
                                           : 0);
    std::size_t frames = setup.ringFrames;
    if (frames == automatic) {
        frames = 2 * threads.loudness * segments_.segmentFrames() + segments_.warmUpFrames() +
                 4 * threads.peaks * pieceFrames_;
        frames = std::min(frames, ringBytesAtMost / frameBytes);
    }
    ringFrames_ = std::max(frames, leastFrames);
    ring_.resize(ringFrames_ * frameBytes);
    zeros_.assign(peakWarmUpFrames * frameBytes, 0);
    if (!startThreads(threads)) {
        // Without all its threads the meter measures nothing, and says so.
        stop(false);
        loudnessThreads_.clear();
        peakThreads_.clear();
        inline_.reset();
        threaded_ = false;
        error_ = "the loudness meter could not start its threads";
    }
}

bool BackgroundMeter::startThreads(const Threads& threads) {
    // Every thread's state first (a list, so that none moves once a thread refers to it).
    for (std::size_t index = 0; index < threads.loudness; ++index) {
        const PartEnergies filter(format_.channels, format_.sampleRate);
        loudnessThreads_.push_back(LoudnessThread{filter, filter, {}, {}, false, 0, {}});
    }
    for (std::size_t index = 0; index < threads.peaks; ++index) {
        peakThreads_.push_back(
            PeakThread{LoudnessMeter(format_, Measures::peaks, finePeaks_), {}, false, 0, {}});
    }
    try {
        for (LoudnessThread& thread : loudnessThreads_) {
            thread.worker = std::thread([this, &thread] { measureLoudness(thread); });
        }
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
    if (drain) {
        finishAdd();
    }
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        dropping_ = !drain;
        stopCopying_ = true;
    }
    work_.notify_all();
    turn_.notify_all();
    pieces_.notify_all();
    space_.notify_all();
    copy_.notify_all();
    if (copier_.joinable()) {
        copier_.join();
    }
    for (LoudnessThread& thread : loudnessThreads_) {
        if (thread.worker.joinable()) {
            thread.worker.join();
        }
    }
    for (PeakThread& thread : peakThreads_) {
        if (thread.worker.joinable()) {
            thread.worker.join();
        }
    }
}

template <typename Take>
void BackgroundMeter::forEachRun(std::uint64_t from, std::uint64_t to, Take&& take) const {
    const std::size_t frameBytes = format_.frameBytes();
    while (from < to) {
        const auto at = static_cast<std::size_t>(from % ringFrames_);
        const auto count =
            static_cast<std::size_t>(std::min<std::uint64_t>(to - from, ringFrames_ - at));
        take(ring_.data() + at * frameBytes, count);
        from += count;
    }
}

std::uint64_t BackgroundMeter::firstNeeded() const {
    std::uint64_t first = added_;
    if (!loudnessThreads_.empty()) {
        first = std::min(first, segments_.filterStart(firstSegmentOf(nextTurn_)));
        for (const LoudnessThread& thread : loudnessThreads_) {
            if (thread.busy) {
                first = std::min(first, thread.position);
            }
        }
    }
    if (!peakThreads_.empty()) {
        const std::uint64_t piece = nextPiece_ * pieceFrames_;
        first = std::min(first, piece > peakWarmUpFrames ? piece - peakWarmUpFrames : 0);
        for (const PeakThread& thread : peakThreads_) {
            if (thread.busy) {
                first = std::min(first, thread.position);
            }
        }
    }
    return first;
}

bool BackgroundMeter::takes(const FrameBlock& block) {
    if (finished_) {
        return false;
    }
    if (!(block.format() == format_)) {
        if (error_.empty()) {
            error_ = "a block of another sample format reached the loudness meter";
        }
        return false;
    }
    if (inline_) {
        inline_->add(block);
    }
    return threaded_ && block.frames() > 0;
}

void BackgroundMeter::add(const FrameBlock& block) {
    finishAdd();
    if (takes(block)) {
        copyIn(block.data(), block.frames());
    }
}

void BackgroundMeter::beginAdd(const FrameBlock& block) {
    finishAdd();
    if (!takes(block)) {
        return;
    }
    if (!copier_.joinable()) {
        try {
            copier_ = std::thread([this] { copyBlocks(); });
        } catch (const std::system_error&) {
            copyIn(block.data(), block.frames()); // copied here instead
            return;
        }
    }
    {
        const std::lock_guard lock(mutex_);
        pending_ = &block;
    }
    copy_.notify_all();
}

void BackgroundMeter::finishAdd() {
    if (!copier_.joinable()) {
        return;
    }
    std::unique_lock lock(mutex_);
    copy_.wait(lock, [&] { return pending_ == nullptr; });
}

void BackgroundMeter::copyBlocks() {
    std::unique_lock lock(mutex_);
    for (;;) {
        copy_.wait(lock, [&] { return pending_ != nullptr || stopCopying_; });
        if (pending_ == nullptr) {
            return;
        }
        const FrameBlock& block = *pending_;
        lock.unlock();
        copyIn(block.data(), block.frames());
        lock.lock();
        pending_ = nullptr;
        copy_.notify_all();
    }
}

void BackgroundMeter::copyIn(const unsigned char* data, std::size_t frames) {
    const std::size_t frameBytes = format_.frameBytes();
    while (frames > 0) {
        std::uint64_t at = 0;
        std::size_t count = 0;
        {
            // Frames before the first one a thread still needs are free to overwrite.
            std::unique_lock lock(mutex_);
            callerWaiting_ = true;
            space_.wait(lock, [&] { return dropping_ || firstNeeded() + ringFrames_ > added_; });
            callerWaiting_ = false;
            if (dropping_) {
                return;
            }
            at = added_;
            count = static_cast<std::size_t>(
                std::min<std::uint64_t>(frames, firstNeeded() + ringFrames_ - added_));
        }
        const std::size_t ringAt = static_cast<std::size_t>(at % ringFrames_);
        const std::size_t first = std::min(count, ringFrames_ - ringAt);
        std::memcpy(ring_.data() + ringAt * frameBytes, data, first * frameBytes);
        std::memcpy(ring_.data(), data + first * frameBytes, (count - first) * frameBytes);
        bool turnReady = false;
        bool pieceReadyNow = false;
        {
            const std::lock_guard lock(mutex_);
            added_ = at + count;
            turnReady = turnReadyToTake();
            pieceReadyNow = pieceReady(nextPiece_);
        }
        // Only the threads that have something to do now: those following the frames, one
        // free loudness thread when a turn can be taken, the peak threads when a piece is in.
        work_.notify_all();
        if (turnReady) {
            turn_.notify_one();
        }
        if (pieceReadyNow) {
            pieces_.notify_all();
        }
        data += count * frameBytes;
        frames -= count;
    }
}

LoudnessFigures BackgroundMeter::finish() {
    if (threaded_ && !finished_) {
        stop(true);
    }
    finished_ = true;
    LoudnessFigures figures;
    if (inline_) {
        if (error_.empty()) {
            error_ = inline_->error();
        }
        figures = inline_->figures();
    }
    if (!threaded_) {
        return figures;
    }
    if (!loudnessThreads_.empty()) {
        figures.integratedLufs = gating_->integratedLufs();
        figures.rangeLu = gating_->rangeLu();
    }
    if (!peakThreads_.empty()) {
        LinearPeaks peaks;
        for (const PeakThread& thread : peakThreads_) {
            if (error_.empty()) {
                error_ = thread.meter.error();
            }
            raise(peaks, thread.peaks);
        }
        setPeaks(figures, peaks);
    }
    return figures;
}

void BackgroundMeter::measureLoudness(LoudnessThread& thread) {
    const std::uint64_t segmentFrames = segments_.segmentFrames();
    std::unique_lock lock(mutex_);
    for (;;) {
        // A thread takes the next segments once the first frame of their warm-up is in.
        turn_.wait(lock, [&] { return stopping_ || turnReadyToTake(); });
        const std::uint64_t turn = nextTurn_;
        const std::uint64_t segment = firstSegmentOf(turn);
        const std::uint64_t counted = segments_.start(segment);
        if (dropping_ || (stopping_ && counted >= added_)) {
            return;
        }
        ++nextTurn_;
        if (turnReadyToTake()) {
            turn_.notify_one(); // the next turn's frames are in too
        }
        // Both segments of a turn after the first have a warm-up, so the second's frames are
        // the first's, segmentFrames later, part for part.
        bool both = turn > 0;
        const std::uint64_t end = counted + segmentFrames;
        thread.busy = true;
        thread.position = segments_.filterStart(segment);
        thread.first.restart();
        thread.second.restart();
        thread.parts[0].clear();
        thread.parts[1].clear();
        while (thread.position < end) {
            work_.wait(lock, [&] {
                return stopping_ || added_ > thread.position + (both ? segmentFrames : 0);
            });
            if (dropping_) {
                thread.busy = false;
                return;
            }
            if (both && added_ <= thread.position + segmentFrames) {
                both = false; // the recording ended before the second segment did
                continue;
            }
            if (added_ <= thread.position) {
                break; // the recording ended inside the segment
            }
            const std::uint64_t from = thread.position;
            const std::uint64_t to =
                std::min({end, added_ - (both ? segmentFrames : 0), from + loudnessStepFrames});
            lock.unlock();
            filterFrames(thread, from, to, counted, both);
            lock.lock();
            thread.position = to;
            freed();
        }
        thread.busy = false;
        for (std::uint64_t index = 0; index < (turn > 0 ? 2 : 1); ++index) {
            ended_.push_back(EndedSegment{segment + index, std::move(thread.parts[index])});
            thread.parts[index].clear();
        }
        gateEndedSegments();
        freed();
    }
}

void BackgroundMeter::filterFrames(LoudnessThread& thread, std::uint64_t from, std::uint64_t to,
                                   std::uint64_t counted, bool both) {
    const std::size_t frameBytes = format_.frameBytes();
    const std::uint64_t offset = segments_.segmentFrames();
    while (from < to) {
        const bool warmUp = from < counted;
        std::uint64_t until = std::min(to, warmUp ? counted : to);
        // Runs that wrap round the ring's end are taken in two.
        until = std::min(until, from + (ringFrames_ - from % ringFrames_));
        if (both) {
            until = std::min(until, from + (ringFrames_ - (from + offset) % ringFrames_));
        }
        const auto frames = static_cast<std::size_t>(until - from);
        const unsigned char* first = ring_.data() + (from % ringFrames_) * frameBytes;
        std::vector<double>& firstParts = warmUp ? thread.warmUpParts : thread.parts[0];
        if (both) {
            const unsigned char* second =
                ring_.data() + ((from + offset) % ringFrames_) * frameBytes;
            PartEnergies::addPair(thread.first, thread.second, format_.type, first, second, frames,
                                  firstParts, warmUp ? thread.warmUpParts : thread.parts[1]);
        } else {
            thread.first.add(format_.type, first, frames, firstParts);
        }
        thread.warmUpParts.clear();
        from = until;
    }
}

void BackgroundMeter::gateEndedSegments() {
    for (;;) {
        const auto next = std::find_if(ended_.begin(), ended_.end(), [&](const EndedSegment& e) {
            return e.segment == nextGated_;
        });
        if (next == ended_.end()) {
            return;
        }
        for (const double energy : next->parts) {
            gating_->addPart(energy);
        }
        ended_.erase(next);
        ++nextGated_;
    }
}

void BackgroundMeter::freed() {
    if (callerWaiting_) {
        space_.notify_one();
    }
}

bool BackgroundMeter::turnReadyToTake() const {
    return segments_.filterStart(firstSegmentOf(nextTurn_)) < added_;
}

bool BackgroundMeter::pieceReady(std::uint64_t piece) const {
    const std::uint64_t first = piece * pieceFrames_;
    return first + pieceFrames_ <= added_ || (stopping_ && first < added_);
}

void BackgroundMeter::measurePeaks(PeakThread& thread) {
    std::unique_lock lock(mutex_);
    for (;;) {
        pieces_.wait(lock, [&] { return stopping_ || pieceReady(nextPiece_); });
        if (dropping_ || !pieceReady(nextPiece_)) {
            return; // dropped, or stopping with every piece taken
        }
        const std::uint64_t piece = nextPiece_++;
        const std::uint64_t first = piece * pieceFrames_;
        const std::uint64_t end = std::min<std::uint64_t>(first + pieceFrames_, added_);
        thread.busy = true;
        thread.position = first > peakWarmUpFrames ? first - peakWarmUpFrames : 0;
        lock.unlock();
        measurePiece(thread, piece, end);
        lock.lock();
        thread.busy = false;
        freed();
    }
}

void BackgroundMeter::measurePiece(PeakThread& thread, std::uint64_t piece, std::uint64_t end) {
    const std::uint64_t first = piece * pieceFrames_;
    const std::uint64_t warmUpStart = first > peakWarmUpFrames ? first - peakWarmUpFrames : 0;
    const auto silent = static_cast<std::size_t>(peakWarmUpFrames - (first - warmUpStart));
    // The thread's peaks so far are points of the recording: the piece's points need not be
    // worked out below them.
    const LinearPeaks floor = thread.peaks;
    bool ok = silent == 0 || thread.meter.add(zeros_.data(), silent, floor);
    forEachRun(warmUpStart, first, [&](const unsigned char* data, std::size_t frames) {
        ok = ok && thread.meter.add(data, frames, floor);
    });
    LinearPeaks found;
    forEachRun(first, end, [&](const unsigned char* data, std::size_t frames) {
        ok = ok && thread.meter.add(data, frames, floor);
        if (ok) {
            raise(found, thread.meter.lastPeaks());
        }
    });
    if (ok) {
        raise(thread.peaks, found);
    }
}

} // namespace tarvoss::loudness
