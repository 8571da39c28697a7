// The speech mode: automatic level control that levels phrases rather than frames. It looks
// ahead of the frame it hands out, measures the level of each phrase over short blocks that
// stand above a tracked noise floor, brings each phrase towards a target level with one gain,
// and holds the peaks under a ceiling that it sees coming. Without a slew rate the gain goes
// back to unity in the pauses between phrases; with one it moves at a bounded pace towards the
// phrases ahead, mostly in the pauses, a pause and a steady background keep the gain of the
// speech around them, and a long passage (music) keeps one slowly moving gain. Every rule is
// integer and streaming, in constant memory and constant work per frame, so the same input and
// settings give the same frames on every machine.
//
// Frames pass as with the gain engine: put() takes the next frame, get() hands out the oldest
// pending one once latency() frames lie ahead of it; after endOfInput() get() hands out the
// rest. Not thread-safe: one thread at a time.
#pragma once

#include "HeadroomTally.h"
#include "MultiplierChange.h"
#include "NoiseFloor.h"
#include "PeakCeiling.h"
#include "SpeechSettings.h"
#include "TargetCurve.h"

#include <cstdint>
#include <span>
#include <vector>

namespace qelvan::speech {

class SpeechEngine {
public:
    // Why configure() refused.
    enum class Refusal {
        none,
        format,     // a rate of 0 or above 768000, or a channel count other than 1 or 2
        block,      // a block or ramp too short or too long for the rate
        targetGain, // the minimum gain above the maximum, or a strength above 100 %
        ceiling,    // a ceiling above full scale or more than 60 dB below it
        pauseFits,  // the pause is longer than the lookahead
    };

    SpeechEngine() = default;
    SpeechEngine(const SpeechEngine&) = delete;
    SpeechEngine& operator=(const SpeechEngine&) = delete;

    // Sets the rules for a run on frames of this rate and channel count and empties the
    // engine; false (with refusal() saying why) when they do not fit together, and then the
    // engine takes no frames until a successful configure.
    bool configure(const SpeechSettings& settings, std::uint32_t sampleRate,
                   std::uint32_t channels);
    // What configure() refuses of these settings for frames of this rate and channel count,
    // judged from the value alone; none when it takes them.
    static Refusal refusalFor(const SpeechSettings& settings, std::uint32_t sampleRate,
                              std::uint32_t channels);
    Refusal refusal() const { return refusal_; }
    // Scales the target-level curve, every phrase's gain, by offsetDb10 tenths of a dB from the
    // next run on (which starts with the next configure or restart), so that a loudness target
    // is reached inside the levelling, under the ceiling. Without a slew rate pauses stay at
    // unity.
    void setTargetOffset(std::int32_t offsetDb10) { targetOffsetDb10_ = offsetDb10; }
    std::int32_t targetOffset() const { return targetOffsetDb10_; }
    // Lets the ceiling hold this much more of the loudest peaks itself (tenths of a dB, 0 to
    // 600), from the next run on: its limit glides smoothly to within that much of what the
    // peaks need, so a larger allowance gives a louder output and a less even gain.
    void setPeakAllowance(std::int32_t allowanceDb10) { peakAllowanceDb10_ = allowanceDb10; }
    std::int32_t peakAllowance() const { return peakAllowanceDb10_; }
    std::uint32_t channels() const { return channels_; }
    std::uint32_t sampleRate() const { return sampleRate_; }
    // Empties the engine for a new run with the settings of the last successful configure.
    bool restart();

    // Frames that must be put before the first get hands one out.
    std::uint32_t latency() const { return latency_; }
    // Whether latency() frames are pending and more may be put: each frame put then finds one
    // to hand out.
    bool steady() const { return configured_ && !ended_ && framesIn_ - framesOut_ == latency_; }

