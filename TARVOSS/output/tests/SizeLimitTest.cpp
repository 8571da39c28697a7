// The size limits of the output forms: the frames each holds, and a sink that stops at the limit
// without leaving a gap in the sound.
#include "output/SizeLimit.h"
#include "MemoryFrames.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using tarvoss::formats::Container;
using tarvoss::formats::Encoding;
using tarvoss::formats::SoundFormat;
using tarvoss::output::framesTheFormHolds;

struct FormCase {
    const char* name;
    SoundFormat format;
    std::size_t pictureBytes; // of the metadata's one picture; 0: no metadata
    std::optional<std::uint64_t> frames;
};

void PrintTo(const FormCase& row, std::ostream* out) {
    *out << row.name;
}

class FormLimitTest : public ::testing::TestWithParam<FormCase> {};

TEST_P(FormLimitTest, FramesTheFormHolds) {
    const FormCase& row = GetParam();
    tarvoss::formats::Metadata metadata;
    metadata.pictures.push_back({3, "image/png", "", std::vector<unsigned char>(row.pictureBytes)});
    EXPECT_EQ(framesTheFormHolds(row.format, row.pictureBytes == 0 ? nullptr : &metadata),
              row.frames);
}

// AIFF: 4 GiB less 64 KiB for its header and text chunks, and the bytes of the pictures it
// carries in its ID3 chunk, as whole frames.
INSTANTIATE_TEST_SUITE_P(
    Forms, FormLimitTest,
    ::testing::Values(
        FormCase{"aiff_16_bit_stereo",
                 {Container::aiff, Encoding::pcm16, 2, 44100},
                 0,
                 (0xffffffffull - 65536) / 4},
        FormCase{"aiff_24_bit_mono",
                 {Container::aiff, Encoding::pcm24, 1, 48000},
                 0,
                 (0xffffffffull - 65536) / 3},
        FormCase{"aiff_with_a_picture_of_a_mebibyte",
                 {Container::aiff, Encoding::pcm16, 2, 44100},
                 1 << 20,
                 (0xffffffffull - 65536 - (1 << 20) - 9 - 64) / 4},
        FormCase{
            "wave_becomes_rf64", {Container::wave, Encoding::pcm16, 2, 44100}, 0, std::nullopt},
        FormCase{"wave64", {Container::w64, Encoding::pcm24, 2, 96000}, 0, std::nullopt},
        FormCase{"flac", {Container::flac, Encoding::pcm24, 2, 96000}, 0, std::nullopt}),
    [](const ::testing::TestParamInfo<FormCase>& info) { return std::string(info.param.name); });

// The block that would pass the limit is refused whole, and so is every later one, even one
// that would fit: the output never skips sound.
TEST(SizeLimitedSinkTest, StopsAtTheBlockThatWouldPassTheLimitAndSaysSo) {
    tarvoss::FrameFormat format;
    format.channels = 2;
    format.sampleRate = 44100;
    testsupport::MemorySink inner(format);
    tarvoss::output::SizeLimitedSink sink(inner, {Container::aiff, Encoding::pcm16, 2, 44100},
                                          2500);
    tarvoss::FrameBlock block(format, 1000);
    block.setFrames(1000);
    EXPECT_TRUE(sink.write(block));
    EXPECT_TRUE(sink.write(block));
    EXPECT_EQ(sink.failure(), "");
    EXPECT_FALSE(sink.write(block));
    block.setFrames(400);
    EXPECT_FALSE(sink.write(block));
    EXPECT_TRUE(sink.limitReached());
    EXPECT_EQ(sink.framesWritten(), 2000u);
    EXPECT_TRUE(sink.finish());
    EXPECT_EQ(inner.finishes(), 1);
    EXPECT_EQ(sink.failure(),
              "the levelled frames reached 2500, all that an AIFF file can hold (its 32-bit "
              "sizes end at 4 GiB), before the input ended; give an OUTPUT ending in .wav "
              "(written as RF64 past 4 GiB), .w64 or .flac, or level the recording in shorter "
              "parts");
}

} // namespace
