// A constant gain after another leveller, on every sample type: scaled at the sample's own
// precision, rounded to the nearest, saturated at full scale and counted.
#include "run/OutputGainLeveller.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using tarvoss::FrameBlock;
using tarvoss::FrameFormat;
using tarvoss::Leveller;
using tarvoss::OutputGainLeveller;
using tarvoss::SampleType;

// Hands every frame back as it came.
class PassThrough final : public Leveller {
public:
    bool accepts(const FrameFormat&) const override { return true; }
    void prefill(const FrameBlock&, std::size_t, std::size_t) override {}
    std::size_t level(FrameBlock&, std::size_t, std::size_t count,
                      const std::function<void()>*) override {
        return count;
    }
    std::size_t drain(FrameBlock& block) override {
        block.setFrames(0);
        return 0;
    }
};

constexpr std::int64_t twice = 2 * 65536;
constexpr std::int64_t half = 65536 / 2;

struct GainCase {
    std::string name;
    SampleType type;
    std::uint32_t validBits;
    std::int64_t gainQ16;
    std::vector<double> in; // sample values as held in the block
    std::vector<double> out;
    std::uint64_t saturated;
};

template <class Sample>
std::vector<double> levelled(const GainCase& c) {
    const FrameFormat format{c.type, 1, 44100, c.validBits};
    FrameBlock block(format, c.in.size());
    block.setFrames(c.in.size());
    for (std::size_t i = 0; i < c.in.size(); ++i) {
        block.samples<Sample>()[i] = static_cast<Sample>(c.in[i]);
    }
    PassThrough inner;
    OutputGainLeveller gain(inner, c.gainQ16);
    EXPECT_TRUE(gain.accepts(format));
    EXPECT_EQ(gain.level(block, 0, c.in.size(), nullptr), c.in.size());
    EXPECT_EQ(gain.samplesSaturated(), c.saturated);
    std::vector<double> result;
    for (const Sample sample : block.samples<Sample>()) {
        result.push_back(static_cast<double>(sample));
    }
    return result;
}

class OutputGainTest : public ::testing::TestWithParam<GainCase> {};

TEST_P(OutputGainTest, ScalesEachSampleAtItsOwnPrecision) {
    const GainCase& c = GetParam();
    std::vector<double> result;
    switch (c.type) {
    case SampleType::int16:
        result = levelled<std::int16_t>(c);
        break;
    case SampleType::int32:
        result = levelled<std::int32_t>(c);
        break;
    case SampleType::float32:
        result = levelled<float>(c);
        break;
    case SampleType::float64:
        result = levelled<double>(c);
        break;
    }
    EXPECT_EQ(result, c.out);
}

constexpr double step24 = 256; // one 24-bit step, left-justified in 32 bits
constexpr double step8 = 1 << 24;

INSTANTIATE_TEST_SUITE_P(
    SampleTypes, OutputGainTest,
    ::testing::Values(
        GainCase{"int16",
                 SampleType::int16,
                 16,
                 twice,
                 {1000, -1000, 20000, -20000},
                 {2000, -2000, 32767, -32768},
                 2},
        GainCase{"int16_rounded", SampleType::int16, 16, half, {3, -3, 1}, {2, -1, 1}, 0},
        // 24-bit: the gain works on 24-bit steps, so the 8 bits below stay zero.
        GainCase{"int24",
                 SampleType::int32,
                 24,
                 twice,
                 {1000 * step24, -1000 * step24, 5000000 * step24},
                 {2000 * step24, -2000 * step24, 8388607 * step24},
                 1},
        GainCase{"int24_rounded", SampleType::int32, 24, half, {3 * step24}, {2 * step24}, 0},
        GainCase{"int32",
                 SampleType::int32,
                 32,
                 twice,
                 {1.5e9, -1.5e9, 100},
                 {2147483647, -2147483648.0, 200},
                 2},
        GainCase{"int8",
                 SampleType::int32,
                 8,
                 twice,
                 {100 * step8, -50 * step8},
                 {127 * step8, -100 * step8},
                 1},
        GainCase{
            "float32", SampleType::float32, 32, twice, {0.25, -0.25, 0.75}, {0.5, -0.5, 1.0}, 1},
        GainCase{"float64", SampleType::float64, 64, half, {0.5, -1.0}, {0.25, -0.5}, 0}),
    [](const ::testing::TestParamInfo<GainCase>& info) { return info.param.name; });

} // namespace
