// The gain engine's settings, ring, multiplier table and per-frame flow.
#include "GainEngine.h"

#include "FastDebugLog.h"
#include "LogNames.h"

#include <cstddef>
#include <new>
#include <type_traits>

namespace qelvan {

namespace {

// Statements of the engine.
constexpr int logCategory = logs::category::engine;
constexpr std::uint32_t logLevel = logs::level::info;
constexpr int logTrace = logs::trace::none;

// SetMultipliers fills the table up to and including this index, so the table holds 32769 entries
// and the array passed to it must reach index 32768 as well.
constexpr std::int32_t maxTableLevel = 32768;

// A level or average clamped to the multiplier table's index range 0..32768.
inline std::int32_t tableIndex(std::int32_t level) {
    if (level < 0) {
        return 0;
    }
    return level > maxTableLevel ? maxTableLevel : level;
}

} // namespace

// The order matters: reset() walks the ring, so the ring has to exist first.
GainEngine::GainEngine() {
    // No ring yet, so this obtains a ring of the default window, links and clears it.
    if (!setSampleWindowSize(defaultSampleWindow, defaultAdjusterWindow, defaultLookaheadWindow)) {
        throw std::bad_alloc();
    }
    reset();
    // Until SetMultipliers is called, all levels map to unity, so an average looked up in the
    // table asks for no gain change.
    for (std::int32_t& entry : multipliers_) {
        entry = unity;
    }
}

// The last three lines are totals since the latest reset(), which zeroes those counters.
GainEngine::~GainEngine() {
    LOG_GATE(logCategory, logLevel, logTrace, "Sample Window Size    %d\n", sampleWindowSize_);
    LOG_GATE(logCategory, logLevel, logTrace, "Adjuster Window Size  %d\n", adjusterWindowSize_);
    LOG_GATE(logCategory, logLevel, logTrace, "Min Samples to Switch %d\n", minSamplesToSwitch_);
    LOG_GATE(logCategory, logLevel, logTrace, "Pct Change threshold  %d\n", pctChangeThreshold_);
    LOG_GATE(logCategory, logLevel, logTrace, "Number of Samples   = %d\n", numberOfSamples());
    LOG_GATE(logCategory, logLevel, logTrace, "Multiplier changes  = %d\n", multiplierChanges_);
    LOG_GATE(logCategory, logLevel, logTrace, "Number of clips     = %d\n", numberOfClips_);
}

// The checks and the allocation come before any member is changed, so a false return leaves the
// engine as it was. A true return always relinks and empties the ring, even when the window size
// stays the same, and frames still held in it are lost.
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
    // The test for a null ring covers the first call, when the size member alone cannot show that
    // nothing has been allocated. An unchanged window reuses the memory it has.
    if (window != sampleWindowSize_ || !ring_) {
        std::unique_ptr<SampleRecord[]> fresh(new (std::nothrow) SampleRecord[window]);
        if (!fresh) {
            return false; // keep the old ring and settings
        }
        ring_ = std::move(fresh);
        // holdWide() allocates it again, at the new size, when a block of another type than 16-bit
        // next needs it.
        wide_.reset(); // sized for the old ring
        sampleWindowSize_ = window;
    }
    adjusterWindowSize_ = adjuster;
    lookaheadWindowSize_ = lookahead;

    SampleRecord* const records = ring_.get();
    for (std::uint32_t j = 0; j < window; ++j) {
        SampleRecord& record = records[j];
        // The last record links back to the first, which closes the ring.
        record.next = &records[j + 1 == window ? 0 : j + 1];
        record.left = 0;
        record.right = 0;
        record.valid = 0;
        record.level = 0;
        // The record adjuster places behind j, wrapping at the start of the ring: with a window of
        // 10 and an adjuster of 3, record 5 points to record 2 and record 1 to record 8. An
        // adjuster of 0 or of the whole window makes a record point to itself. The sum check above
        // keeps this index and the lookahead one inside the ring.
        record.adjusterBack =
            j < adjuster ? &records[window - adjuster + j] : &records[j - adjuster];
        record.lookaheadBack =
            j < lookahead ? &records[window - lookahead + j] : &records[j - lookahead];
    }
    clearSampleRing();
    return true;
}

