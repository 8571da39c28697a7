// Frames over WAVE files: block reads with a short final block, a last partial frame, a file
// that ends early, mono; frame-at-a-time reading followed by block reading; and the exact file
// that a sink writes.
#include "frames/WaveFrames.h"
#include "SoundTestFiles.h"
#include "WaveFile.h"
#include "frames/FrameReader.h"
#include "frames/SilentFrames.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using namespace riffbytes;
using namespace soundtest;
using tarvoss::FrameBlock;
using tarvoss::ReadResult;
using tarvoss::WaveFile;

std::vector<std::int16_t> ramp(std::size_t count) {
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = static_cast<std::int16_t>(static_cast<int>(i) * 131 % 60000 - 30000);
    }
    return samples;
}

struct ReadCase {
    const char* name;
    std::uint16_t channels;
    std::uint32_t presentBytes;  // sample bytes in the file
    std::uint32_t declaredBytes; // what the "data" chunk says
    std::size_t blockFrames;
    std::vector<std::size_t> blocks; // frames of each read, up to the last one
    ReadResult::Status last;         // the status of the last read
    std::size_t zeroBytes;           // bytes completing a last partial frame
};

void PrintTo(const ReadCase& row, std::ostream* out) {
    *out << row.name;
}

class WaveSourceTest : public ::testing::TestWithParam<ReadCase> {
protected:
    void SetUp() override { ASSERT_TRUE(dir.valid()); }
    TempDir dir;
    const std::string path = dir.file("in.wav");
};

TEST_P(WaveSourceTest, HandsOutTheFileInBlocks) {
    const ReadCase& c = GetParam();
    const std::string payload = sampleBytes(ramp(c.presentBytes / 2 + 1)).substr(0, c.presentBytes);
    writeFile(path, riff("WAVE", chunk("fmt ", pcmFormat(c.channels, 8000)) +
                                     chunkDeclaring("data", c.declaredBytes, payload)));
    WaveFile wave;
    ASSERT_EQ(wave.open(path.c_str(), nullptr, WaveFile::readMode), tarvoss::S_OK);
    tarvoss::WaveFrameSource source(wave);
    ASSERT_EQ(source.format().channels, c.channels);
    EXPECT_EQ(source.declaredFrames(), (c.declaredBytes + 2u * c.channels - 1) / (2u * c.channels));

    FrameBlock block(source.format(), c.blockFrames);
    std::string got;
    for (std::size_t n = 0; n < c.blocks.size(); ++n) {
        const ReadResult result = source.read(block);
        EXPECT_EQ(result.frames, c.blocks[n]) << "read " << n;
        EXPECT_EQ(block.frames(), c.blocks[n]) << "read " << n;
        EXPECT_EQ(result.status, n + 1 == c.blocks.size() ? c.last : ReadResult::Status::ok)
            << "read " << n;
        got.append(reinterpret_cast<const char*>(block.data()), block.bytes());
    }
    // What the file holds, in whole frames (a frame the file ends inside of is dropped), and
    // the zero bytes that complete a frame the "data" chunk ends inside of.
    const std::size_t frameBytes = 2u * c.channels;
    std::string expected = payload.substr(0, payload.size() / frameBytes * frameBytes);
    if (c.zeroBytes != 0) {
        expected = payload + std::string(c.zeroBytes, '\0');
    }
    EXPECT_EQ(got, expected);
    // After the end every read gives nothing.
    const ReadResult after = source.read(block);
    EXPECT_EQ(after.frames, 0u);
    EXPECT_EQ(block.frames(), 0u);
    EXPECT_NE(after.status, ReadResult::Status::ok);
}

INSTANTIATE_TEST_SUITE_P(
    Reads, WaveSourceTest,
    ::testing::Values(
        ReadCase{"short_final_block",
                 2,
                 4000,
                 4000,
                 300,
                 {300, 300, 300, 100},
                 ReadResult::Status::end,
                 0},
        ReadCase{"whole_blocks_then_an_empty_read",
                 2,
                 2400,
                 2400,
                 300,
                 {300, 300, 0},
                 ReadResult::Status::end,
                 0},
        ReadCase{"mono", 1, 1000, 1000, 256, {256, 244}, ReadResult::Status::end, 0},
        ReadCase{"last_frame_partial", 2, 1206, 1206, 200, {200, 102}, ReadResult::Status::end, 2},
        ReadCase{"mono_odd_byte", 1, 9, 9, 16, {5}, ReadResult::Status::end, 1},
        ReadCase{"file_ends_between_frames",
                 2,
                 800,
                 2000,
                 150,
                 {150, 50},
                 ReadResult::Status::truncated,
                 0},
        ReadCase{"file_ends_inside_a_frame",
                 2,
                 802,
                 2000,
                 150,
                 {150, 50},
                 ReadResult::Status::truncated,
                 0},
        ReadCase{"file_ends_at_a_block_edge",
                 2,
                 1200,
                 4000,
                 150,
                 {150, 150, 0},
                 ReadResult::Status::truncated,
                 0},
        ReadCase{"no_frames", 2, 0, 0, 64, {0}, ReadResult::Status::end, 0}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

class WaveFramesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.valid()); }
    TempDir dir;
    const std::string path = dir.file("in.wav");
};

