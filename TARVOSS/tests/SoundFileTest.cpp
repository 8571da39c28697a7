// SoundFile: the inputs it accepts, reading frames (also from files that end early), the three
// phases of a levelling run, its refusals, and its log lines.
#include "SoundFile.h"
#include "RecordingLog.h"
#include "SoundTestFiles.h"
#include "WaveFile.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <latch>
#include <mutex>
#include <optional>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace riffbytes;
using namespace soundtest;
using tarvoss::SoundFile;

struct Frame {
    std::int16_t left;
    std::int16_t right;
    bool operator==(const Frame&) const = default;
};

// Every frame that readSampleFrame hands out.
std::vector<Frame> readAllFrames(SoundFile& sound) {
    std::vector<Frame> frames;
    Frame frame{0, 0};
    while (sound.readSampleFrame(frame.left, frame.right)) {
        frames.push_back(frame);
    }
    return frames;
}

std::vector<std::int16_t> ramp(std::size_t count, int step = 37) {
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = static_cast<std::int16_t>(static_cast<int>(i) * step % 20000 - 10000);
    }
    return samples;
}

class SoundFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.valid()); }

    void writeInput(std::uint16_t channels, std::uint32_t rate,
                    const std::vector<std::int16_t>& samples) {
        writeFile(input, pcmWave(channels, rate, samples));
    }
    std::string outputData() const { return chunkPayload(readFile(output), "data"); }

    TempDir dir;
    const std::string input = dir.file("in.wav");
    const std::string output = dir.file("out.wav");
};

// --- Inputs accepted -----------------------------------------------------------------------------

struct ShapeCase {
    const char* name;
    std::string formatChunk; // payload of "fmt "
    bool accepted;
};

void PrintTo(const ShapeCase& row, std::ostream* out) {
    *out << row.name;
}

class InputShapeTest : public SoundFileTest, public ::testing::WithParamInterface<ShapeCase> {};

