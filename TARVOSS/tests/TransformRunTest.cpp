// runTransform: the order of the curve builder, the settings and the run, the message of each
// failure, what a failure leaves in the sound file, the busy indication and the log line.
#include "TransformRun.h"
#include "RecordingLog.h"
#include "SoundFile.h"
#include "SoundTestFiles.h"

#include <gtest/gtest.h>

#include <ostream>

#include <filesystem>
#include <functional>

namespace {

using namespace riffbytes;
using namespace soundtest;
using tarvoss::GainSettings;
using tarvoss::SoundFile;
using tarvoss::TransformResult;

// Records begin and end, and how many log lines were written when each came.
class RecordingBusy final : public tarvoss::BusyIndicator {
public:
    // Holds a reference, so the log must outlive this object. The tests declare the log first,
    // which means it is destroyed last.
    explicit RecordingBusy(const testsupport::RecordingLog& log) : log_(log) {}
    // The number after the at sign is the count of lines logged so far. An event "end@3" therefore
    // says that exactly three lines were in the log when end came.
    void begin() override { events.push_back("begin@" + std::to_string(log_.lines().size())); }
    void end() override { events.push_back("end@" + std::to_string(log_.lines().size())); }
    std::vector<std::string> events;

private:
    const testsupport::RecordingLog& log_;
};

class TransformRunTest : public ::testing::Test {
protected:
    // Writes half a second of stereo bursts (4000 frames at 8000 Hz) and opens it, so each test
    // starts from an open input. A fatal failure here makes the framework skip the test body.
    void SetUp() override {
        ASSERT_TRUE(dir.valid());
        writeFile(input, pcmWave(2, 8000, burstSignal(2, 4000, 7)));
        ASSERT_TRUE(sound.openInput());
    }

