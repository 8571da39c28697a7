// Integer logarithms and powers for the speech mode.
#include "LevelMath.h"

#include <array>
#include <bit>

namespace qelvan::speech {

namespace {

// 2^(1/512) in 2.30 fixed point.
constexpr std::uint64_t stepRatioQ30 = 1075196443u;

// fractionTable[f] = 2^(f / 512) in 2.30 fixed point, built by repeated multiplication so that
// it is the same on every machine.
constexpr std::array<std::uint32_t, 512> makeFractionTable() {
    std::array<std::uint32_t, 512> table{};
    std::uint64_t value = std::uint64_t{1} << 30;
    for (std::size_t f = 0; f < table.size(); ++f) {
        table[f] = static_cast<std::uint32_t>(value);
        value = (value * stepRatioQ30 + (std::uint64_t{1} << 29)) >> 30;
    }
    return table;
}

constexpr std::array<std::uint32_t, 512> fractionTable = makeFractionTable();

// Rounds a quotient of integers to the nearest, halves away from zero.
constexpr std::int64_t roundedQuotient(std::int64_t dividend, std::int64_t divisor) {
    const std::int64_t half = divisor / 2;
    return dividend >= 0 ? (dividend + half) / divisor : -((-dividend + half) / divisor);
}

// The mantissa in [1, 2) of a value whose top bit is bit top, as 1.30 fixed point.
constexpr std::uint32_t mantissaOf(std::uint64_t value, int top) {
    return static_cast<std::uint32_t>(top >= 30 ? value >> (top - 30) : value << (30 - top));
}

// The eight binary digits of the logarithm of a 1.30 mantissa: each squaring of the mantissa
// yields the next one.
constexpr std::int32_t fractionBySquaring(std::uint64_t mantissa) {
    std::int32_t fraction = 0;
    for (int bit = 0; bit < 8; ++bit) {
        mantissa = (mantissa * mantissa) >> 30;
        fraction <<= 1;
        if (mantissa >= (std::uint64_t{2} << 30)) {
            fraction |= 1;
            mantissa >>= 1;
        }
    }
    return fraction;
}

// fractionThresholds[f] = the least mantissa whose digits make f or more. The digits grow with
// the mantissa (squaring and halving keep the order, and the first digit that differs decides),
// so a mantissa's fraction is the largest f whose threshold it reaches.
constexpr std::array<std::uint32_t, 256> makeFractionThresholds() {
    std::array<std::uint32_t, 256> thresholds{};
    thresholds[0] = std::uint32_t{1} << 30;
    for (std::int32_t f = 1; f < 256; ++f) {
        std::uint32_t low = std::uint32_t{1} << 30;  // below the threshold or at it
        std::uint32_t high = std::uint32_t{1} << 31; // at the threshold or above it
        while (low < high) {
            const std::uint32_t middle = low + (high - low) / 2;
            if (fractionBySquaring(middle) >= f) {
                high = middle;
            } else {
                low = middle + 1;
            }
        }
        thresholds[static_cast<std::size_t>(f)] = low;
    }
    return thresholds;
}

constexpr std::array<std::uint32_t, 256> fractionThresholds = makeFractionThresholds();

// The mantissa's octave cut into 1024 stretches of 2^20, each narrower than the gap between
// two thresholds: bucketFractions[b] = the fraction where stretch b begins, so that a mantissa's
// fraction is that or one more, as the next threshold decides.
constexpr unsigned bucketShift = 20;
constexpr std::size_t buckets = std::size_t{1} << (30 - bucketShift);

constexpr std::array<std::uint8_t, buckets> makeBucketFractions() {
    std::array<std::uint8_t, buckets> fractions{};
    std::uint32_t fraction = 0;
    for (std::size_t b = 0; b < buckets; ++b) {
        const std::uint32_t start = (std::uint32_t{1} << 30) + (std::uint32_t(b) << bucketShift);
        while (fraction + 1 < 256 && fractionThresholds[fraction + 1] <= start) {
            ++fraction;
        }
        fractions[b] = static_cast<std::uint8_t>(fraction);
    }
    return fractions;
}

constexpr std::array<std::uint8_t, buckets> bucketFractions = makeBucketFractions();

// The thresholds with one past the last, which no mantissa reaches.
constexpr std::array<std::uint32_t, 257> makeNextThresholds() {
    std::array<std::uint32_t, 257> next{};
    for (std::size_t f = 0; f < 256; ++f) {
        next[f] = fractionThresholds[f];
    }
    next[256] = std::uint32_t{1} << 31;
    return next;
}

constexpr std::array<std::uint32_t, 257> nextThresholds = makeNextThresholds();

// No stretch holds two thresholds beyond its start.
constexpr bool bucketsHoldOneThresholdAtMost() {
    for (std::size_t b = 0; b < buckets; ++b) {
        const std::uint32_t last = (std::uint32_t{1} << 30) + (std::uint32_t(b) << bucketShift) +
                                   ((1u << bucketShift) - 1);
        if (bucketFractions[b] + 2u <= 256u && nextThresholds[bucketFractions[b] + 2u] <= last) {
            return false;
        }
    }
    return true;
}
static_assert(bucketsHoldOneThresholdAtMost());

} // namespace

std::int32_t log2Steps(std::uint64_t value) {
    if (value <= 1) {
        return 0;
    }
    const int top = 63 - std::countl_zero(value);
    const std::uint32_t mantissa = mantissaOf(value, top);
    // The largest fraction whose threshold the mantissa reaches: that of its stretch's start,
    // or the next one.
    const std::uint32_t start = bucketFractions[(mantissa >> bucketShift) & (buckets - 1)];
    const std::uint32_t fraction = start + (nextThresholds[start + 1] <= mantissa ? 1u : 0u);
    return top * stepsPerOctave + static_cast<std::int32_t>(fraction);
}

std::int32_t log2StepsBySquaring(std::uint64_t value) {
    if (value <= 1) {
        return 0;
    }
    const int top = 63 - std::countl_zero(value);
    return top * stepsPerOctave + fractionBySquaring(mantissaOf(value, top));
}

std::int32_t levelOfEnergy(std::uint64_t sumOfSquares, std::uint64_t count) {
    if (count == 0 || sumOfSquares == 0) {
        return silenceLevel;
    }
    // Ten extra binary places keep levels below a mean square of 1 apart; full scale is a mean
    // square of 2^30, so 40 octaves are taken off.
    const std::uint64_t meanSquareQ10 = sumOfSquares < (std::uint64_t{1} << 53)
                                            ? (sumOfSquares << 10) / count
                                            : (sumOfSquares / count) << 10;
    const std::int32_t level = log2Steps(meanSquareQ10) - 40 * stepsPerOctave;
    return level < silenceLevel ? silenceLevel : level;
}

std::uint64_t meanSquareOfLevel(std::int32_t level) {
    // Full scale is a mean square of 2^30, 2^40 in 22.10; the amplitude of twice the level is
    // its power.
    const std::int64_t octaves = level / stepsPerOctave;
    const std::int32_t rest = level - static_cast<std::int32_t>(octaves) * stepsPerOctave;
    const std::uint64_t fraction = static_cast<std::uint64_t>(amplitudeQ16(2 * rest)); // 16.16
    const std::int64_t shift = 40 + octaves - 16;
    if (shift < 0) {
        return shift <= -63 ? 0 : fraction >> -shift;
    }
    return fraction << shift;
}

std::int32_t decibelsToSteps(std::int32_t tenthsOfDecibel) {
    // steps = dB * 256 / (10 * log10 2) = tenths * 8.50414...
    return static_cast<std::int32_t>(
        roundedQuotient(std::int64_t{tenthsOfDecibel} * 850414, 100000));
}

std::int32_t stepsToDecibels(std::int32_t steps) {
    // tenths = steps * 10 * 10 * log10 2 / 256 = steps * 0.1175898...
    return static_cast<std::int32_t>(roundedQuotient(std::int64_t{steps} * 1175898, 10000000));
}

std::int64_t amplitudeQ16(std::int32_t steps) {
    // Floor division into whole octaves of amplitude and a fraction 0..511.
    const std::int32_t octaves = steps >= 0 ? steps / 512 : -((-steps + 511) / 512);
    const std::int32_t fraction = steps - octaves * 512;
    const std::uint64_t mantissaQ30 = fractionTable[static_cast<std::size_t>(fraction)];
    const int shift = 14 - octaves; // from 2.30 to 16.16, then the octaves
    if (shift >= 63) {
        return 0;
    }
    if (shift <= 0) {
        if (octaves > 15) {
            return INT32_MAX;
        }
        const std::uint64_t value = mantissaQ30 << -shift;
        return value > INT32_MAX ? INT32_MAX : static_cast<std::int64_t>(value);
    }
    return static_cast<std::int64_t>(mantissaQ30 >> shift);
}

} // namespace qelvan::speech
