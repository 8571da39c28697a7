// The levelling job: frames in memory level as the same frames in a file do, in each mode; an
// output that may not be replaced is left alone; frames no run takes are refused with a reason.
#include "LevelJob.h"
#include "SoundTestFiles.h"
#include "SpeechOptions.h"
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

    // The caller's own memory in and out: the same frames, written where the caller said.
    const std::vector<unsigned char> callers = inMemory.inputFrames->bytes;
    std::vector<unsigned char> into(callers.size());
    LevelRequest lent = inMemory;
    lent.inputFrames = SoundFrames{inMemory.inputFrames->format, {}, callers};
    lent.outputInto = into;
    const LevelResult borrowed = runLevelJob(lent);
    ASSERT_TRUE(borrowed.ok()) << borrowed.failure;
    ASSERT_TRUE(borrowed.outputFrames.has_value());
    EXPECT_EQ(borrowed.outputFrames->view().data(), into.data());
    EXPECT_EQ(std::string(into.begin(), into.end()), data);
    EXPECT_EQ(borrowed.summary, written.summary);
}

TEST(LevelJob, FailsWhenTheCallersOutputMemoryIsTooSmall) {
    LevelRequest request;
    request.input = "frames";
    request.inputFrames = framesOf(soundtest::burstSignal(2, 40000, 5), 2, 16000);
    std::vector<unsigned char> into(request.inputFrames->bytes.size() - 4);
    request.outputInto = into;
    const LevelResult result = runLevelJob(request);
    EXPECT_EQ(result.status, LevelResult::Status::failed);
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

// A run of one frame says so in the singular, in every mode as in the plain run.
class OneFrameSummary : public testing::TestWithParam<ModeCase> {};

TEST_P(OneFrameSummary, SaysOneFrame) {
    const ModeCase& mode = GetParam();
    LevelRequest request;
    request.input = "frames";
    request.inputFrames =
        framesOf(std::vector<std::int16_t>(mode.channels, 1000), mode.channels, 44100);
    mode.set(request.settings);
    const LevelResult result = runLevelJob(request);
    ASSERT_TRUE(result.ok()) << result.failure;
    EXPECT_EQ(result.summary.substr(0, 31), "1 frame (0.000 s at 44100 Hz), ") << result.summary;
}

INSTANTIATE_TEST_SUITE_P(
    Modes, OneFrameSummary,
    testing::Values(ModeCase{"plain", 1, [](LevelSettings&) {}},
                    ModeCase{"speech", 2,
                             [](LevelSettings& s) { s.speech = qelvan::speech::speechPreset(); }},
                    ModeCase{"target", 1, [](LevelSettings& s) { s.targetLufsDb10 = -200; }},
                    ModeCase{"speech_target", 2,
                             [](LevelSettings& s) {
                                 s.speech = qelvan::speech::speechPreset();
                                 s.targetLufsDb10 = -160;
                             }}),
    [](const testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

// A ceiling given with a target on the defaults limits the constant gain of the second run
// (off: not at all) and leaves the speech mode off.
struct TargetCeilingCase {
    const char* name;
    std::optional<std::int32_t> ceilingDb10; // none: given as off
    bool reached;
    const char* note; // in the notes of a missed target; "" when reached
};

void PrintTo(const TargetCeilingCase& row, std::ostream* out) {
    *out << row.name;
}

class DefaultsTargetCeiling : public testing::TestWithParam<TargetCeilingCase> {};

TEST_P(DefaultsTargetCeiling, LimitsTheDefaultsConstantGain) {
    const TargetCeilingCase& row = GetParam();
    LevelRequest request;
    request.input = "frames";
    // Bursts up to near full scale, far quieter than the target on the whole.
    request.inputFrames = framesOf(soundtest::burstSignal(1, 48000, 9), 1, 16000);
    request.settings.speech.ceilingDb10 = row.ceilingDb10;
    request.settings.speechGiven = ceilingGiven;
    request.settings.targetLufsDb10 = 0;
    const LevelResult result = runLevelJob(request);
    ASSERT_TRUE(result.ok()) << result.failure;
    EXPECT_FALSE(result.speech.has_value());
    ASSERT_TRUE(result.target.has_value());
    EXPECT_EQ(result.target->reached, row.reached);
    std::string notes;
    for (const std::string& note : result.notes) {
        notes += note + "\n";
    }
    EXPECT_NE(notes.find(row.note), std::string::npos) << notes;
}

INSTANTIATE_TEST_SUITE_P(
    Ceilings, DefaultsTargetCeiling,
    testing::Values(TargetCeilingCase{"off", std::nullopt, true, ""},
                    TargetCeilingCase{"full_scale", 0, false,
                                      "keeps the true peak under the ceiling of +0.0 dBTP"},
                    TargetCeilingCase{"low", -300, false,
                                      "keeps the true peak under the ceiling of -30.0 dBTP"}),
    [](const testing::TestParamInfo<TargetCeilingCase>& info) {
        return std::string(info.param.name);
    });

// Times given for the windows and the hold become frames at the file's rate in every run of a
// loudness target, as in the plain run (the target's runs once levelled with the frame numbers
// alone).
TEST(LevelJob, TargetRunsTakeTimedSettingsAtTheFilesRate) {
    TempFolder folder;
    const std::string input = folder.file("in.wav");
    writeFile(input, soundtest::pcmWave(1, 16000, soundtest::burstSignal(1, 48000, 9)));
    const auto levelled = [&](const char* name, void (*set)(LevelSettings&)) {
        LevelRequest request;
        request.input = input;
        request.output = folder.file(name);
        request.settings.targetLufsDb10 = -200;
        set(request.settings);
        const LevelResult result = runLevelJob(request);
        EXPECT_TRUE(result.ok()) << result.failure;
        return readFile(request.output);
    };
    const std::string inFrames = levelled("frames.wav", [](LevelSettings& s) {
        s.gain.sampleWindow = 1600;
        s.gain.adjusterWindow = 800;
        s.gain.samplesBetweenSwitches = 400;
    });
    const std::string inTimes = levelled("times.wav", [](LevelSettings& s) {
        s.timed.sampleWindow = job::FrameSpan{100, job::FrameSpan::Unit::milliseconds};
        s.timed.adjusterWindow = job::FrameSpan{50, job::FrameSpan::Unit::milliseconds};
        s.timed.samplesBetweenSwitches = job::FrameSpan{25, job::FrameSpan::Unit::milliseconds};
    });
    const std::string defaults = levelled("defaults.wav", [](LevelSettings&) {});
    EXPECT_TRUE(inTimes == inFrames);
    EXPECT_FALSE(inTimes == defaults);
}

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

// A WAVE file of samples of the given depth: 16 or 24-bit PCM, or 32-bit float (tag 3), from
// 16-bit values (wider ones are the same values shifted up), plain or extensible.
std::string waveOf(const std::vector<std::int16_t>& samples, std::uint16_t channels,
                   std::uint32_t rate, std::uint16_t bits, bool isFloat, bool extensible) {
    using riffbytes::le16;
    using riffbytes::le32;
    const std::uint16_t align = static_cast<std::uint16_t>(channels * bits / 8);
    const std::uint16_t tag = extensible ? 0xfffe : isFloat ? 3 : 1;
    std::string fmt = riffbytes::formatFields(tag, channels, rate, align, bits);
    if (extensible) {
        const char guid[] = "\x00\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71";
        std::string subFormat(guid, 16);
        subFormat[0] = isFloat ? 3 : 1;
        fmt += le16(22) + le16(bits) + le32(channels == 2 ? 3 : 4) + subFormat;
    }
    std::string data;
    for (const std::int16_t sample : samples) {
        if (isFloat) {
            const float value = static_cast<float>(sample) / 32768.0f;
            std::uint32_t word = 0;
            std::memcpy(&word, &value, 4);
            data += le32(word);
        } else if (bits == 24) {
            const auto word = static_cast<std::uint32_t>(static_cast<std::int32_t>(sample) * 256);
            data += std::string{static_cast<char>(word & 0xff), static_cast<char>(word >> 8 & 0xff),
                                static_cast<char>(word >> 16 & 0xff)};
        } else {
            data += le16(static_cast<std::uint16_t>(sample));
        }
    }
    return riffbytes::riff("WAVE", riffbytes::chunk("fmt ", fmt) + riffbytes::chunk("data", data));
}

struct FormCase {
    const char* name;
    std::uint16_t channels;
    std::uint16_t bits;
    bool isFloat;
    bool extensible;
    SampleType travels;
};

class FormAgreement : public testing::TestWithParam<FormCase> {};

// Measuring a file (analyze) and levelling it read the same frames at the same depth, so they
// report the same form and the engine counts the same changes and clips.
TEST_P(FormAgreement, MeasuringAndLevellingReadTheSameFrames) {
    const FormCase& form = GetParam();
    TempFolder folder;
    const std::string input = folder.file("in.wav");
    writeFile(input, waveOf(soundtest::burstSignal(form.channels, 30000, 11), form.channels, 22050,
                            form.bits, form.isFloat, form.extensible));
    LevelRequest measured;
    measured.input = input;
    measured.measureOnly = true;
    const LevelResult figures = runLevelJob(measured);
    LevelRequest levelled = measured;
    levelled.measureOnly = false;
    levelled.output = folder.file("out.wav");
    const LevelResult written = runLevelJob(levelled);
    ASSERT_TRUE(figures.ok()) << figures.failure;
    ASSERT_TRUE(written.ok()) << written.failure;
    EXPECT_EQ(figures.format.type, form.travels);
    EXPECT_EQ(figures.format, written.format);
    EXPECT_EQ(figures.format.validBits, form.isFloat ? 32u : form.bits);
    ASSERT_TRUE(figures.engine && written.engine);
    EXPECT_EQ(figures.engine->multiplierChanges, written.engine->multiplierChanges);
    EXPECT_EQ(figures.engine->clips, written.engine->clips);
    EXPECT_EQ(figures.frames, written.frames);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, FormAgreement,
    testing::Values(FormCase{"pcm16_mono", 1, 16, false, false, SampleType::int16},
                    FormCase{"pcm16_extensible", 2, 16, false, true, SampleType::int16},
                    FormCase{"pcm24_stereo", 2, 24, false, false, SampleType::int32},
                    FormCase{"float_mono", 1, 32, true, false, SampleType::float32}),
    [](const testing::TestParamInfo<FormCase>& info) { return std::string(info.param.name); });

// The WAVE classes write a "fact" chunk that claims no samples; a 16-bit input they do not read
// (an extensible one) is written by the formats without that chunk, with the same samples.
TEST(LevelJob, ExtensibleSixteenBitOutputHasNoEmptyFactChunk) {
    TempFolder folder;
    const std::vector<std::int16_t> samples = soundtest::burstSignal(2, 20000, 5);
    writeFile(folder.file("plain.wav"), waveOf(samples, 2, 22050, 16, false, false));
    writeFile(folder.file("extensible.wav"), waveOf(samples, 2, 22050, 16, false, true));
    for (const char* name : {"plain", "extensible"}) {
        LevelRequest request;
        request.input = folder.file(std::string(name) + ".wav");
        request.output = folder.file(std::string(name) + "-out.wav");
        ASSERT_TRUE(runLevelJob(request).ok()) << name;
    }
    const std::string plain = readFile(folder.file("plain-out.wav"));
    const std::string extensible = readFile(folder.file("extensible-out.wav"));
    EXPECT_EQ(soundtest::chunkPayload(plain, "fact"), riffbytes::le32(0));
    EXPECT_EQ(extensible.find("fact"), std::string::npos);
    EXPECT_EQ(soundtest::chunkPayload(extensible, "data"), soundtest::chunkPayload(plain, "data"));
}

} // namespace