    // Members are built in this order: both paths need the folder and the sound file needs the
    // input path. The sound file is built before its input exists; only openInput in SetUp needs
    // the bytes on disk.
    TempDir dir;
    const std::string input = dir.file("in.wav");
    const std::string output = dir.file("out.wav");
    SoundFile sound{input};
};

struct FailureCase {
    const char* name;
    // Applied on top of a percentage of 77 and a hold time of 500, which the test sets first. A
    // row names only what makes its step fail.
    std::function<void(GainSettings&)> change;
    TransformResult result;
    const char* message;
    // Settings passed before the failing step stay in the sound file.
    std::int32_t pctChangeAfter;
    // 1100 is the value in force before the call and 500 the one the test passes, so this tells
    // whether the hold time was taken over before the failure.
    std::uint32_t minSamplesAfter;
    // Begin and end are expected only once the settings have passed and the run itself is tried.
    bool busyShown;
    // What applyGainSettings alone names as refused.
    tarvoss::GainField refused;
};

void PrintTo(const FailureCase& row, std::ostream* out) {
    *out << row.name;
}

class TransformFailureTest : public TransformRunTest,
                             public ::testing::WithParamInterface<FailureCase> {};

TEST_P(TransformFailureTest, StopsAtTheFailingStepWithItsMessage) {
    const FailureCase& c = GetParam();
    GainSettings settings;
    // Both values differ from the 25 and 1100 in force beforehand, so the checks below can tell a
    // setting that was passed on from one that was not.
    settings.pctChange = 77;
    settings.samplesBetweenSwitches = 500;
    c.change(settings);
    testsupport::RecordingLog log;
    RecordingBusy busy(log);
    const std::int32_t multiplierBefore = sound.engine().multiplier(100);

    EXPECT_EQ(tarvoss::runTransform(sound, settings, output.c_str(), busy), c.result);
    EXPECT_STREQ(tarvoss::transformMessage(c.result), c.message);
    EXPECT_EQ(sound.engine().pctChangeThreshold(), c.pctChangeAfter);
    EXPECT_EQ(sound.engine().minSamplesToSwitch(), c.minSamplesAfter);
    // Either both events or neither: a begin without its end would give 1 and fail here.
    EXPECT_EQ(busy.events.size(), c.busyShown ? 2u : 0u);
    EXPECT_EQ(log.countStartingWith("Transform type"), 0);
    EXPECT_FALSE(std::filesystem::exists(output));
    // The sound file is kept and can still run.
    EXPECT_TRUE(sound.inputOpen());
    if (c.result == TransformResult::curveFailed) {
        EXPECT_EQ(sound.engine().multiplier(100), multiplierBefore);
    }

    // A second sound file is needed because the first already carries settings from the failed
    // attempt, and the hold time is checked against the window in force. A row with none as its
    // refused field has settings that pass on their own, so only the run can reject them.
    SoundFile other(input);
    ASSERT_TRUE(other.openInput());
    EXPECT_EQ(tarvoss::applyGainSettings(other, settings), c.refused);
}

// The expected pairs show the order of the steps. A refused curve leaves 25 and 1100, a refused
// hold time leaves 77 and 1100, and a refused window or a failed run leaves 77 and 500.
INSTANTIATE_TEST_SUITE_P(
    Steps, TransformFailureTest,
    ::testing::Values(
        FailureCase{"curve_5", [](GainSettings& s) { s.curve = 5; }, TransformResult::curveFailed,
                    "setTarvossTransform failed", 25, 1100, false, tarvoss::GainField::curve},
        FailureCase{"negative_curve", [](GainSettings& s) { s.curve = -1; },
                    TransformResult::curveFailed, "setTarvossTransform failed", 25, 1100, false,
                    tarvoss::GainField::curve},
        FailureCase{"kind_neither_linear_nor_curve", [](GainSettings& s) { s.transformKind = 2; },
                    TransformResult::curveFailed, "setTarvossTransform failed", 25, 1100, false,
                    tarvoss::GainField::curve},
        FailureCase{"hold_time_0", [](GainSettings& s) { s.samplesBetweenSwitches = 0; },
                    TransformResult::switchesFailed, "m_nSamplesBetweenSwitches failed", 77, 1100,
                    false, tarvoss::GainField::samplesBetweenSwitches},
        // The hold time is checked against the window in force, before the new one is set.
        FailureCase{"hold_time_above_the_window_in_force",
                    [](GainSettings& s) {
                        // 3000 is below the new window of 4000, so this refusal depends on the
                        // hold time being checked first. Setting the window earlier would change
                        // the result.
                        s.sampleWindow = 4000;
                        s.samplesBetweenSwitches = 3000;
                    },
                    TransformResult::switchesFailed, "m_nSamplesBetweenSwitches failed", 77, 1100,
                    false, tarvoss::GainField::samplesBetweenSwitches},
        FailureCase{"window_32768",
                    [](GainSettings& s) {
                        // One more than the largest signed 16-bit value, 32767. The adjuster
                        // window is 0 so that its share of the window is not the reason for the
                        // refusal.
                        s.sampleWindow = 32768;
                        s.adjusterWindow = 0;
                    },
                    TransformResult::windowFailed, "setSampleWindowSize failed", 77, 500, false,
                    tarvoss::GainField::windows},
        FailureCase{"window_below_adjuster_and_lookahead",
                    [](GainSettings& s) {
                        // 2000 + 201 is 2201, just one more than the window of 2200, which puts
                        // this row right at the edge of the rule.
                        s.sampleWindow = 2200;
                        s.adjusterWindow = 2000;
                        s.lookaheadWindow = 201;
                    },
                    TransformResult::windowFailed, "setSampleWindowSize failed", 77, 500, false,
                    tarvoss::GainField::windows},
        FailureCase{"delay_the_ring_cannot_hold",
                    [](GainSettings& s) {
                        // These settings are each accepted, and the delay is found impossible only
                        // when the run starts. That is why this row expects the busy indication
                        // and the general run message.
                        s.sampleWindow = 1000;
                        s.adjusterWindow = 1000;
                        s.putGetDelay = 999;
                    },
                    TransformResult::runFailed, "transform failed", 77, 500, true,
                    tarvoss::GainField::none}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// The folder "missing" does not exist, so the output cannot be created although the default
// settings are fine. The same sound file must then complete a second run.
TEST_F(TransformRunTest, UncreatableOutputFailsTheRunAndKeepsTheSoundFile) {
    testsupport::RecordingLog log;
    RecordingBusy busy(log);
    const std::string nowhere = dir.file("missing/out.wav");
    EXPECT_EQ(tarvoss::runTransform(sound, GainSettings{}, nowhere.c_str(), busy),
              TransformResult::runFailed);
    // Counted before the retry, which adds to the same list of events.
    EXPECT_EQ(busy.events.size(), 2u);
    EXPECT_TRUE(sound.inputOpen());
    // Settings and the retry after the failure, as the dialog allows.
    EXPECT_EQ(tarvoss::runTransform(sound, GainSettings{}, output.c_str(), busy),
              TransformResult::ok);
    EXPECT_TRUE(std::filesystem::exists(output));
}

TEST_F(TransformRunTest, SuccessLogsKindAndCurveBeforeTheBusyIndicationEnds) {
    testsupport::RecordingLog log;
    RecordingBusy busy(log);
    GainSettings settings;
    settings.curve = 2;
    ASSERT_EQ(tarvoss::runTransform(sound, settings, output.c_str(), busy), TransformResult::ok);
    EXPECT_STREQ(tarvoss::transformMessage(TransformResult::ok), "");
    ASSERT_EQ(log.countStartingWith("Transform type"), 1);
    // Holds the position of the expected line counted from 1, which is the number of lines in the
    // log just after it was written. It stays 0 if the line is not found.
    std::size_t logged = 0;
    for (std::size_t i = 0; i < log.lines().size(); ++i) {
        if (log.lines()[i].text == "Transform type 1 2\n") {
            EXPECT_EQ(log.lines()[i].category, 4);
            logged = i + 1;
        }
    }
    ASSERT_EQ(busy.events.size(), 2u);
    // Equality means that end came directly after the transform line, with no other line in
    // between.
    EXPECT_EQ(busy.events.back(), "end@" + std::to_string(logged));
    EXPECT_EQ(sound.transformTable()[50], 1581); // curve 2 was built
}

TEST_F(TransformRunTest, LinearFactorPassesItsLow16Bits) {
    testsupport::RecordingLog log;
    RecordingBusy busy(log);
    GainSettings settings;
    settings.transformKind = 0;
    settings.multiplyFactor = 65536 + 1;
    // 65537 cut to its low 16 bits is 1, so entry 1000 of the linear table must be 1000 * 1.
    ASSERT_EQ(tarvoss::runTransform(sound, settings, output.c_str(), busy), TransformResult::ok);
    EXPECT_EQ(sound.transformTable()[1000], 1000);
    EXPECT_EQ(log.countStartingWith("Transform type 0 -1\n"), 1);

    SoundFile other(input);
    ASSERT_TRUE(other.openInput());
    settings.multiplyFactor = 0xFFFF; // -1 as a signed 16-bit factor
    ASSERT_EQ(tarvoss::runTransform(other, settings, dir.file("other.wav").c_str(), busy),
              TransformResult::ok);
    // Entry 1 is 1 * -1, and -1 held in 16 unsigned bits is 0xFFFF.
    EXPECT_EQ(other.transformTable()[1], 0xFFFF);
}

} // namespace
