// The gain engine's block scan: between the frames where one of its rules applies, the
// engine's output is the input scaled by the multiplier in force, so a block is scanned for
// the next such frame and scaled many frames at a time up to it; that frame is then taken with
// the per-frame rules.
//
// With no frame pending, the frame handed out for each frame put is that frame itself. The
// multiplier changes only at a frame that would clip or at a silent frame once the hold
// countdown has run out. The level sum and valid count, which only an adjustment reads, are
// formed when one is tried and at the end of the block, from the levels of the block's frames
// and the ring's records; the ring receives the frames that stay in it at the end.
#include "BlockScan.h"
#include "GainEngine.h"

#include <algorithm>
#include <limits>
#include <new>
#include <type_traits>

namespace qelvan {

namespace {

// The records that precede a block, then the block's frames, as one sequence: entry j < W is
// the ring record j places after the put cursor (the oldest first), entry W + t is the block's
// frame t. Entries are read only for their level and their valid flag.
class History {
public:
    History(const SampleRecord* ring, std::uint32_t window, std::size_t putIndex,
            const std::uint16_t* levels)
        : ring_(ring), window_(window), putIndex_(putIndex), levels_(levels) {}

    // Sums of levels and of valid flags over entries [first, end).
    struct Sums {
        std::uint32_t level;
        std::uint32_t valid;
    };
    Sums at(std::size_t j) const {
        if (j >= window_) {
            return {levels_[j - window_], 1};
        }
        const SampleRecord& record = ring_[wrap(putIndex_ + j)];
        return {static_cast<std::uint32_t>(record.level), record.valid};
    }
    const std::uint16_t* blockLevels() const { return levels_; }
    Sums sum(std::size_t first, std::size_t end) const {
        Sums sums{0, 0};
        const std::size_t ringEnd = std::min<std::size_t>(end, window_);
        for (std::size_t j = first, at = wrap(putIndex_ + first); j < ringEnd; ++j) {
            const SampleRecord& record = ring_[at];
            sums.level += static_cast<std::uint32_t>(record.level);
            sums.valid += record.valid;
            at = at + 1 == window_ ? 0 : at + 1;
        }
        if (end > window_) {
            const std::size_t from = std::max<std::size_t>(first, window_) - window_;
            const std::size_t to = end - window_;
            sums.level += sumLevels(levels_ + from, to - from);
            sums.valid += static_cast<std::uint32_t>(to - from);
        }
        return sums;
    }

private:
    // A record index below twice the window, brought into the ring.
    std::size_t wrap(std::size_t index) const { return index >= window_ ? index - window_ : index; }

    const SampleRecord* ring_;
    std::uint32_t window_;
    std::size_t putIndex_;
    const std::uint16_t* levels_;
};

// The level sum and valid count after each put of a block, formed on demand. After put t they
// are the sums at the block's start plus what entered minus what left, which telescopes to a
// base plus the sums over the stretch: entries W + t - L - A + 1 .. W + t - L, for the
// distances L and A that the ring's links realise (see linkedDistances).
class Stretch {
public:
    Stretch(const History& history, std::uint32_t window, std::uint32_t adjuster,
            std::uint32_t lookahead, std::uint32_t levelSum, std::uint32_t validCount)
        : history_(history), window_(window), levelSum_(levelSum), validCount_(validCount),
          startLevelSum_(levelSum), startValidCount_(validCount) {
        linkedDistances(window, adjuster, lookahead, adjuster_, lookahead_);
    }

    // The distances back from the record being filled to the entering record (lookahead) and
    // from that to the leaving one (adjuster), as the links take them: cyclically, read as a
    // put reads them. A lookahead of the whole ring links the record being filled to itself,
    // read after the new frame is stored, so it is a lookahead of 0. The leaving record is read
    // before the new frame is stored: when it is the record being filled (adjuster and
    // lookahead 0, or 0 after the step before) it holds the frame put a whole ring earlier.
    static void linkedDistances(std::uint32_t window, std::uint32_t adjuster,
                                std::uint32_t lookahead, std::uint32_t& linkedAdjuster,
                                std::uint32_t& linkedLookahead) {
        linkedLookahead = lookahead == window ? 0 : lookahead;
        linkedAdjuster = linkedLookahead == 0 && adjuster == 0 ? window : adjuster;
    }

