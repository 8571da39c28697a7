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
    Sums sum(std::size_t first, std::size_t end) const {
        Sums sums{0, 0};
        for (std::size_t j = first; j < std::min<std::size_t>(end, window_); ++j) {
            const SampleRecord& record = ring_[(putIndex_ + j) % window_];
            sums.level += static_cast<std::uint32_t>(record.level);
            sums.valid += record.valid;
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
    const SampleRecord* ring_;
    std::uint32_t window_;
    std::size_t putIndex_;
    const std::uint16_t* levels_;
};

// The level sum and valid count after each put of a block, formed on demand. After put t they
// are the sums at the block's start plus what entered minus what left, which telescopes to a
// base plus the sums over the stretch: entries W + t - L - A + 1 .. W + t - L.
class Stretch {
public:
    Stretch(const History& history, std::uint32_t window, std::uint32_t adjuster,
            std::uint32_t lookahead, std::uint32_t levelSum, std::uint32_t validCount)
        : history_(history), window_(window), adjuster_(adjuster), lookahead_(lookahead),
          levelSum_(levelSum), validCount_(validCount), startLevelSum_(levelSum),
          startValidCount_(validCount) {}

    // Moves on to the sums after put t (t at least the last one asked for).
    void moveTo(std::size_t t) {
        const std::size_t put = t + 1; // puts made, counted in the block
        if (put == puts_) {
            return;
        }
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
    std::uint32_t levelSum() const { return levelSum_; }
    std::uint32_t validCount() const { return validCount_; }

private:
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

template <class Sample, std::uint32_t Channels>
bool GainEngine::levelScanned(Sample* samples, std::size_t frames) {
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

    // One frame by the engine's rules.
    const auto oneFrame = [&](std::size_t t) {
        Sample* const frame = samples + t * Channels;
        const Sample left = frame[0];
        const Sample right = Channels == 2 ? frame[1] : Sample{0};
        countdown = static_cast<std::int32_t>(static_cast<std::uint32_t>(countdown) - 1u);
        if (countdown <= 0 && Kind::silent(left) && Kind::silent(right)) {
            stretch.moveTo(t);
            if (!repeatsRefusal(stretch.levelSum(), stretch.validCount(), multiplier)) {
                flow_.levelSum = stretch.levelSum();
                flow_.validCount = stretch.validCount();
                flow_.currentMultiplier = multiplier;
                flow_.switchCountdown = countdown;
                numberOfSamples_ = handed;
                adjustMultiplier();
                multiplier = flow_.currentMultiplier;
                countdown = flow_.switchCountdown;
            }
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
            clipFrame(static_cast<std::int32_t>(levels[t]), left, right, outLeft, outRight);
            multiplier = flow_.currentMultiplier;
            countdown = flow_.switchCountdown;
        }
        frame[0] = outLeft;
        if constexpr (Channels == 2) {
            frame[1] = outRight;
        }
    };

    std::size_t t = 0;
    while (t < frames) {
        std::size_t limit;
        bool stopAtSilence;
        if (countdown > 1) {
            // The next countdown - 1 frames cannot adjust: only a clip matters.
            limit = std::min<std::size_t>(frames - t, static_cast<std::size_t>(countdown) - 1u);
            stopAtSilence = false;
        } else {
            // Every silent frame may adjust, until the countdown would wrap.
            const std::int64_t beforeWrap =
                static_cast<std::int64_t>(countdown) - std::numeric_limits<std::int32_t>::min();
            limit = std::min<std::size_t>(frames - t, static_cast<std::size_t>(beforeWrap));
            stopAtSilence = true;
        }
        const std::size_t scaled =
            scaleFrames<Sample, Channels>(samples + t * Channels, limit, multiplier, stopAtSilence);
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
    for (std::size_t n = firstKept; n < frames; ++n) {
        SampleRecord& record = ring[(putIndex + n) % window];
        record.left = blockTail_[2 * (n - firstKept)];
        record.right = blockTail_[2 * (n - firstKept) + 1];
        record.level = levels[n];
        record.valid = 1;
    }
    flow_.levelSum = stretch.levelSum();
    flow_.validCount = stretch.validCount();
    flow_.currentMultiplier = multiplier;
    flow_.switchCountdown = countdown;
    flow_.putCursor = ring + (putIndex + frames) % window;
    flow_.getCursor = flow_.putCursor;
    numberOfSamples_ = handed;
    return true;
}

template bool GainEngine::levelScanned<std::int16_t, 1>(std::int16_t*, std::size_t);
template bool GainEngine::levelScanned<std::int16_t, 2>(std::int16_t*, std::size_t);
template bool GainEngine::levelScanned<std::int32_t, 1>(std::int32_t*, std::size_t);
template bool GainEngine::levelScanned<std::int32_t, 2>(std::int32_t*, std::size_t);
template bool GainEngine::levelScanned<float, 1>(float*, std::size_t);
template bool GainEngine::levelScanned<float, 2>(float*, std::size_t);
template bool GainEngine::levelScanned<double, 1>(double*, std::size_t);
template bool GainEngine::levelScanned<double, 2>(double*, std::size_t);

} // namespace qelvan
