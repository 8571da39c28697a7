// Segments of a stream decoded on several threads, checked at every seam.
#include "SegmentDecode.h"

#include <algorithm>
#include <cstring>
#include <system_error>

namespace tarvoss::formats {

SegmentDecode::SegmentDecode(Open open, FrameDecoder& continuous, std::uint64_t start,
                             std::size_t frameBytes, unsigned threads, std::size_t segmentFrames)
    : open_(std::move(open)), continuous_(continuous), start_(start), frameBytes_(frameBytes),
      segmentFrames_(std::max(segmentFrames, overlapFrames)), window_(std::max(threads, 1u) + 1) {
    threads_.reserve(std::max(threads, 1u));
    for (unsigned index = 0; index < std::max(threads, 1u); ++index) {
        try {
            threads_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            break; // the threads started so far do the work
        }
    }
    if (threads_.empty()) {
        fellBack_ = true; // nothing handed out yet: the continuous decoder goes on from start
    }
}

SegmentDecode::~SegmentDecode() {
    std::unique_lock lock(mutex_);
    stopThreads(lock);
}

void SegmentDecode::stopThreads(std::unique_lock<std::mutex>& lock) {
    stopping_ = true;
    changed_.notify_all();
    std::vector<std::thread> threads = std::move(threads_);
    threads_.clear();
    lock.unlock();
    for (std::thread& thread : threads) {
        thread.join();
    }
    lock.lock();
}

void SegmentDecode::work() {
    std::unique_ptr<FrameDecoder> decoder; // opened on this thread, at its first segment
    bool opened = false;
    const std::size_t wanted = segmentFrames_ + overlapFrames;
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] {
            return stopping_ ||
                   (nextToTake_ < current_ + window_.size() && nextToTake_ <= lastSegment_);
        });
        if (stopping_) {
            return;
        }
        const std::uint64_t index = nextToTake_++;
        Segment& segment = slot(index);
        segment.index = index;
        segment.done = false;
        lock.unlock();
        // Until done is set, the segment is this thread's alone.
        if (!opened) {
            decoder = open_();
            opened = true;
        }
        segment.bytes.resize(wanted * frameBytes_);
        std::size_t frames = 0;
        bool failed = decoder == nullptr || !decoder->seek(start_ + index * segmentFrames_);
        if (!failed) {
            frames = decoder->decode(segment.bytes.data(), wanted);
            failed = decoder->failed();
        }
        lock.lock();
        segment.frames = frames;
        segment.failed = failed;
        segment.done = true;
        if (!failed && frames < wanted) {
            lastSegment_ = std::min(lastSegment_, index); // the stream ends in this segment
        }
        changed_.notify_all();
    }
}

SegmentDecode::Segment* SegmentDecode::waitFor(std::uint64_t index,
                                               std::unique_lock<std::mutex>& lock) {
    Segment& segment = slot(index);
    changed_.wait(lock, [&] { return stopping_ || (segment.index == index && segment.done); });
    return stopping_ ? nullptr : &segment;
}

bool SegmentDecode::advance(std::unique_lock<std::mutex>& lock) {
    const Segment& current = slot(current_);
    const Segment* next = waitFor(current_ + 1, lock);
    if (next == nullptr) {
        return false;
    }
    // The seam: the next segment, decoded after a seek, starts with the frames that decoding on
    // past the current one gave.
    const bool seamHolds =
        !next->failed && next->frames >= overlapFrames &&
        std::memcmp(next->bytes.data(), current.bytes.data() + segmentFrames_ * frameBytes_,
                    overlapFrames * frameBytes_) == 0;
    if (!seamHolds) {
        fallBack(lock);
        return false;
    }
    ++current_;
    handedInCurrent_ = 0;
    changed_.notify_all(); // the window moved on: another segment may be taken
    return true;
}

void SegmentDecode::fallBack(std::unique_lock<std::mutex>& lock) {
    stopThreads(lock);
    fellBack_ = true;
    lock.unlock();
    // The continuous decoder decodes again what was handed out, and drops it.
    std::vector<unsigned char> dropped(std::min<std::uint64_t>(handed_, segmentFrames_) *
                                       frameBytes_);
    for (std::uint64_t left = handed_; left > 0;) {
        const std::size_t frames =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, dropped.size() / frameBytes_));
        const std::size_t got = continuous_.decode(dropped.data(), frames);
        if (got < frames) {
            break; // the continuous decoder ends or fails here; its later calls say so
        }
        left -= got;
    }
    lock.lock();
}

std::size_t SegmentDecode::decode(unsigned char* into, std::size_t frames) {
    std::size_t given = 0;
    std::unique_lock lock(mutex_);
    while (given < frames && !ended_ && !fellBack_) {
        const Segment* segment = waitFor(current_, lock);
        if (segment == nullptr) {
            break;
        }
        if (segment->failed) {
            fallBack(lock);
            break;
        }
        const std::size_t full = segmentFrames_ + overlapFrames;
        // A full segment hands out its own frames and leaves the overlap to the next; a shorter
        // one ends the stream, overlap and all.
        const std::size_t own = segment->frames == full ? segmentFrames_ : segment->frames;
        if (handedInCurrent_ == own) {
            if (segment->frames < full) {
                ended_ = true;
            } else {
                advance(lock);
            }
            continue;
        }
        const std::size_t count = std::min(own - handedInCurrent_, frames - given);
        const unsigned char* from = segment->bytes.data() + handedInCurrent_ * frameBytes_;
        lock.unlock(); // the current segment stays put until this thread moves on
        std::memcpy(into + given * frameBytes_, from, count * frameBytes_);
        lock.lock();
        handedInCurrent_ += count;
        handed_ += count;
        given += count;
    }
    if (fellBack_ && given < frames && !ended_) {
        lock.unlock();
        const std::size_t got = continuous_.decode(into + given * frameBytes_, frames - given);
        given += got;
        handed_ += got;
    }
    return given;
}

} // namespace tarvoss::formats
