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

#include "MultiplierChange.h"

#include <cstdint>
#include <memory>
#include <span>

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
    // count.
    std::size_t levelBlock(std::span<std::int16_t> samples, std::uint32_t channels);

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
    // A sample scaled by an 8.8 multiplier. The product is formed in 64 bits, so a multiplier
    // of any size gives a defined value (one out of range does not fit and the frame clips);
    // the shift keeps the sign, so negative results round toward minus infinity.
    static std::int64_t scale(std::int16_t sample, std::int32_t multiplier) {
        return (static_cast<std::int64_t>(sample) * multiplier) >> 8;
    }
    // Both values fit, in one test.
    static bool bothFit(std::int64_t a, std::int64_t b) {
        return ((static_cast<std::uint64_t>(a + 32768) | static_cast<std::uint64_t>(b + 32768)) >>
                16) == 0;
    }

    // The running state of the per-frame flow.
    struct FlowState {
        std::uint32_t levelSum;         // sum of the levels of the averaged stretch (wraps)
        std::uint32_t validCount;       // number of frames in the averaged stretch (wraps)
        std::int32_t currentMultiplier; // multiplier in force, 8.8 fixed point
        SampleRecord* putCursor;        // record the next putSample fills
        SampleRecord* getCursor;        // record the next getSample hands out
        std::int32_t switchCountdown;   // frames before adjustMultiplier may run (wraps)
    };

    // The body of putSample on a flow state.
    static void putInto(FlowState& flow, std::uint32_t divisorShift, std::int16_t left,
                        std::int16_t right);
    // The body of getSample on a flow state and a frame count. With InRegisters the state is a
    // copy of the engine's, handed over to the engine around the rare out-of-line steps.
    template <bool InRegisters>
    bool getInto(FlowState& flow, std::uint64_t& samples, std::int16_t& left, std::int16_t& right);
    // True when adjustMultiplier would certainly refuse again: nothing it looks at has changed
    // since it last refused. Skipping it then changes nothing.
    bool repeatsRefusal(const FlowState& flow) const {
        return refusalKnown_ && flow.levelSum == refusedLevelSum_ &&
               flow.validCount == refusedValidCount_ &&
               flow.currentMultiplier == refusedMultiplier_;
    }

    // The levelBlock loop for one channel count.
    template <std::uint32_t Channels>
    std::size_t levelInterleaved(std::int16_t* samples, std::size_t frames);

    void adjustMultiplier();
    // The frame at g would clip with the multiplier in force: returns the frame handed out,
    // left sample in the low 16 bits, right in the high 16 bits.
    std::uint32_t clipFrame(const SampleRecord* g);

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
    MultiplierChangeRecorder* recorder_ = nullptr;
};

// The per-frame operations are defined here so that callers' frame loops inline them; the
// rare paths (clips, adjustments) stay out of line.

inline void GainEngine::putInto(FlowState& flow, std::uint32_t divisorShift, std::int16_t left,
                                std::int16_t right) {
    SampleRecord* const p = flow.putCursor;
    SampleRecord* const q = p->lookaheadBack; // enters the averaged stretch
    SampleRecord* const r = q->adjusterBack;  // leaves it

    // Absolute values in 32 bits (-32768 counts as 32768), an unsigned truncating division by
    // 1 or 2 (the setter refuses any other divisor), which is a shift.
    const std::uint32_t magnitude = static_cast<std::uint32_t>(left < 0 ? -left : left) +
                                    static_cast<std::uint32_t>(right < 0 ? -right : right);
    const std::uint32_t level = magnitude >> divisorShift;
    // r is read before p is overwritten: they are the same record when the adjuster window
    // and the lookahead together span the whole ring.
    std::uint32_t sum = flow.levelSum - static_cast<std::uint32_t>(r->level);
    std::uint32_t count = flow.validCount - r->valid;

    p->level = level > 32767u ? 32767 : static_cast<std::int32_t>(level);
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

template <bool InRegisters>
inline bool GainEngine::getInto(FlowState& flow, std::uint64_t& samples, std::int16_t& left,
                                std::int16_t& right) {
    const SampleRecord* const g = flow.getCursor;
    if (g == flow.putCursor) {
        return false;
    }
    // 32-bit wrap-around of the countdown, without signed overflow.
    flow.switchCountdown =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(flow.switchCountdown) - 1u);
    // The multiplier moves towards the curve only at an incoming frame of exact silence.
    if (flow.switchCountdown <= 0 && (left | right) == 0 && !repeatsRefusal(flow)) {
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

    const std::int64_t scaledLeft = scale(g->left, flow.currentMultiplier);
    const std::int64_t scaledRight = scale(g->right, flow.currentMultiplier);
    if (bothFit(scaledLeft, scaledRight)) [[likely]] {
        left = static_cast<std::int16_t>(scaledLeft);
        right = static_cast<std::int16_t>(scaledRight);
    } else {
        std::uint32_t frame;
        if constexpr (InRegisters) {
            flow_ = flow;
            numberOfSamples_ = samples; // the clip line shows this frame's number
            frame = clipFrame(g);
            flow = flow_;
        } else {
            frame = clipFrame(g);
        }
        left = static_cast<std::int16_t>(frame & 0xFFFFu);
        right = static_cast<std::int16_t>(frame >> 16);
    }
    flow.getCursor = g->next;
    return true;
}

inline bool GainEngine::putSample(std::int16_t left, std::int16_t right) {
    putInto(flow_, numberOfChannels_ - 1u, left, right);
    return true;
}

inline bool GainEngine::getSample(std::int16_t& left, std::int16_t& right) {
    return getInto<false>(flow_, numberOfSamples_, left, right);
}

} // namespace qelvan
