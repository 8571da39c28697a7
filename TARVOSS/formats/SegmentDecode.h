// A compressed stream decoded on several threads at once and handed out in order, frame for
// frame what one decoder reading it from the start gives. The stream is cut into segments; each
// thread opens a decoder of its own over the same bytes, seeks to the start of the next segment
// not yet taken and decodes it, and a little past its end. That overlap must equal the start of
// the following segment as its own thread decoded it after seeking; where it does not (a
// decoder whose seeking is not exact, a damaged stream) or a decode fails, the threads stop and
// the rest comes from the one decoder that has read the stream from its start, which first
// decodes again, and drops, what was already handed out.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvoss::formats {

// One decoder over the stream's bytes, used by one thread at a time.
class FrameDecoder {
public:
    virtual ~FrameDecoder() = default;
    // Places the decoder before frame `frame`; false when it cannot.
    virtual bool seek(std::uint64_t frame) = 0;
    // Decodes up to `frames` frames into `into`; the count decoded, fewer at the end of the
    // stream or at a failure (failed() then says so).
    virtual std::size_t decode(unsigned char* into, std::size_t frames) = 0;
    virtual bool failed() const = 0;
};

class SegmentDecode {
public:
    // Opens another decoder over the stream's bytes, on the thread that will use it; null when
    // it cannot.
    using Open = std::function<std::unique_ptr<FrameDecoder>()>;

    static constexpr std::size_t defaultSegmentFrames = 256 * 1024;
    static constexpr std::size_t overlapFrames = 8192;

    // Hands out the stream from frame `start` on. `continuous` has read the stream up to
    // `start` and is used only after a fall-back; the caller keeps it alive. threads >= 1.
    SegmentDecode(Open open, FrameDecoder& continuous, std::uint64_t start, std::size_t frameBytes,
                  unsigned threads, std::size_t segmentFrames = defaultSegmentFrames);
    // Stops the threads.
    ~SegmentDecode();
    SegmentDecode(const SegmentDecode&) = delete;
    SegmentDecode& operator=(const SegmentDecode&) = delete;

    // The next up to `frames` frames of the stream, in order; fewer only at its end or at a
    // failure of the continuous decoder (whose failed() then says so).
    std::size_t decode(unsigned char* into, std::size_t frames);
    // True once the threads have stopped and the continuous decoder gives the frames.
    bool fellBack() const { return fellBack_; }

private:
    struct Segment {
        std::uint64_t index = UINT64_MAX; // which segment the slot holds
        std::vector<unsigned char> bytes;
        std::size_t frames = 0; // decoded, overlap included
        bool failed = false;    // the seek or a decode failed
        bool done = false;
    };

    void work();
    // Waits for segment `index` of the window; null once the threads stopped.
    Segment* waitFor(std::uint64_t index, std::unique_lock<std::mutex>& lock);
    // Moves on to the next segment when the current one's frames are handed out; false at the
    // end of the stream. May fall back.
    bool advance(std::unique_lock<std::mutex>& lock);
    void fallBack(std::unique_lock<std::mutex>& lock);
    void stopThreads(std::unique_lock<std::mutex>& lock);
    Segment& slot(std::uint64_t index) { return window_[index % window_.size()]; }

    Open open_;
    FrameDecoder& continuous_;
    const std::uint64_t start_;
    const std::size_t frameBytes_;
    const std::size_t segmentFrames_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Segment> window_;            // the segments being decoded or handed out, by index
    std::uint64_t nextToTake_ = 0;           // the next segment a thread takes
    std::uint64_t current_ = 0;              // the segment being handed out
    std::uint64_t lastSegment_ = UINT64_MAX; // a segment that ended the stream, once one did
    bool stopping_ = false;
    std::vector<std::thread> threads_;

    std::size_t handedInCurrent_ = 0; // frames of the current segment handed out
    std::uint64_t handed_ = 0;        // frames handed out in all
    bool ended_ = false;
    bool fellBack_ = false;
};

} // namespace tarvoss::formats
