// A loudness target in two passes: with the defaults the first levels and measures without
// writing, the second writes; the speech mode writes in the first and levels again only when it
// missed. The constant gain keeps the ceiling at every rate, the true peak between samples
// included, read here by an interpolator far finer than the meter's.
#include "LevelJob.h"
#include "MeasureFile.h"
#include "SoundTestFiles.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>

namespace {

using namespace tarvoss;
using namespace tarvoss::job;
using testfiles::readFile;
using testfiles::TempFolder;
using testfiles::writeFile;

// Notes, at the start of each pass, whether the output exists yet.
class PassWatch final : public JobWatch {
public:
    explicit PassWatch(std::string output) : output_(std::move(output)) {}
    void passStarting(unsigned pass, const InputFacts&) override {
        outputBefore_.resize(pass);
        outputBefore_[pass - 1] = std::filesystem::exists(output_);
    }
    const std::vector<bool>& outputBefore() const { return outputBefore_; }

private:
    std::string output_;
    std::vector<bool> outputBefore_;
};

struct PassCase {
    const char* name;
    bool speech;
    unsigned channels;
    bool measure; // --measure: the last pass measures its output too
};

class TargetPasses : public testing::TestWithParam<PassCase> {};

TEST_P(TargetPasses, TakeTwoPassesAndWriteOnlyWhereTheyMust) {
    const PassCase& c = GetParam();
    TempFolder folder;
    const std::string input = folder.file("in.wav");
    writeFile(input, soundtest::pcmWave(static_cast<std::uint16_t>(c.channels), 16000,
                                        soundtest::burstSignal(c.channels, 160000, 11)));
    LevelRequest request;
    request.input = input;
    request.output = folder.file("out.wav");
    request.settings.targetLufsDb10 = -300;
    request.settings.measure = c.measure;
    if (c.speech) {
        request.settings.speech = qelvan::speech::speechPreset();
    }
    PassWatch watch(request.output);
    const LevelResult result = runLevelJob(request, JobHooks{&watch, nullptr});
    ASSERT_TRUE(result.ok()) << result.failure;
    ASSERT_TRUE(result.loudnessBefore && result.loudnessAfter);
    EXPECT_LE(result.passes, 2u);
    EXPECT_EQ(watch.outputBefore().size(), result.passes);
    if (!c.speech) {
        EXPECT_EQ(result.passes, 2u);
        // The first pass wrote nothing: the output first appears in the second.
        EXPECT_FALSE(watch.outputBefore()[1]);
    } else {
        EXPECT_FALSE(watch.outputBefore()[0]);
    }
    // The input measured in the first pass is reported beside the output of the last, whose
    // figures, measured or worked out from the first pass and the gain, are the written file's.
    EXPECT_TRUE(std::isfinite(result.loudnessBefore->integratedLufs));
    EXPECT_NEAR(result.loudnessAfter->integratedLufs, -30.0, 0.5);
    const loudness::SourceLoudness written = loudness::measureFile(request.output);
    ASSERT_TRUE(written.figures) << written.error;
    EXPECT_NEAR(result.loudnessAfter->integratedLufs, written.figures->integratedLufs, 0.02);
    EXPECT_NEAR(result.loudnessAfter->rangeLu, written.figures->rangeLu, 0.05);
    EXPECT_NEAR(result.loudnessAfter->truePeakDbtp, written.figures->truePeakDbtp, 0.02);
}

INSTANTIATE_TEST_SUITE_P(Modes, TargetPasses,
                         testing::Values(PassCase{"defaults_mono", false, 1, false},
                                         PassCase{"defaults_stereo_measured", false, 2, true},
                                         PassCase{"defaults_stereo", false, 2, false},
                                         PassCase{"speech_stereo", true, 2, false}),
                         [](const testing::TestParamInfo<PassCase>& info) {
                             return std::string(info.param.name);
                         });

// The largest magnitude of the band-limited signal through the samples (full scale 1.0), at
// 24 points a sample by a 96-tap Kaiser-windowed sinc, around the samples above a quarter of
// the largest (a peak between samples lies near large samples).
double finePeak(const std::vector<std::int16_t>& samples, unsigned channels) {
    constexpr int taps = 96;
    constexpr int points = 24;
    constexpr double beta = 8.0;
    const auto besselI0 = [](double x) {
        double sum = 1.0;
        double term = 1.0;
        for (int k = 1; k < 50; ++k) {
            term *= (x / (2.0 * k)) * (x / (2.0 * k));
            sum += term;
        }
        return sum;
    };
    std::vector<double> kernel(taps * points);
    for (int p = 0; p < points; ++p) {
        for (int k = 0; k < taps; ++k) {
            const double tau = k - taps / 2 + static_cast<double>(p) / points;
            const double x = tau / (taps / 2.0);
            const double window =
                std::abs(x) < 1 ? besselI0(beta * std::sqrt(1 - x * x)) / besselI0(beta) : 0.0;
            const double sinc =
                tau == 0 ? 1.0 : std::sin(std::numbers::pi * tau) / (std::numbers::pi * tau);
            kernel[p * taps + k] = sinc * window;
        }
    }
    const std::size_t frames = samples.size() / channels;
    int largest = 0;
    for (const std::int16_t s : samples) {
        largest = std::max(largest, std::abs(static_cast<int>(s)));
    }
    double peak = largest / 32768.0;
    for (unsigned channel = 0; channel < channels; ++channel) {
        for (std::size_t n = taps; n < frames; ++n) {
            // The point p/points after frame n - taps/2 depends on frames n - taps + 1 .. n.
            const int near =
                std::abs(static_cast<int>(samples[(n - taps / 2) * channels + channel]));
            if (near * 4 < largest) {
                continue;
            }
            for (int p = 1; p < points; ++p) {
                double value = 0;
                for (int k = 0; k < taps; ++k) {
                    value += kernel[p * taps + k] * samples[(n - k) * channels + channel];
                }
                peak = std::max(peak, std::abs(value) / 32768.0);
            }
        }
    }
    return peak;
}

struct CeilingCase {
    const char* name;
    std::uint32_t rate;
    unsigned channels;
};

class TargetCeiling : public testing::TestWithParam<CeilingCase> {};

// A tone near the top of the band, whose peaks lie between samples, with a target far above
// what the ceiling lets the gain reach: the gain stops where the true peak meets the ceiling.
TEST_P(TargetCeiling, HoldsTheTruePeakUnderTheCeiling) {
    const CeilingCase& c = GetParam();
    TempFolder folder;
    const std::size_t frames = c.rate / 2;
    std::vector<std::int16_t> samples(frames * c.channels);
    for (std::size_t t = 0; t < frames; ++t) {
        const double envelope = 0.3 + 0.2 * std::sin(2.0 * std::numbers::pi * t / (0.1 * c.rate));
        for (unsigned channel = 0; channel < c.channels; ++channel) {
            const double value =
                envelope * std::sin(2.0 * std::numbers::pi * 0.43 * t + 0.7 * channel);
            samples[t * c.channels + channel] =
                static_cast<std::int16_t>(std::lround(value * 8000));
        }
    }
    const std::string input = folder.file("in.wav");
    writeFile(input, soundtest::pcmWave(static_cast<std::uint16_t>(c.channels), c.rate, samples));
    LevelRequest request;
    request.input = input;
    request.output = folder.file("out.wav");
    request.settings.targetLufsDb10 = -5;
    const LevelResult result = runLevelJob(request);
    ASSERT_TRUE(result.ok()) << result.failure;
    ASSERT_TRUE(result.target.has_value());
    EXPECT_FALSE(result.target->reached);

    const std::vector<std::int16_t> levelled =
        soundtest::samplesOf(soundtest::chunkPayload(readFile(request.output), "data"));
    const double ceilingDb = -1.0;
    const double peakDb = 20.0 * std::log10(finePeak(levelled, c.channels));
    EXPECT_LE(peakDb, ceilingDb + 0.08) << "the meter read " << result.loudnessAfter->truePeakDbtp;
    // And the gain went up to the ceiling, not short of it.
    EXPECT_GE(peakDb, ceilingDb - 0.3);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, TargetCeiling,
    testing::Values(CeilingCase{"mono_8000", 8000, 1}, CeilingCase{"stereo_16000", 16000, 2},
                    CeilingCase{"mono_22050", 22050, 1}, CeilingCase{"mono_48000", 48000, 1}),
    [](const testing::TestParamInfo<CeilingCase>& info) { return std::string(info.param.name); });

// While it lives, the calling thread (and every thread it starts) may run on the first `cores`
// CPUs of its set only, as under taskset or a batch worker of one core.
class FirstCpus {
public:
    explicit FirstCpus(unsigned cores) {
        CPU_ZERO(&whole_);
        ok_ = ::sched_getaffinity(0, sizeof whole_, &whole_) == 0;
        cpu_set_t fewer;
        CPU_ZERO(&fewer);
        unsigned taken = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu) {
            if (CPU_ISSET(cpu, &whole_)) {
                CPU_SET(cpu, &fewer);
                ++taken;
            }
        }
        ok_ = ok_ && ::sched_setaffinity(0, sizeof fewer, &fewer) == 0;
    }
    ~FirstCpus() { ::sched_setaffinity(0, sizeof whole_, &whole_); }
    FirstCpus(const FirstCpus&) = delete;
    FirstCpus& operator=(const FirstCpus&) = delete;
    bool ok() const { return ok_; }

private:
    cpu_set_t whole_;
    bool ok_ = false;
};

