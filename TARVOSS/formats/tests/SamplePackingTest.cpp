// Packing 24- and 8-bit samples and turning float samples into integers: every vector form the
// processor has and the plain form give the samples their bytes encode (the integers the plain
// float conversion gives), at every count around the registers' widths, without touching a
// byte past what they are given; a WAVE file written and read in blocks larger than the writer's
// buffer holds exactly those bytes.
#include "FormatsTestSupport.h"
#include "RiffBytes.h"

#include "SamplePacking.h"
#include "SoundInput.h"
#include "WaveSink.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace tarvoss::formats;
using riffbytes::TempDir;

// Values of the 24-bit range: its ends, 0, -1, and an uneven spread between them.
std::vector<std::int32_t> values24(std::size_t count) {
    static constexpr std::int32_t ends[] = {0x123456, -0x800000, 0x7fffff, 0, -1, 1, -0x654321};
    std::vector<std::int32_t> values;
    std::uint32_t state = 0x2545f491u;
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        values.push_back(i < std::size(ends) ? ends[i]
                                             : static_cast<std::int32_t>(state << 8) >> 8);
    }
    return values;
}

std::vector<unsigned char> littleEndian24(const std::vector<std::int32_t>& values) {
    std::vector<unsigned char> bytes;
    for (const std::int32_t value : values) {
        const auto bits = static_cast<std::uint32_t>(value);
        bytes.push_back(static_cast<unsigned char>(bits));
        bytes.push_back(static_cast<unsigned char>(bits >> 8));
        bytes.push_back(static_cast<unsigned char>(bits >> 16));
    }
    return bytes;
}

std::int32_t leftJustified(std::int32_t value24) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value24) << 8);
}

struct UnitsCase {
    const char* name;
    PackingUnits units;
};

class Packing : public ::testing::TestWithParam<UnitsCase> {
protected:
    void SetUp() override { setPackingUnits(GetParam().units); }
    void TearDown() override { setPackingUnits(PackingUnits::widest); }
};

// Counts below, at and past the registers of 4, 8 and 16 samples, and one of many registers.
const std::size_t counts[] = {0,  1,  2,  3,  4,  5,  7,  8,  9,  11,
                              12, 15, 16, 17, 23, 24, 25, 31, 33, 1027};

TEST_P(Packing, Unpack24GivesLeftJustifiedSamplesInPlace) {
    for (const std::size_t count : counts) {
        SCOPED_TRACE(count);
        const std::vector<std::int32_t> values = values24(count);
        const std::vector<unsigned char> bytes = littleEndian24(values);
        // Exactly the room the samples take as int32: a read or write past it is a fault that
        // the sanitizer builds report.
        std::vector<unsigned char> data(4 * count);
        std::copy(bytes.begin(), bytes.end(), data.begin());
        unpack24InPlace(data.data(), count);
        for (std::size_t i = 0; i < count; ++i) {
            std::int32_t got = 0;
            std::memcpy(&got, data.data() + 4 * i, 4);
            ASSERT_EQ(got, leftJustified(values[i])) << "sample " << i;
        }
    }
}

TEST_P(Packing, Pack24KeepsTheHighThreeBytesAndWritesNoMore) {
    for (const std::size_t count : counts) {
        SCOPED_TRACE(count);
        const std::vector<std::int32_t> values = values24(count);
        std::vector<std::int32_t> samples;
        for (std::size_t i = 0; i < count; ++i) {
            // The lowest byte, which the file does not hold, is not 0.
            samples.push_back(leftJustified(values[i]) | static_cast<std::int32_t>(i % 256));
        }
        constexpr unsigned char guard = 0xa5;
        std::vector<unsigned char> out(3 * count + 8, guard);
        pack24(samples.data(), count, out.data());
        const std::vector<unsigned char> expected = littleEndian24(values);
        ASSERT_EQ(std::vector<unsigned char>(out.begin(), out.begin() + 3 * count), expected);
        EXPECT_EQ(std::vector<unsigned char>(out.begin() + 3 * count, out.end()),
                  std::vector<unsigned char>(8, guard));
    }
}

TEST_P(Packing, Unpack8MakesTheSamplesSignedInPlace) {
    for (const std::size_t count : counts) {
        SCOPED_TRACE(count);
        std::vector<unsigned char> data(4 * count);
        for (std::size_t i = 0; i < count; ++i) {
            data[i] = static_cast<unsigned char>(i * 37 + 128); // 0x80 (silence) first
        }
        const std::vector<unsigned char> bytes(data.begin(), data.begin() + count);
        unpack8InPlace(data.data(), count);
        for (std::size_t i = 0; i < count; ++i) {
            std::int32_t got = 0;
            std::memcpy(&got, data.data() + 4 * i, 4);
            ASSERT_EQ(got, (static_cast<std::int32_t>(bytes[i]) - 128) * (1 << 24))
                << "sample " << i;
        }
    }
}