    // Moves on to the sums after put t (t at least the last one asked for).
    void moveTo(std::size_t t) {
        if (t == puts_) {
            stepOne();
        } else if (t + 1 != puts_) {
            moveFar(t);
        }
    }
    std::uint32_t levelSum() const { return levelSum_; }
    std::uint32_t validCount() const { return validCount_; }

    // From put t (the next one) on, before end: moves on while frame t is silent(t) and the
    // sums after it stay in low..high - 1 with the valid count at count, calling pass(t) for
    // each frame passed. Returns the puts passed; the put that stops it is made too, so the
    // sums are those after it.
    template <class Silent, class Pass>
    std::size_t passWhile(std::size_t t, std::size_t end, Silent silent, Pass pass,
                          std::uint64_t low, std::uint64_t high, std::uint32_t count) {
        std::size_t n = t;
        const std::size_t enter = window_ - lookahead_;
        // Within the block's own frames the levels are read straight from the block.
        if (lookahead_ == 0 && validCount_ == count) {
            const std::uint16_t* const levels = history_.blockLevels();
            std::uint32_t sum = levelSum_;
            while (n < end && enter + n >= window_ + adjuster_ && silent(n)) {
                sum += static_cast<std::uint32_t>(levels[n]) - levels[n - adjuster_];
                if (sum < low || sum >= high) {
                    levelSum_ = sum;
                    puts_ = n + 1;
                    return n - t;
                }
                pass(n);
                ++n;
            }
            levelSum_ = sum;
            puts_ = n;
        }
        for (; n < end && silent(n); ++n) {
            stepOne();
            if (validCount_ != count || levelSum_ < low || levelSum_ >= high) {
                return n - t;
            }
            pass(n);
        }
        return n - t;
    }

private:
    // One put on: what entered with it in, what left with it out.
    void stepOne() {
        const std::size_t enter = window_ - lookahead_ + puts_;
        const History::Sums in = history_.at(enter);
        const History::Sums out = history_.at(enter - adjuster_);
        levelSum_ += in.level - out.level;
        validCount_ += in.valid - out.valid;
        ++puts_;
    }
    void moveFar(std::size_t t) {
        const std::size_t put = t + 1; // puts made, counted in the block
        const std::size_t step = put - puts_;
        const std::size_t enter = window_ - lookahead_; // entry entering at the first put
        if (2 * step <= adjuster_ + (baseKnown_ ? 0u : adjuster_)) {
            const History::Sums in = history_.sum(enter + puts_, enter + put);
            const History::Sums out =
                history_.sum(enter + puts_ - adjuster_, enter + put - adjuster_);
            levelSum_ += in.level - out.level;
            validCount_ += in.valid - out.valid;
        } else {
            if (!baseKnown_) {
                const History::Sums start = history_.sum(enter - adjuster_, enter);
                baseLevel_ = startLevelSum_ - start.level;
                baseValid_ = startValidCount_ - start.valid;
                baseKnown_ = true;
            }
            const History::Sums now = history_.sum(enter + put - adjuster_, enter + put);
            levelSum_ = baseLevel_ + now.level;
            validCount_ = baseValid_ + now.valid;
        }
        puts_ = put;
    }

