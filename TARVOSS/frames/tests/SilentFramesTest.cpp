// The silent-frame count's forms (the widest the processor has, SSE2, plain) against counts the
// blocks were made to have: blocks of every length around the vectors' sizes, starting on a
// cache line and part-way into one, all silent, with one non-zero byte at each position in
// turn, and with runs of silence among loud frames.
#include "frames/SilentFrames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

using tarvoss::CountUnits;
using tarvoss::FrameBlock;
using tarvoss::SampleType;

struct FormatRow {
    const char* name;
    SampleType type;
    std::uint32_t channels;
};

class SilentFramesForms : public testing::TestWithParam<FormatRow> {
protected:
    static constexpr CountUnits forms[] = {CountUnits::widest, CountUnits::sse2, CountUnits::plain};

    tarvoss::FrameFormat format() const {
        tarvoss::FrameFormat f;
        f.type = GetParam().type;
        f.channels = GetParam().channels;
        f.sampleRate = 44100;
        return f;
    }

    // Every form's count of block, which must be expected.
    static void expectCount(const FrameBlock& block, std::uint64_t expected) {
        for (const CountUnits units : forms) {
            EXPECT_EQ(tarvoss::countSilentFrames(block, units), expected)
                << "form " << static_cast<int>(units) << ", " << block.frames() << " frames";
        }
    }
};

constexpr std::size_t lengths[] = {0,  1,  2,  3,  5,  7,  8,  9,   15,
                                   16, 17, 31, 32, 33, 63, 65, 127, 257};
constexpr std::size_t phases[] = {0, 8, 36};

TEST_P(SilentFramesForms, CountAnAllSilentBlockWhole) {
    for (const std::size_t phase : phases) {
        for (const std::size_t frames : lengths) {
            FrameBlock block(format(), frames + 1, phase);
            block.setFrames(frames);
            std::fill(block.data(), block.data() + block.bytes() + block.format().frameBytes(), 0);
            expectCount(block, frames);
        }
    }
}

// Only the frame holding the non-zero byte is not silent, whichever byte of which frame it is,
// and the byte after the block's last frame is not looked at.
TEST_P(SilentFramesForms, MissOnlyTheFrameWithANonZeroByte) {
    constexpr unsigned char values[] = {0x01, 0x80, 0xff, 0x10};
    for (const std::size_t phase : phases) {
        for (const std::size_t frames : lengths) {
            FrameBlock block(format(), frames + 1, phase);
            block.setFrames(frames);
            const std::size_t frameBytes = block.format().frameBytes();
            std::fill(block.data(), block.data() + (frames + 1) * frameBytes, 0);
            block.data()[frames * frameBytes] = 0x7f; // past the end
            for (std::size_t at = 0; at < block.bytes(); ++at) {
                block.data()[at] = values[at % std::size(values)];
                SCOPED_TRACE("byte " + std::to_string(at) + ", phase " + std::to_string(phase));
                expectCount(block, frames - 1);
                block.data()[at] = 0;
            }
        }
    }
}

// The other way round: every frame but one has a non-zero byte, at the same place in each
// (blocks of up to a few vectors: the work grows with the square of the length).
TEST_P(SilentFramesForms, FindTheOneSilentFrameAmongSound) {
    for (const std::size_t phase : phases) {
        for (const std::size_t frames : lengths) {
            if (frames > 65) {
                continue;
            }
            FrameBlock block(format(), std::max<std::size_t>(frames, 1), phase);
            block.setFrames(frames);
            const std::size_t frameBytes = block.format().frameBytes();
            for (std::size_t place = 0; place < frameBytes; ++place) {
                for (std::size_t quiet = 0; quiet < frames; ++quiet) {
                    std::fill(block.data(), block.data() + block.bytes(), 0);
                    for (std::size_t frame = 0; frame < frames; ++frame) {
                        block.data()[frame * frameBytes + place] = frame == quiet ? 0 : 0x21;
                    }
                    SCOPED_TRACE("silent frame " + std::to_string(quiet) + ", byte " +
                                 std::to_string(place) + ", phase " + std::to_string(phase));
                    expectCount(block, 1);
                }
            }
        }
    }
}

// Float samples of -0.0 are not silence: their sign bit is set.
class SilentFloatFrames : public SilentFramesForms {};

TEST_P(SilentFloatFrames, CountNegativeZeroAsSound) {
    FrameBlock block(format(), 100);
    block.setFrames(100);
    std::fill(block.data(), block.data() + block.bytes(), 0);
    const std::size_t samples = 100 * GetParam().channels;
    for (std::size_t i = 0; i < samples; i += 3) {
        if (GetParam().type == SampleType::float32) {
            block.samples<float>()[i] = -0.0f;
        } else {
            block.samples<double>()[i] = -0.0;
        }
    }
    std::uint64_t silent = 0;
    for (std::size_t frame = 0; frame < 100; ++frame) {
        bool any = false;
        for (std::uint32_t c = 0; c < GetParam().channels; ++c) {
            any = any || (frame * GetParam().channels + c) % 3 == 0;
        }
        silent += any ? 0 : 1;
    }
    expectCount(block, silent);
}

// A block of a run's size: runs of silence of every length up to 40 frames between runs of
// sound, each sound frame with its non-zero sample in a channel and byte that move on.
TEST_P(SilentFramesForms, CountRunsOfSilenceInALongBlock) {
    const std::size_t frames = FrameBlock::defaultFrames + 13;
    FrameBlock block(format(), frames);
    block.setFrames(frames);
    const std::size_t frameBytes = block.format().frameBytes();
    std::fill(block.data(), block.data() + block.bytes(), 0);
    std::uint64_t silent = 0;
    std::size_t at = 0;
    for (std::size_t run = 0; at < frames; ++run) {
        const std::size_t quiet = std::min(run % 41, frames - at);
        silent += quiet;
        at += quiet;
        const std::size_t loud = std::min(1 + run % 7, frames - at);
        for (std::size_t i = 0; i < loud; ++i, ++at) {
            block.data()[at * frameBytes + (run + i) % frameBytes] = 0x40;
        }
    }
    expectCount(block, silent);
}

const FormatRow formatRows[] = {
    {"Int16Mono", SampleType::int16, 1},     {"Int16Stereo", SampleType::int16, 2},
    {"Int32Mono", SampleType::int32, 1},     {"Int32Stereo", SampleType::int32, 2},
    {"Float32Mono", SampleType::float32, 1}, {"Float32Stereo", SampleType::float32, 2},
    {"Float64Mono", SampleType::float64, 1}, {"Float64Stereo", SampleType::float64, 2},
};

const FormatRow floatRows[] = {
    {"Float32Mono", SampleType::float32, 1},
    {"Float32Stereo", SampleType::float32, 2},
    {"Float64Mono", SampleType::float64, 1},
    {"Float64Stereo", SampleType::float64, 2},
};

std::string rowName(const testing::TestParamInfo<FormatRow>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(EverySampleType, SilentFramesForms, testing::ValuesIn(formatRows),
                         rowName);
INSTANTIATE_TEST_SUITE_P(FloatSamples, SilentFloatFrames, testing::ValuesIn(floatRows), rowName);

} // namespace
