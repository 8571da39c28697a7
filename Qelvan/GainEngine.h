// The gain engine: automatic level control over a stream of 16-bit sample frames.
//
// The engine follows the average level of a sliding stretch of recent frames and keeps a
// multiplier in force. Per-frame work is constant: the ring records carry precomputed back
// links to the records that enter and leave the averaged stretch, the level sum is a running
// sum, and the gain for every level is one lookup in a table of 32769 multipliers.
//
// Gains are 8.8 fixed point (256 is unity, 512 doubles, 128 halves). All arithmetic is integer
// with truncating division. Not thread-safe: one thread at a time.
#pragma once

#include "FrameMarks.h"
#include "MultiplierChange.h"
#include "SampleKind.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace qelvan {

// One sample frame: left and right signed 16-bit samples (a mono frame uses left).
struct Frame {
    std::int16_t left;
    std::int16_t right;
};

// One record of the ring.
struct SampleRecord {
    SampleRecord* next;          // the following record; the last links to the first
    SampleRecord* adjusterBack;  // the record adjusterWindowSize places earlier (cyclically)
    SampleRecord* lookaheadBack; // the record lookaheadWindowSize places earlier (cyclically)
    std::int16_t left;           // left sample of the stored frame
    std::int16_t right;          // right sample of the stored frame
    std::uint32_t valid;         // 1 once the record holds a frame, 0 after clearing
    std::int32_t level;          // level of the stored frame, 0..32767
};

// Nothing derives from it: it is a value that its owner holds, not a base.
class GainEngine final {
public:
    static constexpr std::uint32_t maxWindowSize = 0x7fff;
    static constexpr int multiplierCount = 32769;    // levels 0..32768
    static constexpr int transformTableSize = 32770; // entries 0..32769 of a gain curve
    static constexpr std::int32_t unity = 256;       // 8.8 fixed point

    // The settings after construction; the program's gain settings start from them too.
    static constexpr std::uint32_t defaultSampleWindow = 2200;
    static constexpr std::uint32_t defaultAdjusterWindow = 2200;
    static constexpr std::uint32_t defaultLookaheadWindow = 0;
    static constexpr std::uint32_t defaultMinSamplesToSwitch = 1100; // hold time in frames
    static constexpr std::int32_t defaultPctChangeThreshold = 25;

    // The default settings above, divisor 2, a ring of the default window (2200 records),
    // unity multipliers.
    GainEngine();
    // Logs the settings and the statistics (seven lines), then releases the ring.
    ~GainEngine();
    GainEngine(const GainEngine&) = delete;
    GainEngine& operator=(const GainEngine&) = delete;

    // Refused (false, nothing changed) when window is 0 or above 32767, when window is less
    // than adjuster + lookahead (the exact sum), or when a new ring cannot be obtained.
    // On success the ring is relinked and emptied; the sums, the multiplier in force, the
    // countdown and the statistics are kept.
    bool setSampleWindowSize(std::uint32_t window, std::uint32_t adjuster, std::uint32_t lookahead);
    // Hold time in frames after a multiplier change: 1 to the current window size.
    bool setMinSamplesToSwitch(std::uint32_t frames);
    // Percentage of the current multiplier that a change must reach; every value is taken.
    void setPctChangeThreshold(std::int32_t percent);
    // Divisor of a frame's level: 1 or 2.
    bool setNumberOfChannels(std::uint32_t divisor);
    // Multiplier i = table[i] * 256 / i for levels 1..32768 (entries read as unsigned);
    // multiplier 0 = multiplier 1. Entries 0 and 32769 are not read.
    void SetMultipliers(const std::uint16_t* table);
    // Empties the ring, zeroes the sums, the countdown and the statistics, and puts unity in
    // force; settings and the multiplier table stay.
    void reset();
    // Empties every record and rewinds both cursors; links and sums stay.
    void clearSampleRing();

