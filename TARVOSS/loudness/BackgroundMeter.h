// A loudness meter on threads of its own: the caller hands it blocks and goes on at once while
// the meter measures copies of them. The copies go into a ring of frames of a fixed size, so
// memory stays constant; the caller waits only when the meter falls that far behind.
//
// The loudness is measured by segments (LoudnessSegments), several at once: each thread takes
// the next two segments (the first segment alone) and filters them side by side in one vector
// (PartEnergies::addPair), following the frames as they come; the segments' parts are gated in
// order, so the figures are those of one meter fed the whole recording, to the bit.
//
// The true peak is the largest value of the oversampled signal, and each oversampled value
// depends only on the last few samples of its channel (the interpolator is a short
// filter: 16 frames at 4x, 32 at 16x). It is measured piece by piece, each peak thread taking
// the next piece: a piece's peak meter is first fed the `peakWarmUpFrames` frames before the
// piece (silence before the recording's start), whose own peaks it ignores, and then reads the
// piece's peaks as a meter fed the whole recording would: the largest over the pieces is the
// same figure, to the bit.
#pragma once

#include "BlockGating.h"
#include "LoudnessMeter.h"
#include "LoudnessSegments.h"
#include "PartEnergies.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarvoss::loudness {

class BackgroundMeter {
public:
    // Frames a peak thread measures at a time: enough that the warm-up before each costs a few
    // per cent at most, few enough that a block keeps every thread busy.
    static constexpr std::size_t defaultPieceFrames = 16 * 1024;
    // Far more than the interpolator's memory at any rate.
    static constexpr std::size_t peakWarmUpFrames = 256;
    // The copies waiting, when no size is asked for: enough for every loudness thread to have
    // its segment before it, at most this many bytes.
    static constexpr std::size_t ringBytesAtMost = 16 * 1024 * 1024;
    static constexpr std::size_t automatic = static_cast<std::size_t>(-1);

    struct Threads {
        std::size_t loudness;
        std::size_t peaks;
    };
    // Threads when none are asked for, from the cores the caller may use (its CPU set, or its
    // share of it in a pool), since a run measures its input and its output at once, beside
    // its reader, engine and writer: on a single core one loudness thread (its two segments at a
    // time cost less than the caller's one), the caller measuring the peaks itself; else a
    // loudness thread for every four cores, one to three; and for the true peak one at 4x
    // oversampling, two from eight cores; at lower rates (16x), or with the fine peak (16x at every
    // rate), one for every four cores, one to four.
    static Threads defaultThreads(std::uint32_t rate, bool finePeaks = false);

    struct Setup {
        // Threads for the loudness and for the true peak; 0: measured on the caller's thread.
        std::size_t loudnessThreads = automatic;
        std::size_t peakThreads = automatic;
        std::size_t pieceFrames = defaultPieceFrames;
        // Frames of copies at most; automatic: from the threads and ringBytesAtMost. Never
        // less than two peak pieces and their warm-ups.
        std::size_t ringFrames = automatic;
        bool finePeaks = false; // the true-peak meters work out the fine estimate too
    };

    explicit BackgroundMeter(const FrameFormat& format) : BackgroundMeter(format, Setup{}) {}
    BackgroundMeter(const FrameFormat& format, const Setup& setup);
    // Stops the threads; what was still waiting is dropped.
    ~BackgroundMeter();
    BackgroundMeter(const BackgroundMeter&) = delete;
    BackgroundMeter& operator=(const BackgroundMeter&) = delete;

    // Copies the block's frames for measuring. Blocks of another format than the meter's are
    // not measured, and finish() then reports it.
    void add(const FrameBlock& block);
    // add() with the copy made on a thread of the meter's while the caller goes on (writes the
    // block out, say): the block must stay as it is until finishAdd() has returned.
    void beginAdd(const FrameBlock& block);
    // Waits until the block of the last beginAdd() is copied; at once when there is none.
    void finishAdd();
    // Waits until every frame added has been measured, stops the threads and gives the
    // figures. Once finished, add() measures nothing more.
    LoudnessFigures finish();
    // Why the figures are not to be trusted; empty when every block was measured. Read after
    // finish().
    const std::string& error() const { return error_; }

private:
    // A thread that filters segments two at a time, and where it is.
    struct LoudnessThread {
        PartEnergies first;
        PartEnergies second;          // the segment after the first, segmentFrames later
        std::vector<double> parts[2]; // each segment's counted parts so far
        std::vector<double> warmUpParts;
        bool busy = false;
        std::uint64_t position = 0; // the first frame it still needs, while busy
        std::thread worker;
    };
    // A thread that measures the peaks of pieces, and the largest it found.
    struct PeakThread {
        LoudnessMeter meter;
        LinearPeaks peaks;
        bool busy = false;
        std::uint64_t position = 0; // the first frame it still needs, while busy
        std::thread worker;
    };
    // A segment's counted parts, waiting for the segments before it.
    struct EndedSegment {
        std::uint64_t segment;
        std::vector<double> parts;
    };