// Accepts 1 up to the current window size. The value is copied into the countdown at each
// multiplier change, so zeroing the countdown here drops a hold time begun with the old value.
bool GainEngine::setMinSamplesToSwitch(std::uint32_t frames) {
    if (sampleWindowSize_ < frames || frames == 0) {
        return false;
    }
    minSamplesToSwitch_ = frames;
    flow_.switchCountdown = 0;
    return true;
}

// A remembered refusal was judged against the old threshold, so it is forgotten along with the
// band.
void GainEngine::setPctChangeThreshold(std::int32_t percent) {
    pctChangeThreshold_ = percent;
    refusalKnown_ = false;
    refusalBand_ = RefusalBand{};
}

// Only 1 and 2 are accepted because the value less one serves as a right shift of the summed
// channel magnitudes. With 2, a left of 3000 and a right of -1000 give 4000 >> 1 = 2000; with 1
// the level is 4000. It is independent of the channel count passed with a block, so a mono 3000
// under a divisor of 2 counts as 1500.
bool GainEngine::setNumberOfChannels(std::uint32_t divisor) {
    if (divisor > 2 || divisor == 0) {
        return false;
    }
    numberOfChannels_ = divisor;
    return true;
}

// Turns a curve of wanted output levels into multipliers in 256ths: table[1000] = 2000 gives 2000
// * 256 / 1000 = 512, a doubling. Entry 0 of the given table is not read. The product cannot
// overflow, since 65535 * 256 fits in 32 bits.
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
    // Level 0 has no quotient of its own, so it shares the multiplier of level 1.
    multipliers_[0] = multipliers_[1];
    // The refusal was decided with multipliers from the old table and no longer holds.
    refusalKnown_ = false;
    refusalBand_ = RefusalBand{};
}

// Starts a new stream but keeps the window sizes, settings and multiplier table. The setters are
// called with their own stored values for their side effects, such as forgetting a remembered
// refusal.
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
    // Needed besides the setter call above: setMinSamplesToSwitch returns early, without touching
    // the countdown, when the window has shrunk below the stored hold time, for instance to 100
    // with a hold time of 500.
    flow_.switchCountdown = 0;
}

// Empties the records but keeps their links, so the ring must have been linked before. Equal
// cursors mean that no frame is pending. The wide values can stay, because a wide put overwrites
// its record's pair.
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

// Changes flow_ itself, so a caller that works on a copy of the flow state must store the copy
// before the call and reload it afterwards. The event counts as both a clip and a multiplier
// change, even if the table yields the same multiplier again, and the new multiplier stays in
// force when this frame has to go out unscaled.
template <class Sample>
GainEngine::FramePair<Sample> GainEngine::clipFrame(std::int32_t level, Sample heldLeft,
                                                    Sample heldRight) {
    using Kind = SampleKind<Sample>;
    // Take the curve's multiplier for this frame's own level at once, whatever the hold time.
    const std::int32_t old = flow_.currentMultiplier;
    flow_.currentMultiplier = multipliers_[tableIndex(level)];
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
    const typename Kind::Scaled scaledLeft = Kind::scale(heldLeft, flow_.currentMultiplier);
    const typename Kind::Scaled scaledRight = Kind::scale(heldRight, flow_.currentMultiplier);
    // The two channels are judged together, so either both are scaled or neither is, and the
    // stereo balance of the frame is kept.
    if (Kind::bothFit(scaledLeft, scaledRight)) {
        return {Kind::narrow(scaledLeft), Kind::narrow(scaledRight)};
    }
    // Still clips: the frame goes out unscaled.
    return {heldLeft, heldRight};
}

std::size_t GainEngine::putAndGetFrames(Frame* frames, std::size_t count) {
    // A frame is a left and a right sample, so the frames are interleaved stereo samples.
    static_assert(sizeof(Frame) == 2 * sizeof(std::int16_t) && offsetof(Frame, right) == 2);
    return levelBlock(std::span(reinterpret_cast<std::int16_t*>(frames), 2 * count), 2);
}