    // Takes the next frame (a mono frame's right sample is ignored). False after endOfInput or
    // without a successful configure.
    bool put(std::int16_t left, std::int16_t right);
    // Hands out the oldest pending frame, levelled, when latency() frames lie ahead of it or the
    // input has ended; false, with nothing changed, otherwise.
    bool get(std::int16_t& left, std::int16_t& right);
    // The same as get for a caller that keeps the frames itself (wider samples, which are put as
    // their top 16 bits): the gain, 16.16 fixed point, for the oldest pending frame, which then
    // counts as handed out.
    bool nextGain(std::int64_t& gainQ16);
    // No more frames will be put: the pending frames are judged with what is known.
    void endOfInput();

    // The same over interleaved blocks of the configured channel count (a trailing partial
    // frame is left alone); each returns the frames it took or handed out.
    // Puts every frame, handing none out (the first latency() frames of a run).
    std::size_t prefill(std::span<const std::int16_t> samples);
    // For each frame, put it and get the oldest pending one into its place; stops early when
    // no frame is pending (a prefill shorter than latency()).
    std::size_t levelBlock(std::span<std::int16_t> samples);
    // The same as levelBlock for a caller that keeps the frames itself (as nextGain): puts each
    // frame and writes the gain (16.16, at most 2^31 - 1) of the oldest pending one into
    // gainsQ16, up to its size; get must not hand out frames of such a run.
    std::size_t gainsBlock(std::span<const std::int16_t> samples, std::span<std::int32_t> gainsQ16);
    // endOfInput, then hands out pending frames into samples from its start, up to its size.
    std::size_t drain(std::span<std::int16_t> samples);

    // Receives, for every 10 ms block handed out, the lowest gain in force in it (8.8 fixed
    // point) and why (phrase, pause, background, or ceiling where the ceiling held a frame below
    // the level gain), whenever that differs from the block before; change.frame is the block's
    // first frame. nullptr: none. The output is the same either way.
    void setChangeRecorder(qelvan::MultiplierChangeRecorder* recorder) { recorder_ = recorder; }
    // Whether the runs from the next on tally their blocks' headroom under the ceiling, for a
    // loudness target's next offset; the output is the same either way.
    void setTallyHeadroom(bool on) { tallyOn_ = on; }
    // The last run's tally (its blocks but the last one handed out).
    const HeadroomTally& headroomTally() const { return tally_; }

    // Statistics of the run.
    std::uint64_t framesHandedOut() const { return framesOut_; }
    std::uint32_t phrases() const { return phrases_; }
    std::uint32_t pauses() const { return pauses_; }
    // Frames handed out with less than the level gain, to hold the ceiling.
    std::uint64_t framesLimited() const { return framesLimited_; }
    std::uint64_t samplesSaturated() const { return saturated_; }
    // The level gain last aimed at (steps) and the noise floor (steps), for tests and traces.
    std::int32_t aimedGain() const { return aimedSteps_; }
    std::int32_t noiseFloor() const { return floor_.level(); }

private:
    static constexpr std::int32_t pauseEntry = -1;
    static constexpr std::uint32_t phraseSlots = 16;
    static constexpr std::size_t recentBlocks = 4;  // the gate's stretch
    static constexpr std::size_t stayBlocks = 10;   // the stretch that keeps a phrase going
    static constexpr std::size_t onsetBlocks = 16;  // how far back a phrase's onset is sought
    static constexpr std::size_t jumpHistory = 128; // counted blocks kept for a level move

