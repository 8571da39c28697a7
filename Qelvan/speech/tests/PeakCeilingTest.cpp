// The lookahead ceiling's own contracts: the fine estimate of a frame reads the sixteen frames
// around it and no others, and taking frames one at a time or in blocks gives the same limits.
#include "PeakCeiling.h"
#include "BlockScan.h"

#include <gtest/gtest.h>

#include <cmath>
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

class GlideTest : public testing::TestWithParam<std::uint32_t> {};

// Given the rate, the limit glides: bursts of a tone at levels 24 dB apart, each needing its own
// limit, move it by no more than the glide's pace (10 dB a second) and the half dB the ramp holds
// beside it, between any two frames 50 ms apart, at every rate; and the bursts stay held.
TEST_P(GlideTest, TheLimitMovesAtTheGlidesPaceAtEveryRate) {
    const std::uint32_t rate = GetParam();
    std::mt19937 random(3);
    std::uniform_int_distribution<int> level(2000, 32000);
    std::vector<std::int16_t> samples;
    while (samples.size() < std::size_t{rate} * 6) {
        const int amplitude = level(random);
        for (std::size_t i = 0; i < rate / 5; ++i) {
            samples.push_back(static_cast<std::int16_t>(
                amplitude * std::sin(2 * M_PI * 1000.0 * static_cast<double>(i) / rate)));
        }
        samples.resize(samples.size() + rate * 3 / 10, 0);
    }
    constexpr std::int32_t ceiling = 16000;
    PeakCeiling glided;
    ASSERT_TRUE(glided.configure(ceiling, 8, 14, static_cast<std::uint32_t>(samples.size()), 0,
                                 rate, 2 * rate));
    for (const std::int16_t sample : samples) {
        glided.push(sample, 0);
    }
    const std::size_t readable = samples.size() - glided.latency();
    const std::size_t apart = rate / 20;
    const auto decibels = [&](std::size_t frame) {
        return 20 * std::log10(static_cast<double>(glided.limitOf(frame)) / 65536);
    };
    for (std::size_t frame = 0; frame + apart < readable; frame += rate / 400) {
        ASSERT_LE(std::abs(decibels(frame + apart) - decibels(frame)), 0.5 + 0.5 + 0.05)
            << "frames " << frame << " and " << frame + apart;
        ASSERT_LE(static_cast<double>(glided.limitOf(frame)) / 65536 * std::abs(samples[frame]),
                  ceiling)
            << "frame " << frame;
    }
}

// The glide looks no farther ahead than it is given, so that it keeps within the lookahead of
// the speech mode; with nothing ahead it is off and the ramp's latency is all.
TEST_P(GlideTest, LooksNoFartherAheadThanGiven) {
    const std::uint32_t rate = GetParam();
    PeakCeiling plain;
    ASSERT_TRUE(plain.configure(16000, 8, 14, 0));
    for (const std::uint32_t ahead : {0u, rate / 100, rate / 10, rate * 3 / 2}) {
        PeakCeiling glided;
        ASSERT_TRUE(glided.configure(16000, 8, 14, 0, 0, rate, ahead));
        EXPECT_LE(glided.latency(), std::max(ahead, plain.latency())) << ahead;
        // And as far as it may: up to glideMs, to the chunk.
        EXPECT_GE(glided.latency() + PeakCeiling::chunkFrames,
                  std::min<std::uint64_t>(ahead, plain.latency() + std::uint64_t{rate} *
                                                                       PeakCeiling::glideMs / 1000))
            << ahead;
    }
}

// The glide takes the chunks of a block of frames in batches and those of single frames one by
// one: both give the same limits, for glides of a few chunks (shorter than a batch) up to the
// longest, stereo as mono.
TEST_P(GlideTest, FramesOneAtATimeAndInBlocksGiveTheSameLimits) {
    const std::uint32_t rate = GetParam();
    PeakCeiling plain;
    ASSERT_TRUE(plain.configure(16000, 5, 10, 0));
    const std::vector<std::int16_t> loud = loudSamples(std::size_t{rate} * 2 * 2, rate);
    // Loud bursts between stretches of silence and a quiet tail, so that the limits move.
    std::vector<std::int16_t> samples(loud.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::size_t stretch = (i / 2) / (rate / 7);
        samples[i] = static_cast<std::int16_t>(stretch % 3 == 2 ? 0 : loud[i] >> (stretch % 4));
    }
    const std::size_t frames = samples.size() / 2;
    for (const std::uint32_t ahead :
         {plain.latency() + 8, plain.latency() + 40, plain.latency() + 300, rate * 3 / 2}) {
        for (const std::uint32_t channels : {1u, 2u}) {
            PeakCeiling single;
            PeakCeiling blocks;
            ASSERT_TRUE(
                single.configure(16000, 5, 10, static_cast<std::uint32_t>(frames), 0, rate, ahead));
            ASSERT_TRUE(
                blocks.configure(16000, 5, 10, static_cast<std::uint32_t>(frames), 0, rate, ahead));
            const std::size_t count = samples.size() / channels;
            for (std::size_t frame = 0; frame < count; ++frame) {
                single.push(samples[frame * channels],
                            channels == 2 ? samples[frame * channels + 1] : std::int16_t{0});
            }
            std::mt19937 random(ahead);
            for (std::size_t done = 0; done < count;) {
                const std::size_t piece = std::min<std::size_t>(count - done, 1 + random() % 700);
                if (channels == 2) {
                    blocks.pushFrames<2>(samples.data() + done * 2, piece);
                } else {
                    blocks.pushFrames<1>(samples.data() + done, piece);
                }
                done += piece;
            }
            for (std::size_t frame = 0; frame + single.latency() < count; ++frame) {
                ASSERT_EQ(single.limitOf(frame), blocks.limitOf(frame))
                    << "ahead " << ahead << ", " << channels << " channels, frame " << frame;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, GlideTest, testing::Values(8000u, 44100u, 192000u),
                         [](const testing::TestParamInfo<std::uint32_t>& info) {
                             return "rate_" + std::to_string(info.param);
                         });

INSTANTIATE_TEST_SUITE_P(Points, FineEstimateTest, testing::Values(4u, 8u),
                         [](const testing::TestParamInfo<unsigned>& info) {
                             return "points_" + std::to_string(info.param);
                         });

} // namespace
