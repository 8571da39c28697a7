// Recordings measured without levelling: every frame a source gives, and what it says about
// how its data ended.
#include "MeasureFile.h"
#include "LoudnessMeter.h"
#include "TestFiles.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

using namespace loudnesstest;
using tarvoss::FrameSource;
using tarvoss::ReadResult;
using tarvoss::loudness::LoudnessMeter;
using tarvoss::loudness::measureFile;
using tarvoss::loudness::measureSource;
using tarvoss::loudness::SourceLoudness;

// Checks measureSource() with a source held in memory and measureFile() with a WAVE file built
// byte by byte. The source ends with a status the test chooses, so one test body covers a normal
// end, a truncated source and a read error. Where figures are expected from it, they must equal
// those of a LoudnessMeter fed the same signal in one block.
constexpr std::uint32_t rate = 22050;
const FrameFormat stereo16{SampleType::int16, 2, rate, 16};

// Hands out the frames of one block, then ends with the given status.
class BlockSource final : public FrameSource {
public:
    BlockSource(FrameBlock frames, ReadResult::Status ending)
        : frames_(std::move(frames)), ending_(ending) {}
    const FrameFormat& format() const override { return frames_.format(); }
    std::optional<std::uint64_t> declaredFrames() const override { return frames_.frames(); }
    ReadResult read(FrameBlock& block) override {
        // Once all frames are handed out this is 0, and the read gives an empty block with the
        // ending status.
        const std::size_t count = std::min(block.capacity(), frames_.frames() - next_);
        const std::size_t frameBytes = format().frameBytes();
        std::memcpy(block.data(), frames_.data() + next_ * frameBytes, count * frameBytes);
        // measureSource() counts frames by the block, not by the ReadResult, so the block must
        // carry the count too.
        block.setFrames(count);
        next_ += count;
        ReadResult result;
        result.frames = count;
        result.bytes = count * frameBytes;
        // The ending comes with the last frames, not on an extra empty read.
        result.status = next_ == frames_.frames() ? ending_ : ReadResult::Status::ok;
        return result;
    }

private:
    FrameBlock frames_;
    ReadResult::Status ending_;
    // Frames handed out so far; it never passes frames_.frames(), so the subtraction in read()
    // cannot wrap.
    std::size_t next_ = 0;
};

struct EndingCase {
    const char* name;
    ReadResult::Status ending;
    bool measured;
    const char* error;
};

class SourceEnding : public testing::TestWithParam<EndingCase> {};

TEST_P(SourceEnding, MeasuresWhatWasReadAndSaysHowItEnded) {
    const EndingCase& ending = GetParam();
    // 44223 frames in blocks of 5000 take nine reads. The ninth brings 4223 frames along with the
    // ending, so a loop that dropped that block would fail the count.
    const std::size_t frames = 2 * rate + 123;
    BlockSource source(makeBlock(stereo16, sine(500, -10, rate), frames), ending.ending);
    const SourceLoudness result = measureSource(source, 5000);
    EXPECT_EQ(result.frames, frames);
    EXPECT_EQ(result.inputEnd, ending.ending);
    EXPECT_EQ(result.error, ending.error);
    // An ASSERT, so that the test stops before it dereferences figures that are not there.
    ASSERT_EQ(result.figures.has_value(), ending.measured);
    if (ending.measured) {
        LoudnessMeter direct(stereo16);
        direct.add(makeBlock(stereo16, sine(500, -10, rate), frames));
        EXPECT_EQ(*result.figures, direct.figures());
    }
}

// Truncated data still gives figures, while a read error gives none and names the frames read up
// to then.
INSTANTIATE_TEST_SUITE_P(
    Endings, SourceEnding,
    testing::Values(EndingCase{"end", ReadResult::Status::end, true, ""},
                    EndingCase{"truncated", ReadResult::Status::truncated, true, ""},
                    EndingCase{"read_error", ReadResult::Status::failed, false,
                               "a read error after 44223 frames"}),
    [](const testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.name); });

TEST(MeasureFile, MeasuresAWaveFile) {
    testfiles::TempFolder folder;
    // A 16-bit mono WAVE file: one second of a -20 dBFS 1 kHz sine, 16000 frames a second.
    const FrameBlock tone =
        makeBlock(FrameFormat{SampleType::int16, 1, 16000, 16}, sine(1000, -20, 16000), 16000);
    // Writes the low byte first, as WAVE files need: le(16000, 4) gives 80 3e 00 00 in hex. At
    // most 4 bytes, since a 32-bit value cannot be shifted by 32.
    const auto le = [](std::uint32_t value, int bytes) {
        std::string text;
        for (int byte = 0; byte < bytes; ++byte) {
            text += static_cast<char>((value >> (8 * byte)) & 0xff);
        }
        return text;
    };
    // The samples are copied as they lie in memory, which matches the file's byte order on a
    // little-endian machine.
    const std::string data(reinterpret_cast<const char*>(tone.data()), tone.bytes());
    // These fields add up to the 16 bytes announced below; 32000 is the bytes per second, 16000
    // frames of 2 bytes.
    const std::string format =
        le(1, 2) + le(1, 2) + le(16000, 4) + le(32000, 4) + le(2, 2) + le(16, 2);
    const std::string body = "WAVEfmt " + le(16, 4) + format + "data" +
                             le(static_cast<std::uint32_t>(data.size()), 4) + data;
    // The RIFF size leaves out its own 8-byte header: 4 + 24 + 8 + 32000 = 32036 bytes.
    testfiles::writeFile(folder.file("tone.wav"),
                         "RIFF" + le(static_cast<std::uint32_t>(body.size()), 4) + body);

    const SourceLoudness result = measureFile(folder.file("tone.wav"));
    ASSERT_TRUE(result.figures) << result.error;
    EXPECT_EQ(result.frames, 16000u);
    // One channel has half the energy of two equal ones, so the tone reads 3 LU below its -20 LUFS
    // in stereo.
    EXPECT_NEAR(result.figures->integratedLufs, -23.0, 0.1);
    EXPECT_NEAR(result.figures->samplePeakDbfs, -20.0, 0.05);
}

TEST(MeasureFile, SaysWhyAFileCannotBeOpened) {
    testfiles::TempFolder folder;
    // The folder is new and nothing was written to it, so opening fails and no frame is read.
    const SourceLoudness result = measureFile(folder.file("missing.wav"));
    EXPECT_FALSE(result.figures.has_value());
    EXPECT_EQ(result.error, "no such file");
    EXPECT_EQ(result.frames, 0u);
}

} // namespace
