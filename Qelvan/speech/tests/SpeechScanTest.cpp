// Tests of the speech mode's block kernels: the vector forms against the plain ones, on the
// samples and gains at the edges of their ranges, where the 32-bit parts of a product and the
// pairs of squares are closest to overflowing.
#include "SpeechScan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace qelvan::speech;

namespace {

// Samples of every region: both ends, around 0, and a ramp between, 37 of them so that the
// vector forms leave a tail to the plain form.
std::vector<std::int16_t> edgeSamples() {
    std::vector<std::int16_t> samples = {-32768, 32767, -32767, 32766, 0, 1, -1, 2, -2};
    for (std::int32_t value = -32768; samples.size() < 37; value += 2341) {
        samples.push_back(static_cast<std::int16_t>(value));
    }
    return samples;
}

struct GainCase {
    const char* name;
    std::int64_t gainQ16;
};

class SpeechScanGainTest : public testing::TestWithParam<GainCase> {};

TEST_P(SpeechScanGainTest, VectorFormsScaleAsThePlainOnes) {
    const std::int64_t gain = GetParam().gainQ16;
    const std::vector<std::int16_t> in = edgeSamples();
    std::vector<std::int16_t> plain(in.size());
    const std::uint64_t plainHeld = scaleSamplesPlain(in.data(), plain.data(), in.size(), gain);
    std::vector<std::int16_t> one(in.size());
    EXPECT_EQ(scaleSamples(in.data(), one.data(), in.size(), gain), plainHeld);
    EXPECT_EQ(one, plain);
    // The same gain frame by frame, and in place.
    const std::vector<std::int32_t> gains(in.size(), static_cast<std::int32_t>(gain));
    for (const std::uint32_t channels : {1u, 2u}) {
        std::vector<std::int16_t> frames = in;
        const std::size_t count = in.size() / channels;
        const std::uint64_t held =
            channels == 1 ? scaleFrames<1>(frames.data(), frames.data(), gains.data(), count)
                          : scaleFrames<2>(frames.data(), frames.data(), gains.data(), count);
        const std::size_t scaled = count * channels;
        EXPECT_EQ(std::vector<std::int16_t>(frames.begin(), frames.begin() + scaled),
                  std::vector<std::int16_t>(plain.begin(), plain.begin() + scaled))
            << channels;
        std::uint64_t plainScaledHeld = 0;
        for (std::size_t i = 0; i < scaled; ++i) {
            scaleSample(in[i], gain, plainScaledHeld);
        }
        EXPECT_EQ(held, plainScaledHeld) << channels;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Gains, SpeechScanGainTest,
    testing::Values(GainCase{"zero", 0}, GainCase{"smallest", 1},
                    GainCase{"just_under_unity", 65535}, GainCase{"unity", 65536},
                    GainCase{"one_and_a_half", 98304}, GainCase{"just_over_double", 131073},
                    GainCase{"largest_limit", std::int64_t{1} << 30},
                    GainCase{"largest_gain", (std::int64_t{1} << 31) - 1}),
    [](const testing::TestParamInfo<GainCase>& info) { return std::string(info.param.name); });

// Gains that change from frame to frame reach the right frames' samples, left and right.
TEST(SpeechScanTest, EveryFrameGetsItsOwnGain) {
    const std::vector<std::int16_t> in = edgeSamples();
    std::vector<std::int32_t> gains;
    for (std::size_t i = 0; i < in.size(); ++i) {
        gains.push_back(static_cast<std::int32_t>(40000 + 7919 * i));
    }
    for (const std::uint32_t channels : {1u, 2u}) {
        const std::size_t count = in.size() / channels;
        std::vector<std::int16_t> plain(in.size());
        std::vector<std::int16_t> out(in.size());
        const std::uint64_t plainHeld =
            channels == 1 ? scaleFramesPlain<1>(in.data(), plain.data(), gains.data(), count)
                          : scaleFramesPlain<2>(in.data(), plain.data(), gains.data(), count);
        const std::uint64_t held = channels == 1
                                       ? scaleFrames<1>(in.data(), out.data(), gains.data(), count)
                                       : scaleFrames<2>(in.data(), out.data(), gains.data(), count);
        EXPECT_EQ(out, plain) << channels;
        EXPECT_EQ(held, plainHeld) << channels;
        // Frame 5 of the plain form, by hand.
        std::uint64_t unused = 0;
        EXPECT_EQ(plain[5 * channels], scaleSample(in[5 * channels], gains[5], unused));
    }
}

// Pairs of full-scale negative samples square to 2^31 together: the sum stays exact.
TEST(SpeechScanTest, SumsOfSquaresAreExactAtFullScale) {
    const std::vector<std::int16_t> loudest(53, -32768);
    EXPECT_EQ(sumOfSquares(loudest.data(), loudest.size()), std::uint64_t{53} << 30);
    const std::vector<std::int16_t> in = edgeSamples();
    EXPECT_EQ(sumOfSquares(in.data(), in.size()), sumOfSquaresPlain(in.data(), in.size()));
}

} // namespace
