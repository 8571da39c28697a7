// writeSampleDump: its checks and their order, which frames it writes, the line format with and
// without a second file, the ratios, and what it leaves behind when an input is bad.
#include "SampleDump.h"
#include "CountingBusy.h"
#include "SoundTestFiles.h"
#include "formats/SndFileSink.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <filesystem>
#include <sstream>

#include <sys/stat.h>

namespace {

using namespace riffbytes;
using namespace soundtest;
using tarvoss::SampleDumpResult;
using tarvoss::SampleDumpSettings;

using testsupport::CountingBusy;

// Frame k (from 0) of a stereo test file: left 10k + 1, right -(10k + 2).
std::vector<std::int16_t> numberedFrames(std::size_t frames) {
    std::vector<std::int16_t> samples;
    for (std::size_t k = 0; k < frames; ++k) {
        samples.push_back(static_cast<std::int16_t>(10 * k + 1));
        samples.push_back(static_cast<std::int16_t>(-static_cast<int>(10 * k + 2)));
    }
    return samples;
}

// The first field of every line.
std::vector<int> frameNumbers(const std::string& dump) {
    std::vector<int> numbers;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
        numbers.push_back(std::stoi(line.substr(0, line.find(','))));
    }
    return numbers;
}

class SampleDumpTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.valid()); }

    SampleDumpSettings settingsFor(std::uint32_t n, std::uint32_t m) const {
        SampleDumpSettings settings;
        settings.firstFile = first;
        settings.dumpFile = dump;
        settings.everyNth = n;
        settings.outputCount = m;
        return settings;
    }

    TempDir dir;
    const std::string first = dir.file("first.wav");
    const std::string second = dir.file("second.wav");
    const std::string dump = dir.file("dump.txt");
    CountingBusy busy;
};

struct CheckCase {
    const char* name;
    bool firstGiven;
    bool dumpGiven;
    std::uint32_t everyNth;
    std::uint32_t outputCount;
    SampleDumpResult result;
    const char* message;
};

void PrintTo(const CheckCase& row, std::ostream* out) {
    *out << row.name;
}