// The format tag and the bytes per sample decide how the samples are read: every PCM depth and
// float is taken for what it is, and a shape that is none of them is refused rather than read
// as if it held 16-bit samples.
TEST_P(InputShapeTest, OpensMonoAndStereoFramesOfTheirOwnDepth) {
    const ShapeCase& c = GetParam();
    writeFile(input, riff("WAVE", chunk("fmt ", c.formatChunk) + chunk("data", "12345678")));
    SoundFile sound(input);
    EXPECT_EQ(sound.openInput(), c.accepted);
    EXPECT_EQ(sound.inputOpen(), c.accepted);
    if (c.accepted) {
        EXPECT_EQ(sound.getDataSize(), 8u);
        EXPECT_EQ(sound.getSamplesPerSecond(), readLe32(c.formatChunk, 4));
        EXPECT_EQ(sound.getBlockAlign(), c.formatChunk[12]);
        EXPECT_EQ(sound.getBitsPerSample(), c.formatChunk[14]);
    } else {
        EXPECT_NE(sound.inputProblem(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, InputShapeTest,
    ::testing::Values(ShapeCase{"mono", formatFields(1, 1, 8000, 2, 16), true},
                      ShapeCase{"stereo", formatFields(1, 2, 44100, 4, 16), true},
                      ShapeCase{"stereo_float", formatFields(3, 2, 8000, 8, 32) + le16(0), true},
                      ShapeCase{"mono_32_bit", formatFields(1, 1, 8000, 4, 32), true},
                      ShapeCase{"stereo_8_bit", formatFields(1, 2, 8000, 2, 8), true},
                      ShapeCase{"mono_8_bit", formatFields(1, 1, 8000, 1, 8), true},
                      // Float samples of two bytes do not exist; ADPCM is not PCM.
                      ShapeCase{"stereo_float_two_bytes", formatFields(3, 2, 8000, 4, 32) + le16(0),
                                false},
                      ShapeCase{"mono_adpcm", formatFields(0x11, 1, 8000, 2, 4) + le16(0), false},
                      ShapeCase{"three_channels", formatFields(1, 3, 8000, 6, 16), false},
                      ShapeCase{"no_channels", formatFields(1, 0, 8000, 2, 16), false},
                      ShapeCase{"no_rate", formatFields(1, 2, 0, 4, 16), false}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

struct WideFrameCase {
    const char* name;
    std::string formatChunk;
    std::string data;
    std::vector<Frame> frames;
};

void PrintTo(const WideFrameCase& row, std::ostream* out) {
    *out << row.name;
}

class WideFrameTest : public SoundFileTest, public ::testing::WithParamInterface<WideFrameCase> {};

// Frame by frame, as the sample dump reads, a wider input gives its samples at 16 bits.
TEST_P(WideFrameTest, ReadFrameByFrameAtSixteenBits) {
    const WideFrameCase& c = GetParam();
    writeFile(input, riff("WAVE", chunk("fmt ", c.formatChunk) + chunk("data", c.data)));
    SoundFile sound(input);
    ASSERT_TRUE(sound.openInput()) << sound.inputProblem();
    EXPECT_EQ(readAllFrames(sound), c.frames);
}

INSTANTIATE_TEST_SUITE_P(Depths, WideFrameTest,
                         ::testing::Values(
                             // 0x123456 and -0x000100: their top 16 bits, the low byte dropped.
                             WideFrameCase{"stereo_24_bit",
                                           formatFields(1, 2, 8000, 6, 24),
                                           std::string("\x56\x34\x12\x00\xff\xff", 6),
                                           {{0x1234, -1}}},
                             WideFrameCase{"mono_8_bit",
                                           formatFields(1, 1, 8000, 1, 8),
                                           std::string("\x80\xff\x00", 3),
                                           {{0, 0}, {0x7f00, 0}, {-0x8000, 0}}},
                             // 0.5 and -1.0 in 32-bit float.
                             WideFrameCase{"stereo_float",
                                           formatFields(3, 2, 8000, 8, 32) + le16(0),
                                           std::string("\x00\x00\x00\x3f\x00\x00\x80\xbf", 8),
                                           {{16384, -32768}}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SoundFileTest, RefusesWhatIsNoWaveFile) {
    SoundFile missing(dir.file("missing.wav"));
    EXPECT_FALSE(missing.openInput());
    writeFile(input, "RIFF\x04\0\0\0TEXTnot a wave file");
    SoundFile text(input);
    EXPECT_FALSE(text.openInput());
    EXPECT_FALSE(text.inputOpen());
}

// --- Reading frames ------------------------------------------------------------------------------

TEST_F(SoundFileTest, ReadsStereoFramesThenClosesTheInputAtTheEnd) {
    writeInput(2, 8000, {1, -2, 300, -32768, 32767, 0});
    SoundFile sound(input);
    ASSERT_TRUE(sound.openInput());
    EXPECT_EQ(readAllFrames(sound), (std::vector<Frame>{{1, -2}, {300, -32768}, {32767, 0}}));
    EXPECT_FALSE(sound.inputOpen());
    std::int16_t left = 11;
    std::int16_t right = 22;
    EXPECT_FALSE(sound.readSampleFrame(left, right));
    EXPECT_EQ(left, 11);
    EXPECT_EQ(right, 22);
    EXPECT_EQ(sound.framesRead(), 3u);
    EXPECT_EQ(sound.silentFramesRead(), 0u);
}

TEST_F(SoundFileTest, MissingBytesOfAFrameReadAsZero) {
    writeInput(1, 8000, {5, 0, -7});
    SoundFile mono(input);
    ASSERT_TRUE(mono.openInput());
    EXPECT_EQ(readAllFrames(mono), (std::vector<Frame>{{5, 0}, {0, 0}, {-7, 0}}));
    EXPECT_EQ(mono.silentFramesRead(), 1u);

    // Six bytes of stereo data: the second frame has no right sample.
    writeFile(input, riff("WAVE", chunk("fmt ", pcmFormat(2, 8000)) +
                                      chunk("data", sampleBytes({1, 2, -3}))));
    SoundFile shortFrame(input);
    ASSERT_TRUE(shortFrame.openInput());
    EXPECT_EQ(readAllFrames(shortFrame), (std::vector<Frame>{{1, 2}, {-3, 0}}));

    // Seven bytes: the last frame has only the low byte of its left sample.
    writeFile(input,
              riff("WAVE", chunk("fmt ", pcmFormat(2, 8000)) +
                               chunk("data", sampleBytes({1, 2, -3}) + std::string(1, '\x05'))));
    SoundFile oddFrame(input);
    ASSERT_TRUE(oddFrame.openInput());
    EXPECT_EQ(readAllFrames(oddFrame), (std::vector<Frame>{{1, 2}, {-3, 5}}));
}

// Frames are taken in blocks; what comes out must be what reading blockAlign bytes at a time
// gives, also when the file ends before its "data" chunk says.
struct ExtentCase {
    const char* name;
    std::uint16_t channels;
    std::uint32_t presentBytes;
    std::uint32_t declaredBytes;
    std::size_t expectedFrames;
};

void PrintTo(const ExtentCase& row, std::ostream* out) {
    *out << row.name;
}

class ReadExtentTest : public SoundFileTest, public ::testing::WithParamInterface<ExtentCase> {};

TEST_P(ReadExtentTest, BlockReadingMatchesFrameByFrameReading) {
    const ExtentCase& c = GetParam();
    std::string payload = sampleBytes(ramp(c.presentBytes / 2 + 1)).substr(0, c.presentBytes);
    writeFile(input, riff("WAVE", chunk("fmt ", pcmFormat(c.channels, 8000)) +
                                      chunkDeclaring("data", c.declaredBytes, payload)));

    std::vector<Frame> frameByFrame;
    tarvoss::WaveFile wave;
    ASSERT_EQ(wave.open(input.c_str(), nullptr, tarvoss::WaveFile::readMode), tarvoss::S_OK);
    const std::uint32_t blockAlign = 2u * c.channels;
    for (;;) {
        unsigned char bytes[4] = {0, 0, 0, 0};
        std::uint32_t got = 0;
        if (wave.read(bytes, blockAlign, &got) != tarvoss::S_OK || got == 0) {
            break;
        }
        frameByFrame.push_back(Frame{static_cast<std::int16_t>(bytes[0] | bytes[1] << 8),
                                     static_cast<std::int16_t>(bytes[2] | bytes[3] << 8)});
    }
    ASSERT_EQ(frameByFrame.size(), c.expectedFrames);

    SoundFile sound(input);
    ASSERT_TRUE(sound.openInput());
    EXPECT_EQ(readAllFrames(sound), frameByFrame);
    EXPECT_FALSE(sound.inputOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Extents, ReadExtentTest,
    ::testing::Values(ExtentCase{"empty", 2, 0, 0, 0}, ExtentCase{"stereo", 2, 20000, 20000, 5000},
                      ExtentCase{"stereo_odd_tail", 2, 20003, 20003, 5001},
                      ExtentCase{"mono_odd_tail", 1, 18003, 18003, 9002},
                      ExtentCase{"declared_but_absent", 2, 0, 400, 0},
                      ExtentCase{"ends_between_frames", 2, 20000, 20400, 5000},
                      ExtentCase{"ends_inside_a_frame", 2, 20002, 24000, 5000},
                      ExtentCase{"ends_at_a_block_boundary", 2, 16384, 20000, 4096},
                      ExtentCase{"ends_after_a_block", 2, 16390, 100000, 4097},
                      ExtentCase{"mono_streamed_size", 1, 60001, 0xFFFFFFF0u, 30000}),
    [](const ::testing::TestParamInfo<ExtentCase>& info) { return std::string(info.param.name); });

// --- Levelling runs ------------------------------------------------------------------------------

// With the engine's unity multipliers a run hands back exactly the frames it read, whatever the
// delay, so every frame of each phase must reach the output once and in order.
struct DelayCase {
    const char* name;
    std::uint16_t channels;
    std::uint32_t putGetDelay;
};

void PrintTo(const DelayCase& row, std::ostream* out) {
    *out << row.name;
}

class RunPhasesTest : public SoundFileTest, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(RunPhasesTest, EveryFrameReachesTheOutputOnceInOrder) {
    const DelayCase& c = GetParam();
    const std::vector<std::int16_t> samples = ramp(50u * c.channels);
    writeInput(c.channels, 8000, samples);
    SoundFile sound(input);
    ASSERT_TRUE(sound.openInput());
    ASSERT_TRUE(sound.transformToFile(output, c.putGetDelay));
    EXPECT_FALSE(sound.inputOpen());
    EXPECT_FALSE(sound.outputOpen());
    EXPECT_EQ(sound.putGetDelay(), c.putGetDelay);

    const std::string file = readFile(output);
    EXPECT_EQ(chunkPayload(file, "fmt "), pcmFormat(c.channels, 8000));
    // 2 or 4 bytes for each frame handed back.
    EXPECT_EQ(chunkPayload(file, "data").size(), 50u * 2 * c.channels);
    EXPECT_EQ(samplesOf(chunkPayload(file, "data")), samples);
    EXPECT_EQ(sound.engine().numberOfSamples(), 50u);
    EXPECT_EQ(sound.framesWritten(), 50u);
}

INSTANTIATE_TEST_SUITE_P(
    Delays, RunPhasesTest,
    ::testing::Values(DelayCase{"stereo_no_delay", 2, 0}, DelayCase{"mono_no_delay", 1, 0},
                      DelayCase{"stereo_delay_7", 2, 7}, DelayCase{"mono_delay_49", 1, 49},
                      DelayCase{"delay_equal_to_the_file", 2, 50},
                      // The prefill reads the whole file; the drain writes it all.
                      DelayCase{"prefill_longer_than_the_file", 2, 51},
                      DelayCase{"mono_prefill_longer", 1, 100},
                      DelayCase{"largest_delay_the_ring_holds", 2, 2198}),
    [](const ::testing::TestParamInfo<DelayCase>& info) { return std::string(info.param.name); });

struct ProgressCase {
    const char* name;
    std::uint32_t putGetDelay;
    std::vector<std::string> lines;
};

void PrintTo(const ProgressCase& row, std::ostream* out) {
    *out << row.name;
}

class ProgressLogTest : public SoundFileTest, public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(ProgressLogTest, LogsEachSecondOfSoundPassedInTheMainPhase) {
    const ProgressCase& c = GetParam();
    writeInput(2, 100, ramp(2 * 250));
    SoundFile sound(input);
    ASSERT_TRUE(sound.openInput());
    testsupport::RecordingLog log;
    ASSERT_TRUE(sound.transformToFile(output, c.putGetDelay));
    std::vector<std::string> progress;
    for (const testsupport::LoggedLine& line : log.lines()) {
        if (line.text.rfind("Time is", 0) == 0) {
            EXPECT_EQ(line.category, 3);
            progress.push_back(line.text);
        }
    }
    EXPECT_EQ(progress, c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Progress, ProgressLogTest,
    ::testing::Values(
        ProgressCase{"no_delay",
                     0,
                     {"Time is 1 seconds, samples = 100\n", "Time is 2 seconds, samples = 200\n"}},
        // Prefill frames count towards the progress.
        ProgressCase{"prefill_below_a_second",
                     50,
                     {"Time is 1 seconds, samples = 100\n", "Time is 2 seconds, samples = 200\n"}},
        // A second passed within the prefill logs nothing.
        ProgressCase{"prefill_past_a_second", 150, {"Time is 2 seconds, samples = 200\n"}},
        ProgressCase{"prefill_ending_on_a_second", 100, {"Time is 2 seconds, samples = 200\n"}}),
    [](const ::testing::TestParamInfo<ProgressCase>& info) {
        return std::string(info.param.name);
    });

TEST_F(SoundFileTest, SecondRunIsRefusedWithoutTouchingFiles) {
    writeInput(2, 8000, ramp(200));
    SoundFile sound(input);
    ASSERT_TRUE(sound.openInput());
    ASSERT_TRUE(sound.transformToFile(output, 3));
    const std::string first = readFile(output);
    const std::string other = dir.file("other.wav");
    writeFile(other, "keep me");

    EXPECT_FALSE(sound.transformToFile(output, 3));
    EXPECT_FALSE(sound.transformToFile(other, 0));
    EXPECT_FALSE(sound.transformToFile(dir.file("new.wav"), 0));
    EXPECT_EQ(sound.lastRunFailure(), SoundFile::RunFailure::inputNotOpen);
    EXPECT_EQ(readFile(output), first);
    EXPECT_EQ(readFile(other), "keep me");
    EXPECT_FALSE(std::filesystem::exists(dir.file("new.wav")));
    EXPECT_EQ(sound.putGetDelay(), 3u);
}

TEST_F(SoundFileTest, UncreatableOutputLeavesTheInputOpenForARetry) {
    const std::vector<std::int16_t> samples = ramp(2 * 300);
    writeInput(2, 8000, samples);
    SoundFile sound(input);
    ASSERT_TRUE(sound.openInput());
    EXPECT_FALSE(sound.transformToFile(dir.file("no-such-folder/out.wav"), 5));
    EXPECT_EQ(sound.lastRunFailure(), SoundFile::RunFailure::outputNotCreated);
    EXPECT_EQ(sound.outputErrorNumber(), ENOENT);
    EXPECT_TRUE(sound.inputOpen());
    EXPECT_FALSE(sound.outputOpen());
    EXPECT_EQ(sound.putGetDelay(), 0u);

    ASSERT_TRUE(sound.transformToFile(output, 5));
    EXPECT_EQ(sound.lastRunFailure(), SoundFile::RunFailure::none);
    EXPECT_EQ(samplesOf(outputData()), samples);
}

// Lowers the largest file size this process may write, and lets a write past it fail with
// EFBIG instead of ending the process; both are put back afterwards.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = SIG_DFL;
};

TEST_F(SoundFileTest, FailedWriteFailsTheRunAndStillClosesBothFiles) {
    writeInput(2, 8000, ramp(2 * 100000));
    SoundFile sound(input);
    ASSERT_TRUE(sound.openInput());
    {
        const FileSizeLimit limit(100000);
        EXPECT_FALSE(sound.transformToFile(output, 0));
    }
    EXPECT_EQ(sound.lastRunFailure(), SoundFile::RunFailure::writeFailed);
    EXPECT_FALSE(sound.inputOpen());
    EXPECT_FALSE(sound.outputOpen());
}

// A disk that fills up during the run: the output is written beside the old file, which stays
// as it was, and the partial output goes.
TEST_F(SoundFileTest, FailedWriteLeavesAnExistingOutputAsItWas) {
    writeInput(2, 8000, ramp(2 * 16380));
    writeFile(output, "the output of an earlier run");
    SoundFile sound(input);
    ASSERT_TRUE(sound.openInput());
    {
        const FileSizeLimit limit(4096);
        EXPECT_FALSE(sound.transformToFile(output, 0));
    }
    EXPECT_EQ(sound.lastRunFailure(), SoundFile::RunFailure::writeFailed);
    EXPECT_EQ(readFile(output), "the output of an earlier run");
    EXPECT_EQ(partialFiles(dir.path()), std::vector<std::string>{});
}

// A delay the ring cannot hold would let putSample overwrite frames still pending, so the
// output would silently lose frames; such a run is refused before anything is opened.
struct DelayLimitCase {
    const char* name;
    std::uint32_t window;
    std::uint32_t putGetDelay;
    bool accepted;
};

void PrintTo(const DelayLimitCase& row, std::ostream* out) {
    *out << row.name;
}

class DelayLimitTest : public SoundFileTest,
                       public ::testing::WithParamInterface<DelayLimitCase> {};

TEST_P(DelayLimitTest, RefusesADelayAboveTheWindowLessTwo) {
    const DelayLimitCase& c = GetParam();
    const std::vector<std::int16_t> samples = ramp(2 * 3000);
    writeInput(2, 8000, samples);
    SoundFile sound(input);
    ASSERT_TRUE(sound.openInput());
    ASSERT_TRUE(sound.setSampleWindowSize(c.window, 0, 0));
    EXPECT_EQ(sound.transformToFile(output, c.putGetDelay), c.accepted);
    if (c.accepted) {
        EXPECT_EQ(samplesOf(outputData()), samples);
    } else {
        EXPECT_EQ(sound.lastRunFailure(), SoundFile::RunFailure::delayTooLarge);
        EXPECT_FALSE(std::filesystem::exists(output));
        EXPECT_TRUE(sound.inputOpen());
        EXPECT_EQ(sound.putGetDelay(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, DelayLimitTest,
    ::testing::Values(DelayLimitCase{"window_10_delay_8", 10, 8, true},
                      DelayLimitCase{"window_10_delay_9", 10, 9, false},
                      DelayLimitCase{"window_10_delay_10", 10, 10, false},
                      DelayLimitCase{"window_2_delay_0", 2, 0, true},
                      DelayLimitCase{"window_1_delay_0", 1, 0, false},
                      DelayLimitCase{"window_2200_delay_2198", 2200, 2198, true},
                      DelayLimitCase{"window_2200_delay_2199", 2200, 2199, false},
                      DelayLimitCase{"largest_delay_number", 32767, 0xFFFFFFFFu, false}),
    [](const ::testing::TestParamInfo<DelayLimitCase>& info) {
        return std::string(info.param.name);
    });

// Creating the output empties the file it names, so it must never be the input itself, under
// whatever name.
struct SameFileCase {
    const char* name;
    // Makes the output path from the folder and the input's path.
    std::string (*outputFor)(const TempDir& dir, const std::string& input);
};

void PrintTo(const SameFileCase& row, std::ostream* out) {
    *out << row.name;
}

class SameFileTest : public SoundFileTest, public ::testing::WithParamInterface<SameFileCase> {};

TEST_P(SameFileTest, RefusesAnOutputThatIsTheInput) {
    const std::vector<std::int16_t> samples = ramp(2 * 500);
    writeInput(2, 8000, samples);
    const std::string before = readFile(input);
    SoundFile sound(input);
    ASSERT_TRUE(sound.openInput());
    const std::string alias = GetParam().outputFor(dir, input);
    EXPECT_FALSE(sound.transformToFile(alias, 0));
    EXPECT_EQ(sound.lastRunFailure(), SoundFile::RunFailure::outputIsInput);
    EXPECT_EQ(readFile(input), before);
    EXPECT_TRUE(sound.inputOpen());

    ASSERT_TRUE(sound.transformToFile(output, 0));
    EXPECT_EQ(samplesOf(outputData()), samples);
    EXPECT_EQ(readFile(input), before);
}

INSTANTIATE_TEST_SUITE_P(
    Names, SameFileTest,
    ::testing::Values(
        SameFileCase{"same_path", [](const TempDir&, const std::string& in) { return in; }},
        SameFileCase{"other_spelling",
                     [](const TempDir&, const std::string& in) {
                         const std::filesystem::path folder =
                             std::filesystem::path(in).parent_path();
                         return (folder / "." / ".." / folder.filename() / "in.wav").string();
                     }},
        SameFileCase{"symbolic_link",
                     [](const TempDir& dir, const std::string& in) {
                         std::filesystem::create_symlink(in, dir.file("link.wav"));
                         return dir.file("link.wav");
                     }},
        SameFileCase{"hard_link",
                     [](const TempDir& dir, const std::string& in) {
                         std::filesystem::create_hard_link(in, dir.file("hard.wav"));
                         return dir.file("hard.wav");
                     }}),
    [](const ::testing::TestParamInfo<SameFileCase>& info) {
        return std::string(info.param.name);
    });

// --- Log lines of destruction --------------------------------------------------------------------

std::ptrdiff_t indexOf(const std::vector<std::string>& texts, const std::string& text) {
    const auto found = std::find(texts.begin(), texts.end(), text);
    return found == texts.end() ? -1 : found - texts.begin();
}

// --- The output file ----------------------------------------------------------------------------

TEST_F(SoundFileTest, OutputThatIsNoRegularFileIsRefusedAndTheRunCanBeRetried) {
    writeInput(2, 8000, ramp(2 * 300));
    SoundFile sound(input);
    ASSERT_TRUE(sound.openInput());
    for (const std::string& notAFile : {std::string("/dev/null"), dir.path().string()}) {
        EXPECT_FALSE(sound.transformToFile(notAFile, 0)) << notAFile;
        EXPECT_EQ(sound.lastRunFailure(), SoundFile::RunFailure::outputNotRegular) << notAFile;
        EXPECT_TRUE(sound.inputOpen());
    }
    EXPECT_EQ(partialFiles(dir.path()), std::vector<std::string>{});
    ASSERT_TRUE(sound.transformToFile(output, 0));
    EXPECT_EQ(samplesOf(outputData()), ramp(2 * 300));
}

// An input whose frames cannot fit a WAVE file is refused at once, not after gigabytes of work.
// A plain WAVE file that the output's 32-bit sizes cannot describe is planned as RF64, which has
// 64-bit sizes, instead of being refused; the plan is known before anything is written.
TEST_F(SoundFileTest, InputTooLargeForARiffFileIsWrittenAsRf64) {
    const std::string header =
        riff("WAVE", chunk("fmt ", pcmFormat(2, 44100)) + chunkDeclaring("data", 0xFFFFFFF0u, ""));
    writeFile(input, header.substr(0, 44));
    // A sparse file of the declared length: its frames read as silence.
    if (::truncate(input.c_str(), 44 + std::int64_t{0xFFFFFFF0}) != 0) {
        GTEST_SKIP() << "no room for a sparse 4 GiB file here";
    }
    SoundFile sound(input);
    ASSERT_TRUE(sound.openInput());
    EXPECT_EQ(sound.outputNotes(output),
              std::vector<std::string>{"the output passes 4 GiB: it is written as RF64"});
    EXPECT_EQ(sound.outputNotes(dir.file("out.flac")), std::vector<std::string>{});
    EXPECT_TRUE(sound.inputOpen());
    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_EQ(sound.framesRead(), 0u);
}

// What counts is what the file holds: a streamed file declares far more than it has.
TEST_F(SoundFileTest, DeclaredSizeBeyondTheFileDoesNotRefuseTheRun) {
    const std::vector<std::int16_t> samples = ramp(2 * 500);
    writeFile(input, riff("WAVE", chunk("fmt ", pcmFormat(2, 8000)) +
                                      chunkDeclaring("data", 0xFFFFFFF0u, sampleBytes(samples))));
    SoundFile sound(input);
    ASSERT_TRUE(sound.openInput());
    ASSERT_TRUE(sound.transformToFile(output, 0));
    EXPECT_EQ(samplesOf(outputData()), samples);
}

// Stops after its first block of output.
class StopAfterOneBlock final : public tarvoss::RunObserver {
public:
    bool goOn() override { return false; }
};

// RF64 is chosen by what the file holds, not by what its header claims: a small file that claims
// 4 GiB is written as a RIFF file, and one of 4,294,967,256 data bytes, which a RIFF file of the
// formats' layout still holds, is levelled (here: started) rather than refused.
struct RiffLimitCase {
    const char* name;
    std::uint32_t declaredBytes; // the data chunk's size field
    std::uint64_t heldBytes;     // the data bytes in the file, a hole of silence
};

void PrintTo(const RiffLimitCase& row, std::ostream* out) {
    *out << row.name;
}

class RiffLimitTest : public SoundFileTest, public ::testing::WithParamInterface<RiffLimitCase> {};

TEST_P(RiffLimitTest, OutputStaysRiffAndTheRunStarts) {
    const RiffLimitCase& row = GetParam();
    writeFile(input, riff("WAVE", chunk("fmt ", pcmFormat(2, 44100)) +
                                      chunkDeclaring("data", row.declaredBytes, ""))
                         .substr(0, 44));
    if (::truncate(input.c_str(), static_cast<off_t>(44 + row.heldBytes)) != 0) {
        GTEST_SKIP() << "no room for a sparse file here";
    }
    SoundFile sound(input);
    ASSERT_TRUE(sound.openInput());
    for (const std::string& note : sound.outputNotes(output)) {
        EXPECT_EQ(note.find("RF64"), std::string::npos) << note;
    }
    StopAfterOneBlock stop;
    EXPECT_FALSE(sound.transformToFile(output, 0, &stop));
    EXPECT_EQ(sound.lastRunFailure(), SoundFile::RunFailure::cancelled);
    EXPECT_GT(sound.framesWritten(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RiffLimitTest,
    ::testing::Values(RiffLimitCase{"small_file_claiming_4_gib", 0xFFFFFFF0u, 16384},
                      RiffLimitCase{"largest_data_a_riff_output_holds", 4294967256u, 4294967256u}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SoundFileTest, CancelledRunLeavesAnExistingOutputAsItWas) {
    writeInput(2, 8000, ramp(2 * 100000));
    writeFile(output, "the output of an earlier run");
    SoundFile sound(input);
    ASSERT_TRUE(sound.openInput());
    StopAfterOneBlock stop;
    EXPECT_FALSE(sound.transformToFile(output, 0, &stop));
    EXPECT_EQ(sound.lastRunFailure(), SoundFile::RunFailure::cancelled);
    EXPECT_FALSE(sound.inputOpen());
    EXPECT_FALSE(sound.outputOpen());
    EXPECT_EQ(readFile(output), "the output of an earlier run");
    EXPECT_EQ(partialFiles(dir.path()), std::vector<std::string>{});
}

// Cancels the run after its first block, once the reader has read at least one block ahead.
class StopWithBlocksReadAhead final : public tarvoss::RunObserver {
public:
    void blockRead(const tarvoss::FrameBlock&) override {
        {
            const std::lock_guard lock(mutex_);
            ++read_;
        }
        changed_.notify_all();
    }
    bool goOn() override {
        std::unique_lock lock(mutex_);
        // On one usable core nothing is read ahead; the run is cancelled all the same.
        changed_.wait_for(lock, std::chrono::seconds(10), [this] { return read_ >= 2; });
        return false;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int read_ = 0;
};

// Silent frames are counted for the frames levelled: a block read ahead of a cancel is neither
// read nor silent.
TEST_F(SoundFileTest, CancelledRunCountsTheSilenceOfTheFramesItLevelled) {
    writeInput(2, 8000, std::vector<std::int16_t>(2 * 3 * tarvoss::FrameBlock::defaultFrames, 0));
    SoundFile sound(input);
    ASSERT_TRUE(sound.openInput());
    StopWithBlocksReadAhead stop;
    EXPECT_FALSE(sound.transformToFile(output, 0, &stop));
    EXPECT_EQ(sound.lastRunFailure(), SoundFile::RunFailure::cancelled);
    EXPECT_EQ(sound.framesRead(), tarvoss::FrameBlock::defaultFrames);
    EXPECT_EQ(sound.silentFramesRead(), sound.framesRead());
}

// Something else takes the output's name while the run writes: the finished file cannot take
// its place, the run fails saying why, and the partial file goes.
class TakeTheName final : public tarvoss::RunObserver {
public:
    explicit TakeTheName(std::string path) : path_(std::move(path)) {}
    bool goOn() override {
        std::filesystem::create_directory(path_);
        return true;
    }

private:
    std::string path_;
};

TEST_F(SoundFileTest, OutputThatCannotTakeItsPlaceFailsTheRunAndSaysWhy) {
    writeInput(2, 8000, ramp(2 * 1000));
    SoundFile sound(input);
    ASSERT_TRUE(sound.openInput());
    TakeTheName folder(output);
    EXPECT_FALSE(sound.transformToFile(output, 0, &folder));
    EXPECT_EQ(sound.lastRunFailure(), SoundFile::RunFailure::writeFailed);
    EXPECT_EQ(sound.outputErrorNumber(), EISDIR);
    EXPECT_TRUE(std::filesystem::is_directory(output));
    EXPECT_EQ(partialFiles(dir.path()), std::vector<std::string>{});
}

// Waits, with its first block of output in hand, until the other run has one too, so that both
// runs are writing at the same time.
class MeetAtFirstBlock final : public tarvoss::RunObserver {
public:
    explicit MeetAtFirstBlock(std::latch& meeting) : meeting_(meeting) {}
    void outputBlock(const tarvoss::FrameBlock&) override {
        if (!met_) {
            met_ = true;
            meeting_.arrive_and_wait();
        }
    }

private:
    std::latch& meeting_;
    bool met_ = false;
};

TEST_F(SoundFileTest, TwoRunsWritingOneOutputLeaveOneRunsWholeFile) {
    const std::string other = dir.file("other.wav");
    const std::vector<std::int16_t> first = ramp(2 * 40000);
    const std::vector<std::int16_t> second(2 * 25000, 1234);
    writeFile(input, pcmWave(2, 8000, first));
    writeFile(other, pcmWave(2, 8000, second));
    std::latch meeting(2);
    bool results[2] = {false, false};
    const auto level = [&](const std::string& path, bool& result) {
        SoundFile sound(path);
        MeetAtFirstBlock meet(meeting);
        result = sound.openInput() && sound.transformToFile(output, 0, &meet);
    };
    std::thread one(level, input, std::ref(results[0]));
    std::thread two(level, other, std::ref(results[1]));
    one.join();
    two.join();
    EXPECT_TRUE(results[0]);
    EXPECT_TRUE(results[1]);
    // The engine's unity multipliers hand back the frames read: the file is one input's, whole.
    const std::string written = readFile(output);
    const std::string data = chunkPayload(written, "data");
    EXPECT_TRUE(data == sampleBytes(first) || data == sampleBytes(second)) << data.size();
    EXPECT_EQ(written.size(), 56 + data.size());
    EXPECT_EQ(partialFiles(dir.path()), std::vector<std::string>{});
}

TEST_F(SoundFileTest, DestroyingAnOpenedInputLogsTheDelayThenTheRate) {
    writeInput(2, 22050, ramp(100));
    testsupport::RecordingLog log;
    {
        SoundFile sound(input);
        ASSERT_TRUE(sound.openInput());
        log.clear();
    }
    const std::vector<std::string> texts = log.texts();
    const std::ptrdiff_t delay = indexOf(texts, "Get/Put Delay = 0\n");
    const std::ptrdiff_t rate = indexOf(texts, "Samples per second = 22050\n");
    const std::ptrdiff_t statistics = indexOf(texts, "Sample Window Size    2200\n");
    ASSERT_EQ(delay, 0);
    EXPECT_EQ(rate, 1);
    EXPECT_EQ(statistics, 2);
    EXPECT_EQ(log.lines()[0].category, 3);
    EXPECT_EQ(log.lines()[1].category, 3);
}

TEST_F(SoundFileTest, DestroyingAfterARunLogsTheDelayButNotTheRate) {
    writeInput(2, 22050, ramp(100));
    testsupport::RecordingLog log;
    {
        SoundFile sound(input);
        ASSERT_TRUE(sound.openInput());
        ASSERT_TRUE(sound.transformToFile(output, 5));
        log.clear();
    }
    const std::vector<std::string> texts = log.texts();
    EXPECT_EQ(indexOf(texts, "Get/Put Delay = 5\n"), 0);
    EXPECT_EQ(log.countStartingWith("Samples per second"), 0);
    EXPECT_EQ(log.countStartingWith("Number of Samples   = 50\n"), 1);
}

} // namespace