// Allocates on first need, so an engine fed only 16-bit samples never pays for it. Each ring
// record gets a pair of doubles, zeroed at the start; a double holds every 32-bit integer and
// every float exactly, so one array serves all the wider types. On false, callers return without
// putting or getting a frame.
bool GainEngine::holdWide() {
    if (!wide_) {
        wide_.reset(new (std::nothrow) double[2 * static_cast<std::size_t>(sampleWindowSize_)]());
    }
    return wide_ != nullptr;
}

// Supplies getInto with the way to read a held frame: 16-bit samples come from the record itself,
// the wider types from the record's pair of doubles. Converting back from double is exact when the
// frame was put with the same sample type.
template <class Sample, bool InRegisters>
bool GainEngine::getHeld(FlowState& flow, std::uint64_t& samples, bool silent, Sample& left,
                         Sample& right) {
    if constexpr (std::is_same_v<Sample, std::int16_t>) {
        return getInto<Sample, InRegisters>(
            flow, samples, silent,
            [](const SampleRecord* g, Sample& heldLeft, Sample& heldRight) {
                heldLeft = g->left;
                heldRight = g->right;
            },
            left, right);
    } else {
        return getInto<Sample, InRegisters>(
            flow, samples, silent,
            [this](const SampleRecord* g, Sample& heldLeft, Sample& heldRight) {
                const double* const held = wideRecord(g);
                heldLeft = static_cast<Sample>(held[0]);
                heldRight = static_cast<Sample>(held[1]);
            },
            left, right);
    }
}

// Puts and gets one frame at a time, in place, for the frames the block scan does not take.
template <class Sample, std::uint32_t Channels>
std::size_t GainEngine::levelFrameByFrame(Sample* samples, std::size_t frames,
                                          const FrameMarks* marks) {
    using Kind = SampleKind<Sample>;
    constexpr bool wide = !std::is_same_v<Sample, std::int16_t>;
    if (wide && !holdWide()) {
        return 0;
    }
    // The loop runs on local copies that are stored back after it. A hook that called the engine
    // would work on outdated members, and its changes could be overwritten.
    FlowState flow = flow_;
    std::uint64_t count = numberOfSamples_;
    const std::uint32_t divisorShift = numberOfChannels_ - 1u;
    std::size_t done = 0;
    // Without marks, SIZE_MAX is a frame index the loop can never reach, so one comparison serves
    // both cases.
    std::size_t nextMark = marks != nullptr ? marks->first : SIZE_MAX;
    for (; done < frames; ++done) {
        Sample* const frame = samples + done * Channels;
        Sample left = frame[0];
        Sample right = Channels == 2 ? frame[1] : Sample{0};
        if constexpr (wide) {
            // Must precede putInto, since the pair belongs to the record at the put cursor before
            // the cursor moves on.
            double* const held = wideRecord(flow.putCursor);
            held[0] = static_cast<double>(left);
            held[1] = static_cast<double>(right);
        }
        putInto(flow, divisorShift, Kind::onScale(left), Kind::onScale(right));
        if (done == nextMark) {
            marks->hook(done);
            nextMark += marks->every;
        }
        const bool silent = Kind::silent(left) && Kind::silent(right);
        const bool handed = getHeld<Sample, true>(flow, count, silent, left, right);
        // The frame at done has already been put into the ring, but the buffer keeps its input
        // from here on and the returned count leaves this frame out.
        if (!handed) {
            break;
        }
        frame[0] = left;
        if constexpr (Channels == 2) {
            frame[1] = right;
        }
    }
    flow_ = flow;
    numberOfSamples_ = count;
    return done;
}

