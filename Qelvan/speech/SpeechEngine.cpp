// The speech mode's rules: block levels, the noise floor, phrases and pauses, the target curve,
// the ramped gain and the lookahead ceiling.
#include "SpeechEngine.h"

#include "SpeechScan.h"

#include <algorithm>
#include <cstdlib>

namespace qelvan::speech {

namespace {

constexpr std::uint32_t maxRate = 768000;
// A block counts only above this level however low the floor is: -70 dBFS.
constexpr std::int32_t absoluteGateDb10 = -700;
// How long before its onset a phrase's gain is in force (the onset: the first of the blocks
// just before its first counted block that already stand above the floor), and how long after
// its last counted block, so that soft onsets and decays are levelled with it while the pauses
// keep their noise.
constexpr std::uint32_t prerollMs = 10;
constexpr std::uint32_t hangMs = 20;
// A phrase goes on while the last 100 ms stand this part of the gate (percent) above the floor,
// so that a faint word does not end it; over 100 ms noise varies too little to keep it going.
constexpr std::int32_t stayPercent = 70;
// A phrase whose recent level (a running mean of levels over about jumpMemoryMs) has moved this
// far from its own (the running mean of its levels; tenths of a dB) is levelled as a new phrase
// from where the move began: music changes level without a pause.
constexpr std::uint32_t jumpMemoryMs = 300;
constexpr std::int32_t jumpDb10 = 70;
// A pause shorter than this (ms from the phrase's last counted block) after which the sound
// goes on within bridgeDb10 of the phrase's level does not end the phrase.
constexpr std::uint32_t bridgeMs = 600;
constexpr std::int32_t bridgeDb10 = 60;
// A bridged pause is judged again once this many counted blocks (ms) follow it: where the mean
// level of their louder sounds lies more than bridgeHeardDb10 (tenths of a dB) from the phrase's
// louder sounds before it, another voice went on, and a new phrase starts after the pause.
constexpr std::uint32_t bridgeHeardMs = 300;
constexpr std::int32_t bridgeHeardDb10 = 40;
// A phrase whose level stands this far above the floor (tenths of a dB) ends where the gate
// last counted a block.
constexpr std::int32_t clearDb10 = 150;
// A phrase whose level stands less than this above the floor (tenths of a dB) is faint: its
// first and last sounds lie under the noise, so its gain is in force this much longer before
// and after it (ms); whether it is faint is judged once it has gone on for faintJudgedMs.
constexpr std::int32_t faintDb10 = 40;
constexpr std::uint32_t faintExtraMs = 150;
constexpr std::uint32_t faintJudgedMs = 200;
// The noise floor is never taken above this (tenths of a dBFS): anything louder is sound to
// level, such as quiet music after loud, not noise.
constexpr std::int32_t loudestFloorDb10 = -360;
// The noise floor rises by these (dB per second) in a pause, and inside a phrase.
constexpr std::int32_t creepFastDb10PerSecond = 30;
constexpr std::int32_t creepSlowDb10PerSecond = 2;
// A phrase whose 10 ms levels stay on average within steadyDb10 of its mean (tenths of a dB),
// judged once it has gone on for backgroundJudgedMs, and that lies backgroundDb10 or more under
// the last speech, is a steady background (noise, hum, a music bed).
constexpr std::int32_t steadyDb10 = 30;
// Over a noise floor, a stretch is steady only while its 40 ms stretches stray at most this much
// more (tenths of a dB) from their mean than the noise's own stray from the floor.
constexpr std::int32_t steadyOverNoiseDb10 = 3;
// A stretch whose level over seconds stands this far (tenths of a dB) above the floor, and half
// the noise's swing more, counts as sound even where its short stretches do not pass the gate.
constexpr std::int32_t sustainedDb10 = 29;
constexpr std::uint32_t backgroundJudgedMs = 300;
constexpr std::int32_t backgroundDb10 = 80;
// With a slew rate, a phrase of fewer counted blocks than this long (ms) does not draw the gain.
constexpr std::uint32_t shortestPhraseMs = 300;
// With a slew rate, a stretch the gate did not count that lasts this long (ms) is a gap between
// words where the gain may move as in a pause.
constexpr std::uint32_t gapMs = 80;
// With a slew rate, the gain reaches a phrase's gain this long (ms) before its first block that
// draws it.
constexpr std::uint32_t leadMs = 100;
// The analysis block.
constexpr std::uint32_t blockMs = 10;
// The ceiling's ramp before a peak is the power of two of frames nearest below this, and it
// recovers by a 2^-14 of itself per frame (about 23 dB per second at 44.1 kHz).
constexpr std::uint32_t attackMs = 6;
constexpr unsigned releaseShift = 14;
// The ceiling estimates the peaks at eight points between samples up to this rate, at four up
// to below the next; up to coarseMarginRate it holds a ceiling coarseMarginSteps lower.
constexpr std::uint32_t fineRateEight = 24000;
constexpr std::uint32_t fineRateFour = 44100;
constexpr std::uint32_t coarseMarginRate = 64000;
constexpr std::int32_t coarseMarginSteps = 9;

std::uint32_t framesOf(std::uint32_t ms, std::uint32_t rate) {
    return static_cast<std::uint32_t>(std::uint64_t{ms} * rate / 1000);
}

} // namespace

SpeechSettings speechPreset() {
    SpeechSettings settings;
    settings.lookaheadMs = 1500;
    settings.gateDb10 = 30;
    settings.pauseMs = 400;
    settings.targetLevelDb10 = -200;
    settings.strengthPercent = 90;
    settings.maxGainDb10 = 300;
    settings.minGainDb10 = -200;
    settings.ceilingDb10 = -12;
    settings.rampMs = 10;
    settings.slewDb10PerSecond = 60;
    // A long memory, so that a passage of music keeps one slowly moving gain.
    settings.phraseMemoryMs = 10000;
    return settings;
}

SpeechEngine::Refusal SpeechEngine::refusalFor(const SpeechSettings& settings,
                                               std::uint32_t sampleRate, std::uint32_t channels) {
    if (sampleRate == 0 || sampleRate > maxRate || channels < 1 || channels > 2) {
        return Refusal::format;
    }
    const std::uint32_t block = framesOf(blockMs, sampleRate);
    const std::uint32_t ramp = framesOf(settings.rampMs, sampleRate);
    if (block < 8 || ramp < 1 || settings.rampMs > 1000 || settings.slewDb10PerSecond > 6000) {
        return Refusal::block;
    }
    if (settings.minGainDb10 > settings.maxGainDb10 || settings.strengthPercent > 100 ||
        settings.maxGainDb10 > 600 || settings.minGainDb10 < -600) {
        return Refusal::targetGain;
    }
    if (settings.ceilingDb10 && (*settings.ceilingDb10 > 0 || *settings.ceilingDb10 < -600)) {
        return Refusal::ceiling;
    }
    const std::uint32_t lookahead = framesOf(settings.lookaheadMs, sampleRate);
    const std::uint32_t pauseBlocks =
        settings.pauseMs == 0 ? 0 : std::max(1u, settings.pauseMs / blockMs);
    const std::uint32_t hangBlocks = pauseBlocks == 0 ? 0 : std::min(hangMs / blockMs, pauseBlocks);
    // A pause is known only once it has lasted pauseMs; its start must still be pending then.
    if (pauseBlocks != 0 && std::uint64_t{pauseBlocks - hangBlocks + 1} * block > lookahead) {
        return Refusal::pauseFits;
    }
    return Refusal::none;
}

bool SpeechEngine::configure(const SpeechSettings& settings, std::uint32_t sampleRate,
                             std::uint32_t channels) {
    configured_ = false;
    refusal_ = refusalFor(settings, sampleRate, channels);
    if (refusal_ != Refusal::none) {
        return false;
    }
    const std::uint32_t block = framesOf(blockMs, sampleRate);
    const std::uint32_t ramp = framesOf(settings.rampMs, sampleRate);
    const std::uint32_t pauseBlocks =
        settings.pauseMs == 0 ? 0 : std::max(1u, settings.pauseMs / blockMs);
    const std::uint32_t hangBlocks = pauseBlocks == 0 ? 0 : std::min(hangMs / blockMs, pauseBlocks);
    const std::uint32_t lookahead = framesOf(settings.lookaheadMs, sampleRate);

    settings_ = settings;
    sampleRate_ = sampleRate;
    channels_ = channels;
    blockFrames_ = block;
    rampFrames_ = ramp;
    pauseBlocks_ = pauseBlocks;
    hangBlocks_ = hangBlocks;
    prerollBlocks_ = pauseBlocks == 0 ? 0 : prerollMs / blockMs;
    memoryBlocks_ = std::max(1u, settings.phraseMemoryMs / blockMs);
    jumpBlocks_ = std::max(1u, jumpMemoryMs / blockMs);
    jumpSteps_ = decibelsToSteps(jumpDb10);
    bridgeBlocks_ = pauseBlocks == 0 ? 0 : std::max(pauseBlocks, bridgeMs / blockMs);
    bridgeSteps_ = decibelsToSteps(bridgeDb10);
    bridgeHeardBlocks_ = bridgeHeardMs / blockMs;
    bridgeHeardSteps_ = decibelsToSteps(bridgeHeardDb10);
    clearSteps_ = decibelsToSteps(clearDb10);
    faintSteps_ = decibelsToSteps(faintDb10);
    faintBlocks_ = faintJudgedMs / blockMs;
    faintExtraBlocks_ = std::min(faintExtraMs / blockMs, pauseBlocks);
    gateOn_ = settings.gateDb10.has_value();
    gateSteps_ = gateOn_ ? decibelsToSteps(*settings.gateDb10) : 0;
    // dB per second as 1/256 steps per block.
    const auto creep = [&](std::int32_t db10PerSecond) {
        return static_cast<std::int32_t>(std::int64_t{decibelsToSteps(db10PerSecond * 100)} * 256 *
                                         block / sampleRate / 100);
    };
    creepFastQ8_ = creep(creepFastDb10PerSecond);
    creepSlowQ8_ = creep(creepSlowDb10PerSecond);
    floor_.configure(creepFastQ8_, creepSlowQ8_, decibelsToSteps(loudestFloorDb10));
    curveOn_ = settings.targetLevelDb10.has_value();
    ceilingOn_ = settings.ceilingDb10.has_value();
    // dB per second as 1/256 steps per block, at least one.
    const auto slew = [&](std::uint32_t db10PerSecond) {
        return std::max<std::int64_t>(
            1, std::int64_t{decibelsToSteps(static_cast<std::int32_t>(db10PerSecond))} * 256 *
                   block / sampleRate);
    };
    slewOn_ = settings.slewDb10PerSecond != 0;
    judgedBlocks_ = backgroundJudgedMs / blockMs;
    shortestBlocks_ = shortestPhraseMs / blockMs;
    gapBlocks_ = gapMs / blockMs;
    leadBlocks_ = leadMs / blockMs;
    steadySteps_ = static_cast<std::uint32_t>(decibelsToSteps(steadyDb10));
    steadyOverNoiseSteps_ = decibelsToSteps(steadyOverNoiseDb10);
    sustainedSteps_ = decibelsToSteps(sustainedDb10);
    backgroundSteps_ = decibelsToSteps(backgroundDb10);
    if (slewOn_) {
        phraseRiseQ8_ = slew(settings.slewDb10PerSecond);
        phraseFallQ8_ = slew(settings.slewDb10PerSecond * 2);
        pauseSlewQ8_ = slew(settings.slewDb10PerSecond * 10);
    }

    // Blocks need one block ahead to be judged before their first frame goes out; the ceiling
    // needs its own ramp.
    std::uint32_t latency = lookahead;
    const bool blocksUsed = curveOn_ || pauseBlocks_ != 0 || gateOn_;
    if (blocksUsed) {
        latency = std::max(latency, block);
    }
    if (ceilingOn_) {
        latency = std::max(latency, configureCeiling());
    }
    latency_ = latency;
    // A frame is handed out at most this many frames after the ceiling knows its limit.
    ceilingKept_ = latency + 1 + block;
    std::size_t ringSize = 1;
    // Room for a block's frames beyond the pending ones, so that levelRun can put them all
    // before it gets any.
    while (ringSize < std::size_t{latency} + 1 + block) {
        ringSize <<= 1;
    }
    ringMask_ = ringSize - 1;
    ring_.assign(ringSize * channels, 0);
    blockEntries_.assign(latency / block + 4, pauseEntry);
    blockQuiet_.assign(blockEntries_.size(), 255);
    blockLevels_.assign(blockEntries_.size(), silenceLevel);
    configured_ = true;
    return restart();
}

std::uint32_t SpeechEngine::configureCeiling() {
    const std::uint32_t sampleRate = sampleRate_;
    // At least two of the ceiling's chunks.
    attackShift_ = PeakCeiling::chunkShift + 1;
    while ((2u << attackShift_) <= framesOf(attackMs, sampleRate) && attackShift_ < 16) {
        ++attackShift_;
    }
    // Below 44.1 kHz the peaks between samples stand farther above the four-tap estimate (the
    // sound reaches nearer the rate's half): a finer estimate holds them. Up to 64 kHz the
    // four-tap estimate alone can fall about 0.1 dB short on sound at a fifth of the rate: the
    // ceiling it holds is that much lower. Either way one step (0.012 dB) under the ceiling's
    // nearest step, so that it never lies above the ceiling asked for.
    finePoints_ = sampleRate <= fineRateEight ? 8u : sampleRate < fineRateFour ? 4u : 0u;
    const std::int32_t margin =
        1 + (finePoints_ == 0 && sampleRate < coarseMarginRate ? coarseMarginSteps : 0);
    ceilingSample_ = std::max<std::int32_t>(
        1, static_cast<std::int32_t>(
               (amplitudeQ16(decibelsToSteps(*settings_.ceilingDb10) - margin) * 32768) >> 16));
    ceiling_.configure(ceilingSample_, attackShift_, releaseShift, 0, finePoints_, sampleRate,
                       framesOf(settings_.lookaheadMs, sampleRate));
    return ceiling_.latency();
}

bool SpeechEngine::restart() {
    if (!configured_) {
        return false;
    }
    if (curveOn_) {
        curve_.set(decibelsToSteps(*settings_.targetLevelDb10), settings_.strengthPercent,
                   decibelsToSteps(settings_.minGainDb10), decibelsToSteps(settings_.maxGainDb10));
    }
    offsetSteps_ = decibelsToSteps(targetOffsetDb10_);
    if (ceilingOn_) {
        ceiling_.configure(ceilingSample_, attackShift_, releaseShift, ceilingKept_, finePoints_,
                           sampleRate_, framesOf(settings_.lookaheadMs, sampleRate_),
                           decibelsToSteps(std::clamp(peakAllowanceDb10_, 0, 600)));
    }
    std::fill(ring_.begin(), ring_.end(), std::int16_t{0});
    std::fill(blockEntries_.begin(), blockEntries_.end(), pauseEntry);
    std::fill(blockQuiet_.begin(), blockQuiet_.end(), std::uint8_t{255});
    std::fill(blockLevels_.begin(), blockLevels_.end(), silenceLevel);
    tally_.clear();
    tallyPending_ = false;
    quietRun_ = 0;
    framesIn_ = 0;
    framesOut_ = 0;
    outBlockLeft_ = 0;
    ended_ = false;
    blockEnergy_ = 0;
    blockFill_ = 0;
    blocksDone_ = 0;
    floor_.clear();
    inPhrase_ = false;
    phraseId_ = -1;
    clearPhraseFigures();
    std::fill(std::begin(recentEnergy_), std::end(recentEnergy_), 0);
    std::fill(std::begin(aboveFloor_), std::end(aboveFloor_), false);
    std::fill(std::begin(recentSamples_), std::end(recentSamples_), 0);
    lastActiveBlock_ = 0;
    lastStrongBlock_ = 0;
    pauseFrom_ = 0;
    phraseStart_ = 0;
    onsetOpen_ = false;
    bridgeOpen_ = false;
    bridgeCount_ = 0;
    bridgeSum_ = 0;
    inactiveRun_ = 0;
    gapMeanSquareQ10_ = 0;
    std::fill(std::begin(phraseGains_), std::end(phraseGains_), 0);
    gainQ24_ = std::int64_t{1} << 24;
    rampStepQ24_ = 0;
    rampEndQ24_ = gainQ24_;
    rampLeft_ = 0;
    aimedSteps_ = 0;
    slewGainQ8_ = 0;
    slewStarted_ = false;
    speechLevel_ = silenceLevel;
    speechHeard_ = false;
    std::fill(std::begin(phraseBackground_), std::end(phraseBackground_), false);
    std::fill(std::begin(phraseCounted_), std::end(phraseCounted_), 0);
    blockFirstFrame_ = 0;
    blockLowest_ = PeakCeiling::noLimit;
    blockCeiling_ = PeakCeiling::noLimit;
    blockReason_ = qelvan::ChangeReason::pause;
    reportedGain_ = 256;
    reportedReason_ = qelvan::ChangeReason::pause;
    phrases_ = 0;
    pauses_ = 0;
    saturated_ = 0;
    framesLimited_ = 0;
    return true;
}

bool SpeechEngine::put(std::int16_t left, std::int16_t right) {
    if (!configured_ || ended_ || framesIn_ - framesOut_ > latency_) {
        return false;
    }
    if (channels_ == 1) {
        right = 0;
    }
    std::int16_t* const record = ring_.data() + (framesIn_ & ringMask_) * channels_;
    record[0] = left;
    if (channels_ == 2) {
        record[1] = right;
    }
    ++framesIn_;
    if (ceilingOn_) {
        ceiling_.push(left, right);
    }
    blockEnergy_ += static_cast<std::uint64_t>(std::int64_t{left} * left) +
                    static_cast<std::uint64_t>(std::int64_t{right} * right);
    if (++blockFill_ == blockFrames_) {
        finishBlock();
    }
    return true;
}

void SpeechEngine::endOfInput() {
    if (!configured_ || ended_) {
        return;
    }
    if (blockFill_ != 0) {
        finishBlock();
    }
    if (ceilingOn_) {
        // What follows the end is silence.
        for (std::uint32_t i = 0; i < ceiling_.latency(); ++i) {
            ceiling_.push(0, 0);
        }
    }
    ended_ = true;
}

void SpeechEngine::finishBlock() {
    const std::uint64_t block = blocksDone_++;
    const std::uint64_t samples = std::uint64_t{blockFill_} * channels_;
    const std::int32_t level = levelOfEnergy(blockEnergy_, samples);
    blockLevels_[block % blockLevels_.size()] = level;
    // The gate looks at the mean square of the last few blocks, which varies less on noise; a
    // phrase goes on while a longer stretch, which varies less still, stands above the floor.
    recentEnergy_[block % stayBlocks] = blockEnergy_;
    recentSamples_[block % stayBlocks] = samples;
    std::uint64_t energy = 0;
    std::uint64_t count = 0;
    std::uint64_t longEnergy = 0;
    std::uint64_t longCount = 0;
    for (std::size_t back = 0; back < stayBlocks; ++back) {
        const std::size_t index = (block + stayBlocks - back) % stayBlocks;
        if (back < recentBlocks) {
            energy += recentEnergy_[index];
            count += recentSamples_[index];
        }
        longEnergy += recentEnergy_[index];
        longCount += recentSamples_[index];
    }
    const std::int32_t recentLevel = levelOfEnergy(energy, count);
    const std::int32_t longLevel = levelOfEnergy(longEnergy, longCount);
    const std::uint64_t meanSquareQ10 = (blockEnergy_ << 10) / samples;
    blockEnergy_ = 0;
    blockFill_ = 0;

    bool active = level > decibelsToSteps(absoluteGateDb10);
    bool strong = active;
    if (gateOn_) {
        floor_.prime(recentLevel);
        // The gate stands above the floor by its own setting and by twice the noise's swing,
        // so that noise whose short stretches stray far from its level (brown noise, a bed's
        // beats) does not pass it. Inside a phrase a stretch stays counted down to part of the
        // gate, so that a faint word does not end the phrase.
        const std::int32_t floor = floor_.level();
        const std::int32_t swing = floor_.swing();
        strong = active && recentLevel > floor + gateSteps_ + 2 * swing;
        active =
            active &&
            (strong || (inPhrase_ && longLevel > floor + gateSteps_ * stayPercent / 100 + swing));
        // A voice about as loud as the noise under it lifts the level of seconds above the
        // floor where its syllables hardly stand out of the noise: the stretch counts, and the
        // floor does not climb into it.
        const std::int32_t sustainedAt = floor + sustainedSteps_ + swing / 2;
        const bool sustained = floor_.windowLevel() > sustainedAt;
        floor_.add(recentEnergy_[block % stayBlocks], samples, recentLevel, active,
                   inPhrase_ || sustained);
        // The last 100 ms must stand about as high: after a louder phrase its tail keeps the
        // level of seconds up for a while, over what is only noise by then.
        active = active || (level > decibelsToSteps(absoluteGateDb10) && sustained &&
                            floor_.windowLevel() > sustainedAt &&
                            longLevel > floor_.windowLevel() - sustainedSteps_);
    }
    // Whether the stretch stands above the floor at all: where a phrase's soft onset begins.
    aboveFloor_[block % onsetBlocks] =
        !gateOn_ || recentLevel > floor_.level() + gateSteps_ * stayPercent / 200 + floor_.swing();
    if (strong) {
        lastStrongBlock_ = block;
    }
    // How many blocks in a row up to this one the gate has not counted (at most 255).
    quietRun_ = active ? 0 : std::min(quietRun_ + 1, 255u);
    shortLevel_ = recentLevel;
    blockQuiet_[block % blockQuiet_.size()] = static_cast<std::uint8_t>(quietRun_);
    if (active) {
        blockIsActive(block, level, meanSquareQ10);
    } else {
        blockIsInactive(block, meanSquareQ10);
    }
}

void SpeechEngine::blockIsActive(std::uint64_t block, std::int32_t level,
                                 std::uint64_t meanSquareQ10) {
    if (!inPhrase_) {
        enterPhrase(block, level);
    } else if (inactiveRun_ != 0 && phraseCount_ != 0) {
        // The quiet blocks between counted ones count in the phrase's level with what they
        // hold, as they do in its loudness: a far voice whose quieter sounds lie under the gate
        // is not taken for louder than it is.
        const auto gapMeanSquare = static_cast<std::int64_t>(gapMeanSquareQ10_ / inactiveRun_);
        for (std::uint32_t i = 0; i < inactiveRun_; ++i) {
            phraseCount_ = std::min(phraseCount_ + 1, memoryBlocks_);
            phraseMeanSquareQ10_ += (gapMeanSquare - phraseMeanSquareQ10_) / phraseCount_;
        }
    }
    gapMeanSquareQ10_ = 0;
    const std::uint32_t phraseSlot = static_cast<std::uint32_t>(phraseId_) % phraseSlots;
    // What this counted block found, for a level move found later.
    const std::size_t entry = phraseBlocks_ % jumpHistory;
    historyBlocks_[entry] = block;
    historyLevels_[entry] = level;
    historyGains_[entry] = phraseGains_[phraseSlot];
    // The move is judged between means of levels (not of squares) on both sides, which
    // speech's uneven blocks do not tip, and between the means of the blocks that stand above
    // those (the phrase's louder sounds): where a floor lies close under a far speaker, his
    // quieter sounds sink into it and his mean comes closer to a near speaker's than his voice.
    const std::int32_t levelBefore =
        phraseCount_ == 0 ? level : static_cast<std::int32_t>(phraseLogQ8_ >> 8);
    recentCount_ = std::min(recentCount_ + 1, jumpBlocks_);
    recentLevelQ8_ += ((std::int64_t{level} << 8) - recentLevelQ8_) / recentCount_;
    const auto recentLevel = static_cast<std::int32_t>(recentLevelQ8_ >> 8);
    if (level >= recentLevel) {
        recentLoudCount_ = std::min(recentLoudCount_ + 1, std::max(1u, jumpBlocks_ / 2));
        recentLoudQ8_ += ((std::int64_t{level} << 8) - recentLoudQ8_) / recentLoudCount_;
    }
    const std::int32_t loudBefore =
        phraseLoudCount_ == 0 ? level : static_cast<std::int32_t>(phraseLoudQ8_ >> 8);
    const auto recentLoud = static_cast<std::int32_t>(recentLoudQ8_ >> 8);
    const bool loudUp = recentLoudCount_ != 0 && recentLoud > loudBefore + jumpSteps_;
    const bool loudDown = recentLoudCount_ != 0 && recentLoud < loudBefore - jumpSteps_;
    const bool up = recentLevel > levelBefore + jumpSteps_ || loudUp;
    // A fall of the mean of levels is a move only where the louder sounds fell too, the loudest
    // of the recent blocks or their mean: over a faint floor a near voice's word that ends in a
    // murmur and the floor drags the mean of its levels down by more than the jump, while its
    // last loud sound stands where its louder sounds stood.
    std::int32_t recentPeak = level;
    for (std::uint32_t back = 1; back < std::min(phraseBlocks_ + 1, jumpBlocks_); ++back) {
        recentPeak = std::max(recentPeak, historyLevels_[(phraseBlocks_ - back) % jumpHistory]);
    }
    const bool down =
        (recentLevel < levelBefore - jumpSteps_ &&
         (recentPeak < loudBefore - jumpSteps_ / 2 || recentLoud < loudBefore - jumpSteps_ / 2)) ||
        loudDown;
    bool bridgeMoved = false;
    if (bridgeOpen_) {
        bridgeSum_ += level;
        if (++bridgeCount_ == bridgeHeardBlocks_) {
            bridgeOpen_ = false;
            bridgeMoved = bridgeHeardElsewhere();
        }
    }
    if (bridgeMoved) {
        splitLatest(block, level, bridgeCount_, bridgeSum_);
        // The pause before them is a pause again.
        ++pauses_;
        const std::uint64_t onset =
            bridgeBlock_ > prerollBlocks_ ? bridgeBlock_ - prerollBlocks_ : 0;
        if (onset > bridgePause_) {
            markBlocks(bridgePause_, onset - 1, pauseEntry);
        }
        markBlocks(onset, bridgeBlock_ - 1, phraseId_);
    } else if (phraseBlocks_ >= jumpBlocks_ && (up || down)) {
        splitAtLevelMove(block, level, up && !loudUp ? levelBefore : loudBefore, up);
    } else {
        if (phraseCount_ == 0 || level >= levelBefore) {
            phraseLoudCount_ = std::min(phraseLoudCount_ + 1, memoryBlocks_);
            phraseLoudQ8_ += ((std::int64_t{level} << 8) - phraseLoudQ8_) / phraseLoudCount_;
        }
        phraseCount_ = std::min(phraseCount_ + 1, memoryBlocks_);
        phraseMeanSquareQ10_ +=
            (static_cast<std::int64_t>(meanSquareQ10) - phraseMeanSquareQ10_) / phraseCount_;
        phraseLogQ8_ += ((std::int64_t{level} << 8) - phraseLogQ8_) / phraseCount_;
    }
    const std::int32_t phraseLevel =
        levelOfEnergy(static_cast<std::uint64_t>(phraseMeanSquareQ10_), 1024);
    ++phraseBlocks_;
    phraseGains_[static_cast<std::uint32_t>(phraseId_) % phraseSlots] =
        (curveOn_ ? curve_.gain(phraseLevel) : 0) + offsetSteps_;
    if (slewOn_) {
        judgeBackground(level);
    }
    if (onsetOpen_ && phraseBlocks_ == faintBlocks_) {
        reachBackFaintOnset();
    }
    inactiveRun_ = 0;
    lastActiveBlock_ = block;
    blockEntries_[block % blockEntries_.size()] = phraseId_;
}

void SpeechEngine::clearPhraseFigures() {
    phraseMeanSquareQ10_ = 0;
    phraseLogQ8_ = 0;
    phraseCount_ = 0;
    phraseBlocks_ = 0;
    recentLevelQ8_ = 0;
    recentCount_ = 0;
    recentLoudQ8_ = 0;
    recentLoudCount_ = 0;
    phraseLoudQ8_ = 0;
    phraseLoudCount_ = 0;
    phraseSwing_ = 0;
    phraseShortSwing_ = 0;
    phraseShortQ8_ = 0;
}

void SpeechEngine::enterPhrase(std::uint64_t block, std::int32_t level) {
    inPhrase_ = true;
    bridgeOpen_ = false;
    if (phraseId_ >= 0 && block - lastActiveBlock_ <= bridgeBlocks_ &&
        level >= static_cast<std::int32_t>(phraseLogQ8_ >> 8) - bridgeSteps_ &&
        level <= static_cast<std::int32_t>(phraseLogQ8_ >> 8) + bridgeSteps_) {
        // A short pause inside what goes on at the phrase's level, as a faint word under the
        // noise leaves: the phrase goes on through it with its gain.
        --pauses_;
        markBlocks(pauseFrom_, block - 1, phraseId_);
        bridgeOpen_ = true;
        bridgePause_ = pauseFrom_;
        bridgeBlock_ = block;
        bridgeLoud_ = phraseLoudCount_ == 0 ? static_cast<std::int32_t>(phraseLogQ8_ >> 8)
                                            : static_cast<std::int32_t>(phraseLoudQ8_ >> 8);
        bridgeCount_ = 0;
        bridgeSum_ = 0;
        return;
    }
    ++phraseId_;
    ++phrases_;
    clearPhraseFigures();
    // The gain of the new phrase is in force a little before its first counted block.
    if (prerollBlocks_ != 0 && block != 0) {
        // Back over the blocks that already rose above the floor, then the preroll.
        std::uint64_t onset = block;
        while (onset > 0 && block - onset < onsetBlocks - 1 &&
               aboveFloor_[(onset - 1) % onsetBlocks]) {
            --onset;
        }
        phraseStart_ = onset > prerollBlocks_ ? onset - prerollBlocks_ : 0;
        markBlocks(phraseStart_, block - 1, phraseId_);
        onsetOpen_ = true;
    }
}

void SpeechEngine::splitAtLevelMove(std::uint64_t block, std::int32_t level,
                                    std::int32_t levelBefore, bool up) {
    // A new phrase from the first of the latest blocks that stand half the move away, and the
    // phrase before keeps the gain it had there.
    const std::int32_t halfway = up ? levelBefore + jumpSteps_ / 2 : levelBefore - jumpSteps_ / 2;
    std::size_t moved = 0;
    std::int64_t sum = 0;
    while (moved < jumpHistory - 1 && moved <= phraseBlocks_) {
        const std::int32_t earlier = historyLevels_[(phraseBlocks_ - moved) % jumpHistory];
        if (up ? earlier <= halfway : earlier >= halfway) {
            break;
        }
        sum += earlier;
        ++moved;
    }
    if (moved == 0) {
        moved = 1;
        sum = level;
    }
    splitLatest(block, level, moved, sum);
}

bool SpeechEngine::bridgeHeardElsewhere() const {
    // The blocks after the pause are the latest bridgeCount_ in the history, this one among them.
    const auto mean = static_cast<std::int32_t>(bridgeSum_ / bridgeCount_);
    std::int64_t loudSum = 0;
    std::int64_t loudCount = 0;
    for (std::uint32_t back = 0; back < bridgeCount_; ++back) {
        const std::int32_t heard = historyLevels_[(phraseBlocks_ - back) % jumpHistory];
        if (heard >= mean) {
            loudSum += heard;
            ++loudCount;
        }
    }
    const auto loud = static_cast<std::int32_t>(loudSum / loudCount);
    return std::abs(loud - bridgeLoud_) > bridgeHeardSteps_;
}

void SpeechEngine::splitLatest(std::uint64_t block, std::int32_t level, std::size_t moved,
                               std::int64_t sum) {
    const std::uint32_t phraseSlot = static_cast<std::uint32_t>(phraseId_) % phraseSlots;
    bridgeOpen_ = false;
    const std::size_t first = (phraseBlocks_ + 1 - moved) % jumpHistory;
    phraseGains_[phraseSlot] = historyGains_[first];
    ++phraseId_;
    ++phrases_;
    phraseBlocks_ = 0;
    phraseSwing_ = 0;
    phraseShortSwing_ = 0;
    phraseShortQ8_ = 0;
    onsetOpen_ = false;
    phraseCount_ = static_cast<std::uint32_t>(moved);
    const auto movedLevel = static_cast<std::int32_t>(sum / static_cast<std::int64_t>(moved));
    phraseMeanSquareQ10_ = static_cast<std::int64_t>(meanSquareOfLevel(movedLevel));
    phraseLogQ8_ = std::int64_t{movedLevel} << 8;
    recentLevelQ8_ = std::int64_t{level} << 8;
    recentCount_ = 1;
    recentLoudQ8_ = std::int64_t{level} << 8;
    recentLoudCount_ = 1;
    phraseLoudQ8_ = std::int64_t{std::max(level, movedLevel)} << 8;
    phraseLoudCount_ = 1;
    if (historyBlocks_[first] < block) {
        markBlocks(historyBlocks_[first], block - 1, phraseId_);
    }
}

void SpeechEngine::reachBackFaintOnset() {
    onsetOpen_ = false;
    if (faint() && phraseStart_ != 0) {
        const std::uint64_t start =
            phraseStart_ > faintExtraBlocks_ ? phraseStart_ - faintExtraBlocks_ : 0;
        markBlocks(start, phraseStart_ - 1, phraseId_);
        phraseStart_ = start;
    }
}

void SpeechEngine::blockIsInactive(std::uint64_t block, std::uint64_t meanSquareQ10) {
    if (!inPhrase_) {
        blockEntries_[block % blockEntries_.size()] = pauseEntry;
        return;
    }
    blockEntries_[block % blockEntries_.size()] = phraseId_;
    ++inactiveRun_;
    gapMeanSquareQ10_ += meanSquareQ10;
    if (pauseBlocks_ != 0 && inactiveRun_ >= pauseBlocks_) {
        // A pause: from a little after the phrase's last counted block, unity.
        inPhrase_ = false;
        ++pauses_;
        // A phrase that stands well above the floor ends with its last block that the gate
        // itself counted: after it only the noise keeps the longer stretch up.
        const bool clear =
            static_cast<std::int32_t>(phraseLogQ8_ >> 8) >= floor_.level() + clearSteps_;
        pauseFrom_ = (clear ? lastStrongBlock_ : lastActiveBlock_) + 1 + hangBlocks_ +
                     (faint() ? faintExtraBlocks_ : 0);
        markBlocks(pauseFrom_, block, pauseEntry);
    }
}

void SpeechEngine::judgeBackground(std::int32_t level) {
    // Speech swings by many dB from one 10 ms block to the next, syllable by syllable; a steady
    // noise, hum or music bed stays close to its mean level. A steady stretch well under the
    // last speech is a background: it keeps the gain the speech has. Over a noise floor it must
    // also be steady on the stretches of the gate (40 ms), against the noise's own swing on
    // them: a voice about as loud as the noise, whose 10 ms blocks the noise keeps from
    // swinging, still rises and falls syllable by syllable above it, where a swell of the
    // background (a bed's louder bars, a fan) sways no more than the noise.
    const auto mean = static_cast<std::int32_t>(phraseLogQ8_ >> 8);
    phraseSwing_ += static_cast<std::uint64_t>(std::abs(level - mean));
    if (gateOn_) {
        phraseShortQ8_ += ((std::int64_t{shortLevel_} << 8) - phraseShortQ8_) /
                          std::min(phraseBlocks_, memoryBlocks_);
        phraseShortSwing_ += static_cast<std::uint64_t>(
            std::abs(shortLevel_ - static_cast<std::int32_t>(phraseShortQ8_ >> 8)));
    }
    const std::uint32_t slot = static_cast<std::uint32_t>(phraseId_) % phraseSlots;
    phraseBackground_[slot] = false;
    phraseCounted_[slot] = phraseBlocks_;
    if (phraseBlocks_ < judgedBlocks_) {
        return;
    }
    const bool steady =
        phraseSwing_ < std::uint64_t{phraseBlocks_} * steadySteps_ &&
        (!gateOn_ || phraseShortSwing_ <
                         std::uint64_t{phraseBlocks_} *
                             static_cast<std::uint32_t>(floor_.swing() + steadyOverNoiseSteps_));
    if (!steady) {
        speechLevel_ = mean;
        speechHeard_ = true;
    } else {
        phraseBackground_[slot] = speechHeard_ && mean < speechLevel_ - backgroundSteps_;
    }
}

bool SpeechEngine::faint() const {
    return gateOn_ && static_cast<std::int32_t>(phraseLogQ8_ >> 8) < floor_.level() + faintSteps_;
}

void SpeechEngine::markBlocks(std::uint64_t first, std::uint64_t last, std::int32_t entry) {
    for (std::uint64_t block = std::max(first, firstUnreadBlock()); block <= last; ++block) {
        blockEntries_[block % blockEntries_.size()] = entry;
    }
}

void SpeechEngine::reportBlock() {
    if (recorder_ == nullptr || framesOut_ == blockFirstFrame_) {
        return;
    }
    const bool held = blockCeiling_ < blockLowest_;
    const std::int64_t lowest = std::max<std::int64_t>(0, held ? blockCeiling_ : blockLowest_);
    const auto gain = static_cast<std::int32_t>(std::min<std::int64_t>(lowest >> 8, INT32_MAX));
    const qelvan::ChangeReason reason = held ? qelvan::ChangeReason::ceiling : blockReason_;
    if (gain != reportedGain_ || reason != reportedReason_) {
        recorder_->multiplierChanged({blockFirstFrame_, reportedGain_, gain, reason});
        reportedGain_ = gain;
        reportedReason_ = reason;
    }
}

void SpeechEngine::startOutputBlock() {
    if (recorder_ != nullptr) {
        reportBlock();
        const std::int32_t entry =
            blockEntries_[(framesOut_ / blockFrames_) % blockEntries_.size()];
        blockReason_ =
            entry == pauseEntry ? qelvan::ChangeReason::pause
            : slewOn_ && phraseBackground_[static_cast<std::uint32_t>(entry) % phraseSlots]
                ? qelvan::ChangeReason::background
                : qelvan::ChangeReason::phrase;
        blockFirstFrame_ = framesOut_;
        blockCeiling_ = PeakCeiling::noLimit;
    }
    startOutputBlockGain();
    if (tallyOn_) {
        tallyBlock();
    }
    if (recorder_ != nullptr) {
        // The lower of where the block's ramp starts and where it ends.
        blockLowest_ = std::min(gainQ24_ >> 8, (rampLeft_ != 0 ? rampEndQ24_ : gainQ24_) >> 8);
    }
}

void SpeechEngine::tallyBlock() {
    if (tallyPending_) {
        std::int32_t room = HeadroomTally::noHold;
        if (ceilingOn_) {
            const std::int64_t limit =
                ceiling_.meanLimit(tallyFrame_, static_cast<std::size_t>(framesOut_ - tallyFrame_));
            if (limit < PeakCeiling::noLimit) {
                // The limit's amplitude, 16.16, as a gain in steps.
                const std::int32_t limitSteps =
                    2 * (log2Steps(static_cast<std::uint64_t>(std::max<std::int64_t>(limit, 1))) -
                         16 * stepsPerOctave);
                room = limitSteps - tallyGain_;
            }
        }
        tally_.add(tallyLevel_ + tallyGain_, room, tallyFixed_);
    }
    const std::uint64_t block = framesOut_ / blockFrames_;
    const std::int32_t entry = blockEntries_[block % blockEntries_.size()];
    tallyPending_ = true;
    tallyFrame_ = framesOut_;
    tallyLevel_ = blockLevels_[block % blockLevels_.size()];
    tallyGain_ = aimedSteps_;
    tallyFixed_ = !slewOn_ && entry == pauseEntry;
}

void SpeechEngine::startOutputBlockGain() {
    if (slewOn_) {
        slewOutputBlock();
        return;
    }
    const std::int32_t entry = blockEntries_[(framesOut_ / blockFrames_) % blockEntries_.size()];
    rampTo(entry == pauseEntry ? 0 : phraseGains_[static_cast<std::uint32_t>(entry) % phraseSlots],
           rampFrames_);
}

void SpeechEngine::rampTo(std::int32_t steps, std::uint32_t frames) {
    if (steps == aimedSteps_ && rampLeft_ == 0) {
        return;
    }
    aimedSteps_ = steps;
    rampEndQ24_ = amplitudeQ16(steps) << 8;
    rampLeft_ = frames;
    rampStepQ24_ = (rampEndQ24_ - gainQ24_) / frames;
}

void SpeechEngine::slewOutputBlock() {
    // The bounds that every phrase block ahead sets on the gain here: no higher than its gain
    // plus the falls the blocks between allow, no lower than its gain less their rises.
    const std::uint64_t block = framesOut_ / blockFrames_;
    constexpr std::int64_t unbounded = std::int64_t{1} << 40;
    std::int64_t highest = unbounded;
    std::int64_t lowest = -unbounded;
    std::int64_t here = slewGainQ8_; // a pause keeps the gain it has
    bool pauseHere = true;
    // The phrase of the nearest counted block after the one looked at; the phrase whose gain
    // the quiet blocks just before its first drawing block draw too, and for how many more.
    std::int32_t laterEntry = pauseEntry;
    std::int32_t leadEntry = pauseEntry;
    std::uint32_t leadLeft = 0;
    // The blocks' slots counted down beside them (a division a block would cost more than the
    // rest of the loop).
    const std::size_t slots = blockEntries_.size();
    std::size_t at = static_cast<std::size_t>(blocksDone_ % slots);
    for (std::uint64_t ahead = blocksDone_; ahead-- > block;) {
        at = at == 0 ? slots - 1 : at - 1;
        const std::int32_t entry = blockEntries_[at];
        const std::uint32_t slot = static_cast<std::uint32_t>(entry) % phraseSlots;
        const bool pause = entry == pauseEntry;
        // Inside a phrase, a gap the gate did not count moves as fast as a pause once it has
        // lasted gapMs; a shorter dip between syllables keeps the phrase's pace. A background
        // does not draw the gain to a gain of its own, nor does the quiet end of a phrase that
        // another follows; the quiet blocks before a phrase's first counted block (its soft
        // onset) and its dips between counted blocks draw the gain to the phrase's, so that the
        // gain has reached it where the phrase's first sounds rise out of the noise.
        const std::uint8_t quietRun = blockQuiet_[at];
        const bool gap = pause || quietRun >= gapBlocks_ || phraseBackground_[slot];
        const bool quiet = pause || phraseBackground_[slot] ||
                           phraseCounted_[slot] < shortestBlocks_ ||
                           (quietRun != 0 && entry != laterEntry);
        if (!pause && quietRun == 0) {
            laterEntry = entry;
        }
        // A phrase's gain draws the gain up over up to leadMs of the pause or gap before its
        // first block that draws it, so that the gain has risen before its first sounds, which
        // the gate counts late; not over the end of a phrase before it, and a louder phrase
        // ahead brings the gain down no earlier, so that the one before keeps its gain.
        std::int32_t drawn = pauseEntry;
        if (!quiet) {
            drawn = entry;
            leadEntry = entry;
            leadLeft = leadBlocks_;
        } else if (leadLeft != 0 && (pause || quietRun >= gapBlocks_)) {
            drawn = leadEntry;
            --leadLeft;
        } else {
            leadLeft = 0;
        }
        if (drawn != pauseEntry) {
            const std::int64_t gain =
                std::int64_t{phraseGains_[static_cast<std::uint32_t>(drawn) % phraseSlots]} << 8;
            lowest = std::max(lowest, gain);
            if (drawn == entry) {
                highest = std::min(highest, gain);
            }
            if (ahead == block) {
                here = gain;
            }
        }
        if (ahead == block) {
            pauseHere = gap;
            break;
        }
        highest += gap ? pauseSlewQ8_ : phraseFallQ8_;
        lowest -= gap ? pauseSlewQ8_ : phraseRiseQ8_;
    }
    // A louder phrase ahead wins over a quieter one: the peaks matter more.
    const std::int64_t aim = std::min(highest, std::max(lowest, here));
    if (!slewStarted_) {
        slewStarted_ = true;
        slewGainQ8_ = aim;
        gainQ24_ = amplitudeQ16(static_cast<std::int32_t>(aim >> 8)) << 8;
    } else {
        slewGainQ8_ += std::clamp(aim - slewGainQ8_, -(pauseHere ? pauseSlewQ8_ : phraseFallQ8_),
                                  pauseHere ? pauseSlewQ8_ : phraseRiseQ8_);
    }
    // Over the whole block, so that the gain moves in straight lines.
    rampTo(static_cast<std::int32_t>(slewGainQ8_ >> 8), blockFrames_);
}

std::int64_t SpeechEngine::gainOfNextFrame(std::uint64_t& limited) {
    if (outBlockLeft_ == 0) {
        startOutputBlock();
        outBlockLeft_ = blockFrames_;
    }
    --outBlockLeft_;
    if (rampLeft_ != 0) {
        gainQ24_ = --rampLeft_ == 0 ? rampEndQ24_ : gainQ24_ + rampStepQ24_;
    }
    std::int64_t gain = gainQ24_ >> 8;
    if (ceilingOn_) {
        const std::int64_t limit = ceiling_.limitOf(framesOut_);
        if (limit < gain) {
            gain = limit;
            ++limited;
            blockCeiling_ = std::min(blockCeiling_, limit);
        }
    }
    ++framesOut_;
    if (recorder_ != nullptr && ended_ && framesOut_ == framesIn_) {
        reportBlock(); // the last block
    }
    return gain;
}

bool SpeechEngine::nextGain(std::int64_t& gainQ16) {
    if (!configured_ || framesOut_ == framesIn_ ||
        (!ended_ && framesIn_ - framesOut_ <= latency_)) {
        return false;
    }
    gainQ16 = gainOfNextFrame(framesLimited_);
    return true;
}

bool SpeechEngine::get(std::int16_t& left, std::int16_t& right) {
    const std::uint64_t frame = framesOut_;
    std::int64_t gain = 0;
    if (!nextGain(gain)) {
        return false;
    }
    const std::int16_t* const record = ring_.data() + (frame & ringMask_) * channels_;
    left = scaleSample(record[0], gain, saturated_);
    right = channels_ == 1 ? std::int16_t{0} : scaleSample(record[1], gain, saturated_);
    return true;
}

} // namespace qelvan::speech