class DumpCheckTest : public SampleDumpTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(DumpCheckTest, RefusesBeforeCreatingTheDumpFile) {
    const CheckCase& c = GetParam();
    writeFile(first, pcmWave(2, 8000, numberedFrames(5)));
    SampleDumpSettings settings = settingsFor(c.everyNth, c.outputCount);
    if (!c.firstGiven) {
        settings.firstFile.clear();
    }
    if (!c.dumpGiven) {
        settings.dumpFile.clear();
    }
    EXPECT_EQ(tarvoss::writeSampleDump(settings, busy), c.result);
    EXPECT_STREQ(tarvoss::sampleDumpMessage(c.result), c.message);
    EXPECT_FALSE(std::filesystem::exists(dump));
    EXPECT_EQ(busy.begins, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Checks, DumpCheckTest,
    ::testing::Values(
        CheckCase{"no_first_file", false, true, 1000, 50, SampleDumpResult::missingFiles,
                  "Must set at least First File and Output File"},
        CheckCase{"no_dump_file", true, false, 1000, 50, SampleDumpResult::missingFiles,
                  "Must set at least First File and Output File"},
        // The files are checked before the numbers.
        CheckCase{"no_files_and_bad_numbers", false, false, 0, 0, SampleDumpResult::missingFiles,
                  "Must set at least First File and Output File"},
        CheckCase{"n_below_m", true, true, 10, 20, SampleDumpResult::badNumbers,
                  "Numbers not valid, need: n > 0, m > 0, n >= m"},
        CheckCase{"n_0", true, true, 0, 0, SampleDumpResult::badNumbers,
                  "Numbers not valid, need: n > 0, m > 0, n >= m"},
        CheckCase{"m_0", true, true, 10, 0, SampleDumpResult::badNumbers,
                  "Numbers not valid, need: n > 0, m > 0, n >= m"}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

// The dump is written beside the dump file and takes its place only when complete.
TEST_F(SampleDumpTest, BadInputsLeaveAnExistingDumpFileAsItWas) {
    writeFile(dump, "old contents");
    EXPECT_EQ(tarvoss::writeSampleDump(settingsFor(10, 5), busy),
              SampleDumpResult::firstFileFailed);
    EXPECT_STREQ(tarvoss::sampleDumpMessage(SampleDumpResult::firstFileFailed),
                 "Could not open First Wave file");
    EXPECT_EQ(readFile(dump), "old contents");
    EXPECT_EQ(partialFiles(dir.path()), std::vector<std::string>{});

    writeFile(first, pcmWave(2, 8000, numberedFrames(5)));
    writeFile(second, "not a wave file at all");
    SampleDumpSettings settings = settingsFor(10, 5);
    settings.secondFile = second;
    EXPECT_EQ(tarvoss::writeSampleDump(settings, busy), SampleDumpResult::secondFileFailed);
    EXPECT_STREQ(tarvoss::sampleDumpMessage(SampleDumpResult::secondFileFailed),
                 "Could not open Second Wave file");
    EXPECT_EQ(readFile(dump), "old contents");
    EXPECT_EQ(partialFiles(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(busy.begins, 0);

    // Without a bad input the dump replaces the old file.
    settings.secondFile.clear();
    ASSERT_EQ(tarvoss::writeSampleDump(settings, busy), SampleDumpResult::ok);
    EXPECT_EQ(frameNumbers(readFile(dump)), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(partialFiles(dir.path()), std::vector<std::string>{});

    settings.dumpFile = dir.file("missing/dump.txt");
    EXPECT_EQ(tarvoss::writeSampleDump(settings, busy), SampleDumpResult::dumpFileFailed);
    EXPECT_STREQ(tarvoss::sampleDumpMessage(SampleDumpResult::dumpFileFailed),
                 "Could not open Ouput file");
    settings.dumpFile = dir.path().string();
    EXPECT_EQ(tarvoss::writeSampleDump(settings, busy), SampleDumpResult::dumpFileFailed);
}

// A FIFO is no recording to read: opening it would wait for a writer that never comes.
TEST_F(SampleDumpTest, FifoAsEitherInputIsRefusedWithoutWaiting) {
    const std::string pipe = dir.file("pipe.wav");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    writeFile(second, pcmWave(2, 8000, numberedFrames(5)));
    SampleDumpSettings settings = settingsFor(10, 5);
    settings.firstFile = pipe;
    EXPECT_EQ(tarvoss::writeSampleDump(settings, busy), SampleDumpResult::firstFileFailed);
    settings.firstFile = second;
    settings.secondFile = pipe;
    EXPECT_EQ(tarvoss::writeSampleDump(settings, busy), SampleDumpResult::secondFileFailed);
    EXPECT_FALSE(std::filesystem::exists(dump));
    EXPECT_EQ(partialFiles(dir.path()), std::vector<std::string>{});
}

// Creating the dump file empties it, so it must never be one of the recordings.
TEST_F(SampleDumpTest, DumpFileThatIsAWaveFileIsRefusedAndTheWaveFileKept) {
    writeFile(first, pcmWave(2, 8000, numberedFrames(5)));
    writeFile(second, pcmWave(2, 8000, numberedFrames(7)));
    const std::string firstBefore = readFile(first);
    const std::string secondBefore = readFile(second);
    std::filesystem::create_symlink(second, dir.file("link.wav"));
    for (const std::string& target :
         {first, dir.file("./first.wav"), second, dir.file("link.wav")}) {
        SampleDumpSettings settings = settingsFor(10, 5);
        settings.secondFile = second;
        settings.dumpFile = target;
        EXPECT_EQ(tarvoss::writeSampleDump(settings, busy), SampleDumpResult::dumpFileIsInput)
            << target;
    }
    EXPECT_STREQ(tarvoss::sampleDumpMessage(SampleDumpResult::dumpFileIsInput),
                 "The sample dump file must not be one of the Wave files");
    EXPECT_EQ(readFile(first), firstBefore);
    EXPECT_EQ(readFile(second), secondBefore);
    EXPECT_EQ(busy.begins, 0);
}

struct SelectionCase {
    const char* name;
    std::size_t frames;
    std::uint32_t everyNth;
    std::uint32_t outputCount;
    std::vector<int> numbers;
};

void PrintTo(const SelectionCase& row, std::ostream* out) {
    *out << row.name;
}

class DumpSelectionTest : public SampleDumpTest,
                          public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(DumpSelectionTest, WritesTheFirstMFramesOfEveryN) {
    const SelectionCase& c = GetParam();
    writeFile(first, pcmWave(2, 8000, numberedFrames(c.frames)));
    ASSERT_EQ(tarvoss::writeSampleDump(settingsFor(c.everyNth, c.outputCount), busy),
              SampleDumpResult::ok);
    EXPECT_EQ(frameNumbers(readFile(dump)), c.numbers);
    EXPECT_EQ(busy.begins, 1);
    EXPECT_EQ(busy.ends, 1);
}

std::vector<int> range(int from, int to) {
    std::vector<int> numbers;
    for (int n = from; n <= to; ++n) {
        numbers.push_back(n);
    }
    return numbers;
}

std::vector<int> concat(std::vector<std::vector<int>> parts) {
    std::vector<int> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(
    Selections, DumpSelectionTest,
    ::testing::Values(SelectionCase{"blocks_of_1000", 2100, 1000, 50,
                                    concat({range(1, 50), range(1001, 1050), range(2001, 2050)})},
                      SelectionCase{"n_equal_to_m", 7, 3, 3, range(1, 7)},
                      SelectionCase{"n_1_m_1", 5, 1, 1, range(1, 5)},
                      SelectionCase{
                          "last_block_cut_short", 23, 10, 3, {1, 2, 3, 11, 12, 13, 21, 22, 23}},
                      SelectionCase{"no_frames", 0, 1000, 50, {}}),
    [](const ::testing::TestParamInfo<SelectionCase>& info) {
        return std::string(info.param.name);
    });

TEST_F(SampleDumpTest, LinesOfOneFileHoldFrameNumberAndBothSamples) {
    writeFile(first, pcmWave(2, 8000, {100, -200, -32768, 32767}));
    ASSERT_EQ(tarvoss::writeSampleDump(settingsFor(1000, 50), busy), SampleDumpResult::ok);
    EXPECT_EQ(readFile(dump), "      1,   100,  -200\n"
                              "      2,-32768, 32767\n");

    // A mono file's right sample is 0.
    writeFile(first, pcmWave(1, 8000, {7, -8}));
    ASSERT_EQ(tarvoss::writeSampleDump(settingsFor(1000, 50), busy), SampleDumpResult::ok);
    EXPECT_EQ(readFile(dump), "      1,     7,     0\n"
                              "      2,    -8,     0\n");
}

TEST_F(SampleDumpTest, SecondFileGivesItsSamplesAndTheRatios) {
    writeFile(first, pcmWave(2, 8000, {100, -200, 0, 3, 1000, 7}));
    // Shorter than the first: after its end both samples are -1.
    writeFile(second, pcmWave(2, 8000, {50, -100, 9, 1}));
    SampleDumpSettings settings = settingsFor(1000, 50);
    settings.secondFile = second;
    ASSERT_EQ(tarvoss::writeSampleDump(settings, busy), SampleDumpResult::ok);
    EXPECT_EQ(readFile(dump), "      1,   100,  -200,    50,  -100,  0.500,  0.500\n"
                              // A first-file sample of 0 gives 0.000, whatever the second holds.
                              "      2,     0,     3,     9,     1,  0.000,  0.333\n"
                              "      3,  1000,     7,    -1,    -1, -0.001, -0.143\n");
}

TEST_F(SampleDumpTest, SecondFileIsReadOnUnselectedFramesAndOnlyAsFarAsTheFirst) {
    writeFile(first, pcmWave(2, 8000, numberedFrames(6)));
    std::vector<std::int16_t> longer = numberedFrames(20);
    for (std::int16_t& sample : longer) {
        sample = static_cast<std::int16_t>(sample * 2);
    }
    writeFile(second, pcmWave(2, 8000, longer));
    SampleDumpSettings settings = settingsFor(3, 1);
    settings.secondFile = second;
    ASSERT_EQ(tarvoss::writeSampleDump(settings, busy), SampleDumpResult::ok);
    EXPECT_EQ(readFile(dump), "      1,     1,    -2,     2,    -4,  2.000,  2.000\n"
                              "      4,    31,   -32,    62,   -64,  2.000,  2.000\n");
}

TEST_F(SampleDumpTest, WriteErrorOnTheDumpFileIsReported) {
    writeFile(first, pcmWave(2, 8000, numberedFrames(3000)));
    SampleDumpSettings settings = settingsFor(1, 1);
    settings.dumpFile = "/dev/full"; // opens, but every write fails for want of space
    EXPECT_EQ(tarvoss::writeSampleDump(settings, busy), SampleDumpResult::dumpWriteFailed);
    EXPECT_STREQ(tarvoss::sampleDumpMessage(SampleDumpResult::dumpWriteFailed),
                 "Could not write the sample dump file");
    EXPECT_EQ(busy.ends, 1);
}

// --- Every recording that levelling reads -------------------------------------------------------

// The stereo frames of numberedFrames in another form whose top 16 bits are those frames.
struct WiderCase {
    const char* name;
    const char* file; // its name
    std::string (*make)(const std::vector<std::int16_t>& samples, const std::string& path);
    const char* note; // said of it; empty: nothing
};

void PrintTo(const WiderCase& row, std::ostream* out) {
    *out << row.name;
}

std::string wave24(const std::vector<std::int16_t>& samples, const std::string&) {
    std::string data;
    for (const std::int16_t sample : samples) {
        data += '\x5a'; // below the top 16 bits: not shown
        data += le16(static_cast<std::uint16_t>(sample));
    }
    return riff("WAVE", chunk("fmt ", formatFields(1, 2, 8000, 6, 24)) + chunk("data", data));
}

std::string waveFloat(const std::vector<std::int16_t>& samples, const std::string&) {
    std::string data;
    for (const std::int16_t sample : samples) {
        const float value = static_cast<float>(sample) / 32768.0f;
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, 4);
        data += le32(bits);
    }
    return riff("WAVE",
                chunk("fmt ", formatFields(3, 2, 8000, 8, 32) + le16(0)) + chunk("data", data));
}

// Written through the formats' own FLAC writer; the bytes are read back from path.
std::string flac16(const std::vector<std::int16_t>& samples, const std::string& path) {
    using namespace tarvoss::formats;
    const SoundFormat sound{Container::flac, Encoding::pcm16, 2, 8000};
    std::string error;
    auto sink = SndFileSink::create(path, sound, {}, frameFormatFor(sound), error);
    if (sink == nullptr) {
        return error;
    }
    tarvoss::FrameBlock block(frameFormatFor(sound), samples.size() / 2);
    block.setFrames(samples.size() / 2);
    std::memcpy(block.data(), samples.data(), samples.size() * 2);
    const bool written = sink->write(block) && sink->finish();
    return written ? readFile(path) : "not written";
}

class DumpWiderInputTest : public SampleDumpTest,
                           public ::testing::WithParamInterface<WiderCase> {};

// Dumped exactly as their 16-bit WAVE version is, and said so when their samples are wider.
TEST_P(DumpWiderInputTest, DumpedAsTheirSixteenBitFrames) {
    const WiderCase& row = GetParam();
    const std::vector<std::int16_t> samples = numberedFrames(40);
    writeFile(first, pcmWave(2, 8000, samples));
    ASSERT_EQ(tarvoss::writeSampleDump(settingsFor(10, 4), busy), SampleDumpResult::ok);
    const std::string expected = readFile(dump);

    SampleDumpSettings settings = settingsFor(10, 4);
    settings.firstFile = dir.file(row.file);
    writeFile(settings.firstFile, row.make(samples, settings.firstFile));
    const tarvoss::SampleDumpOutcome outcome = tarvoss::dumpSamples(settings, busy);
    ASSERT_EQ(outcome.result, SampleDumpResult::ok) << outcome.inputProblem;
    EXPECT_EQ(readFile(dump), expected);
    if (row.note[0] == '\0') {
        EXPECT_EQ(outcome.notes, std::vector<std::string>{});
    } else {
        EXPECT_EQ(outcome.notes,
                  std::vector<std::string>{"'" + settings.firstFile + "' is " + row.note +
                                           ": its samples are shown brought to "
                                           "16 bits"});
    }
}

INSTANTIATE_TEST_SUITE_P(Files, DumpWiderInputTest,
                         ::testing::Values(WiderCase{"wave_24_bit", "wide.wav", wave24,
                                                     "24-bit PCM WAVE, stereo, 8000 Hz"},
                                           WiderCase{"wave_float", "float.wav", waveFloat,
                                                     "32-bit float WAVE, stereo, 8000 Hz"},
                                           WiderCase{"flac_16_bit", "first.flac", flac16, ""}),
                         [](const ::testing::TestParamInfo<WiderCase>& info) {
                             return std::string(info.param.name);
                         });

// What the numbers do not show is said: a mono file beside a stereo one, other rates, a second
// file that ends first. A refused input says what was found in it.
TEST_F(SampleDumpTest, WhatTheNumbersDoNotShowIsSaid) {
    writeFile(first, pcmWave(2, 8000, numberedFrames(6)));
    writeFile(second, pcmWave(1, 16000, {5, 6, 7}));
    SampleDumpSettings settings = settingsFor(10, 10);
    settings.secondFile = second;
    const tarvoss::SampleDumpOutcome outcome = tarvoss::dumpSamples(settings, busy);
    ASSERT_EQ(outcome.result, SampleDumpResult::ok);
    EXPECT_EQ(outcome.notes,
              (std::vector<std::string>{
                  "'" + second + "' is mono beside the stereo '" + first +
                      "': its right samples are shown as 0",
                  "'" + first + "' is at 8000 Hz and '" + second +
                      "' at 16000 Hz: their frames are set side by side by number, not by time",
                  "'" + second + "' ends after 3 of the 6 frames of '" + first +
                      "': its samples are shown as -1 after that"}));

    writeFile(second, riff("WAVE", chunk("fmt ", formatFields(1, 6, 8000, 12, 16)) +
                                       chunk("data", std::string(24, '\0'))));
    const tarvoss::SampleDumpOutcome refused = tarvoss::dumpSamples(settings, busy);
    EXPECT_EQ(refused.result, SampleDumpResult::secondFileFailed);
    EXPECT_EQ(refused.inputProblem, "6 channels; only mono and stereo recordings can be levelled "
                                    "(mix it down to stereo first)");
    EXPECT_EQ(refused.notes, std::vector<std::string>{});
}

} // namespace