TEST_F(WaveFramesTest, OnlyMonoAndStereoSixteenBitFilesAreLevellable) {
    const tarvoss::WaveFormat mono{1, 1, 8000, 16000, 2, 16, 0};
    const tarvoss::WaveFormat stereo{1, 2, 8000, 32000, 4, 16, 0};
    EXPECT_TRUE(tarvoss::isLevellableWave(&mono));
    EXPECT_TRUE(tarvoss::isLevellableWave(&stereo));
    for (tarvoss::WaveFormat refused :
         {tarvoss::WaveFormat{1, 2, 8000, 32000, 2, 16, 0},
          tarvoss::WaveFormat{1, 1, 8000, 0, 4, 16, 0},
          tarvoss::WaveFormat{1, 3, 8000, 0, 6, 16, 0}, tarvoss::WaveFormat{1, 2, 0, 0, 4, 16, 0},
          tarvoss::WaveFormat{1, 0, 8000, 0, 0, 16, 0}}) {
        EXPECT_FALSE(tarvoss::isLevellableWave(&refused))
            << refused.channels << " channels, " << refused.blockAlign << " bytes a frame";
    }
    EXPECT_FALSE(tarvoss::isLevellableWave(nullptr));
}

// Frames taken one at a time and then in blocks are the file's frames, once each, in order.
TEST_F(WaveFramesTest, ReaderHandsOutPendingFramesBeforeReadingOn) {
    const std::vector<std::int16_t> samples = ramp(2 * 1000);
    writeFile(path, pcmWave(2, 8000, samples));
    WaveFile wave;
    ASSERT_EQ(wave.open(path.c_str(), nullptr, WaveFile::readMode), tarvoss::S_OK);
    tarvoss::WaveFrameSource source(wave);
    tarvoss::FrameReader reader(source, 64);

    std::vector<std::int16_t> got;
    for (int n = 0; n < 10; ++n) {
        std::int16_t left = 0;
        std::int16_t right = 0;
        ASSERT_TRUE(reader.next(left, right));
        got.push_back(left);
        got.push_back(right);
    }
    EXPECT_EQ(reader.pendingFrames(), 54u);
    FrameBlock block(reader.format(), 500);
    for (ReadResult result; result.status == ReadResult::Status::ok;) {
        result = reader.read(block);
        const auto read = block.samples<std::int16_t>();
        got.insert(got.end(), read.begin(), read.end());
    }
    EXPECT_EQ(got, samples);
    std::int16_t left = 7;
    std::int16_t right = 8;
    EXPECT_FALSE(reader.next(left, right));
    EXPECT_EQ(left, 7);
    EXPECT_EQ(right, 8);
}

TEST_F(WaveFramesTest, ReaderGivesMonoFramesARightSampleOfZero) {
    writeFile(path, pcmWave(1, 8000, {5, -6, 7}));
    WaveFile wave;
    ASSERT_EQ(wave.open(path.c_str(), nullptr, WaveFile::readMode), tarvoss::S_OK);
    tarvoss::WaveFrameSource source(wave);
    tarvoss::FrameReader reader(source, 2);
    std::vector<std::pair<int, int>> frames;
    std::int16_t left = 1;
    std::int16_t right = 1;
    while (reader.next(left, right)) {
        frames.emplace_back(left, right);
    }
    EXPECT_EQ(frames, (std::vector<std::pair<int, int>>{{5, 0}, {-6, 0}, {7, 0}}));
    EXPECT_EQ(reader.endStatus(), ReadResult::Status::end);
}

// What a sink writes is the file that the same frames give through WaveFile's own writing.
TEST_F(WaveFramesTest, SinkWritesTheSameFileAsByteWrites) {
    const tarvoss::WaveFormat stereo{1, 2, 8000, 32000, 4, 16, 0};
    const std::vector<std::int16_t> samples = ramp(2 * 700);
    const std::string blocks = dir.file("blocks.wav");
    {
        WaveFile wave;
        ASSERT_EQ(wave.open(blocks.c_str(), &stereo, WaveFile::writeMode), tarvoss::S_OK);
        tarvoss::WaveFrameSink sink(wave, tarvoss::waveFrameFormat(stereo));
        FrameBlock block(sink.format(), 300);
        for (std::size_t first = 0; first < 700; first += 300) {
            const std::size_t frames = std::min<std::size_t>(300, 700 - first);
            block.setFrames(frames);
            std::copy_n(samples.begin() + 2 * first, 2 * frames,
                        block.samples<std::int16_t>().begin());
            ASSERT_TRUE(sink.write(block));
        }
        EXPECT_EQ(sink.framesWritten(), 700u);
        ASSERT_TRUE(sink.finish());
    }
    writeFile(path, "");
    {
        WaveFile wave;
        ASSERT_EQ(wave.open(path.c_str(), &stereo, WaveFile::writeMode), tarvoss::S_OK);
        const std::string bytes = sampleBytes(samples);
        std::uint32_t written = 0;
        ASSERT_EQ(wave.write(static_cast<std::uint32_t>(bytes.size()), bytes.data(), &written),
                  tarvoss::S_OK);
        ASSERT_EQ(wave.close(), tarvoss::S_OK);
    }
    EXPECT_EQ(readFile(blocks), readFile(path));
    EXPECT_EQ(chunkPayload(readFile(blocks), "data"), sampleBytes(samples));
}

