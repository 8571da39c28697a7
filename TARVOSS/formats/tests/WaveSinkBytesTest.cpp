// The WAVE writer's sample bytes: blocks whose type holds the file's encoding go to the file
// straight from the block, others are encoded through the writer's buffer; either way the file
// is its header followed by the bytes encodeSamples gives, whatever the lengths, the blocks'
// places in memory, silences left as holes (at the start, between and at the end) or an older
// and longer file in the output's place.
#include "FormatsTestSupport.h"
#include "RiffBytes.h"

#include "SampleCodec.h"
#include "SoundFormat.h"
#include "WaveSink.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace tarvoss::formats;
using namespace formatstest;
using riffbytes::TempDir;

struct SinkBytesCase {
    const char* name;
    Encoding encoding;
    std::uint32_t channels;
    std::vector<std::size_t> blockFrames; // the blocks written, in order
    std::string sound;   // each block: 'L' loud, 'S' only zeros, 'M' zeros in its middle half
    std::size_t phase;   // the blocks' bytes this far into a cache line
    bool overLongerFile; // the output's path holds a longer file already
};

void PrintTo(const SinkBytesCase& row, std::ostream* out) {
    *out << row.name;
}

class WaveSinkBytes : public ::testing::TestWithParam<SinkBytesCase> {};

TEST_P(WaveSinkBytes, FileIsTheHeaderAndTheEncodedSamples) {
    const SinkBytesCase& c = GetParam();
    const FrameFormat format =
        frameFormatFor(SoundFormat{Container::wave, c.encoding, c.channels, 44100});
    WaveSinkPlan plan;
    plan.encoding = c.encoding;
    plan.channels = c.channels;
    plan.sampleRate = 44100;

    TempDir dir;
    const std::string path = dir.file("out.wav");
    const std::uint64_t header = waveFileBytes(plan, 0);
    if (c.overLongerFile) {
        riffbytes::writeFile(path, std::string(header + (8u << 20), '\xAA'));
    }
    std::string error;
    const auto sink = WaveSink::create(path, plan, format, error);
    ASSERT_NE(sink, nullptr) << error;

    std::string expected;
    for (std::size_t index = 0; index < c.blockFrames.size(); ++index) {
        const std::size_t frames = c.blockFrames[index];
        FrameBlock block(format, frames, c.phase);
        block.setFrames(frames);
        if (c.sound[index] == 'S') {
            std::memset(block.data(), 0, block.bytes());
        } else {
            const FrameBlock signal = signalBlock(format, frames);
            std::memcpy(block.data(), signal.data(), signal.bytes());
        }
        if (c.sound[index] == 'M') {
            const std::size_t frameBytes = format.frameBytes();
            std::memset(block.data() + frames / 4 * frameBytes, 0, frames / 2 * frameBytes);
        }
        std::string encoded(frames * c.channels * encodedBytes(c.encoding), '\0');
        encodeSamples(block, 0, frames, c.encoding,
                      reinterpret_cast<unsigned char*>(encoded.data()));
        expected += encoded;
        ASSERT_TRUE(sink->write(block));
    }
    ASSERT_TRUE(sink->finish());

    const std::string file = riffbytes::readFile(path);
    ASSERT_EQ(file.size(), waveFileBytes(plan, expected.size()));
    EXPECT_TRUE(file.compare(header, expected.size(), expected) == 0);
    EXPECT_EQ(riffbytes::readFileStart(path, 4), "RIFF");
}

// The writer looks for silence in pieces of a megabyte: blocks of more frames than that, and
// silences of more than that, leave whole pieces unwritten between those written.
constexpr std::size_t megabyteFloatStereo = (1u << 20) / 8;

INSTANTIATE_TEST_SUITE_P(
    Blocks, WaveSinkBytes,
    ::testing::Values(
        SinkBytesCase{"float_stereo_odd_blocks",
                      Encoding::float32,
                      2,
                      {megabyteFloatStereo + 1, 3, 70001},
                      "LLL",
                      0,
                      false},
        SinkBytesCase{"float_stereo_silences_at_both_ends_and_between",
                      Encoding::float32,
                      2,
                      {3 * megabyteFloatStereo, 12345, 2 * megabyteFloatStereo + 7,
                       megabyteFloatStereo, 3 * megabyteFloatStereo + 1},
                      "SLSLS",
                      4,
                      false},
        SinkBytesCase{
            "float_stereo_silences_inside_blocks",
            Encoding::float32,
            2,
            {4 * megabyteFloatStereo + 3, 2 * megabyteFloatStereo, 5 * megabyteFloatStereo},
            "MLM",
            0,
            false},
        SinkBytesCase{"float_stereo_over_a_longer_file",
                      Encoding::float32,
                      2,
                      {megabyteFloatStereo / 2 + 1, megabyteFloatStereo},
                      "LS",
                      0,
                      true},
        SinkBytesCase{"double_mono", Encoding::float64, 1, {99999, 262144, 5}, "LSL", 8, false},
        SinkBytesCase{"int32_mono_odd_count", Encoding::pcm32, 1, {1, 300001, 2}, "LLL", 12, false},
        SinkBytesCase{"int16_stereo", Encoding::pcm16, 2, {262144, 1001}, "LS", 2, false},
        SinkBytesCase{"int24_stereo_through_the_buffer",
                      Encoding::pcm24,
                      2,
                      {300001, 262144, 17},
                      "LSL",
                      4,
                      true},
        SinkBytesCase{
            "int8_mono_through_the_buffer", Encoding::pcm8, 1, {70001, 3}, "LL", 0, false}),
    [](const ::testing::TestParamInfo<SinkBytesCase>& info) {
        return std::string(info.param.name);
    });

} // namespace
