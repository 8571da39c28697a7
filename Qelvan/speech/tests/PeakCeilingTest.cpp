// The lookahead ceiling's own contracts: the fine estimate of a frame reads the sixteen frames
// around it and no others, and taking frames one at a time or in blocks gives the same limits.
#include "PeakCeiling.h"
#include "BlockScan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

using qelvan::speech::PeakCeiling;

namespace {

// Loud samples of either sign, none near zero, so that the fine estimate works on every frame.
std::vector<std::int16_t> loudSamples(std::size_t count, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> size(8000, 16000);
    std::vector<std::int16_t> samples(count);
    for (std::int16_t& sample : samples) {
        const int value = size(random);
        sample = static_cast<std::int16_t>(random() & 1 ? value : -value);
    }
    return samples;
}

PeakCeiling fineCeiling(unsigned points) {
    PeakCeiling ceiling;
    EXPECT_TRUE(ceiling.configure(20000, 5, 14, 4096, points));
    return ceiling;
}

// Each frame as the four-tap estimate takes it from the fine estimate (mono), for frames
// 0 .. samples.size() - fineDelay - 1.
std::vector<std::int32_t> raisedFrames(const std::vector<std::int16_t>& samples, unsigned points) {
    PeakCeiling ceiling = fineCeiling(points);
    std::vector<std::int32_t> raised;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        ceiling.push(samples[i], 0);
        if (i >= PeakCeiling::fineDelay) {
            raised.push_back(ceiling.lastTakenLeft());
        }
    }
    return raised;
}

class FineEstimateTest : public testing::TestWithParam<unsigned> {};

// A frame's fine estimate is that of its window n - 8 .. n + 7 wherever the window stands: the
// same when the window is played alone, between silences.
TEST_P(FineEstimateTest, ReadsTheSixteenFramesAroundAFrameOnly) {
    const unsigned points = GetParam();
    const std::vector<std::int16_t> samples = loudSamples(160, 7);
    const std::vector<std::int32_t> streamed = raisedFrames(samples, points);
    for (std::size_t n = 8; n + 8 < samples.size(); ++n) {
        std::vector<std::int16_t> alone(samples.begin() + static_cast<std::ptrdiff_t>(n - 8),
                                        samples.begin() + static_cast<std::ptrdiff_t>(n + 8));
        alone.resize(alone.size() + 16, 0);
        EXPECT_EQ(streamed[n], raisedFrames(alone, points)[8]) << "frame " << n;
    }
}

// The same frames taken one at a time and in blocks, with the vector kernels and the plain
// ones, give the same limits.
TEST_P(FineEstimateTest, FramesOneAtATimeAndInBlocksGiveTheSameLimits) {
    const unsigned points = GetParam();
    std::vector<std::int16_t> samples = loudSamples(3000, 11);
    // Quiet stretches and full scale too, where the estimate is skipped or its sums are widest.
    for (std::size_t i = 1000; i < 1400; ++i) {
        samples[i] = static_cast<std::int16_t>(samples[i] / 64);
    }
    for (std::size_t i = 2000; i < 2200; ++i) {
        samples[i] = i % 2 == 0 ? 32767 : -32768;
    }
    PeakCeiling single = fineCeiling(points);
    for (const std::int16_t sample : samples) {
        single.push(sample, 0);
    }
    for (const qelvan::ScanUnits units : {qelvan::ScanUnits::widest, qelvan::ScanUnits::sse2}) {
        qelvan::setScanUnits(units);
        PeakCeiling blocks = fineCeiling(points);
        for (std::size_t done = 0, size = 1; done < samples.size();
             done += size, size = size * 3 % 97) {
            size = std::min(size, samples.size() - done);
            blocks.pushFrames<1>(samples.data() + done, size);
        }
        for (std::uint64_t frame = samples.size() - 3000 / 2;
             frame + single.latency() < samples.size(); ++frame) {
            ASSERT_EQ(blocks.limitOf(frame), single.limitOf(frame)) << "frame " << frame;
        }
    }
    qelvan::setScanUnits(qelvan::ScanUnits::widest);
}

INSTANTIATE_TEST_SUITE_P(Points, FineEstimateTest, testing::Values(4u, 8u),
                         [](const testing::TestParamInfo<unsigned>& info) {
                             return "points_" + std::to_string(info.param);
                         });

} // namespace