TEST_F(WaveFramesTest, SinkRefusesBlocksOfAnotherFormat) {
    const tarvoss::WaveFormat stereo{1, 2, 8000, 32000, 4, 16, 0};
    WaveFile wave;
    ASSERT_EQ(wave.open(path.c_str(), &stereo, WaveFile::writeMode), tarvoss::S_OK);
    tarvoss::WaveFrameSink sink(wave, tarvoss::waveFrameFormat(stereo));
    tarvoss::FrameFormat mono = sink.format();
    mono.channels = 1;
    FrameBlock block(mono, 4);
    block.setFrames(4);
    EXPECT_FALSE(sink.write(block));
    EXPECT_EQ(sink.framesWritten(), 0u);
}

// Silence is every sample of the frame 0; the count is by frames, whatever the sample type.
TEST(SilentFramesTest, CountsFramesWhoseSamplesAreAllZero) {
    tarvoss::FrameFormat format;
    format.channels = 2;
    FrameBlock stereo(format, 4);
    stereo.setFrames(4);
    const std::int16_t pairs[] = {0, 0, 0, 5, -1, 0, 0, 0};
    std::copy(std::begin(pairs), std::end(pairs), stereo.samples<std::int16_t>().begin());
    EXPECT_EQ(tarvoss::countSilentFrames(stereo), 2u);

    format.channels = 1;
    FrameBlock mono(format, 3);
    mono.setFrames(3);
    const std::int16_t singles[] = {0, 9, 0};
    std::copy(std::begin(singles), std::end(singles), mono.samples<std::int16_t>().begin());
    EXPECT_EQ(tarvoss::countSilentFrames(mono), 2u);

    format.type = tarvoss::SampleType::float64;
    format.channels = 2;
    FrameBlock wide(format, 2);
    wide.setFrames(2);
    const double values[] = {0.0, 0.0, 0.0, 0.25};
    std::copy(std::begin(values), std::end(values), wide.samples<double>().begin());
    EXPECT_EQ(tarvoss::countSilentFrames(wide), 1u);
}

// Long blocks, where whole vectors of frames are compared at once: a frame that is not silent
// has a single non-zero byte, at every position within the frame in turn.
TEST(SilentFramesTest, CountsEveryFrameSizeAcrossLongBlocks) {
    using tarvoss::SampleType;
    const struct {
        SampleType type;
        std::uint32_t channels;
    } formats[] = {{SampleType::int16, 1},   {SampleType::int16, 2},   {SampleType::int32, 2},
                   {SampleType::float32, 1}, {SampleType::float64, 1}, {SampleType::float64, 2}};
    for (const auto& f : formats) {
        tarvoss::FrameFormat format;
        format.type = f.type;
        format.channels = f.channels;
        const std::size_t frameBytes = format.frameBytes();
        for (const std::size_t frames : {std::size_t{1001}, std::size_t{64}}) {
            FrameBlock block(format, frames);
            block.setFrames(frames);
            std::fill(block.data(), block.data() + block.bytes(), 0);
            std::uint64_t silent = 0;
            for (std::size_t i = 0; i < frames; ++i) {
                if (i % 3 == 0 || i % 7 == 0) {
                    ++silent;
                } else {
                    block.data()[i * frameBytes + i % frameBytes] = 0x10;
                }
            }
            EXPECT_EQ(tarvoss::countSilentFrames(block), silent)
                << frameBytes << "-byte frames, " << frames << " of them";
        }
    }
}

} // namespace

namespace {

// A block can start part-way into a cache line, at a whole sample; its bytes and samples are
// then the same memory, and a move keeps them.
TEST(FrameBlockTest, StartsAtTheAskedPlaceInALine) {
    using tarvoss::SampleType;
    const struct {
        SampleType type;
        std::size_t phase;
        std::size_t expected;
    } cases[] = {{SampleType::int16, 0, 0},
                 {SampleType::int16, 44, 44},
                 {SampleType::int16, 57, 56},
                 {SampleType::float64, 44, 40},
                 {SampleType::int32, 64 + 8, 8}};
    for (const auto& c : cases) {
        tarvoss::FrameFormat format;
        format.type = c.type;
        format.channels = 2;
        FrameBlock block(format, 1000, c.phase);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.data()) % FrameBlock::lineBytes,
                  c.expected)
            << "phase " << c.phase;
        block.setFrames(1000);
        std::fill(block.data(), block.data() + block.bytes(), 0x5A);
        const FrameBlock moved = std::move(block);
        EXPECT_EQ(moved.frames(), 1000u);
        EXPECT_EQ(moved.data()[moved.bytes() - 1], 0x5A);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(moved.data()) % FrameBlock::lineBytes,
                  c.expected);
    }
}

} // namespace
