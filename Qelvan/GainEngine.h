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
    bool setSampleWindowSize(std::uint32_t window, std::uint32_t adjuster,
                             std::uint32_t lookahead);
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
    void adjustMultiplier();

    std::uint32_t sampleWindowSize_ = 2200;
    std::uint32_t adjusterWindowSize_ = 2200;
    std::uint32_t lookaheadWindowSize_ = 0;
    std::uint32_t minSamplesToSwitch_ = 1100;
    std::int32_t pctChangeThreshold_ = 25;
    std::int32_t multipliers_[multiplierCount];  // 8.8 fixed point, indexed by level
    std::uint32_t numberOfChannels_ = 2;
    std::uint32_t levelSum_ = 0;    // sum of the levels of the averaged stretch (wraps)
    std::uint32_t validCount_ = 0;  // number of frames in the averaged stretch (wraps)
    std::int32_t currentMultiplier_ = unity;
    SampleRecord* putCursor_ = nullptr;
    SampleRecord* getCursor_ = nullptr;
    std::int32_t switchCountdown_ = 0;  // frames before adjustMultiplier may run (wraps)
    std::unique_ptr<SampleRecord[]> ring_;
    std::uint32_t numberOfSamples_ = 0;
    std::uint32_t multiplierChanges_ = 0;
    std::uint32_t numberOfClips_ = 0;
};

} // namespace qelvan