namespace qelvan::speech {

std::size_t SpeechEngine::prefill(std::span<const std::int16_t> samples) {
    const std::size_t frames = samples.size() / channels_;
    std::size_t done = 0;
    for (; done < frames; ++done) {
        const std::int16_t* frame = samples.data() + done * channels_;
        if (!put(frame[0], channels_ == 2 ? frame[1] : std::int16_t{0})) {
            break;
        }
    }
    return done;
}

std::size_t SpeechEngine::levelBlock(std::span<std::int16_t> samples) {
    return levelFrames<true>(samples.data(), samples.data(), nullptr, samples.size() / channels_);
}

std::size_t SpeechEngine::gainsBlock(std::span<const std::int16_t> samples,
                                     std::span<std::int32_t> gainsQ16) {
    return levelFrames<false>(samples.data(), nullptr, gainsQ16.data(),
                              std::min(samples.size() / channels_, gainsQ16.size()));
}

template <bool Scale>
std::size_t SpeechEngine::levelFrames(const std::int16_t* in, std::int16_t* out,
                                      std::int32_t* gainsQ16, std::size_t frames) {
    std::size_t done = 0;
    while (done < frames) {
        // Between block boundaries, with exactly latency() frames pending, every put and get
        // succeeds and only the frame rules run: those frames go through a tight loop.
        const std::size_t run =
            configured_ && !ended_ && framesIn_ - framesOut_ == latency_
                ? std::min<std::size_t>(
                      {frames - done, blockFrames_ - 1 - blockFill_, outBlockLeft_})
                : 0;
        if (run != 0) {
            const std::int16_t* const from = in + done * channels_;
            std::int16_t* const to = Scale ? out + done * channels_ : nullptr;
            std::int32_t* const gains = Scale ? nullptr : gainsQ16 + done;
            if (channels_ == 2) {
                levelRun<2, Scale>(from, to, gains, run);
            } else {
                levelRun<1, Scale>(from, to, gains, run);
            }
            done += run;
            continue;
        }
        const std::int16_t* const frame = in + done * channels_;
        std::int16_t left = frame[0];
        std::int16_t right = channels_ == 2 ? frame[1] : std::int16_t{0};
        if (!put(left, right)) {
            break;
        }
        if constexpr (Scale) {
            if (!get(left, right)) {
                break;
            }
            out[done * channels_] = left;
            if (channels_ == 2) {
                out[done * channels_ + 1] = right;
            }
        } else {
            std::int64_t gain = 0;
            if (!nextGain(gain)) {
                break;
            }
            gainsQ16[done] = static_cast<std::int32_t>(gain);
        }
        ++done;
    }
    return done;
}

template <std::uint32_t Channels, bool Scale>
void SpeechEngine::levelRun(const std::int16_t* samples, std::int16_t* out, std::int32_t* gainsOut,
                            std::size_t frames) {
    // Every put first, then every get: a get reads only frames put before it and limits the
    // ceiling knows once they are in, and the ring has room for the run beside the pending
    // frames.
    std::int16_t* const ring = ring_.data();
    const std::size_t ringFrames = ringMask_ + 1;
    // The engine keeps the frames only when it scales them.
    for (std::size_t done = 0; Scale && done < frames;) {
        const std::size_t at = (framesIn_ + done) & ringMask_;
        const std::size_t count = std::min(frames - done, ringFrames - at);
        std::copy_n(samples + done * Channels, count * Channels, ring + at * Channels);
        done += count;
    }
    framesIn_ += frames;
    if (ceilingOn_) {
        ceiling_.pushFrames<Channels>(samples, frames);
    }
    blockEnergy_ += sumOfSquares(samples, frames * Channels);
    blockFill_ += static_cast<std::uint32_t>(frames);

    // The run lies inside one output block: the gain ramps, or holds, and only the ceiling
    // can lower it frame by frame.
    std::uint64_t limited = framesLimited_;
    std::uint64_t saturated = saturated_;
    std::size_t i = 0;
    while (i < frames) {
        std::size_t steady = 0;
        const std::int64_t gain = gainQ24_ >> 8;
        if (rampLeft_ == 0) {
            // The frames from here that keep the level gain: all of them without a ceiling;
            // with one, those up to the first chunk whose limits can fall below it.
            steady =
                ceilingOn_ ? ceiling_.framesNotBelow(framesOut_, frames - i, gain) : frames - i;
        }
        if (steady == 0) {
            // Frames whose gains differ: those of the ramp, or to the end of a chunk whose
            // limits can fall below the level gain; each frame's gain first, then the frames.
            constexpr std::size_t batch = 64;
            std::int32_t gains[batch];
            const std::size_t count = std::min<std::size_t>(
                {frames - i, batch,
                 rampLeft_ != 0
                     ? rampLeft_
                     : PeakCeiling::chunkFrames - (framesOut_ & (PeakCeiling::chunkFrames - 1)),
                 ringFrames - (framesOut_ & ringMask_)});
            // The ramp's frames lie on its line, each step from the start, and the last one
            // on its end, so that no frame's gain waits for the one before it; the count stops
            // at the ramp's end. A gain is at most amplitudeQ16's limit, 2^31 - 1.
            std::int64_t gainQ24 = gainQ24_;
            std::uint32_t rampLeft = rampLeft_;
            if (rampLeft != 0) {
                const std::int64_t start = gainQ24;
                const std::int64_t step = rampStepQ24_;
                for (std::size_t k = 0; k < count; ++k) {
                    gains[k] = static_cast<std::int32_t>(
                        (start + static_cast<std::int64_t>(k + 1) * step) >> 8);
                }
                rampLeft -= static_cast<std::uint32_t>(count);
                gainQ24 =
                    rampLeft == 0 ? rampEndQ24_ : start + static_cast<std::int64_t>(count) * step;
                gains[count - 1] = static_cast<std::int32_t>(gainQ24 >> 8);
            } else {
                std::fill_n(gains, count, static_cast<std::int32_t>(gainQ24 >> 8));
            }
            // Along a line, the highest is at one end.
            const std::int64_t highest = std::max(gains[0], gains[count - 1]);
            // The ceiling's limits, frame by frame, only where a chunk's can fall below the
            // highest of these gains.
            if (ceilingOn_ && ceiling_.framesNotBelow(framesOut_, count, highest) < count) {
                for (std::size_t k = 0; k < count; ++k) {
                    const std::int64_t limit = ceiling_.limitOf(framesOut_ + k);
                    if (limit < gains[k]) {
                        gains[k] = static_cast<std::int32_t>(limit);
                        ++limited;
                        blockCeiling_ = std::min(blockCeiling_, limit);
                    }
                }
            }
            gainQ24_ = gainQ24;
            rampLeft_ = rampLeft;
            if constexpr (Scale) {
                saturated += scaleFrames<Channels>(ring + (framesOut_ & ringMask_) * Channels,
                                                   out + i * Channels, gains, count);
            } else {
                std::copy_n(gains, count, gainsOut + i);
            }
            framesOut_ += count;
            outBlockLeft_ -= static_cast<std::uint32_t>(count);
            i += count;
            continue;
        }
        // Those frames in one go, in pieces where the ring wraps.
        outBlockLeft_ -= static_cast<std::uint32_t>(steady);
        while (steady != 0) {
            const std::size_t at = framesOut_ & ringMask_;
            const std::size_t count = std::min(steady, ringFrames - at);
            if constexpr (Scale) {
                saturated +=
                    scaleSamples(ring + at * Channels, out + i * Channels, count * Channels, gain);
            } else {
                std::fill_n(gainsOut + i, count, static_cast<std::int32_t>(gain));
            }
            i += count;
            framesOut_ += count;
            steady -= count;
        }
    }
    framesLimited_ = limited;
    saturated_ = saturated;
}

std::size_t SpeechEngine::drain(std::span<std::int16_t> samples) {
    endOfInput();
    const std::size_t frames = samples.size() / channels_;
    std::size_t done = 0;
    for (; done < frames; ++done) {
        std::int16_t* frame = samples.data() + done * channels_;
        std::int16_t left = 0;
        std::int16_t right = 0;
        if (!get(left, right)) {
            break;
        }
        frame[0] = left;
        if (channels_ == 2) {
            frame[1] = right;
        }
    }
    return done;
}

} // namespace qelvan::speech