    // Stores one frame and moves the averaged stretch on by one frame. Always true. A put that
    // would make sampleWindowSize frames pending leaves the ring reading as empty; callers
    // keep at most sampleWindowSize - 1 frames pending.
    bool putSample(std::int16_t left, std::int16_t right);
    // Hands out the oldest pending frame, scaled by the multiplier in force, in left/right.
    // The values they hold on entry are the incoming frame: only when both are 0 (and the hold
    // time has run out) may the multiplier move towards the curve. False, with nothing
    // changed, when no frame is pending.
    bool getSample(std::int16_t& left, std::int16_t& right);
    // For each frame in turn, putSample(frame) and then getSample into the same frame, so the
    // frames are replaced by the levelled ones, exactly as a caller's loop of the two calls
    // would do it. Returns how many frames were handed out: count, or fewer when a getSample
    // found no frame pending (the ring limit), where it stops. The running state stays in
    // registers for the whole batch, which a loop of separate calls cannot achieve.
    std::size_t putAndGetFrames(Frame* frames, std::size_t count);
    // Levels interleaved frames in place: for each frame, putSample then getSample into the
    // same frame. channels is 1 (each sample is a frame's left sample, its right sample 0) or
    // 2; a trailing partial frame is left alone. Returns how many frames were handed out: all
    // whole frames, fewer at the ring limit (as putAndGetFrames), 0 for any other channel
    // count. Frames with no frame pending before them are scanned a block at a time, with the
    // multiplier applied to many frames at once between the frames where a rule applies;
    // everything observable afterwards (frames, ring, sums, cursors, countdown, multiplier,
    // statistics, log lines, change events) is what the per-frame operations would have left.
    // With marks, marks.hook(i) runs for each marked frame i between its put and its get.
    std::size_t levelBlock(std::span<std::int16_t> samples, std::uint32_t channels,
                           const FrameMarks* marks = nullptr);
    // The same for wider samples (see SampleKind.h): 8, 24 and 32-bit PCM left-justified in
    // 32 bits, and float samples of full scale 1.0. Levels, silence and the curve are judged on
    // the 16-bit scale (the ring records hold the frames on that scale); the multiplier is
    // applied at the sample's own precision, and a sample past full scale clips. Frames
    // pending across calls must have been put with the same sample type.
    std::size_t levelBlock(std::span<std::int32_t> samples, std::uint32_t channels,
                           const FrameMarks* marks = nullptr);
    std::size_t levelBlock(std::span<float> samples, std::uint32_t channels,
                           const FrameMarks* marks = nullptr);
    std::size_t levelBlock(std::span<double> samples, std::uint32_t channels,
                           const FrameMarks* marks = nullptr);
    // putSample for each frame in turn (the put/get delay before a run's first get). Returns
    // the frames put: all whole frames, 0 for a channel count other than 1 or 2 or when the
    // memory for wide pending frames cannot be obtained.
    template <class Sample>
    std::size_t putBlock(std::span<const Sample> samples, std::uint32_t channels);
    // getSample into each frame in turn, the frame carried from one get to the next as a
    // caller's pair of variables: the first get sees the values the first frame holds on entry
    // (the last frame the caller read or was handed), each later one the frame handed out
    // before it. Returns the frames handed out; stops when none is pending.
    template <class Sample>
    std::size_t drainBlock(std::span<Sample> samples, std::uint32_t channels);

    // The recorder that receives every multiplier change from now on, or none (nullptr, the
    // default). Not owned: it must outlive its use. No cost while none is set.
    void setChangeRecorder(MultiplierChangeRecorder* recorder) { recorder_ = recorder; }
    MultiplierChangeRecorder* changeRecorder() const { return recorder_; }

    // Settings.
    std::uint32_t sampleWindowSize() const { return sampleWindowSize_; }
    std::uint32_t adjusterWindowSize() const { return adjusterWindowSize_; }
    std::uint32_t lookaheadWindowSize() const { return lookaheadWindowSize_; }
    std::uint32_t minSamplesToSwitch() const { return minSamplesToSwitch_; }
    std::int32_t pctChangeThreshold() const { return pctChangeThreshold_; }
    std::uint32_t numberOfChannels() const { return numberOfChannels_; }
    std::int32_t multiplier(int level) const { return multipliers_[level]; }