    // The ceiling's shifts, estimate and sample for the configured settings and rate; gives the
    // ceiling's latency.
    std::uint32_t configureCeiling();
    void finishBlock();
    // level: the block's level, the level of its mean square.
    void blockIsActive(std::uint64_t block, std::int32_t level, std::uint64_t meanSquareQ10);
    // The first counted block after a pause: a short pause at the phrase's level is bridged and
    // the phrase goes on with its gain; otherwise a new phrase starts, in force from its onset.
    void enterPhrase(std::uint64_t block, std::int32_t level);
    // The recent blocks' level stands a jump above (up) or below levelBefore, the phrase's: the
    // blocks from the move on become a new phrase.
    void splitAtLevelMove(std::uint64_t block, std::int32_t level, std::int32_t levelBefore,
                          bool up);
    // The latest moved blocks (at most jumpHistory - 1, this one among them), whose levels sum to
    // sum, become a new phrase, and the phrase before keeps the gain it had before them.
    void splitLatest(std::uint64_t block, std::int32_t level, std::size_t moved, std::int64_t sum);
    // The levels, counts and swings gathered over the phrase in progress, to nothing.
    void clearPhraseFigures();
    // Whether the blocks counted after a bridged pause, now that bridgeHeardBlocks_ of them are
    // in, are another voice: their louder sounds lie far from the phrase's before the pause.
    bool bridgeHeardElsewhere() const;
    // A phrase that stands little above the floor began under it: its gain is put in force from
    // further back.
    void reachBackFaintOnset();
    void blockIsInactive(std::uint64_t block, std::uint64_t meanSquareQ10);
    // Whether the phrase stands so little above the floor that its edges lie under the noise.
    bool faint() const;
    // Whether the phrase, now that it has this block of this level, is a steady background.
    void judgeBackground(std::int32_t level);
    // Sets the entries of blocks first..last (those the output has not read yet).
    void markBlocks(std::uint64_t first, std::uint64_t last, std::int32_t entry);
    std::uint64_t firstUnreadBlock() const {
        return (framesOut_ + blockFrames_ - 1) / blockFrames_;
    }
    void startOutputBlock();
    // Tallies the output block handed out before this one, whose limits are all known now,
    // and notes the one that starts.
    void tallyBlock();
    // Tells the recorder about the output block that has just been handed out.
    void reportBlock();
    // The level gain's ramp for the block that starts.
    void startOutputBlockGain();
    // Ramps the gain to steps over frames, unless it is there and holds.
    void rampTo(std::int32_t steps, std::uint32_t frames);
    // startOutputBlock with a slew rate: the gain moves towards the phrases ahead.
    void slewOutputBlock();
    // The gain, 16.16 fixed point, for the frame handed out next; counts it when the ceiling
    // holds it below the level gain.
    std::int64_t gainOfNextFrame(std::uint64_t& limited);
    // levelBlock (Scale: the frames of in, levelled, into out, which may be in) or gainsBlock
    // (the gains into gainsQ16).
    template <bool Scale>
    std::size_t levelFrames(const std::int16_t* in, std::int16_t* out, std::int32_t* gainsQ16,
                            std::size_t frames);
    // Puts and gets frames that all find latency() frames pending and none of which ends an
    // analysis block or starts an output block: levelled into out, or their gains into gainsOut.
    template <std::uint32_t Channels, bool Scale>
    void levelRun(const std::int16_t* samples, std::int16_t* out, std::int32_t* gainsOut,
                  std::size_t frames);

    // Settings, fixed by configure.
    SpeechSettings settings_;
    bool configured_ = false;
    Refusal refusal_ = Refusal::none;
    std::uint32_t sampleRate_ = 0;
    std::uint32_t channels_ = 0;
    std::int32_t targetOffsetDb10_ = 0;
    std::int32_t offsetSteps_ = 0; // the offset of the run, in steps
    std::int32_t peakAllowanceDb10_ = 0;
    std::uint32_t latency_ = 0;
    std::uint32_t blockFrames_ = 1;
    std::uint32_t rampFrames_ = 1;
    std::uint32_t pauseBlocks_ = 0;   // 0: no pauses
    std::uint32_t hangBlocks_ = 0;    // kept at the phrase's gain after its last counted block
    std::uint32_t prerollBlocks_ = 0; // given the phrase's gain before its first counted block
    std::uint32_t memoryBlocks_ = 1;  // the phrase level forgets over about this many blocks
    std::uint32_t jumpBlocks_ = 1;    // the recent level's memory
    std::int32_t jumpSteps_ = 0;      // a move of the recent level that starts a new phrase
    std::uint32_t bridgeBlocks_ = 0;  // a pause this short inside the phrase's level goes on
    std::int32_t bridgeSteps_ = 0;
    std::uint32_t bridgeHeardBlocks_ = 1;
    std::int32_t bridgeHeardSteps_ = 0;
    std::int32_t clearSteps_ = 0;
    std::int32_t faintSteps_ = 0;
    std::uint32_t faintBlocks_ = 1;
    std::uint32_t faintExtraBlocks_ = 0;
    bool gateOn_ = false;
    std::int32_t gateSteps_ = 0;
    std::int32_t creepFastQ8_ = 0; // floor rise per block while a block lies near it
    std::int32_t creepSlowQ8_ = 0; // floor rise per block otherwise
    bool curveOn_ = false;
    TargetCurve curve_;
    bool ceilingOn_ = false;
    std::int32_t ceilingSample_ = 32767; // the ceiling in 16-bit sample units
    unsigned attackShift_ = 1;           // the ceiling's ramp lasts 2^attackShift_ frames
    std::uint32_t ceilingKept_ = 0;      // frames a limit is read after it is known
    unsigned finePoints_ = 0;            // the ceiling's fine points between samples
    PeakCeiling ceiling_;

