// How each sample type meets the gain engine: its value on the 16-bit scale, on which levels,
// silence and the gain curve are judged, and its scaling by an 8.8 multiplier at its own
// precision.
//
// 16-bit samples are the engine's own. Wider integer samples (8, 24 and 32-bit PCM) come
// left-justified in 32 bits: on the 16-bit scale they are shifted right arithmetically by 16,
// they are silent below one 16-bit step (|x| < 65536), their products are formed in 64 bits
// and they fit when the result lies in the 32-bit range. Float samples have full scale 1.0:
// on the 16-bit scale they are x * 32768 rounded toward minus infinity and clamped (a NaN
// counts as 0), they are silent when |x| < 1/32768, they are scaled by multiplier / 256 (exact
// in the sample's own type) and they fit in -1.0 <= y < 1.0, the range of the 16-bit samples.
// So a wide sample holding an exact 16-bit value x makes the same decisions as x itself.
#pragma once

#include <cmath>
#include <cstdint>

namespace qelvan {

template <class Sample>
struct SampleKind;

template <>
struct SampleKind<std::int16_t> {
    using Scaled = std::int64_t;
    static std::int16_t onScale(std::int16_t x) { return x; }
    static bool silent(std::int16_t x) { return x == 0; }
    // The product is formed in 64 bits, so a multiplier of any size gives a defined value (one
    // out of range does not fit and the frame clips); the shift keeps the sign, so negative
    // results round toward minus infinity.
    static Scaled scale(std::int16_t x, std::int32_t multiplier) {
        return (static_cast<std::int64_t>(x) * multiplier) >> 8;
    }
    // Both values fit, in one test.
    static bool bothFit(Scaled a, Scaled b) {
        return ((static_cast<std::uint64_t>(a + 32768) | static_cast<std::uint64_t>(b + 32768)) >>
                16) == 0;
    }
    static std::int16_t narrow(Scaled value) { return static_cast<std::int16_t>(value); }
};

template <>
struct SampleKind<std::int32_t> {
    using Scaled = std::int64_t;
    static std::int16_t onScale(std::int32_t x) { return static_cast<std::int16_t>(x >> 16); }
    static bool silent(std::int32_t x) { return x > -65536 && x < 65536; }
    static Scaled scale(std::int32_t x, std::int32_t multiplier) {
        return (static_cast<std::int64_t>(x) * multiplier) >> 8;
    }
    static bool bothFit(Scaled a, Scaled b) {
        constexpr std::int64_t half = std::int64_t{1} << 31;
        return ((static_cast<std::uint64_t>(a + half) | static_cast<std::uint64_t>(b + half)) >>
                32) == 0;
    }
    static std::int32_t narrow(Scaled value) { return static_cast<std::int32_t>(value); }
};

template <class Float>
struct FloatSampleKind {
    using Scaled = Float;
    static std::int16_t onScale(Float x) {
        const Float v = std::floor(x * Float(32768));
        if (v != v) {
            return 0;
        }
        if (v < Float(-32768)) {
            return -32768;
        }
        return v > Float(32767) ? std::int16_t{32767} : static_cast<std::int16_t>(v);
    }
    static bool silent(Float x) { return std::fabs(x) < Float(1) / Float(32768); }
    // Every multiplier the table can hold is below 2^24, so multiplier / 256 is exact.
    static Scaled scale(Float x, std::int32_t multiplier) {
        return x * (static_cast<Float>(multiplier) / Float(256));
    }
    // A NaN fits nowhere.
    static bool bothFit(Scaled a, Scaled b) {
        return a >= Float(-1) && a < Float(1) && b >= Float(-1) && b < Float(1);
    }
    static Float narrow(Scaled value) { return value; }
};

template <>
struct SampleKind<float> : FloatSampleKind<float> {};
template <>
struct SampleKind<double> : FloatSampleKind<double> {};

} // namespace qelvan
