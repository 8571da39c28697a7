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

#include <cstdint>
#include <memory>

namespace qelvan {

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

class GainEngine {
public:
    static constexpr std::uint32_t maxWindowSize = 0x7fff;
    static constexpr int multiplierCount = 32769;    // levels 0..32768
    static constexpr int transformTableSize = 32770; // entries 0..32769 of a gain curve
    static constexpr std::int32_t unity = 256;       // 8.8 fixed point

    // Defaults: window 2200, adjuster 2200, lookahead 0, hold time 1100, threshold 25 %,
    // divisor 2, a 2200-record ring, unity multipliers.
    GainEngine();
    // Logs the settings and the statistics (seven lines), then releases the ring.
    virtual ~GainEngine();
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

    // Settings.
    std::uint32_t sampleWindowSize() const { return sampleWindowSize_; }
    std::uint32_t adjusterWindowSize() const { return adjusterWindowSize_; }
    std::uint32_t lookaheadWindowSize() const { return lookaheadWindowSize_; }
    std::uint32_t minSamplesToSwitch() const { return minSamplesToSwitch_; }
    std::int32_t pctChangeThreshold() const { return pctChangeThreshold_; }
    std::uint32_t numberOfChannels() const { return numberOfChannels_; }
    std::int32_t multiplier(int level) const { return multipliers_[level]; }

    // Running state.
    std::uint32_t levelSum() const { return levelSum_; }
    std::uint32_t validCount() const { return validCount_; }
    std::int32_t currentMultiplier() const { return currentMultiplier_; }
    std::int32_t switchCountdown() const { return switchCountdown_; }
    // The ring, sampleWindowSize() records, and the cursors into it.
    const SampleRecord* ring() const { return ring_.get(); }
    const SampleRecord* putCursor() const { return putCursor_; }
    const SampleRecord* getCursor() const { return getCursor_; }

    // Statistics since the last reset.
    std::uint32_t numberOfSamples() const { return numberOfSamples_; }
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

    void adjustMultiplier();
    // The frame at g would clip with the multiplier in force: returns the frame handed out,
    // left sample in the low 16 bits, right in the high 16 bits.
    std::uint32_t clipFrame(const SampleRecord* g);

    std::uint32_t sampleWindowSize_ = 2200;
    std::uint32_t adjusterWindowSize_ = 2200;
    std::uint32_t lookaheadWindowSize_ = 0;
    std::uint32_t minSamplesToSwitch_ = 1100;
    std::int32_t pctChangeThreshold_ = 25;
    std::int32_t multipliers_[multiplierCount]; // 8.8 fixed point, indexed by level
    std::uint32_t numberOfChannels_ = 2;
    std::uint32_t levelSum_ = 0;   // sum of the levels of the averaged stretch (wraps)
    std::uint32_t validCount_ = 0; // number of frames in the averaged stretch (wraps)
    std::int32_t currentMultiplier_ = unity;
    SampleRecord* putCursor_ = nullptr;
    SampleRecord* getCursor_ = nullptr;
    std::int32_t switchCountdown_ = 0; // frames before adjustMultiplier may run (wraps)
    std::unique_ptr<SampleRecord[]> ring_;
    std::uint32_t numberOfSamples_ = 0;
    std::uint32_t multiplierChanges_ = 0;
    std::uint32_t numberOfClips_ = 0;
};

// The per-frame operations are defined here so that callers' frame loops inline them; the
// rare paths (clips, adjustments) stay out of line.

inline bool GainEngine::putSample(std::int16_t left, std::int16_t right) {
    SampleRecord* const p = putCursor_;
    SampleRecord* const q = p->lookaheadBack; // enters the averaged stretch
    SampleRecord* const r = q->adjusterBack;  // leaves it

    // Absolute values in 32 bits (-32768 counts as 32768), an unsigned truncating division.
    const std::uint32_t magnitude = static_cast<std::uint32_t>(left < 0 ? -left : left) +
                                    static_cast<std::uint32_t>(right < 0 ? -right : right);
    const std::uint32_t divisor = numberOfChannels_;
    const std::uint32_t level = divisor == 2   ? magnitude >> 1
                                : divisor == 1 ? magnitude
                                               : magnitude / divisor;
    // r is read before p is overwritten: they are the same record when the adjuster window
    // and the lookahead together span the whole ring.
    std::uint32_t sum = levelSum_ - static_cast<std::uint32_t>(r->level);
    std::uint32_t count = validCount_ - r->valid;

    p->level = level > 32767u ? 32767 : static_cast<std::int32_t>(level);
    p->left = left;
    p->right = right;
    p->valid = 1;

    // Read after the store, so that with no lookahead (q is p) the new frame enters at once.
    sum += static_cast<std::uint32_t>(q->level);
    count += q->valid;
    levelSum_ = sum;
    validCount_ = count;

    putCursor_ = p->next;
    return true;
}

inline bool GainEngine::getSample(std::int16_t& left, std::int16_t& right) {
    const SampleRecord* const g = getCursor_;
    if (g == putCursor_) {
        return false;
    }
    // 32-bit wrap-around of the countdown, without signed overflow.
    switchCountdown_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(switchCountdown_) - 1u);
    // The multiplier moves towards the curve only at an incoming frame of exact silence.
    if (switchCountdown_ <= 0 && (left | right) == 0) [[unlikely]] {
        adjustMultiplier();
    }
    ++numberOfSamples_;

    const std::int64_t scaledLeft = scale(g->left, currentMultiplier_);
    const std::int64_t scaledRight = scale(g->right, currentMultiplier_);
    if (bothFit(scaledLeft, scaledRight)) [[likely]] {
        left = static_cast<std::int16_t>(scaledLeft);
        right = static_cast<std::int16_t>(scaledRight);
    } else {
        const std::uint32_t frame = clipFrame(g);
        left = static_cast<std::int16_t>(frame & 0xFFFFu);
        right = static_cast<std::int16_t>(frame >> 16);
    }
    getCursor_ = g->next;
    return true;
}

} // namespace qelvan
