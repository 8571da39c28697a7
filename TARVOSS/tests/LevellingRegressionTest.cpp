// Fixed-point regression of whole levelling runs: the exact bytes of the output for fixed inputs
// and settings, and the same output from one run as from feeding the engine frame by frame.
#include "FrameByFrame.h"
#include "GainEngine.h"
#include "SoundFile.h"
#include "SoundTestFiles.h"
#include "TransformRun.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cinttypes>

namespace {

using namespace riffbytes;
using namespace soundtest;
using tarvoss::GainSettings;
using tarvoss::SoundFile;

// Runs generated burst signals through the file-to-file transform and pins the result in two ways.
// Each row supplies a signal shape, the settings and a checksum; the test writes the signal to a
// temporary wave file, calls runTransform on it, and levels the same samples again through an
// engine set up by hand. Comparing the samples shows where the two routes part, while the checksum
// also catches a change that moves both alike or touches bytes outside the data chunk. A setting
// must therefore reach both routes, or the comparison no longer holds.
struct RegressionCase {
    const char* name;
    std::uint16_t channels;
    std::uint32_t rate;
    // Frames, not samples: 5 * 44100 is 220500 frames, five seconds at 44100.
    std::size_t frames;
    GainSettings settings;
    std::uint64_t outputChecksum; // FNV-1a of the whole output file
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RegressionCase for failures to show the row's name.
void PrintTo(const RegressionCase& row, std::ostream* out) {
    *out << row.name;
}

// Fields left alone keep their GainSettings defaults, so changing a default can invalidate the
// checksum of a row built here.
GainSettings curveSettings(std::int32_t curve) {
    GainSettings settings;
    settings.curve = curve;
    return settings;
}

GainSettings tunedSettings() {
    GainSettings settings;
    settings.curve = 1;
    settings.sampleWindow = 2200;
    settings.adjusterWindow = 1500;
    settings.lookaheadWindow = 200;
    settings.samplesBetweenSwitches = 800;
    settings.putGetDelay = 300;
    settings.pctChange = 10;
    return settings;
}

GainSettings linearSettings() {
    GainSettings settings;
    settings.transformKind = 0;
    settings.multiplyFactor = 3;
    settings.pctChange = 0;
    return settings;
}

GainSettings smallWindowSettings() {
    GainSettings settings;
    settings.curve = 2;
    settings.sampleWindow = 500;
    settings.adjusterWindow = 400;
    settings.lookaheadWindow = 50;
    settings.samplesBetweenSwitches = 200;
    settings.putGetDelay = 100;
    return settings;
}

// The engine driven directly the way a run drives it: the first putGetDelay frames put, then one
// put and one get per frame with the pair carrying the incoming frame into getSample, then the
// drain.
std::vector<std::int16_t> levelFrameByFrame(const std::vector<std::int16_t>& samples,
                                            unsigned channels, const GainSettings& settings) {
    // No input is opened through this object; it only builds the multiplier table. Being declared
    // before the engine, it is destroyed after it.
    SoundFile curve("unused.wav");
    if (settings.transformKind == 0) {
        // The mask keeps the low 16 bits before narrowing: 3 stays 3, and 65539 would also become
        // 3.
        curve.setLinearTransform(static_cast<std::int16_t>(settings.multiplyFactor & 0xffff));
    } else {
        // EXPECT, because ASSERT needs a function returning void; a refused curve is recorded and
        // levelling carries on.
        EXPECT_TRUE(curve.setTarvossTransform(static_cast<unsigned>(settings.curve)));
    }
    qelvan::GainEngine engine;
    engine.reset();
    engine.SetMultipliers(curve.transformTable());
    engine.setPctChangeThreshold(static_cast<std::int32_t>(settings.pctChange));
    EXPECT_TRUE(engine.setMinSamplesToSwitch(settings.samplesBetweenSwitches));
    EXPECT_TRUE(engine.setSampleWindowSize(settings.sampleWindow, settings.adjusterWindow,
                                           settings.lookaheadWindow));

    // The delay is not an engine setting here; the helper applies it through the order of puts and
    // gets.
    return testsupport::levelFrameByFrame(engine, samples, channels, settings.putGetDelay);
}

class LevellingRegressionTest : public ::testing::TestWithParam<RegressionCase> {
protected:
    // A fatal failure here keeps the test body from running without a usable directory.
    void SetUp() override { ASSERT_TRUE(dir.valid()); }

    // Must stay above the two paths, since members initialise in declaration order and both call
    // dir.file.
    TempDir dir;
    const std::string input = dir.file("in.wav");
    const std::string output = dir.file("out.wav");
};

TEST_P(LevellingRegressionTest, OutputIsExactAndMatchesFrameByFrameLevelling) {
    const RegressionCase& c = GetParam();
    const std::vector<std::int16_t> samples = burstSignal(c.channels, c.frames, 11);
    writeFile(input, pcmWave(c.channels, c.rate, samples));

    SoundFile sound(input);
    ASSERT_TRUE(sound.openInput());
    tarvoss::NoBusyIndicator busy;
    ASSERT_EQ(tarvoss::runTransform(sound, c.settings, output.c_str(), busy),
              tarvoss::TransformResult::ok);
    // The input exercises both kinds of multiplier change.
    EXPECT_GT(sound.engine().numberOfClips(), 0u);
    EXPECT_GT(sound.engine().multiplierChanges(), sound.engine().numberOfClips());

    const std::string file = readFile(output);
    EXPECT_EQ(samplesOf(chunkPayload(file, "data")),
              levelFrameByFrame(samples, c.channels, c.settings));
    // A mismatch prints the actual checksum in hex, the notation of the table below.
    EXPECT_EQ(fnv1a(file), c.outputChecksum) << "0x" << std::hex << fnv1a(file);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, LevellingRegressionTest,
    ::testing::Values(RegressionCase{"stereo_defaults", 2, 44100, 5 * 44100, GainSettings{},
                                     0xf6d090f618925b8aull},
                      RegressionCase{"mono_tuned_with_delay_and_lookahead", 1, 22050, 4 * 22050,
                                     tunedSettings(), 0x95e72d9dfe6b33eeull},
                      RegressionCase{"stereo_linear_3_without_threshold", 2, 8000, 6 * 8000,
                                     linearSettings(), 0x5df1a0c70d41c1c3ull},
                      RegressionCase{"stereo_small_window_curve_2", 2, 16000, 3 * 16000,
                                     smallWindowSettings(), 0xae400690408efab9ull},
                      RegressionCase{"mono_curve_3", 1, 8000, 3 * 8000, curveSettings(3),
                                     0x531918ffd83d6fdeull}),
    [](const ::testing::TestParamInfo<RegressionCase>& info) {
        // Test names must be unique and hold only letters, digits and underscores, so row names
        // must too.
        return std::string(info.param.name);
    });

} // namespace