    // The pending frames, at most latency + 1: a ring of a power of two frames, with room for
    // an analysis block more, channels_ samples to a frame.
    std::vector<std::int16_t> ring_;
    std::size_t ringMask_ = 0;
    std::uint64_t framesIn_ = 0;
    std::uint64_t framesOut_ = 0;
    std::uint32_t outBlockLeft_ = 0; // frames handed out before the next block starts
    bool ended_ = false;

    // The block being measured.
    std::uint64_t blockEnergy_ = 0;
    std::uint32_t blockFill_ = 0;
    std::uint64_t blocksDone_ = 0;
    // Per block from the one being handed out to the newest: its phrase, or pauseEntry.
    std::vector<std::int32_t> blockEntries_;
    // Per block, the same way: how many blocks in a row up to it the gate did not count.
    std::vector<std::uint8_t> blockQuiet_;
    // Per block, the same way: its level (steps).
    std::vector<std::int32_t> blockLevels_;
    std::uint32_t quietRun_ = 0;
    std::uint32_t gapBlocks_ = 1;
    std::uint32_t leadBlocks_ = 0;

    // The sums of squares and sample counts of the last blocks.
    std::uint64_t recentEnergy_[stayBlocks] = {};
    std::uint64_t recentSamples_[stayBlocks] = {};
    bool aboveFloor_[onsetBlocks] = {};
    NoiseFloor floor_;
    // The phrase being measured.
    bool inPhrase_ = false;
    std::int32_t phraseId_ = -1;
    std::int64_t phraseMeanSquareQ10_ = 0; // running mean square of the counted blocks, 22.10
    std::uint32_t phraseCount_ = 0;        // blocks in the mean, at most memoryBlocks_
    std::uint32_t phraseBlocks_ = 0;       // counted blocks since the phrase began
    std::int64_t phraseLogQ8_ = 0;         // running mean of the counted levels, 1/256 steps
    std::int64_t recentLevelQ8_ = 0;       // running mean of the recent counted levels, 1/256 steps
    // Running means of the counted levels that stand at or above those means: the phrase's and
    // the recent ones, with the blocks in them.
    std::int64_t phraseLoudQ8_ = 0;
    std::uint32_t phraseLoudCount_ = 0;
    std::int64_t recentLoudQ8_ = 0;
    std::uint32_t recentLoudCount_ = 0;
    // The phrase's latest counted blocks, by their count modulo jumpHistory: the block, its
    // level and the phrase's gain before it was counted.
    std::uint64_t historyBlocks_[jumpHistory] = {};
    std::int32_t historyLevels_[jumpHistory] = {};
    std::int32_t historyGains_[jumpHistory] = {};
    std::uint32_t recentCount_ = 0;
    std::uint64_t lastActiveBlock_ = 0;
    std::uint64_t lastStrongBlock_ = 0; // the last block counted by the gate itself
    std::uint64_t pauseFrom_ = 0;       // the first block of the last pause
    std::uint64_t phraseStart_ = 0;     // the first block given the phrase's gain
    bool onsetOpen_ = false;            // whether the phrase's onset may still move back
    // A pause bridged on the level of its first counted block is judged again on the louder
    // sounds of the counted blocks after it: whether that is still to come, the pause's first
    // block, the first block after it, the level of the phrase's louder sounds before it, and
    // the count and sum of the levels after it.
    bool bridgeOpen_ = false;
    std::uint64_t bridgePause_ = 0;
    std::uint64_t bridgeBlock_ = 0;
    std::int32_t bridgeLoud_ = 0;
    std::uint32_t bridgeCount_ = 0;
    std::int64_t bridgeSum_ = 0;
    std::uint32_t inactiveRun_ = 0;
    std::uint64_t gapMeanSquareQ10_ = 0;         // summed mean squares of the blocks of that run
    std::int32_t phraseGains_[phraseSlots] = {}; // steps, by phrase id modulo phraseSlots