// Offers the block to the scan first and passes whatever is left to levelFrameByFrame.
template <class Sample, std::uint32_t Channels>
std::size_t GainEngine::levelInterleaved(Sample* samples, std::size_t frames,
                                         const FrameMarks* marks) {
    // With no frame pending, each frame handed out is the frame just put, and the block scan
    // applies; a ring of one record never hands out a frame. A long block is scanned in parts,
    // which bounds the memory of the scan's per-frame levels.
    // The marks counted from frame offset on, kept in later when they must be shifted.
    const auto marksFrom = [marks](std::size_t offset, FrameMarks& later) -> const FrameMarks* {
        if (marks == nullptr || offset == 0) {
            return marks;
        }
        // The shifted marks live in the caller's variable so that the returned pointer stays valid
        // during the call; their hook refers back to the original marks and adds the offset.
        later = marks->from(offset);
        return &later;
    };
    std::size_t done = 0;
    if (flow_.getCursor == flow_.putCursor && sampleWindowSize_ >= 2) {
        while (done < frames) {
            const std::size_t part = std::min(frames - done, scanPartFrames);
            FrameMarks later;
            const FrameMarks* const partMarks = marksFrom(done, later);
            Sample* const from = samples + done * Channels;
            const bool scanned = partMarks != nullptr
                                     ? levelScanned<Sample, Channels, true>(from, part, partMarks)
                                     : levelScanned<Sample, Channels, false>(from, part, nullptr);
            // The remaining frames are processed one by one from done, which relies on a refused
            // part having been left untouched.
            if (!scanned) {
                break;
            }
            done += part;
        }
    }
    if (done == frames) {
        return frames;
    }
    FrameMarks later;
    return done + levelFrameByFrame<Sample, Channels>(samples + done * Channels, frames - done,
                                                      marksFrom(done, later));
}

template <class Sample>
std::size_t GainEngine::levelSamples(std::span<Sample> samples, std::uint32_t channels,
                                     const FrameMarks* marks) {
    // An interval of 0 would divide by zero in nextFrom, and calling an empty hook would throw, so
    // such marks count as none.
    if (marks != nullptr && (marks->every == 0 || !marks->hook)) {
        marks = nullptr;
    }
    // The channel count becomes a template argument here. With two channels an odd last sample is
    // ignored, so 7 samples make 3 frames; other counts than 1 and 2 process nothing.
    if (channels == 1) {
        return levelInterleaved<Sample, 1>(samples.data(), samples.size(), marks);
    }
    if (channels == 2) {
        return levelInterleaved<Sample, 2>(samples.data(), samples.size() / 2, marks);
    }
    return 0;
}

std::size_t GainEngine::levelBlock(std::span<std::int16_t> samples, std::uint32_t channels,
                                   const FrameMarks* marks) {
    return levelSamples(samples, channels, marks);
}
std::size_t GainEngine::levelBlock(std::span<std::int32_t> samples, std::uint32_t channels,
                                   const FrameMarks* marks) {
    return levelSamples(samples, channels, marks);
}
std::size_t GainEngine::levelBlock(std::span<float> samples, std::uint32_t channels,
                                   const FrameMarks* marks) {
    return levelSamples(samples, channels, marks);
}
std::size_t GainEngine::levelBlock(std::span<double> samples, std::uint32_t channels,
                                   const FrameMarks* marks) {
    return levelSamples(samples, channels, marks);
}

// Puts without getting, directly on flow_. The channel count and the wide storage are checked
// before the first put, so a return of 0 from that check has changed no flow state.
template <class Sample>
std::size_t GainEngine::putBlock(std::span<const Sample> samples, std::uint32_t channels) {
    using Kind = SampleKind<Sample>;
    constexpr bool wide = !std::is_same_v<Sample, std::int16_t>;
    if ((channels != 1 && channels != 2) || (wide && !holdWide())) {
        return 0;
    }
    const std::size_t frames = samples.size() / channels;
    const std::uint32_t divisorShift = numberOfChannels_ - 1u;
    for (std::size_t n = 0; n < frames; ++n) {
        const Sample left = samples[n * channels];
        const Sample right = channels == 2 ? samples[n * channels + 1] : Sample{0};
        if constexpr (wide) {
            double* const held = wideRecord(flow_.putCursor);
            held[0] = static_cast<double>(left);
            held[1] = static_cast<double>(right);
        }
        putInto(flow_, divisorShift, Kind::onScale(left), Kind::onScale(right));
    }
    return frames;
}