    // Running state.
    std::uint32_t levelSum() const { return flow_.levelSum; }
    std::uint32_t validCount() const { return flow_.validCount; }
    std::int32_t currentMultiplier() const { return flow_.currentMultiplier; }
    std::int32_t switchCountdown() const { return flow_.switchCountdown; }
    // The ring, sampleWindowSize() records, and the cursors into it.
    const SampleRecord* ring() const { return ring_.get(); }
    const SampleRecord* putCursor() const { return flow_.putCursor; }
    const SampleRecord* getCursor() const { return flow_.getCursor; }

    // Statistics since the last reset.
    std::uint32_t numberOfSamples() const { return static_cast<std::uint32_t>(numberOfSamples_); }
    // Frames handed out since the last reset, without the statistic's 32-bit wrap.
    std::uint64_t framesHandedOut() const { return numberOfSamples_; }
    std::uint32_t multiplierChanges() const { return multiplierChanges_; }
    std::uint32_t numberOfClips() const { return numberOfClips_; }

private:
    // The running state of the per-frame flow.
    struct FlowState {
        std::uint32_t levelSum;         // sum of the levels of the averaged stretch (wraps)
        std::uint32_t validCount;       // number of frames in the averaged stretch (wraps)
        std::int32_t currentMultiplier; // multiplier in force, 8.8 fixed point
        SampleRecord* putCursor;        // record the next putSample fills
        SampleRecord* getCursor;        // record the next getSample hands out
        std::int32_t switchCountdown;   // frames before adjustMultiplier may run (wraps)
    };

    // The level of a frame on the 16-bit scale: absolute values in 32 bits (-32768 counts as
    // 32768), an unsigned truncating division by 1 or 2 (the setter refuses any other
    // divisor), which is a shift, limited to 32767.
    static std::int32_t levelOf(std::int16_t left, std::int16_t right, std::uint32_t divisorShift) {
        const std::uint32_t magnitude = static_cast<std::uint32_t>(left < 0 ? -left : left) +
                                        static_cast<std::uint32_t>(right < 0 ? -right : right);
        const std::uint32_t level = magnitude >> divisorShift;
        return level > 32767u ? 32767 : static_cast<std::int32_t>(level);
    }

    // The body of putSample on a flow state, with the frame on the 16-bit scale.
    static void putInto(FlowState& flow, std::uint32_t divisorShift, std::int16_t left,
                        std::int16_t right);
    // The body of getSample on a flow state and a frame count, for samples of type Sample:
    // silent tells whether the incoming frame is silent, held(g) gives the samples pending in
    // record g, left and right receive the frame handed out. With InRegisters the state is a
    // copy of the engine's, handed over to the engine around the rare out-of-line steps.
    template <class Sample, bool InRegisters, class Held>
    bool getInto(FlowState& flow, std::uint64_t& samples, bool silent, Held held, Sample& left,
                 Sample& right);
    // getInto with the samples held where the sample type keeps them: 16-bit ones in the ring
    // records, wide ones beside them.
    template <class Sample, bool InRegisters>
    bool getHeld(FlowState& flow, std::uint64_t& samples, bool silent, Sample& left, Sample& right);
    // True when adjustMultiplier would certainly refuse again: nothing it looks at has changed
    // since it last refused. Skipping it then changes nothing.
    bool repeatsRefusal(std::uint32_t levelSum, std::uint32_t validCount,
                        std::int32_t multiplier) const {
        return refusalKnown_ && levelSum == refusedLevelSum_ && validCount == refusedValidCount_ &&
               multiplier == refusedMultiplier_;
    }