    // The level gain, 8.24 fixed point, and its ramp.
    std::int64_t gainQ24_ = std::int64_t{1} << 24;
    std::int64_t rampStepQ24_ = 0;
    std::int64_t rampEndQ24_ = std::int64_t{1} << 24;
    std::uint32_t rampLeft_ = 0;
    std::int32_t aimedSteps_ = 0;
    // With a slew rate: the gain in 1/256 steps, and its moves per block.
    bool slewOn_ = false;
    std::int64_t phraseRiseQ8_ = 0;
    std::int64_t phraseFallQ8_ = 0;
    std::int64_t pauseSlewQ8_ = 0;
    std::int64_t slewGainQ8_ = 0;
    bool slewStarted_ = false;
    // The background judgement: the settings, the phrase's summed distance of its levels from
    // its mean (steps), the level of the last speech, and which phrases are backgrounds.
    std::uint32_t judgedBlocks_ = 1;
    std::uint32_t steadySteps_ = 0;
    std::int32_t steadyOverNoiseSteps_ = 0;
    std::int32_t sustainedSteps_ = 0;
    std::int32_t backgroundSteps_ = 0;
    std::uint64_t phraseSwing_ = 0;
    std::uint64_t phraseShortSwing_ = 0; // the same for its 40 ms levels, over a floor
    std::int64_t phraseShortQ8_ = 0;     // running mean of the phrase's 40 ms levels, 1/256 steps
    std::int32_t shortLevel_ = 0;        // the 40 ms level that ends with the block being judged
    std::int32_t speechLevel_ = 0;
    bool speechHeard_ = false;
    bool phraseBackground_[phraseSlots] = {};
    // A phrase of fewer counted blocks than this (a click, a swell of the background) does not
    // draw the gain; the blocks each phrase has counted.
    std::uint32_t shortestBlocks_ = 0;
    std::uint32_t phraseCounted_[phraseSlots] = {};

    // The trace: the recorder, what the block being handed out holds so far, and what was
    // reported last.
    qelvan::MultiplierChangeRecorder* recorder_ = nullptr;
    std::uint64_t blockFirstFrame_ = 0;
    std::int64_t blockLowest_ = 0;  // the lowest level gain, 16.16
    std::int64_t blockCeiling_ = 0; // the lowest gain the ceiling set, 16.16
    qelvan::ChangeReason blockReason_ = qelvan::ChangeReason::pause;
    std::int32_t reportedGain_ = 256;
    qelvan::ChangeReason reportedReason_ = qelvan::ChangeReason::pause;

    // The headroom tally: whether it is kept, and the output block being handed out (its first
    // frame, its level before any gain, its level gain, whether an offset leaves its gain).
    bool tallyOn_ = false;
    HeadroomTally tally_;
    bool tallyPending_ = false;
    std::uint64_t tallyFrame_ = 0;
    std::int32_t tallyLevel_ = 0;
    std::int32_t tallyGain_ = 0;
    bool tallyFixed_ = false;

    std::uint32_t phrases_ = 0;
    std::uint32_t pauses_ = 0;
    std::uint64_t saturated_ = 0;
    std::uint64_t framesLimited_ = 0;
};

} // namespace qelvan::speech