// Float samples of every kind: full scale and just past it either way, the largest finite
// values, infinities, NaN of either sign and a signalling one, signed zeros, the smallest
// subnormals of float and double, the halves between two integers, values a step either side
// of them, and an uneven spread.
template <class Sample>
std::vector<Sample> floatValues(std::size_t count) {
    const double step = 1.0 / 2147483648.0; // one integer step
    const double special[] = {1.0,
                              -1.0,
                              0.5,
                              -0.0,
                              0.0,
                              1.5,
                              -7.0,
                              1.0 - step / 2,
                              -1.0 - step / 2,
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN(),
                              2.5 * step,
                              -2.5 * step,
                              -0.5 * step,
                              0.5 * step,
                              0.4999999999 * step,
                              1e-300,
                              123456.5 * step,
                              -123456.5 * step,
                              std::nextafter(-0.5 * step, 0.0),
                              std::nextafter(1.0, 2.0),
                              std::nextafter(-1.0, -2.0),
                              static_cast<double>(std::nextafter(1.0f, 2.0f)),
                              static_cast<double>(std::nextafter(-1.0f, -2.0f)),
                              -1.0 + step / 2,
                              1.0 - step,
                              static_cast<double>(std::numeric_limits<float>::max()),
                              static_cast<double>(std::numeric_limits<float>::lowest()),
                              std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::lowest(),
                              -std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::signaling_NaN(),
                              static_cast<double>(std::numeric_limits<float>::denorm_min()),
                              -static_cast<double>(std::numeric_limits<float>::denorm_min()),
                              std::numeric_limits<double>::denorm_min(),
                              -std::numeric_limits<double>::denorm_min()};
    std::vector<Sample> values;
    std::uint32_t state = 0x9e3779b9u;
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        const double spread = (static_cast<double>(state) / 4294967296.0 - 0.5) * 2.2;
        values.push_back(static_cast<Sample>(i < std::size(special) ? special[i] : spread));
    }
    return values;
}

template <class Sample>
void expectTheScalarForm() {
    // Every count at every place a register can start from.
    for (const std::size_t count : counts) {
        for (std::size_t offset = 0; offset < 4; ++offset) {
            SCOPED_TRACE(::testing::Message() << count << " samples from " << offset);
            const std::vector<Sample> values = floatValues<Sample>(count + offset);
            std::vector<std::int32_t> out(count + 1, 0x5a5a5a5a);
            floatsToInt32(values.data() + offset, count, out.data());
            for (std::size_t i = 0; i < count; ++i) {
                ASSERT_EQ(out[i], floatToInt32(values[offset + i])) << "sample " << i;
            }
            EXPECT_EQ(out[count], 0x5a5a5a5a) << "written past the end";
        }
    }
}

TEST_P(Packing, FloatsBecomeIntegersAsTheScalarFormMakesThem) {
    expectTheScalarForm<float>();
    expectTheScalarForm<double>();
}

TEST(FloatToInt32, FullScaleRoundingAndNaN) {
    EXPECT_EQ(floatToInt32(1.0), INT32_MAX);
    EXPECT_EQ(floatToInt32(-1.0), INT32_MIN);
    EXPECT_EQ(floatToInt32(0.5), 1 << 30);
    EXPECT_EQ(floatToInt32(2.5 / 2147483648.0), 3);   // halves go up
    EXPECT_EQ(floatToInt32(-2.5 / 2147483648.0), -2); // towards plus infinity
    EXPECT_EQ(floatToInt32(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(floatToInt32(-std::numeric_limits<double>::infinity()), INT32_MIN);
    EXPECT_EQ(floatToInt32(-std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(floatToInt32(std::nextafter(1.0, 2.0)), INT32_MAX);
    EXPECT_EQ(floatToInt32(std::nextafter(-1.0, -2.0)), INT32_MIN);
    EXPECT_EQ(floatToInt32(std::numeric_limits<float>::lowest()), INT32_MIN);
    EXPECT_EQ(floatToInt32(std::numeric_limits<float>::denorm_min()), 0);
    EXPECT_EQ(floatToInt32(-std::numeric_limits<float>::denorm_min()), 0);
}

INSTANTIATE_TEST_SUITE_P(Units, Packing,
                         ::testing::Values(UnitsCase{"widest", PackingUnits::widest},
                                           UnitsCase{"ssse3", PackingUnits::ssse3},
                                           UnitsCase{"plain", PackingUnits::plain}),
                         [](const auto& info) { return std::string(info.param.name); });

// 200 000 stereo frames are more than the writer's megabyte of buffer at 3 bytes a sample: the
// block is encoded in pieces that meet inside a frame's bytes; read back in blocks of another
// size, every sample is the one written.
TEST(Packing24File, BlockLargerThanTheWritersBufferIsWrittenAndReadExactly) {
    constexpr std::size_t frames = 200'000;
    const std::vector<std::int32_t> values = values24(2 * frames);
    const tarvoss::FrameFormat format{tarvoss::SampleType::int32, 2, 48000, 24};
    tarvoss::FrameBlock block(format, frames);
    block.setFrames(frames);
    for (std::size_t i = 0; i < values.size(); ++i) {
        block.samples<std::int32_t>()[i] = leftJustified(values[i]) | 0x7f;
    }
    TempDir dir;
    const std::string path = dir.file("wide.wav");
    WaveSinkPlan plan;
    plan.encoding = Encoding::pcm24;
    plan.channels = 2;
    plan.sampleRate = 48000;
    std::string error;
    auto sink = WaveSink::create(path, plan, format, error);
    ASSERT_NE(sink, nullptr) << error;
    ASSERT_TRUE(sink->write(block));
    ASSERT_TRUE(sink->finish());

    const std::string file = riffbytes::readFile(path);
    const std::vector<unsigned char> expected = littleEndian24(values);
    ASSERT_EQ(file.size(), 44 + expected.size());
    EXPECT_EQ(std::memcmp(file.data() + 44, expected.data(), expected.size()), 0);

    OpenedInput input = openSoundInput(path);
    ASSERT_TRUE(input.ok()) << input.error;
    tarvoss::ReadResult::Status status{};
    const tarvoss::FrameBlock back = formatstest::readAll(*input.source, &status, 65'537);
    EXPECT_EQ(status, tarvoss::ReadResult::Status::end);
    ASSERT_EQ(back.frames(), frames);
    for (std::size_t i = 0; i < values.size(); ++i) {
        ASSERT_EQ(back.samples<std::int32_t>()[i], leftJustified(values[i])) << "sample " << i;
    }
}

} // namespace
