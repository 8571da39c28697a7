// The level command in the speech mode or towards a loudness target.
#include "ModeRun.h"
#include "CliReport.h"
#include "LevelMath.h"
#include "LoudnessText.h"
#include "RunMeter.h"
#include "SoundFile.h"
#include "SpeechOptions.h"
#include "TransformRun.h"
#include "run/GainEngineLeveller.h"
#include "run/OutputGainLeveller.h"
#include "run/SpeechLeveller.h"

#include <cmath>
#include <cstdio>
#include <optional>

namespace tarvoss::cli {

namespace {

using qelvan::speech::SpeechEngine;

// The output's loudness counts as on target within this (LU); the runs aim closer.
constexpr double targetTolerance = 0.5;
constexpr double aimTolerance = 0.2;
// The most runs of the speech mode towards a target.
constexpr unsigned maxSpeechRuns = 3;
// The ceiling of a constant gain when none is given (tenths of a dBTP).
constexpr std::int32_t defaultCeilingDb10 = -10;

// What one run gave.
struct Pass {
    bool ok = false;
    bool cancelled = false; // the watch stopped the run; nothing was written
    std::vector<std::string> complaints;
    std::vector<std::string> notes; // what the input is, and how its output is written
    std::uint64_t frames = 0;
    std::uint32_t rate = 0;
    std::uint32_t channels = 0;
    std::optional<FrameFormat> format;      // as the frames travelled through the run
    std::optional<RunSummary> engineCounts; // a run of the gain engine's
    std::uint64_t silentFrames = 0;
    std::string counts; // "32 phrases, 32 pauses, ..." or the engine's changes and clips
    std::optional<loudness::LoudnessFigures> measured; // the output's
    std::optional<loudness::LoudnessFigures> input;
};

std::string framesText(std::uint64_t frames, std::uint32_t rate) {
    char text[96];
    std::snprintf(
        text, sizeof text, "%llu frames (%.3f s at %u Hz)", static_cast<unsigned long long>(frames),
        rate == 0 ? 0.0 : static_cast<double>(frames) / rate, static_cast<unsigned>(rate));
    return text;
}

std::string plural(std::uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Takes the figures of a run's meter, when it had one.
void takeFigures(std::optional<loudness::RunMeter>& meter, Pass& pass) {
    if (!pass.ok || !meter) {
        return;
    }
    const loudness::RunLoudness measured = meter->finish();
    if (!measured.output) {
        pass.ok = false;
        pass.complaints.push_back("the loudness could not be measured: " + measured.error);
        return;
    }
    pass.measured = measured.output;
    pass.input = measured.input;
}

// A meter for a run whose loudness is needed: the target's, or --measure's.
std::optional<loudness::RunMeter> meterFor(const CliOptions& options, RunObserver* watch) {
    std::optional<loudness::RunMeter> meter;
    if (options.measure || options.targetLufsDb10) {
        meter.emplace(watch);
    }
    return meter;
}

// Keeps the format of the first block read, and passes everything on to the watch.
class FormatRecorder final : public ChainedObserver {
public:
    explicit FormatRecorder(RunObserver* watch) : ChainedObserver(watch) {}
    void inputBlock(const FrameBlock& block) override {
        if (!format_) {
            format_ = block.format();
        }
        ChainedObserver::inputBlock(block);
    }
    const std::optional<FrameFormat>& format() const { return format_; }

private:
    std::optional<FrameFormat> format_;
};

// What the run hears from: the meter, which passes everything on to the recorder, or the
// recorder.
RunObserver* observerOf(std::optional<loudness::RunMeter>& meter, FormatRecorder& recorder) {
    if (meter) {
        return &*meter;
    }
    return &recorder;
}

// Fills in why a run failed; a cancelled one needs no words.
void runFailed(Pass& pass, TransformResult result, const SoundFile& sound,
               const CliOptions& options) {
    if (sound.lastRunFailure() == SoundFile::RunFailure::cancelled) {
        pass.cancelled = true;
        return;
    }
    pass.complaints.push_back(transformMessage(result));
    pass.complaints.push_back(transformHint(result, sound, options.gain, options.output));
}

// Opens the input with the output's depth and metadata as asked, as the plain run does, and
// keeps what is to be said of the output.
bool openSound(SoundFile& sound, const CliOptions& options, Pass& pass) {
    sound.setOutputChoices(options.bits, options.keepMetadata);
    if (sound.openInput()) {
        pass.notes = sound.outputNotes(options.output);
        return true;
    }
    // The dialog's "Bad wave file." says nothing of a missing file or of six channels.
    pass.complaints.push_back(sound.inputProblem().empty() ? "Bad wave file."
                                                           : sound.inputProblem());
    if (!sound.inputNeedsLibrary()) {
        pass.complaints.push_back(badInputHint(options.input, "INPUT"));
    }
    return false;
}

// What is to be said of the input, some of it known only once it was read to its end, ahead of
// the notes on the output.
void takeInputNotes(const SoundFile& sound, Pass& pass) {
    pass.notes.insert(pass.notes.begin(), sound.inputNotes().begin(), sound.inputNotes().end());
}

// One run in the speech mode; the engine is configured on the first.
Pass speechPass(const CliOptions& options, SpeechEngine& engine, bool first, RunObserver* watch) {
    Pass pass;
    SoundFile sound(options.input);
    if (!openSound(sound, options, pass)) {
        return pass;
    }
    if (first ? !engine.configure(options.speech, sound.getSamplesPerSecond(), sound.getChannels())
              : !engine.restart()) {
        pass.complaints.push_back("the speech mode's settings do not fit together");
        pass.complaints.push_back(speechRefusalText(engine.refusal()));
        return pass;
    }
    SpeechLeveller leveller(engine);
    FormatRecorder recorder(watch);
    std::optional<loudness::RunMeter> meter = meterFor(options, &recorder);
    if (!sound.transformToFile(options.output, engine.latency(), observerOf(meter, recorder),
                               &leveller)) {
        runFailed(pass, TransformResult::runFailed, sound, options);
        return pass;
    }
    pass.ok = true;
    takeInputNotes(sound, pass);
    pass.silentFrames = sound.silentFramesRead();
    pass.frames = engine.framesHandedOut();
    pass.rate = sound.getSamplesPerSecond();
    pass.channels = sound.getChannels();
    pass.format = recorder.format();
    pass.counts = "speech mode: " + plural(engine.phrases(), "phrase", "phrases") + ", " +
                  plural(engine.pauses(), "pause", "pauses") + ", " +
                  plural(engine.framesLimited(), "frame", "frames") + " held under the ceiling";
    takeFigures(meter, pass);
    return pass;
}

// One run with the gain engine, then a constant gain of gainDb10 (none: the plain run).
Pass enginePass(const CliOptions& options, std::optional<std::int32_t> gainDb10,
                RunObserver* watch) {
    Pass pass;
    SoundFile sound(options.input);
    if (!openSound(sound, options, pass)) {
        return pass;
    }
    NoBusyIndicator busy;
    TransformResult result = TransformResult::ok;
    FormatRecorder recorder(watch);
    std::optional<loudness::RunMeter> meter = meterFor(options, &recorder);
    if (!gainDb10) {
        result = runTransform(sound, options.gain, options.output.c_str(), busy,
                              observerOf(meter, recorder));
    } else {
        // The same settings as the run before, which took them.
        applyGainSettings(sound, options.gain);
        GainEngineLeveller engine(sound.engine());
        OutputGainLeveller scaled(
            engine, qelvan::speech::amplitudeQ16(qelvan::speech::decibelsToSteps(*gainDb10)));
        if (!sound.transformToFile(options.output, options.gain.putGetDelay,
                                   observerOf(meter, recorder), &scaled)) {
            result = TransformResult::runFailed;
        }
    }
    if (result != TransformResult::ok) {
        runFailed(pass, result, sound, options);
        return pass;
    }
    pass.ok = true;
    takeInputNotes(sound, pass);
    const RunSummary summary = summarise(sound);
    pass.frames = summary.frames;
    pass.rate = summary.samplesPerSecond;
    pass.channels = sound.getChannels();
    pass.format = recorder.format();
    pass.engineCounts = summary;
    pass.counts = plural(summary.multiplierChanges, "multiplier change", "multiplier changes") +
                  ", " + plural(summary.clips, "clip", "clips");
    takeFigures(meter, pass);
    return pass;
}

std::string targetText(std::int32_t targetDb10) {
    return decibelText(targetDb10) + " LUFS";
}

bool onTarget(const loudness::LoudnessFigures& figures, double target, double tolerance) {
    return std::isfinite(figures.integratedLufs) &&
           std::abs(figures.integratedLufs - target) <= tolerance;
}

// The gain in tenths of a dB that moves measured to target, rounded to the nearest.
std::int32_t tenthsTowards(double target, double measured) {
    return static_cast<std::int32_t>(std::lround((target - measured) * 10));
}

ModeRunReport finish(const Pass& pass, const CliOptions& options, unsigned runs,
                     const std::string& shortfall) {
    ModeRunReport report;
    report.complaints = pass.ok ? pass.notes : pass.complaints;
    report.cancelled = pass.cancelled;
    if (!pass.ok) {
        return report;
    }
    report.written = true;
    report.format =
        pass.format.value_or(FrameFormat{SampleType::int16, pass.channels, pass.rate, 16});
    report.frames = pass.frames;
    report.engineCounts = pass.engineCounts;
    report.silentFrames = pass.silentFrames;
    report.loudnessBefore = pass.input;
    report.loudnessAfter = pass.measured;
    report.summary = framesText(pass.frames, pass.rate) + ", " + pass.counts;
    if (options.measure && pass.input && pass.measured) {
        report.summary += ", " + loudness::loudnessChangeText(*pass.input, *pass.measured);
    }
    if (options.targetLufsDb10 && pass.measured) {
        const loudness::LoudnessFigures& out = *pass.measured;
        report.summary += "; target " + targetText(*options.targetLufsDb10) + ": " +
                          loudness::decibelText(out.integratedLufs) + " LUFS, true peak " +
                          loudness::decibelText(out.truePeakDbtp) + " dBTP after " +
                          plural(runs, "run", "runs");
        const double target = *options.targetLufsDb10 / 10.0;
        if (!onTarget(out, target, targetTolerance)) {
            report.complaints.push_back("the target " + targetText(*options.targetLufsDb10) +
                                        " was not reached: '" + options.output + "' is at " +
                                        loudness::decibelText(out.integratedLufs) + " LUFS");
            report.complaints.push_back(shortfall);
        }
    }
    return report;
}

ModeRunReport speechRun(const CliOptions& options, RunObserver* watch) {
    SpeechEngine engine;
    Pass pass = speechPass(options, engine, true, watch);
    unsigned runs = 1;
    if (options.targetLufsDb10 && pass.ok) {
        const double target = *options.targetLufsDb10 / 10.0;
        while (runs < maxSpeechRuns && std::isfinite(pass.measured->integratedLufs) &&
               !onTarget(*pass.measured, target, aimTolerance)) {
            // Scale the curve by what is still missing, and level again.
            engine.setTargetOffset(engine.targetOffset() +
                                   tenthsTowards(target, pass.measured->integratedLufs));
            pass = speechPass(options, engine, false, watch);
            ++runs;
            if (!pass.ok) {
                break;
            }
        }
    }
    return finish(pass, options, runs,
                  "the output has no loudness to raise, or its peaks leave no room under the "
                  "ceiling (--ceiling) at that loudness");
}

ModeRunReport targetRun(const CliOptions& options, RunObserver* watch) {
    Pass pass = enginePass(options, std::nullopt, watch);
    if (!pass.ok || !std::isfinite(pass.measured->integratedLufs)) {
        return finish(pass, options, 1, "the levelled output has no loudness to bring up");
    }
    const double target = *options.targetLufsDb10 / 10.0;
    const std::int32_t ceiling = options.speech.ceilingDb10.value_or(defaultCeilingDb10);
    const std::int32_t wanted = tenthsTowards(target, pass.measured->integratedLufs);
    // Rounded down, so that the true peak stays under the ceiling.
    const std::int32_t room = std::isfinite(pass.measured->truePeakDbtp)
                                  ? static_cast<std::int32_t>(std::floor(
                                        (ceiling / 10.0 - pass.measured->truePeakDbtp) * 10))
                                  : wanted;
    const std::int32_t gain = std::min(wanted, room);
    pass = enginePass(options, gain, watch);
    return finish(pass, options, 2,
                  "a constant gain of " + decibelText(gain) +
                      " dB keeps the true peak under the "
                      "ceiling of " +
                      decibelText(ceiling) +
                      " dBTP; --preset speech holds the peaks inside the levelling instead");
}

} // namespace

bool usesModeRun(const CliOptions& options) {
    return options.speech.anyRuleOn() || options.targetLufsDb10.has_value();
}

ModeRunReport levelInMode(const CliOptions& options, const std::string& input,
                          const std::string& output, RunObserver* watch) {
    CliOptions job = options;
    job.input = input;
    job.output = output;
    return job.speech.anyRuleOn() ? speechRun(job, watch) : targetRun(job, watch);
}

std::string speechRefusalText(SpeechEngine::Refusal refusal) {
    switch (refusal) {
    case SpeechEngine::Refusal::none:
        return {};
    case SpeechEngine::Refusal::format:
        return "the speech mode levels mono or stereo recordings at up to 768000 Hz";
    case SpeechEngine::Refusal::block:
        return "the sample rate is too low for the speech mode's 10 ms blocks, or the ramp "
               "(--ramp) is too short for it";
    case SpeechEngine::Refusal::targetGain:
        return "the minimum gain (--min-gain) must not be above the maximum (--max-gain)";
    case SpeechEngine::Refusal::ceiling:
        return "the ceiling (--ceiling) must lie from -60 to 0 dBTP";
    case SpeechEngine::Refusal::pauseFits:
        return "the pause (--pause) must not be longer than the lookahead (--lookahead); give "
               "a longer lookahead or a shorter pause";
    }
    return {};
}

} // namespace tarvoss::cli
