// The levelling job: the plain Transform run, the speech mode and the loudness target's runs,
// with the meters and the plot inside them.
#include "LevelJob.h"
#include "LevelMath.h"
#include "LoudnessText.h"
#include "PlotRecorder.h"
#include "ResultText.h"
#include "RunMeter.h"
#include "SettingsCheck.h"
#include "SoundFile.h"
#include "SpeechEngine.h"
#include "SpeechOptions.h"
#include "TransformRun.h"
#include "run/GainEngineLeveller.h"
#include "run/OutputGainLeveller.h"
#include "run/SpeechLeveller.h"
#include "text/PrintableText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <new>
#include <system_error>

namespace tarvoss::job {

namespace {

using qelvan::speech::SpeechEngine;

// The output's loudness counts as on target within this (LU); the runs aim closer.
constexpr double targetTolerance = 0.5;
constexpr double aimTolerance = 0.2;
// The most runs of the speech mode towards a target: the first, and one more with the gain
// still missing put into the target-level curve.
constexpr unsigned maxSpeechRuns = 2;
// The ceiling of a constant gain when none is given (tenths of a dBTP).
constexpr std::int32_t defaultCeilingDb10 = -10;

// What a run over the input is for.
enum class PassRole {
    only,         // the plain run, or a speech run: levels and writes, measures as asked
    measure,      // a target's first run: levels and measures the output, writes nothing
    gainAndWrite, // a target's last run: levels with a gain and writes; measures the output
                  // for --measure only
};

// What one run over the input gave.
// The multiplier changes of one run of a job that runs more than once, kept until it is known
// which run's output stays.
class PassChanges final : public qelvan::MultiplierChangeRecorder {
public:
    void multiplierChanged(const qelvan::MultiplierChange& change) noexcept override {
        try {
            changes_.push_back(change);
        } catch (const std::bad_alloc&) {
            complete_ = false;
        }
    }
    // Hands every change on, in order.
    void passOn(qelvan::MultiplierChangeRecorder& recorder) const {
        for (const qelvan::MultiplierChange& change : changes_) {
            recorder.multiplierChanged(change);
        }
    }

private:
    std::vector<qelvan::MultiplierChange> changes_;
    bool complete_ = true;
};

// Hands changes on with their multipliers scaled by a constant gain (16.16, 65536 is unity), as
// a run whose output gets that gain after the engine has them.
class ScaledChanges final : public qelvan::MultiplierChangeRecorder {
public:
    ScaledChanges(std::int64_t gainQ16, qelvan::MultiplierChangeRecorder* next)
        : gainQ16_(gainQ16), next_(next) {}
    std::int32_t scaled(std::int32_t multiplier) const {
        return static_cast<std::int32_t>(
            std::min<std::int64_t>((multiplier * gainQ16_ + 32768) >> 16, INT32_MAX));
    }
    void multiplierChanged(const qelvan::MultiplierChange& change) noexcept override {
        if (next_ != nullptr) {
            next_->multiplierChanged({change.frame, scaled(change.oldMultiplier),
                                      scaled(change.newMultiplier), change.reason});
        }
    }

private:
    std::int64_t gainQ16_;
    qelvan::MultiplierChangeRecorder* next_;
};

struct Pass {
    bool ok = false;
    bool cancelled = false;       // the watch stopped the run; nothing was written
    bool settingsRefused = false; // the gain settings, not the file
    std::vector<std::string> complaints;
    std::vector<std::string> notes; // what the input is, and how its output is written
    std::uint64_t frames = 0;
    std::uint32_t rate = 0;
    FrameFormat format;
    std::optional<EngineCounts> engine;
    std::optional<SpeechCounts> speech;
    std::uint64_t silentFrames = 0;
    std::optional<loudness::LoudnessFigures> input;
    std::optional<loudness::LoudnessFigures> measured; // the output's
    std::optional<SoundFrames> outputFrames;
    std::shared_ptr<PlotRecorder> plot;
    std::shared_ptr<PassChanges> changes; // a run of several: this one's multiplier changes
};

// The changes of the run whose output stays, to the job's recorder.
void passOnChanges(const Pass& pass, const JobHooks& hooks) {
    if (pass.changes && hooks.changes != nullptr) {
        pass.changes->passOn(*hooks.changes);
    }
}

std::string plural(std::uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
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

formats::Encoding encodingOf(const FrameFormat& format) {
    switch (format.type) {
    case SampleType::int16:
        return formats::Encoding::pcm16;
    case SampleType::int32:
        return format.validBits <= 8    ? formats::Encoding::pcm8
               : format.validBits <= 24 ? formats::Encoding::pcm24
                                        : formats::Encoding::pcm32;
    case SampleType::float32:
        return formats::Encoding::float32;
    case SampleType::float64:
        return formats::Encoding::float64;
    }
    return formats::Encoding::pcm16;
}

// Where the levelled frames go when the request names no output file.
MemoryFrameSink memorySink(const LevelRequest& request, const FrameFormat& format) {
    return request.outputInto.data() != nullptr ? MemoryFrameSink(format, request.outputInto)
                                                : MemoryFrameSink(format);
}

// Frames in memory as an opened input; refused (error set) for a shape no run takes.
formats::OpenedInput memoryInput(const SoundFrames& frames) {
    formats::OpenedInput opened;
    const FrameFormat& format = frames.format;
    if (format.channels < 1 || format.channels > 2) {
        opened.error = std::to_string(format.channels) +
                       " channels; only mono and stereo frames can be levelled";
    } else if (format.sampleRate == 0) {
        opened.error = "frames at a rate of 0 Hz; give their sample rate";
    } else if (frames.view().size() % format.frameBytes() != 0) {
        opened.error = "the samples do not make whole frames of " +
                       std::to_string(format.channels) + " channels";
    } else {
        opened.source = std::make_unique<MemoryFrameSource>(frames);
        opened.format = {formats::Container::wave, encodingOf(format), format.channels,
                         format.sampleRate};
        opened.declaredFrames = frames.frames();
    }
    return opened;
}

// Opens the input with the output's depth and metadata as asked, and keeps what is to be said
// of the input and the output.
bool openSound(SoundFile& sound, const LevelRequest& request, Pass& pass) {
    sound.setOutputChoices(request.settings.bits, request.settings.keepMetadata);
    const bool opened = request.inputFrames ? sound.openInput(memoryInput(*request.inputFrames))
                                            : sound.openInput();
    if (opened) {
        pass.notes = sound.inputNotes();
        if (!request.output.empty()) {
            for (std::string& note : sound.outputNotes(request.output)) {
                pass.notes.push_back(std::move(note));
            }
        }
        return true;
    }
    // The dialog's "Bad wave file." says nothing of a missing file or of six channels.
    pass.complaints.push_back(sound.inputProblem().empty() ? "Bad wave file."
                                                           : sound.inputProblem());
    // A file refused for a missing library may well be a recording: no hint of what to give.
    if (!sound.inputNeedsLibrary() && !request.inputFrames) {
        pass.complaints.push_back(badInputHint(request.input, "INPUT"));
    }
    return false;
}

InputFacts factsOf(const SoundFile& sound) {
    InputFacts facts;
    facts.sampleRate = sound.getSamplesPerSecond();
    facts.channels = sound.getChannels();
    facts.blockAlign = sound.getBlockAlign();
    facts.declaredFrames = facts.blockAlign == 0 ? 0 : sound.getDataSize() / facts.blockAlign;
    return facts;
}

// The observers of one run, innermost last: the plot, the meter, the format recorder, the watch.
class RunWatchers {
public:
    // meterWanted: the output is measured, and the input unless outputOnly; fineOutputPeak:
    // the output's true peak at 16x too, for a ceiling.
    // initialMultiplier: the multiplier in force before the first change (8.8); none: the gain
    // engine's.
    RunWatchers(const LevelRequest& request, const SoundFile& sound, JobWatch* watch,
                qelvan::MultiplierChangeRecorder* changes, bool meterWanted,
                bool outputOnly = false, bool fineOutputPeak = false,
                std::optional<std::int32_t> initialMultiplier = std::nullopt)
        : recorder_(watch), changes_(changes), outputOnly_(outputOnly) {
        RunObserver* observer = &recorder_;
        if (meterWanted) {
            observer = &meter_.emplace(
                observer, loudness::RunMeter::Sides{!outputOnly, true, fineOutputPeak});
        }
        if (request.recordPlot) {
            plot_ = std::make_shared<PlotRecorder>(
                sound.getSamplesPerSecond(),
                initialMultiplier.value_or(sound.engine().currentMultiplier()));
            plot_->passOnTo(observer, changes_);
            observer = plot_.get();
            changes_ = plot_.get();
        }
        observer_ = observer;
    }
    RunObserver* observer() const { return observer_; }
    qelvan::MultiplierChangeRecorder* changes() const { return changes_; }

    // Takes what the watchers found into the pass; a meter that failed is a note, or, when the
    // loudness is needed (a target), a failure.
    void finish(Pass& pass, bool loudnessNeeded) {
        if (recorder_.format()) {
            pass.format = *recorder_.format();
        }
        pass.plot = plot_;
        if (!meter_) {
            return;
        }
        const loudness::RunLoudness measured = meter_->finish();
        if (!pass.ok) {
            return;
        }
        pass.input = measured.input;
        pass.measured = measured.output;
        if ((!outputOnly_ && !measured.input) || !measured.output) {
            const std::string problem = "the loudness could not be measured: " + measured.error;
            if (loudnessNeeded) {
                pass.ok = false;
                pass.complaints.push_back(problem);
            } else {
                pass.notes.push_back(problem);
            }
        }
    }

private:
    FormatRecorder recorder_;
    std::optional<loudness::RunMeter> meter_;
    std::shared_ptr<PlotRecorder> plot_;
    qelvan::MultiplierChangeRecorder* changes_;
    bool outputOnly_;
    RunObserver* observer_ = nullptr;
};

// The notes that only reading the input to its end could tell, after those known at the start.
void takeLateInputNotes(const SoundFile& sound, std::size_t knownAtStart, Pass& pass) {
    const std::vector<std::string>& notes = sound.inputNotes();
    for (std::size_t i = knownAtStart; i < notes.size(); ++i) {
        pass.notes.push_back(notes[i]);
    }
}

// Fills in why a run failed; a cancelled one needs no words.
void runFailed(Pass& pass, TransformResult result, const SoundFile& sound,
               const GainSettings& settings, const LevelRequest& request,
               const TimedGainSettings& timed) {
    if (sound.lastRunFailure() == SoundFile::RunFailure::cancelled) {
        pass.cancelled = true;
        return;
    }
    const bool settingsFault = result == TransformResult::switchesFailed ||
                               result == TransformResult::windowFailed ||
                               sound.lastRunFailure() == SoundFile::RunFailure::delayTooLarge;
    const std::string refusal = settingsFault
                                    ? settingsRefusal(settings, timed, sound.getSamplesPerSecond())
                                    : std::string();
    if (!refusal.empty()) {
        pass.settingsRefused = true;
        pass.complaints.push_back(refusal);
        return;
    }
    pass.complaints.push_back(transformMessage(result));
    pass.complaints.push_back(transformHint(result, sound, settings, request.output));
}

// Runs the sound file into the request's output: a file, frames in memory, or (measureOnly)
// nowhere. leveller null: the Transform command with the settings; otherwise the leveller
// after the settings were given to the engine.
TransformResult levelSound(SoundFile& sound, const LevelRequest& request, bool measureOnly,
                           const GainSettings& settings, std::uint32_t putGetDelay,
                           Leveller* leveller, RunObserver* observer, Pass& pass) {
    NoBusyIndicator busy;
    if (!measureOnly && leveller == nullptr) {
        // The Transform command, into a file or into memory.
        setWindowsFirstWhenNeeded(sound, settings);
        if (!request.output.empty()) {
            return runTransform(sound, settings, request.output.c_str(), busy, observer);
        }
        MemoryFrameSink sink = memorySink(request, sound.inputFrameFormat());
        const TransformResult result = runTransform(sound, settings, sink, busy, observer);
        if (result == TransformResult::ok) {
            pass.outputFrames = sink.take();
        }
        return result;
    }
    switch (configureEngine(sound, settings)) {
    case GainField::none:
        break;
    case GainField::curve:
        return TransformResult::curveFailed;
    case GainField::samplesBetweenSwitches:
        return TransformResult::switchesFailed;
    case GainField::windows:
        return TransformResult::windowFailed;
    }
    bool ran = false;
    if (measureOnly) {
        ran = sound.measure(putGetDelay, observer);
    } else if (request.output.empty()) {
        MemoryFrameSink sink = memorySink(request, sound.inputFrameFormat());
        ran = sound.transformToSink(sink, putGetDelay, observer, leveller);
        if (ran) {
            pass.outputFrames = sink.take();
        }
    } else {
        ran = sound.transformToFile(request.output, putGetDelay, observer, leveller);
    }
    return ran ? TransformResult::ok : TransformResult::runFailed;
}

// One run with the gain engine, then a constant gain of gainDb10 (none: the plain run, or a
// target's measuring run).
Pass enginePass(const LevelRequest& request, std::optional<std::int32_t> gainDb10,
                const JobHooks& hooks, unsigned number, PassRole role = PassRole::only) {
    Pass pass;
    SoundFile sound(request.input);
    if (!openSound(sound, request, pass)) {
        return pass;
    }
    const std::size_t notesAtStart = sound.inputNotes().size();
    const LevelSettings& wanted = request.settings;
    const InputFacts facts = factsOf(sound);
    pass.format = sound.inputFrameFormat();
    const GainSettings settings = settingsAtRate(wanted.gain, wanted.timed, facts.sampleRate);
    // Refused from the value, before anything runs.
    if (const std::string refusal = settingsRefusal(settings, wanted.timed, facts.sampleRate);
        !refusal.empty()) {
        pass.settingsRefused = true;
        pass.complaints.push_back(refusal);
        return pass;
    }
    if (hooks.watch != nullptr) {
        hooks.watch->passStarting(number, facts);
    }
    const bool loudnessNeeded = wanted.targetLufsDb10.has_value();
    const bool measureOnly = request.measureOnly || role == PassRole::measure;
    // A job of several runs keeps each run's changes until it knows which output stays; the
    // run with a constant gain after the engine shows the multipliers with that gain.
    qelvan::MultiplierChangeRecorder* changes = hooks.changes;
    if (changes != nullptr && wanted.usesModeRun()) {
        pass.changes = std::make_shared<PassChanges>();
        changes = pass.changes.get();
    }
    const std::int64_t gainQ16 =
        gainDb10 ? qelvan::speech::amplitudeQ16(qelvan::speech::decibelsToSteps(*gainDb10))
                 : std::int64_t{65536};
    const ScaledChanges initial(gainQ16, nullptr);
    // The last run of a target measures its output only for --measure: its loudness follows
    // from the first run's and the gain otherwise.
    const bool meterWanted = role == PassRole::gainAndWrite
                                 ? wanted.measure
                                 : wanted.measure || loudnessNeeded || request.measureOnly;
    RunWatchers watchers(request, sound, hooks.watch, changes, meterWanted,
                         role == PassRole::gainAndWrite, role == PassRole::measure,
                         initial.scaled(sound.engine().currentMultiplier()));
    ScaledChanges scaledChanges(gainQ16, watchers.changes());
    sound.setChangeRecorder(gainDb10 ? &scaledChanges : watchers.changes());
    std::optional<GainEngineLeveller> engine;
    std::optional<OutputGainLeveller> scaled;
    if (gainDb10) {
        engine.emplace(sound.engine());
        scaled.emplace(*engine, gainQ16);
    }
    const TransformResult result =
        levelSound(sound, request, measureOnly, settings, settings.putGetDelay,
                   scaled ? &*scaled : nullptr, watchers.observer(), pass);
    sound.setChangeRecorder(nullptr);
    takeLateInputNotes(sound, notesAtStart, pass);
    pass.ok = result == TransformResult::ok;
    watchers.finish(pass, loudnessNeeded);
    if (result != TransformResult::ok) {
        pass.ok = false;
        runFailed(pass, result, sound, settings, request, wanted.timed);
        return pass;
    }
    pass.frames = sound.framesWritten();
    pass.rate = facts.sampleRate;
    pass.silentFrames = sound.silentFramesRead();
    pass.engine = EngineCounts{sound.engine().multiplierChanges(), sound.engine().numberOfClips()};
    return pass;
}

// One run in the speech mode; the engine is configured on the first.
Pass speechPass(const LevelRequest& request, SpeechEngine& engine, const JobHooks& hooks,
                unsigned number) {
    Pass pass;
    SoundFile sound(request.input);
    if (!openSound(sound, request, pass)) {
        return pass;
    }
    const std::size_t notesAtStart = sound.inputNotes().size();
    const LevelSettings& wanted = request.settings;
    const InputFacts facts = factsOf(sound);
    pass.format = sound.inputFrameFormat();
    if (number == 1 ? !engine.configure(wanted.speech, facts.sampleRate, facts.channels)
                    : !engine.restart()) {
        pass.complaints.push_back("the speech mode's settings do not fit together");
        pass.complaints.push_back(speechRefusalText(engine.refusal()));
        return pass;
    }
    if (hooks.watch != nullptr) {
        hooks.watch->passStarting(number, facts);
    }
    SpeechLeveller leveller(engine);
    // A later run's input is the first's: only its output is measured again.
    if (hooks.changes != nullptr) {
        pass.changes = std::make_shared<PassChanges>();
    }
    RunWatchers watchers(request, sound, hooks.watch, pass.changes.get(),
                         wanted.measure || wanted.targetLufsDb10.has_value(), number > 1, false,
                         256);
    engine.setChangeRecorder(watchers.changes());
    bool ran = false;
    if (request.output.empty()) {
        MemoryFrameSink sink = memorySink(request, sound.inputFrameFormat());
        ran = sound.transformToSink(sink, engine.latency(), watchers.observer(), &leveller);
        if (ran) {
            pass.outputFrames = sink.take();
        }
    } else {
        ran =
            sound.transformToFile(request.output, engine.latency(), watchers.observer(), &leveller);
    }
    engine.setChangeRecorder(nullptr);
    takeLateInputNotes(sound, notesAtStart, pass);
    pass.ok = ran;
    watchers.finish(pass, wanted.targetLufsDb10.has_value());
    if (!ran) {
        runFailed(pass, TransformResult::runFailed, sound, wanted.gain, request, wanted.timed);
        return pass;
    }
    pass.frames = engine.framesHandedOut();
    pass.rate = facts.sampleRate;
    pass.silentFrames = sound.silentFramesRead();
    pass.speech = SpeechCounts{engine.phrases(), engine.pauses(), engine.framesLimited()};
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

// The summary line of a run towards a target or in the speech mode.
std::string modeSummary(const Pass& pass, const LevelSettings& settings, unsigned runs) {
    std::string line = framesText(pass.frames, pass.rate) + ", ";
    if (pass.speech) {
        line += "speech mode: " + plural(pass.speech->phrases, "phrase", "phrases") + ", " +
                plural(pass.speech->pauses, "pause", "pauses") + ", " +
                plural(pass.speech->framesLimited, "frame", "frames") + " held under the ceiling";
    } else if (pass.engine) {
        line += plural(pass.engine->multiplierChanges, "multiplier change", "multiplier changes") +
                ", " + plural(pass.engine->clips, "clip", "clips");
    }
    if (settings.measure && pass.input && pass.measured) {
        line += ", " + loudness::loudnessChangeText(*pass.input, *pass.measured);
    }
    if (settings.targetLufsDb10 && pass.measured) {
        const loudness::LoudnessFigures& out = *pass.measured;
        line += "; target " + targetText(*settings.targetLufsDb10) + ": " +
                loudness::decibelText(out.integratedLufs) + " LUFS, true peak " +
                loudness::decibelText(out.truePeakDbtp) + " dBTP after " +
                plural(runs, "run", "runs");
    }
    return line;
}

// The summary line of the plain Transform run.
std::string plainSummary(const Pass& pass) {
    RunSummary summary{pass.frames, pass.rate, pass.engine->multiplierChanges, pass.engine->clips,
                       pass.silentFrames};
    return pass.input && pass.measured ? summaryLine(summary, *pass.input, *pass.measured)
                                       : summaryLine(summary);
}

LevelResult resultOf(Pass pass, const LevelRequest& request, unsigned runs, bool modeRun,
                     const std::string& shortfall) {
    LevelResult result;
    result.passes = runs;
    result.notes = std::move(pass.notes);
    if (!pass.ok) {
        result.status =
            pass.cancelled ? LevelResult::Status::cancelled : LevelResult::Status::failed;
        result.settingsRefused = pass.settingsRefused;
        for (const std::string& complaint : pass.complaints) {
            result.failure += (result.failure.empty() ? "" : "\n") + complaint;
        }
        return result;
    }
    result.status = LevelResult::Status::levelled;
    result.format = pass.format;
    result.frames = pass.frames;
    result.silentFrames = pass.silentFrames;
    result.engine = pass.engine;
    result.speech = pass.speech;
    result.loudnessBefore = pass.input;
    result.loudnessAfter = pass.measured;
    result.outputFrames = std::move(pass.outputFrames);
    result.plot = std::move(pass.plot);
    const LevelSettings& settings = request.settings;
    result.summary = modeRun ? modeSummary(pass, settings, runs) : plainSummary(pass);
    if (settings.targetLufsDb10 && pass.measured) {
        const loudness::LoudnessFigures& out = *pass.measured;
        const bool reached = onTarget(out, *settings.targetLufsDb10 / 10.0, targetTolerance);
        result.target = TargetOutcome{*settings.targetLufsDb10, reached};
        if (!reached) {
            const std::string where = request.output.empty() ? std::string("the output")
                                                             : text::quotedName(request.output);
            result.notes.push_back("the target " + targetText(*settings.targetLufsDb10) +
                                   " was not reached: " + where + " is at " +
                                   loudness::decibelText(out.integratedLufs) + " LUFS");
            result.notes.push_back(shortfall);
        }
    }
    return result;
}

// The offset of the target curve, in tenths of a dB beside the run's, that the headroom tally
// of a run measured at measured LUFS foresees at target: the smallest that reaches it, or, where
// none does, the smallest after which another dB raises the loudness by less than a tenth of one.
// allowance: the rise of the ceiling's peak allowance beside the run's, tenths of a dB.
std::int32_t foreseenOffset(const qelvan::speech::HeadroomTally& tally, double measured,
                            double target, std::int32_t allowance) {
    if (tally.empty()) {
        return tenthsTowards(target, measured);
    }
    constexpr std::int32_t widest = 600;
    const auto loudnessAt = [&](std::int32_t tenths) {
        return measured + tally.changeDb(qelvan::speech::decibelsToSteps(tenths),
                                         qelvan::speech::decibelsToSteps(allowance));
    };
    if (target < measured) {
        std::int32_t tenths = 0;
        while (tenths > -widest && loudnessAt(tenths - 1) >= target) {
            --tenths;
        }
        return tenths > -widest && target - loudnessAt(tenths - 1) < loudnessAt(tenths) - target
                   ? tenths - 1
                   : tenths;
    }
    std::int32_t tenths = 0;
    while (tenths < widest && loudnessAt(tenths + 1) <= target) {
        if (loudnessAt(tenths + 10) - loudnessAt(tenths) < 0.1) {
            return tenths;
        }
        ++tenths;
    }
    return tenths < widest && loudnessAt(tenths + 1) - target < target - loudnessAt(tenths)
               ? tenths + 1
               : tenths;
}

// The offset and the rise of the ceiling's peak allowance, in tenths of a dB beside the run's,
// for the next run towards target: the allowance no larger than the tally foresees the target
// needs (in half dBs, up to widestAllowance), so that the ceiling holds no more of the peaks
// inside the phrases than the loudness asks for, and the offset that then reaches it.
struct NextRun {
    std::int32_t offset = 0;
    std::int32_t allowance = 0;
};
constexpr std::int32_t widestAllowance = 60;

NextRun foreseenRun(const qelvan::speech::HeadroomTally& tally, double measured, double target) {
    NextRun next;
    for (std::int32_t allowance = 0; allowance <= widestAllowance; allowance += 5) {
        next = {foreseenOffset(tally, measured, target, allowance), allowance};
        if (target <= measured || tally.empty() ||
            measured + tally.changeDb(qelvan::speech::decibelsToSteps(next.offset),
                                      qelvan::speech::decibelsToSteps(allowance)) >=
                target - aimTolerance / 2) {
            break;
        }
    }
    return next;
}

// Why a speech run towards a target fell short: the ceiling holding the peaks that the
// loudness needs, or a gain that the headroom tally foresaw wrong.
std::string speechShortfall(const Pass& pass, const SpeechEngine& engine, double target,
                            std::int32_t ceiling) {
    if (!pass.measured || !std::isfinite(pass.measured->integratedLufs)) {
        return "the output has no loudness to raise";
    }
    const qelvan::speech::HeadroomTally& tally = engine.headroomTally();
    const double rise = tally.changeDb(qelvan::speech::decibelsToSteps(10));
    if (pass.measured->integratedLufs < target && !tally.empty() && rise < 0.5) {
        char text[48];
        std::snprintf(text, sizeof text, "%.1f", rise);
        return "the ceiling of " + decibelText(ceiling) +
               " dBTP (--ceiling) holds the peaks at that loudness: 1 dB more gain would raise "
               "the loudness by " +
               text + " dB only";
    }
    return "the last run's gain of " + decibelText(engine.targetOffset()) +
           " dB was foreseen from the first run's peaks under the ceiling of " +
           decibelText(ceiling) + " dBTP, and its peaks were held more or less than foreseen";
}

LevelResult speechRun(const LevelRequest& request, const JobHooks& hooks) {
    SpeechEngine engine;
    const std::optional<std::int32_t> targetDb10 = request.settings.targetLufsDb10;
    engine.setTallyHeadroom(targetDb10.has_value());
    Pass pass = speechPass(request, engine, hooks, 1);
    unsigned runs = 1;
    double target = 0;
    if (targetDb10 && pass.ok) {
        target = *targetDb10 / 10.0;
        while (runs < maxSpeechRuns && std::isfinite(pass.measured->integratedLufs) &&
               !onTarget(*pass.measured, target, aimTolerance)) {
            // Offset the curve by what the run's headroom foresees for the loudness still
            // missing, and level again.
            const NextRun next =
                foreseenRun(engine.headroomTally(), pass.measured->integratedLufs, target);
            engine.setTargetOffset(engine.targetOffset() + next.offset);
            engine.setPeakAllowance(engine.peakAllowance() + next.allowance);
            std::optional<loudness::LoudnessFigures> input = pass.input;
            pass = speechPass(request, engine, hooks, ++runs);
            if (!pass.ok) {
                break;
            }
            pass.input = std::move(input);
        }
    }
    passOnChanges(pass, hooks);
    const std::string shortfall =
        targetDb10 && pass.ok
            ? speechShortfall(pass, engine, target,
                              request.settings.speech.ceilingDb10.value_or(defaultCeilingDb10))
            : std::string();
    return resultOf(std::move(pass), request, runs, true, shortfall);
}

// Two runs: the first levels and measures the levelled output without writing it; its
// loudness after a constant gain is its loudness plus the gain, so the second levels again,
// applies the gain that reaches the target (held under the ceiling by the true peak measured)
// and writes, measuring what it writes for --measure.
LevelResult targetRun(const LevelRequest& request, const JobHooks& hooks) {
    Pass pass = enginePass(request, std::nullopt, hooks, 1, PassRole::measure);
    if (!pass.ok) {
        passOnChanges(pass, hooks);
        return resultOf(std::move(pass), request, 1, true, {});
    }
    const Pass measured = pass;
    // The written output's figures: measured with --measure, else the first run's moved by the
    // gain; the input's are the first run's.
    const auto written = [&](Pass last, double gainDb) {
        if (last.ok && !last.measured) {
            last.measured = loudness::withGain(*measured.measured, gainDb);
        }
        last.input = measured.input;
        return last;
    };
    if (!std::isfinite(pass.measured->integratedLufs)) {
        // Nothing to bring up: the levelled output is written as it is.
        pass = written(enginePass(request, std::nullopt, hooks, 2, PassRole::gainAndWrite), 0.0);
        passOnChanges(pass, hooks);
        return resultOf(std::move(pass), request, 2, true,
                        "the levelled output has no loudness to bring up");
    }
    const LevelSettings& settings = request.settings;
    const double target = *settings.targetLufsDb10 / 10.0;
    // A ceiling given as off leaves the gain unlimited; none given, the default holds.
    const bool ceilingOff =
        !settings.speech.ceilingDb10 && (settings.speechGiven & ceilingGiven) != 0;
    const std::int32_t ceiling = settings.speech.ceilingDb10.value_or(defaultCeilingDb10);
    const std::int32_t wanted = tenthsTowards(target, pass.measured->integratedLufs);
    // Rounded down, so that the true peak stays under the ceiling: the peak at 16x, which the
    // 4x figure may under-read by up to 0.6 dB near the top of the band.
    const double peak = pass.measured->finePeakDbtp;
    const std::int32_t room =
        std::isfinite(peak) && !ceilingOff
            ? static_cast<std::int32_t>(std::floor((ceiling / 10.0 - peak) * 10))
            : wanted;
    const std::int32_t gain = std::min(wanted, room);
    pass = written(enginePass(request, gain, hooks, 2, PassRole::gainAndWrite), gain / 10.0);
    passOnChanges(pass, hooks);
    if (ceilingOff) {
        // Off lets the peaks pass full scale, which a PCM output cannot hold.
        if (pass.ok && std::isfinite(peak) && peak + gain / 10.0 > 0.0) {
            pass.notes.push_back("with the ceiling off (--ceiling off), a constant gain of " +
                                 decibelText(gain) +
                                 " dB takes the true peak past full scale: samples past it are "
                                 "clipped unless OUTPUT holds float samples");
        }
        return resultOf(std::move(pass), request, 2, true,
                        "a constant gain of " + decibelText(gain) +
                            " dB was applied with no ceiling (--ceiling off)");
    }
    return resultOf(std::move(pass), request, 2, true,
                    "a constant gain of " + decibelText(gain) +
                        " dB keeps the true peak under the ceiling of " + decibelText(ceiling) +
                        " dBTP; --preset speech holds the peaks inside the levelling instead");
}

// An existing output that may not be replaced.
std::optional<LevelResult> leftAlone(const LevelRequest& request) {
    std::error_code ignored;
    if (request.replaceOutput || request.output.empty() ||
        !std::filesystem::exists(request.output, ignored)) {
        return std::nullopt;
    }
    LevelResult result;
    result.status = LevelResult::Status::skipped;
    result.failure = text::quotedName(request.output) + " exists; give -f/--force to replace it";
    return result;
}

} // namespace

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

LevelResult runLevelJob(const LevelRequest& request, const JobHooks& hooks) {
    if (std::optional<LevelResult> skipped = leftAlone(request)) {
        return std::move(*skipped);
    }
    const LevelSettings& settings = request.settings;
    if (request.measureOnly || !settings.usesModeRun()) {
        return resultOf(enginePass(request, std::nullopt, hooks, 1), request, 1, false, {});
    }
    return settings.speechModeOn() ? speechRun(request, hooks) : targetRun(request, hooks);
}

} // namespace tarvoss::job