    // Copies frames into the ring as room frees; false when the meter stopped first.
    void copyIn(const unsigned char* data, std::size_t frames);
    // Whether the block is to be copied into the ring (of the meter's format, while the
    // threads run); measures it on the caller's thread where the meter does that.
    bool takes(const FrameBlock& block);
    void copyBlocks();
    void measureLoudness(LoudnessThread& thread);
    void measurePeaks(PeakThread& thread);
    // Filters frames [from, to) of the ring for the first segment, counting its parts from
    // `counted` on, and when `both`, the frames segmentFrames later for the second alike.
    void filterFrames(LoudnessThread& thread, std::uint64_t from, std::uint64_t to,
                      std::uint64_t counted, bool both);
    // The first segment of a thread's turn: segment 0 alone, then two at a time.
    static std::uint64_t firstSegmentOf(std::uint64_t turn) { return turn == 0 ? 0 : 2 * turn - 1; }
    // Feeds the piece's warm-up, then the piece; a meter that failed measures nothing more,
    // and its error reaches finish().
    void measurePiece(PeakThread& thread, std::uint64_t piece, std::uint64_t end);
    // Calls take(data, frames) for the ring's frames [from, to), in one or two runs.
    template <typename Take>
    void forEachRun(std::uint64_t from, std::uint64_t to, Take&& take) const;
    // Gates the parts of every segment whose turn has come. Under the lock.
    void gateEndedSegments();
    // The first frame some thread still needs (or will need); at most added_. Under the lock.
    std::uint64_t firstNeeded() const;
    bool pieceReady(std::uint64_t piece) const;
    // Whether the first frame of the next turn's warm-up is in. Under the lock.
    bool turnReadyToTake() const;
    // Wakes the caller if it waits for room. Under the lock.
    void freed();
    bool startThreads(const Threads& threads);
    void stop(bool drain);

    FrameFormat format_;
    bool finePeaks_;
    std::size_t pieceFrames_;
    LoudnessSegments segments_{1};
    std::string error_;
    bool finished_ = false;
    bool threaded_ = false;
    // What the caller measures itself: the loudness, the peaks or both, when no thread does.
    std::optional<LoudnessMeter> inline_;
    std::vector<unsigned char> zeros_; // the silence before the recording, for a warm-up

    std::mutex mutex_;
    // The loudness threads wait for frames on work_ and for a turn on turn_, the peak threads
    // for a piece on pieces_ (the caller wakes them as it adds), the caller for room on space_
    // (woken only while it waits).
    std::condition_variable work_;
    std::condition_variable turn_;
    std::condition_variable pieces_;
    std::condition_variable space_;
    bool callerWaiting_ = false;
    // The block beginAdd() handed to the copier thread, until it is copied.
    const FrameBlock* pending_ = nullptr;
    std::condition_variable copy_;
    bool stopCopying_ = false;
    std::thread copier_;
    // Frame n lies at ring_[(n % ringFrames_) * frameBytes] from its adding until no thread
    // needs it.
    std::vector<unsigned char> ring_;
    std::size_t ringFrames_ = 0;
    std::uint64_t added_ = 0;
    std::uint64_t nextTurn_ = 0;  // the segments the next free loudness thread takes
    std::uint64_t nextPiece_ = 0; // the piece the next free peak thread takes
    std::uint64_t nextGated_ = 0; // the segment whose parts are gated next
    std::vector<EndedSegment> ended_;
    std::optional<BlockGating> gating_;
    bool stopping_ = false;
    bool dropping_ = false;
    std::list<LoudnessThread> loudnessThreads_;
    std::list<PeakThread> peakThreads_;
};

} // namespace tarvoss::loudness