    // levelBlock for one sample type and channel count.
    template <class Sample, std::uint32_t Channels>
    std::size_t levelInterleaved(Sample* samples, std::size_t frames, const FrameMarks* marks);
    template <class Sample>
    std::size_t levelSamples(std::span<Sample> samples, std::uint32_t channels,
                             const FrameMarks* marks);
    // The per-frame form, for any state.
    template <class Sample, std::uint32_t Channels>
    std::size_t levelFrameByFrame(Sample* samples, std::size_t frames,
                                  const FrameMarks* marks = nullptr);
    // The block scan, for no frame pending and a ring of at least two records. False, with
    // nothing changed, when its working memory cannot be obtained.
    // Marked: marks is given; the form without takes no part of their cost.
    template <class Sample, std::uint32_t Channels, bool Marked>
    bool levelScanned(Sample* samples, std::size_t frames, const FrameMarks* marks);
    // The most frames one scan takes (a block of 256 K frames in two): its per-frame levels
    // then take 256 KiB.
    static constexpr std::size_t scanPartFrames = 128 * 1024;
    // Memory for the full-precision samples of pending wide frames, one pair per record;
    // false when it cannot be obtained.
    bool holdWide();
    double* wideRecord(const SampleRecord* record) {
        return wide_.get() + 2 * static_cast<std::size_t>(record - ring_.get());
    }

    // The change an adjustment away from old must reach: the signed 32-bit product of
    // percentage and multiplier, formed wider and wrapped, divided truncating toward zero.
    std::int32_t thresholdFor(std::int32_t old) const {
        return static_cast<std::int32_t>(static_cast<std::int64_t>(pctChangeThreshold_) * old) /
               100;
    }
    // What an adjustment from old to next does, given thresholdFor(old). A change back to
    // exactly unity needs no threshold (it becomes the difference) and counts as up.
    enum class Step { refused, up, down };
    static Step adjustmentStep(std::int32_t next, std::int32_t old, std::int32_t& threshold) {
        const std::int32_t diff = next - old;
        if (next == unity && diff != 0) {
            threshold = diff;
            return Step::up;
        }
        if (diff >= threshold) {
            return Step::up;
        }
        if (static_cast<std::int64_t>(diff) <= -static_cast<std::int64_t>(threshold)) {
            return Step::down;
        }
        return Step::refused;
    }
    void adjustMultiplier();
    // A frame of this level, held as left and right, would clip with the multiplier in force:
    // takes the curve's multiplier for the level and gives the frame handed out. Returned by
    // value, so that the caller's frame can stay in registers.
    template <class Sample>
    struct FramePair {
        Sample left;
        Sample right;
    };
    template <class Sample>
    FramePair<Sample> clipFrame(std::int32_t level, Sample heldLeft, Sample heldRight);

    std::uint32_t sampleWindowSize_ = defaultSampleWindow;
    std::uint32_t adjusterWindowSize_ = defaultAdjusterWindow;
    std::uint32_t lookaheadWindowSize_ = defaultLookaheadWindow;
    std::uint32_t minSamplesToSwitch_ = defaultMinSamplesToSwitch;
    std::int32_t pctChangeThreshold_ = defaultPctChangeThreshold;
    std::int32_t multipliers_[multiplierCount]; // 8.8 fixed point, indexed by level
    std::uint32_t numberOfChannels_ = 2;
    FlowState flow_ = {0, 0, unity, nullptr, nullptr, 0};
    std::unique_ptr<SampleRecord[]> ring_;
    std::uint64_t numberOfSamples_ = 0; // frames handed out; the statistic is its low 32 bits
    std::uint32_t multiplierChanges_ = 0;
    std::uint32_t numberOfClips_ = 0;
    // What the last refused adjustment looked at; any setter of the table or the threshold
    // forgets it.
    bool refusalKnown_ = false;
    std::uint32_t refusedLevelSum_ = 0;
    std::uint32_t refusedValidCount_ = 0;
    std::int32_t refusedMultiplier_ = 0;
    // Sums that surely refuse, for the block scan: with this count and multiplier, every
    // average in between gives a table entry that a refused try has been seen to refuse, or
    // that refuses too. It depends on the table and the threshold only, so it outlasts a block
    // call, and their setters forget it.
    struct RefusalBand {
        std::uint64_t low = 1, high = 0; // empty
        std::uint32_t count = 0;
        std::int32_t multiplier = 0;
        std::uint32_t lastCount = 0; // the count at the last refused try of the scan
    };
    RefusalBand refusalBand_;
    MultiplierChangeRecorder* recorder_ = nullptr;
    // Full-precision samples of pending wide frames, two per record; none until needed.
    std::unique_ptr<double[]> wide_;
    // Working memory of the block scan: the levels of a block's frames, and the frames that
    // stay in the ring, on the 16-bit scale.
    std::vector<std::uint16_t> blockLevels_;
    std::vector<std::int16_t> blockTail_;
};