struct CoresCase {
    const char* name;
    std::uint32_t rate;
    unsigned channels;
    bool measure;
    bool demo = false; // the demonstration recording (44.1 kHz stereo) instead of noise
};

class TargetOnAnyCores : public testing::TestWithParam<CoresCase> {};

// Levelled outputs whose peaks the ceiling holds back (clipped phrases, whose corners ring
// between the samples, and loud noise): the gain held under the ceiling, the figures printed and
// the bytes written are the same on one core, on a few and on every core the test may use.
TEST_P(TargetOnAnyCores, GivesTheSameGainFiguresAndBytes) {
    const CoresCase& c = GetParam();
    TempFolder folder;
    const std::string input = folder.file("in.wav");
    if (c.demo) {
        // Loud phrases after quiet ones, which the levelling clips.
        const std::string command = std::string("'") + TARVOSS_DEMO_RECORDING + "' '" + input +
                                    "' --seconds 29 --seed 10 > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    } else {
        // Loud noise, rising and falling, broken by stretches of silence.
        const std::size_t frames = std::size_t{c.rate} * 4;
        std::vector<std::int16_t> samples(frames * c.channels);
        std::uint32_t state = 7;
        for (std::size_t frame = 0; frame < frames; ++frame) {
            const double t = static_cast<double>(frame) / c.rate;
            const double level = 0.35 + 0.65 * std::abs(std::sin(1.3 * t + 0.4));
            const bool sounding = frame % (c.rate / 2) < c.rate / 5;
            for (unsigned channel = 0; channel < c.channels; ++channel) {
                state = state * 1664525u + 1013904223u;
                const double value =
                    0.95 * level * (static_cast<double>(state >> 8) / (1 << 23) - 1.0);
                samples[frame * c.channels + channel] =
                    sounding ? static_cast<std::int16_t>(std::lround(value * 32767)) : 0;
            }
        }
        writeFile(input,
                  soundtest::pcmWave(static_cast<std::uint16_t>(c.channels), c.rate, samples));
    }
    struct Written {
        LevelResult result;
        std::string bytes;
    };
    const auto levelOn = [&](unsigned cores) {
        const FirstCpus cpus(cores);
        EXPECT_TRUE(cpus.ok());
        LevelRequest request;
        request.input = input;
        // One name for every run, which the notes quote.
        request.output = folder.file("out.wav");
        request.replaceOutput = true;
        request.settings.targetLufsDb10 = -160;
        request.settings.measure = c.measure;
        Written written{runLevelJob(request), {}};
        written.bytes = readFile(request.output);
        return written;
    };
    const Written one = levelOn(1);
    ASSERT_TRUE(one.result.ok()) << one.result.failure;
    ASSERT_TRUE(one.result.loudnessAfter.has_value());
    for (const unsigned cores : {2u, 3u, 1024u}) {
        SCOPED_TRACE(std::to_string(cores) + " cores");
        const Written other = levelOn(cores);
        ASSERT_TRUE(other.result.ok()) << other.result.failure;
        EXPECT_EQ(other.result.notes, one.result.notes);
        EXPECT_EQ(other.result.summary, one.result.summary);
        EXPECT_EQ(other.result.loudnessBefore, one.result.loudnessBefore);
        EXPECT_EQ(other.result.loudnessAfter, one.result.loudnessAfter);
        EXPECT_TRUE(other.bytes == one.bytes) << "the written bytes differ";
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, TargetOnAnyCores,
                         testing::Values(CoresCase{"demo_recording", 44100, 2, false, true},
                                         CoresCase{"stereo_44100", 44100, 2, false},
                                         CoresCase{"mono_48000_measured", 48000, 1, true},
                                         CoresCase{"stereo_96000_measured", 96000, 2, true},
                                         CoresCase{"mono_16000", 16000, 1, false}),
                         [](const testing::TestParamInfo<CoresCase>& info) {
                             return std::string(info.param.name);
                         });

// Voiced phrases of 1.6 s with 0.6 s pauses: a pulse train (a voice's glottal pulses, whose
// peaks stand far above its loudness) and a triangle in turn, at pitch pitchHz, in syllables
// of 250 ms, peak high (16-bit units). Integer arithmetic, the same on every platform.
std::vector<std::int16_t> pulsedPhrases(std::uint32_t rate, unsigned channels, std::size_t frames,
                                        std::uint32_t pitchHz, std::int32_t peak) {
    std::vector<std::int16_t> samples;
    samples.reserve(frames * channels);
    const std::size_t phrase = rate * 16 / 10;
    const std::size_t pause = rate * 6 / 10;
    const std::size_t syllable = rate / 4;
    const std::size_t period = rate / pitchHz;
    std::uint32_t state = 12345;
    for (std::size_t t = 0; t < frames; ++t) {
        const std::size_t at = t % (phrase + pause);
        std::int32_t value = 0;
        if (at < phrase) {
            // A pulse decaying over half the period, shaped by the syllable's rise and fall.
            const std::size_t inPeriod = at % period;
            const std::size_t inSyllable = at % syllable;
            const std::int64_t envelope =
                static_cast<std::int64_t>(std::min(inSyllable, syllable - inSyllable)) * 2 * 1024 /
                static_cast<std::int64_t>(syllable);
            // Every other phrase a smoother vowel, a triangle at the pitch whose peaks stand far
            // less above its loudness: the ceiling holds those phrases later than the pulses.
            const bool smooth = t / (phrase + pause) % 2 == 1;
            const auto half = static_cast<std::int64_t>(period / 2);
            const auto phase = static_cast<std::int64_t>(inPeriod);
            const std::int64_t pulse =
                smooth         ? (phase < half ? phase : 2 * half - phase) * peak / half - peak / 2
                : phase < half ? static_cast<std::int64_t>(peak) * (half - phase) / half
                               : 0;
            state = state * 1664525u + 1013904223u;
            value = static_cast<std::int32_t>(pulse * envelope / 1024) - peak / 16 +
                    static_cast<std::int32_t>((state >> 16) % 64) - 32;
        }
        for (unsigned c = 0; c < channels; ++c) {
            samples.push_back(static_cast<std::int16_t>(std::clamp(value, -32768, 32767)));
        }
    }
    return samples;
}

struct AimCase {
    const char* name;
    std::uint32_t rate;
    unsigned channels;
    std::uint32_t pitchHz;
    std::int32_t targetDb10;
};

class SpeechTargetAim : public testing::TestWithParam<AimCase> {};

// A voice whose peaks the ceiling must hold once the target's gain is in: the loudness rises
// less than the gain, and the second run's gain must allow for that to land on the target.
TEST_P(SpeechTargetAim, LandsOnTheTargetWhereTheCeilingHoldsThePeaks) {
    const AimCase& c = GetParam();
    TempFolder folder;
    const std::string input = folder.file("in.wav");
    writeFile(input,
              soundtest::pcmWave(static_cast<std::uint16_t>(c.channels), c.rate,
                                 pulsedPhrases(c.rate, c.channels, c.rate * 30, c.pitchHz, 4000)));
    LevelRequest request;
    request.input = input;
    request.output = folder.file("out.wav");
    request.settings.targetLufsDb10 = c.targetDb10;
    request.settings.speech = qelvan::speech::speechPreset();
    const LevelResult result = runLevelJob(request, JobHooks{});
    ASSERT_TRUE(result.ok()) << result.failure;
    ASSERT_TRUE(result.loudnessAfter);
    EXPECT_LE(result.passes, 2u);
    EXPECT_NEAR(result.loudnessAfter->integratedLufs, c.targetDb10 / 10.0, 0.5);
    EXPECT_TRUE(result.target && result.target->reached);
}

INSTANTIATE_TEST_SUITE_P(Rates, SpeechTargetAim,
                         testing::Values(AimCase{"low_voice_8k_mono", 8000, 1, 100, -160},
                                         AimCase{"voice_11k_mono", 11025, 1, 150, -160},
                                         AimCase{"high_voice_16k_mono", 16000, 1, 220, -140},
                                         AimCase{"low_voice_22k_stereo", 22050, 2, 120, -140},
                                         AimCase{"high_voice_48k_stereo", 48000, 2, 200, -180}),
                         [](const testing::TestParamInfo<AimCase>& info) {
                             return std::string(info.param.name);
                         });

// Where no gain brings the voice to the target under the ceiling, the note says that the
// ceiling holds it, and by how little more gain would raise it.
TEST(SpeechTargetAim, SaysTheCeilingHoldsAnUnreachableTarget) {
    TempFolder folder;
    const std::string input = folder.file("in.wav");
    writeFile(input, soundtest::pcmWave(1, 16000, pulsedPhrases(16000, 1, 16000 * 20, 150, 4000)));
    LevelRequest request;
    request.input = input;
    request.output = folder.file("out.wav");
    request.settings.targetLufsDb10 = -30;
    request.settings.speech = qelvan::speech::speechPreset();
    const LevelResult result = runLevelJob(request, JobHooks{});
    ASSERT_TRUE(result.ok()) << result.failure;
    ASSERT_TRUE(result.target);
    EXPECT_FALSE(result.target->reached);
    std::string notes;
    for (const std::string& note : result.notes) {
        notes += note + "\n";
    }
    EXPECT_NE(notes.find("holds the peaks"), std::string::npos) << notes;
    EXPECT_EQ(notes.find("no loudness to raise"), std::string::npos) << notes;
}

} // namespace