    const History& history_;
    std::uint32_t window_;
    std::uint32_t adjuster_;
    std::uint32_t lookahead_;
    std::size_t puts_ = 0;
    std::uint32_t levelSum_;
    std::uint32_t validCount_;
    std::uint32_t startLevelSum_;
    std::uint32_t startValidCount_;
    bool baseKnown_ = false;
    std::uint32_t baseLevel_ = 0;
    std::uint32_t baseValid_ = 0;
};

} // namespace

template <class Sample, std::uint32_t Channels, bool Marked>
bool GainEngine::levelScanned(Sample* samples, std::size_t frames, const FrameMarks* marks) {
    using Kind = SampleKind<Sample>;
    const std::uint32_t window = sampleWindowSize_;
    const std::size_t kept = std::min<std::size_t>(frames, window); // frames left in the ring
    try {
        blockLevels_.resize(std::max(blockLevels_.size(), frames));
        blockTail_.resize(std::max(blockTail_.size(), 2 * kept));
    } catch (const std::bad_alloc&) {
        return false;
    }
    const std::uint32_t divisorShift = numberOfChannels_ - 1u;
    std::uint16_t* const levels = blockLevels_.data();
    measureLevels<Sample, Channels>(samples, frames, divisorShift, levels);
    const std::size_t firstKept = frames - kept;
    for (std::size_t t = firstKept; t < frames; ++t) {
        blockTail_[2 * (t - firstKept)] = Kind::onScale(samples[t * Channels]);
        blockTail_[2 * (t - firstKept) + 1] =
            Channels == 2 ? Kind::onScale(samples[t * Channels + 1]) : std::int16_t{0};
    }

    SampleRecord* const ring = ring_.get();
    const std::size_t putIndex = static_cast<std::size_t>(flow_.putCursor - ring);
    const History history(ring, window, putIndex, levels);
    Stretch stretch(history, window, adjusterWindowSize_, lookaheadWindowSize_, flow_.levelSum,
                    flow_.validCount);

    std::int32_t multiplier = flow_.currentMultiplier;
    std::int32_t countdown = flow_.switchCountdown;
    std::uint64_t handed = numberOfSamples_;
    ScanGain gain = scanGainFor(multiplier);
    // Sums that surely refuse (see RefusalBand); learnt in one call, they hold in the next.
    RefusalBand refusing = refusalBand_; // a local for the loop; kept at the end
    const auto surelyRefuses = [&](std::uint32_t sum, std::uint32_t count) {
        return count == refusing.count && multiplier == refusing.multiplier &&
               sum >= refusing.low && sum < refusing.high;
    };
    // After a refused try at this average: the averages around it that refuse as well, as far
    // as a bounded look through the table finds them.
    std::uint32_t& lastCount = refusing.lastCount; // the count at the last refused try
    const auto learnRefusal = [&](std::uint32_t sum, std::uint32_t count) {
        // While the stretch fills, its count moves with every frame and a band would not
        // outlast the next one: bands are learnt once two tries in a row see the same count.
        const bool settled = count == lastCount;
        lastCount = count;
        if (count == 0 || !settled || sum / count >= 32768u) {
            return;
        }
        constexpr std::int32_t reach = 1024;
        const auto average = static_cast<std::int32_t>(sum / count);
        const std::int32_t threshold = thresholdFor(multiplier);
        const auto refuses = [&](std::int32_t level) {
            std::int32_t judged = threshold;
            return adjustmentStep(multipliers_[level], multiplier, judged) == Step::refused;
        };
        std::int32_t low = average;
        while (low > 0 && low > average - reach && refuses(low - 1)) {
            --low;
        }
        std::int32_t high = average;
        while (high < 32767 && high < average + reach && refuses(high + 1)) {
            ++high;
        }
        refusing.low = static_cast<std::uint64_t>(low) * count;
        refusing.high = static_cast<std::uint64_t>(high + 1) * count;
        refusing.count = count;
        refusing.multiplier = multiplier;
    };

    const auto tryAdjust = [&](std::size_t t) {
        stretch.moveTo(t);
        const std::uint32_t sum = stretch.levelSum();
        const std::uint32_t count = stretch.validCount();
        if (surelyRefuses(sum, count) || repeatsRefusal(sum, count, multiplier)) {
            return;
        }
        flow_.levelSum = sum;
        flow_.validCount = count;
        flow_.currentMultiplier = multiplier;
        flow_.switchCountdown = countdown;
        numberOfSamples_ = handed;
        const std::uint32_t changes = multiplierChanges_;
        adjustMultiplier();
        if (multiplierChanges_ == changes) {
            learnRefusal(sum, count);
        }
        multiplier = flow_.currentMultiplier;
        countdown = flow_.switchCountdown;
    };

    // One frame by the engine's rules.
    const auto oneFrame = [&](std::size_t t) {
        Sample* const frame = samples + t * Channels;
        const Sample left = frame[0];
        const Sample right = Channels == 2 ? frame[1] : Sample{0};
        countdown = static_cast<std::int32_t>(static_cast<std::uint32_t>(countdown) - 1u);
        if (countdown <= 0 && Kind::silent(left) && Kind::silent(right)) {
            tryAdjust(t);
        }
        ++handed;
        const typename Kind::Scaled scaledLeft = Kind::scale(left, multiplier);
        const typename Kind::Scaled scaledRight = Kind::scale(right, multiplier);
        Sample outLeft;
        Sample outRight;
        if (Kind::bothFit(scaledLeft, scaledRight)) {
            outLeft = Kind::narrow(scaledLeft);
            outRight = Kind::narrow(scaledRight);
        } else {
            flow_.currentMultiplier = multiplier;
            flow_.switchCountdown = countdown;
            numberOfSamples_ = handed;
            const FramePair<Sample> clipped =
                clipFrame(static_cast<std::int32_t>(levels[t]), left, right);
            outLeft = clipped.left;
            outRight = clipped.right;
            multiplier = flow_.currentMultiplier;
            countdown = flow_.switchCountdown;
        }
        frame[0] = outLeft;
        if constexpr (Channels == 2) {
            frame[1] = outRight;
        }
        if (multiplier != gain.multiplier) {
            gain = scanGainFor(multiplier);
        }
    };
    const auto silentAt = [&](std::size_t t) {
        return Kind::silent(samples[t * Channels]) &&
               (Channels == 1 || Kind::silent(samples[t * Channels + Channels - 1]));
    };

    // The caller's marks: each stretch below ends before the next marked frame, whose hook
    // runs before the frame is taken on.
    std::size_t nextMark = Marked ? marks->first : SIZE_MAX;
    std::size_t t = 0;
    while (t < frames) {
        if (Marked && t == nextMark) {
            marks->hook(t);
            nextMark += marks->every;
        }
        // Frames before the next mark, and not past the block.
        const std::size_t open =
            Marked ? std::min(frames, std::max(nextMark, t + 1)) - t : frames - t;
        std::size_t limit;
        bool stopAtSilence;
        if (countdown > 1) {
            // The next countdown - 1 frames cannot adjust: only a clip matters.
            limit = std::min<std::size_t>(open, static_cast<std::size_t>(countdown) - 1u);
            stopAtSilence = false;
        } else {
            if (silentAt(t)) {
                // A try, and often a run of them through a pause: while the sums surely
                // refuse, only the countdown moves and the frames are scaled (silent 16-bit
                // frames go out as they are; silent wider ones fit at any multiplier the vector
                // forms hold).
                oneFrame(t);
                ++t;
                {
                    if (t < frames && (!Marked || t != nextMark) && countdown <= 0 &&
                        refusing.multiplier == multiplier &&
                        (std::is_same_v<Sample, std::int16_t> || gain.vector)) {
                        const std::size_t beforeWrap =
                            static_cast<std::size_t>(static_cast<std::int64_t>(countdown) -
                                                     std::numeric_limits<std::int32_t>::min());
                        const auto scaleSilent = [&](std::size_t n) {
                            if constexpr (!std::is_same_v<Sample, std::int16_t>) {
                                for (std::uint32_t c = 0; c < Channels; ++c) {
                                    Sample& sample = samples[n * Channels + c];
                                    sample = Kind::narrow(Kind::scale(sample, multiplier));
                                }
                            }
                        };
                        const std::size_t passed = stretch.passWhile(
                            t,
                            t + std::min((Marked ? std::min(frames, nextMark) : frames) - t,
                                         beforeWrap),
                            silentAt, scaleSilent, refusing.low, refusing.high, refusing.count);
                        countdown =
                            static_cast<std::int32_t>(static_cast<std::uint32_t>(countdown) -
                                                      static_cast<std::uint32_t>(passed));
                        handed += passed;
                        t += passed;
                    }
                }
                continue;
            }
            // Every silent frame may adjust, until the countdown would wrap.
            const std::int64_t beforeWrap =
                static_cast<std::int64_t>(countdown) - std::numeric_limits<std::int32_t>::min();
            limit = std::min<std::size_t>(open, static_cast<std::size_t>(beforeWrap));
            stopAtSilence = true;
        }
        const std::size_t scaled =
            scaleFrames<Sample, Channels>(samples + t * Channels, limit, gain, stopAtSilence);
        t += scaled;
        countdown = static_cast<std::int32_t>(static_cast<std::uint32_t>(countdown) -
                                              static_cast<std::uint32_t>(scaled));
        handed += scaled;
        if (scaled < limit || limit == 0) {
            oneFrame(t);
            ++t;
        }
    }

    stretch.moveTo(frames - 1);
    for (std::size_t n = firstKept, at = (putIndex + firstKept) % window; n < frames; ++n) {
        SampleRecord& record = ring[at];
        record.left = blockTail_[2 * (n - firstKept)];
        record.right = blockTail_[2 * (n - firstKept) + 1];
        record.level = levels[n];
        record.valid = 1;
        at = at + 1 == window ? 0 : at + 1;
    }
    flow_.levelSum = stretch.levelSum();
    flow_.validCount = stretch.validCount();
    flow_.currentMultiplier = multiplier;
    flow_.switchCountdown = countdown;
    flow_.putCursor = ring + (putIndex + frames) % window;
    flow_.getCursor = flow_.putCursor;
    numberOfSamples_ = handed;
    refusalBand_ = refusing;
    return true;
}

template bool GainEngine::levelScanned<std::int16_t, 1, false>(std::int16_t*, std::size_t,
                                                               const FrameMarks*);
template bool GainEngine::levelScanned<std::int16_t, 1, true>(std::int16_t*, std::size_t,
                                                              const FrameMarks*);
template bool GainEngine::levelScanned<std::int16_t, 2, false>(std::int16_t*, std::size_t,
                                                               const FrameMarks*);
template bool GainEngine::levelScanned<std::int16_t, 2, true>(std::int16_t*, std::size_t,
                                                              const FrameMarks*);
template bool GainEngine::levelScanned<std::int32_t, 1, false>(std::int32_t*, std::size_t,
                                                               const FrameMarks*);
template bool GainEngine::levelScanned<std::int32_t, 1, true>(std::int32_t*, std::size_t,
                                                              const FrameMarks*);
template bool GainEngine::levelScanned<std::int32_t, 2, false>(std::int32_t*, std::size_t,
                                                               const FrameMarks*);
template bool GainEngine::levelScanned<std::int32_t, 2, true>(std::int32_t*, std::size_t,
                                                              const FrameMarks*);
template bool GainEngine::levelScanned<float, 1, false>(float*, std::size_t, const FrameMarks*);
template bool GainEngine::levelScanned<float, 1, true>(float*, std::size_t, const FrameMarks*);
template bool GainEngine::levelScanned<float, 2, false>(float*, std::size_t, const FrameMarks*);
template bool GainEngine::levelScanned<float, 2, true>(float*, std::size_t, const FrameMarks*);
template bool GainEngine::levelScanned<double, 1, false>(double*, std::size_t, const FrameMarks*);
template bool GainEngine::levelScanned<double, 1, true>(double*, std::size_t, const FrameMarks*);
template bool GainEngine::levelScanned<double, 2, false>(double*, std::size_t, const FrameMarks*);
template bool GainEngine::levelScanned<double, 2, true>(double*, std::size_t, const FrameMarks*);

} // namespace qelvan