// The per-frame operations are defined here so that callers' frame loops inline them; the
// rare paths (clips, adjustments) stay out of line.

inline void GainEngine::putInto(FlowState& flow, std::uint32_t divisorShift, std::int16_t left,
                                std::int16_t right) {
    SampleRecord* const p = flow.putCursor;
    SampleRecord* const q = p->lookaheadBack; // enters the averaged stretch
    SampleRecord* const r = q->adjusterBack;  // leaves it

    const std::int32_t level = levelOf(left, right, divisorShift);
    // r is read before p is overwritten: they are the same record when the adjuster window
    // and the lookahead together span the whole ring.
    std::uint32_t sum = flow.levelSum - static_cast<std::uint32_t>(r->level);
    std::uint32_t count = flow.validCount - r->valid;

    p->level = level;
    p->left = left;
    p->right = right;
    p->valid = 1;

    // Read after the store, so that with no lookahead (q is p) the new frame enters at once.
    sum += static_cast<std::uint32_t>(q->level);
    count += q->valid;
    flow.levelSum = sum;
    flow.validCount = count;
    flow.putCursor = p->next;
}

template <class Sample, bool InRegisters, class Held>
inline bool GainEngine::getInto(FlowState& flow, std::uint64_t& samples, bool silent, Held held,
                                Sample& left, Sample& right) {
    using Kind = SampleKind<Sample>;
    const SampleRecord* const g = flow.getCursor;
    if (g == flow.putCursor) {
        return false;
    }
    // 32-bit wrap-around of the countdown, without signed overflow.
    flow.switchCountdown =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(flow.switchCountdown) - 1u);
    // The multiplier moves towards the curve only at an incoming frame of exact silence.
    if (flow.switchCountdown <= 0 && silent &&
        !repeatsRefusal(flow.levelSum, flow.validCount, flow.currentMultiplier)) {
        if constexpr (InRegisters) {
            flow_ = flow;
            numberOfSamples_ = samples; // a change event shows this frame's number
            adjustMultiplier();
            flow = flow_;
        } else {
            adjustMultiplier();
        }
    }
    ++samples;

    Sample heldLeft;
    Sample heldRight;
    held(g, heldLeft, heldRight);
    const typename Kind::Scaled scaledLeft = Kind::scale(heldLeft, flow.currentMultiplier);
    const typename Kind::Scaled scaledRight = Kind::scale(heldRight, flow.currentMultiplier);
    if (Kind::bothFit(scaledLeft, scaledRight)) [[likely]] {
        left = Kind::narrow(scaledLeft);
        right = Kind::narrow(scaledRight);
    } else if constexpr (InRegisters) {
        flow_ = flow;
        numberOfSamples_ = samples; // the clip line shows this frame's number
        const FramePair<Sample> frame = clipFrame(g->level, heldLeft, heldRight);
        left = frame.left;
        right = frame.right;
        flow = flow_;
    } else {
        const FramePair<Sample> frame = clipFrame(g->level, heldLeft, heldRight);
        left = frame.left;
        right = frame.right;
    }
    flow.getCursor = g->next;
    return true;
}

inline bool GainEngine::putSample(std::int16_t left, std::int16_t right) {
    putInto(flow_, numberOfChannels_ - 1u, left, right);
    return true;
}

inline bool GainEngine::getSample(std::int16_t& left, std::int16_t& right) {
    return getInto<std::int16_t, false>(
        flow_, numberOfSamples_, (left | right) == 0,
        [](const SampleRecord* g, std::int16_t& heldLeft, std::int16_t& heldRight) {
            heldLeft = g->left;
            heldRight = g->right;
        },
        left, right);
}

} // namespace qelvan
