// The levelling job: frames in memory level as the same frames in a file do, in each mode; an
// output that may not be replaced is left alone; frames no run takes are refused with a reason.
#include "LevelJob.h"
#include "SoundTestFiles.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace tarvoss;
using namespace tarvoss::job;
using testfiles::readFile;
using testfiles::TempFolder;
using testfiles::writeFile;

SoundFrames framesOf(const std::vector<std::int16_t>& samples, std::uint32_t channels,
                     std::uint32_t rate) {
    SoundFrames frames;
    frames.format = {SampleType::int16, channels, rate, 16};
    frames.bytes.resize(samples.size() * 2);
    std::memcpy(frames.bytes.data(), samples.data(), frames.bytes.size());
    return frames;
}

struct ModeCase {
    const char* name;
    std::uint32_t channels;
    // Settings the way a front end gives them.
    void (*set)(LevelSettings&);
};

class MemoryLevelling : public testing::TestWithParam<ModeCase> {};

TEST_P(MemoryLevelling, GivesTheFramesTheFileRunWrites) {
    const ModeCase& mode = GetParam();
    TempFolder folder;
    const std::uint32_t rate = 16000;
    const std::vector<std::int16_t> samples = soundtest::burstSignal(mode.channels, 40000, 7);
    const std::string input = folder.file("in.wav");
    writeFile(input, soundtest::pcmWave(static_cast<std::uint16_t>(mode.channels), rate, samples));

    LevelRequest toFile;
    toFile.input = input;
    toFile.output = folder.file("out.wav");
    mode.set(toFile.settings);
    const LevelResult written = runLevelJob(toFile);
    ASSERT_TRUE(written.ok()) << written.failure;

    LevelRequest inMemory;
    inMemory.input = "frames";
    inMemory.inputFrames = framesOf(samples, mode.channels, rate);
    mode.set(inMemory.settings);
    const LevelResult kept = runLevelJob(inMemory);
    ASSERT_TRUE(kept.ok()) << kept.failure;
    ASSERT_TRUE(kept.outputFrames.has_value());

    const std::string data = soundtest::chunkPayload(readFile(toFile.output), "data");
    const std::string levelled(kept.outputFrames->bytes.begin(), kept.outputFrames->bytes.end());
    EXPECT_EQ(levelled, data);
    EXPECT_EQ(kept.summary, written.summary);
    EXPECT_EQ(kept.frames, 40000u);
    EXPECT_EQ(kept.passes, written.passes);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, MemoryLevelling,
    testing::Values(ModeCase{"plain_mono", 1, [](LevelSettings&) {}},
                    ModeCase{"plain_stereo_linear", 2,
                             [](LevelSettings& s) {
                                 s.gain.transformKind = GainSettings::linearKind;
                                 s.gain.multiplyFactor = 3;
                             }},
                    ModeCase{"measured", 2, [](LevelSettings& s) { s.measure = true; }},
                    ModeCase{"speech", 2,
                             [](LevelSettings& s) { s.speech = qelvan::speech::speechPreset(); }},
                    ModeCase{"target", 1, [](LevelSettings& s) { s.targetLufsDb10 = -200; }},
                    ModeCase{"speech_target", 2,
                             [](LevelSettings& s) {
                                 s.speech = qelvan::speech::speechPreset();
                                 s.targetLufsDb10 = -160;
                             }}),
    [](const testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

TEST(LevelJob, LeavesAnOutputThatMayNotBeReplaced) {
    TempFolder folder;
    const std::string input = folder.file("in.wav");
    writeFile(input, soundtest::pcmWave(1, 8000, soundtest::burstSignal(1, 4000, 3)));
    const std::string output = folder.file("out.wav");
    writeFile(output, "keep me");
    LevelRequest request;
    request.input = input;
    request.output = output;
    const LevelResult result = runLevelJob(request);
    EXPECT_EQ(result.status, LevelResult::Status::skipped);
    EXPECT_NE(result.failure.find("exists"), std::string::npos) << result.failure;
    EXPECT_EQ(readFile(output), "keep me");
    request.replaceOutput = true;
    EXPECT_TRUE(runLevelJob(request).ok());
    EXPECT_NE(readFile(output), "keep me");
}

struct RefusedFrames {
    const char* name;
    std::uint32_t channels;
    std::uint32_t rate;
    std::size_t bytes;
    const char* said;
};

class MemoryRefusal : public testing::TestWithParam<RefusedFrames> {};

TEST_P(MemoryRefusal, SaysWhatTheFramesLack) {
    const RefusedFrames& refused = GetParam();
    LevelRequest request;
    request.input = "frames";
    request.inputFrames = SoundFrames{{SampleType::int16, refused.channels, refused.rate, 16},
                                      std::vector<unsigned char>(refused.bytes)};
    const LevelResult result = runLevelJob(request);
    EXPECT_EQ(result.status, LevelResult::Status::failed);
    EXPECT_NE(result.failure.find(refused.said), std::string::npos) << result.failure;
}

INSTANTIATE_TEST_SUITE_P(Shapes, MemoryRefusal,
                         testing::Values(RefusedFrames{"three_channels", 3, 8000, 60, "3 channels"},
                                         RefusedFrames{"no_channels", 0, 8000, 0, "0 channels"},
                                         RefusedFrames{"rate_zero", 1, 0, 40, "rate of 0 Hz"},
                                         RefusedFrames{"half_a_frame", 2, 8000, 6, "whole frames"}),
                         [](const testing::TestParamInfo<RefusedFrames>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
