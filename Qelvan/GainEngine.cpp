// The gain engine's settings, ring, multiplier table and per-frame flow.
#include "GainEngine.h"

#include "FastDebugLog.h"
#include "LogNames.h"

#include <new>

namespace qelvan {

namespace {

// Statements of the engine.
constexpr int logCategory = logs::category::engine;
constexpr std::uint32_t logLevel = logs::level::info;
constexpr int logTrace = logs::trace::none;

constexpr std::int32_t maxTableLevel = 32768;

// A level or average clamped to the multiplier table's index range 0..32768.
inline std::int32_t tableIndex(std::int32_t level) {
    if (level < 0) {
        return 0;
    }
    return level > maxTableLevel ? maxTableLevel : level;
}

} // namespace

GainEngine::GainEngine() {
    // No ring yet, so this obtains a ring of the default window, links and clears it.
    if (!setSampleWindowSize(defaultSampleWindow, defaultAdjusterWindow, defaultLookaheadWindow)) {
        throw std::bad_alloc();
    }
    reset();
    for (std::int32_t& entry : multipliers_) {
        entry = unity;
    }
}

GainEngine::~GainEngine() {
    LOG_GATE(logCategory, logLevel, logTrace, "Sample Window Size    %d\n", sampleWindowSize_);
    LOG_GATE(logCategory, logLevel, logTrace, "Adjuster Window Size  %d\n", adjusterWindowSize_);
    LOG_GATE(logCategory, logLevel, logTrace, "Min Samples to Switch %d\n", minSamplesToSwitch_);
    LOG_GATE(logCategory, logLevel, logTrace, "Pct Change threshold  %d\n", pctChangeThreshold_);
    LOG_GATE(logCategory, logLevel, logTrace, "Number of Samples   = %d\n", numberOfSamples());
    LOG_GATE(logCategory, logLevel, logTrace, "Multiplier changes  = %d\n", multiplierChanges_);
    LOG_GATE(logCategory, logLevel, logTrace, "Number of clips     = %d\n", numberOfClips_);
}

bool GainEngine::setSampleWindowSize(std::uint32_t window, std::uint32_t adjuster,
                                     std::uint32_t lookahead) {
    if (window > maxWindowSize || window == 0) {
        return false;
    }
    // The exact sum, not one that wraps around.
    if (static_cast<std::uint64_t>(window) <
        static_cast<std::uint64_t>(adjuster) + static_cast<std::uint64_t>(lookahead)) {
        return false;
    }
    if (window != sampleWindowSize_ || !ring_) {
        std::unique_ptr<SampleRecord[]> fresh(new (std::nothrow) SampleRecord[window]);
        if (!fresh) {
            return false; // keep the old ring and settings
        }
        ring_ = std::move(fresh);
        sampleWindowSize_ = window;
    }
    adjusterWindowSize_ = adjuster;
    lookaheadWindowSize_ = lookahead;

    SampleRecord* const records = ring_.get();
    for (std::uint32_t j = 0; j < window; ++j) {
        SampleRecord& record = records[j];
        record.next = &records[j + 1 == window ? 0 : j + 1];
        record.left = 0;
        record.right = 0;
        record.valid = 0;
        record.level = 0;
        record.adjusterBack =
            j < adjuster ? &records[window - adjuster + j] : &records[j - adjuster];
        record.lookaheadBack =
            j < lookahead ? &records[window - lookahead + j] : &records[j - lookahead];
    }
    clearSampleRing();
    return true;
}

bool GainEngine::setMinSamplesToSwitch(std::uint32_t frames) {
    if (sampleWindowSize_ < frames || frames == 0) {
        return false;
    }
    minSamplesToSwitch_ = frames;
    flow_.switchCountdown = 0;
    return true;
}

void GainEngine::setPctChangeThreshold(std::int32_t percent) {
    pctChangeThreshold_ = percent;
    refusalKnown_ = false;
}

bool GainEngine::setNumberOfChannels(std::uint32_t divisor) {
    if (divisor > 2 || divisor == 0) {
        return false;
    }
    numberOfChannels_ = divisor;
    return true;
}

void GainEngine::SetMultipliers(const std::uint16_t* table) {
    for (std::int32_t i = 1; i <= maxTableLevel; ++i) {
        // Read as unsigned; the dividend is never negative, so the division truncates.
        multipliers_[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(table[i]) * 256u /
                                                    static_cast<std::uint32_t>(i));
        if (i % 1000 == 0) {
            LOG_GATE(logCategory, logLevel, logTrace, "SetMultipliers at sample %d, =%d (0x%X)\n",
                     i, multipliers_[i], static_cast<unsigned>(multipliers_[i]));
        }
    }
    multipliers_[0] = multipliers_[1];
    refusalKnown_ = false;
}

void GainEngine::reset() {
    clearSampleRing();
    setMinSamplesToSwitch(minSamplesToSwitch_);
    setPctChangeThreshold(pctChangeThreshold_);
    setNumberOfChannels(numberOfChannels_);
    flow_.levelSum = 0;
    flow_.validCount = 0;
    flow_.currentMultiplier = unity;
    numberOfSamples_ = 0;
    multiplierChanges_ = 0;
    numberOfClips_ = 0;
    flow_.switchCountdown = 0;
}

void GainEngine::clearSampleRing() {
    SampleRecord* const records = ring_.get();
    for (std::uint32_t j = 0; j < sampleWindowSize_; ++j) {
        records[j].left = 0;
        records[j].right = 0;
        records[j].valid = 0;
        records[j].level = 0;
    }
    flow_.putCursor = records;
    flow_.getCursor = records;
}

std::uint32_t GainEngine::clipFrame(const SampleRecord* g) {
    // Take the curve's multiplier for this frame's own level at once, whatever the hold time.
    const std::int32_t old = flow_.currentMultiplier;
    flow_.currentMultiplier = multipliers_[tableIndex(g->level)];
    flow_.switchCountdown = static_cast<std::int32_t>(minSamplesToSwitch_);
    ++numberOfClips_;
    ++multiplierChanges_;
    LOG_GATE(logCategory, logLevel, logTrace, "Clip multiplier change, sample = %d, now = %d",
             numberOfSamples(), flow_.currentMultiplier);
    if (recorder_ != nullptr) {
        // numberOfSamples_ already counts this frame.
        recorder_->multiplierChanged(
            {numberOfSamples_ - 1u, old, flow_.currentMultiplier, ChangeReason::clip});
    }
    const std::int64_t scaledLeft = scale(g->left, flow_.currentMultiplier);
    const std::int64_t scaledRight = scale(g->right, flow_.currentMultiplier);
    std::int64_t left = scaledLeft;
    std::int64_t right = scaledRight;
    if (!bothFit(scaledLeft, scaledRight)) {
        // Still clips: the frame goes out unscaled.
        left = g->left;
        right = g->right;
    }
    return static_cast<std::uint32_t>(static_cast<std::uint16_t>(left)) |
           (static_cast<std::uint32_t>(static_cast<std::uint16_t>(right)) << 16);
}

std::size_t GainEngine::putAndGetFrames(Frame* frames, std::size_t count) {
    FlowState flow = flow_;
    std::uint64_t samples = numberOfSamples_;
    const std::uint32_t divisorShift = numberOfChannels_ - 1u;
    std::size_t done = 0;
    for (; done < count; ++done) {
        Frame& frame = frames[done];
        putInto(flow, divisorShift, frame.left, frame.right);
        if (!getInto<true>(flow, samples, frame.left, frame.right)) {
            break;
        }
    }
    flow_ = flow;
    numberOfSamples_ = samples;
    return done;
}

template <std::uint32_t Channels>
std::size_t GainEngine::levelInterleaved(std::int16_t* samples, std::size_t frames) {
    FlowState flow = flow_;
    std::uint64_t samplesOut = numberOfSamples_;
    const std::uint32_t divisorShift = numberOfChannels_ - 1u;
    std::size_t done = 0;
    for (; done < frames; ++done) {
        std::int16_t* const frame = samples + done * Channels;
        std::int16_t left = frame[0];
        std::int16_t right = Channels == 2 ? frame[1] : std::int16_t{0};
        putInto(flow, divisorShift, left, right);
        if (!getInto<true>(flow, samplesOut, left, right)) {
            break;
        }
        frame[0] = left;
        if constexpr (Channels == 2) {
            frame[1] = right;
        }
    }
    flow_ = flow;
    numberOfSamples_ = samplesOut;
    return done;
}

std::size_t GainEngine::levelBlock(std::span<std::int16_t> samples, std::uint32_t channels) {
    if (channels == 1) {
        return levelInterleaved<1>(samples.data(), samples.size());
    }
    if (channels == 2) {
        return levelInterleaved<2>(samples.data(), samples.size() / 2);
    }
    return 0;
}

void GainEngine::adjustMultiplier() {
    std::int32_t average = 0;
    if (flow_.validCount != 0) {
        average = tableIndex(static_cast<std::int32_t>(flow_.levelSum / flow_.validCount));
    }
    const std::int32_t next = multipliers_[average];
    const std::int32_t old = flow_.currentMultiplier;
    const std::int32_t diff = next - old;

    bool up;
    std::int32_t threshold;
    if (next == unity && diff != 0) {
        // A change back to exactly unity needs no threshold, and is logged as UP.
        threshold = diff;
        up = true;
    } else {
        // Signed 32-bit product of percentage and multiplier, formed wider and wrapped.
        threshold =
            static_cast<std::int32_t>(static_cast<std::int64_t>(pctChangeThreshold_) * old) / 100;
        if (diff >= threshold) {
            up = true;
        } else if (static_cast<std::int64_t>(diff) <= -static_cast<std::int64_t>(threshold)) {
            up = false;
        } else {
            // Below the threshold: try again at the next silent frame. Until the sums or the
            // multiplier change, such a try would refuse again.
            refusalKnown_ = true;
            refusedLevelSum_ = flow_.levelSum;
            refusedValidCount_ = flow_.validCount;
            refusedMultiplier_ = old;
            return;
        }
    }
    flow_.currentMultiplier = next;
    flow_.switchCountdown = static_cast<std::int32_t>(minSamplesToSwitch_);
    ++multiplierChanges_;
    if (recorder_ != nullptr) {
        // The frame about to be handed out is not counted yet.
        recorder_->multiplierChanged({numberOfSamples_, old, next, ChangeReason::silence});
    }
    if (up) {
        LOG_GATE(logCategory, logLevel, logTrace,
                 "Multiplier UP   old=%d, new=%d, diff=%d, threshold=%d\n", old, next, diff,
                 threshold);
    } else {
        LOG_GATE(logCategory, logLevel, logTrace,
                 "Multiplier DOWN old=%d, new=%d, diff=%d, threshold=%d\n", old, next, diff,
                 threshold);
    }
}

} // namespace qelvan