template <class Sample>
std::size_t GainEngine::drainBlock(std::span<Sample> samples, std::uint32_t channels) {
    using Kind = SampleKind<Sample>;
    constexpr bool wide = !std::is_same_v<Sample, std::int16_t>;
    if ((channels != 1 && channels != 2) || (wide && !holdWide())) {
        return 0;
    }
    const std::size_t frames = samples.size() / channels;
    // The first frame of the buffer is read below, so an empty span must leave here.
    if (frames == 0) {
        return 0;
    }
    // The buffer's first frame is an input: its silence is what the first get is told about. After
    // that left and right carry the frame last handed out, so each later get is told whether the
    // previous output was silent.
    Sample left = samples[0];
    Sample right = channels == 2 ? samples[1] : Sample{0};
    std::size_t done = 0;
    for (; done < frames; ++done) {
        const bool silent = Kind::silent(left) && Kind::silent(right);
        const bool handed = getHeld<Sample, false>(flow_, numberOfSamples_, silent, left, right);
        // Nothing more was handed out, so the rest of the buffer keeps its contents.
        if (!handed) {
            break;
        }
        samples[done * channels] = left;
        if (channels == 2) {
            samples[done * channels + 1] = right;
        }
    }
    return done;
}

// The template bodies are in this source file, so other source files can link only to the types
// listed here; a new sample type needs its own lines for all three templates.
template std::size_t GainEngine::putBlock(std::span<const std::int16_t>, std::uint32_t);
template std::size_t GainEngine::putBlock(std::span<const std::int32_t>, std::uint32_t);
template std::size_t GainEngine::putBlock(std::span<const float>, std::uint32_t);
template std::size_t GainEngine::putBlock(std::span<const double>, std::uint32_t);
template std::size_t GainEngine::drainBlock(std::span<std::int16_t>, std::uint32_t);
template std::size_t GainEngine::drainBlock(std::span<std::int32_t>, std::uint32_t);
template std::size_t GainEngine::drainBlock(std::span<float>, std::uint32_t);
template std::size_t GainEngine::drainBlock(std::span<double>, std::uint32_t);
template GainEngine::FramePair<std::int16_t> GainEngine::clipFrame(std::int32_t, std::int16_t,
                                                                   std::int16_t);
template GainEngine::FramePair<std::int32_t> GainEngine::clipFrame(std::int32_t, std::int32_t,
                                                                   std::int32_t);
template GainEngine::FramePair<float> GainEngine::clipFrame(std::int32_t, float, float);
template GainEngine::FramePair<double> GainEngine::clipFrame(std::int32_t, double, double);

// Looks up the multiplier for the mean level of the valid frames and adopts it only if the step
// from the current one is large enough. A level sum of 400000 over 200 frames gives an average of
// 2000, hence multipliers_[2000].
void GainEngine::adjustMultiplier() {
    std::int32_t average = 0;
    // With no valid frames the average stays 0, which avoids a division by zero and selects the
    // table's entry for silence.
    if (flow_.validCount != 0) {
        average = tableIndex(static_cast<std::int32_t>(flow_.levelSum / flow_.validCount));
    }
    const std::int32_t next = multipliers_[average];
    const std::int32_t old = flow_.currentMultiplier;
    const std::int32_t diff = next - old;
    std::int32_t threshold = thresholdFor(old);
    const Step step = adjustmentStep(next, old, threshold);
    if (step == Step::refused) {
        // Below the threshold: try again at the next silent frame. Until the sums or the
        // multiplier change, such a try would refuse again.
        refusalKnown_ = true;
        // These values identify the refused attempt, so a later one can be recognised as the same.
        // The table and the percentage also affect the outcome, which is why their setters clear
        // refusalKnown_.
        refusedLevelSum_ = flow_.levelSum;
        refusedValidCount_ = flow_.validCount;
        refusedMultiplier_ = old;
        return;
    }
    const bool up = step == Step::up;
    flow_.currentMultiplier = next;
    // Each accepted change starts a full hold time; a refusal returns above and leaves the
    // countdown alone.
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
