// The sound-file processor: input validation, frame reading and writing, and the levelling run
// as the facade over the frame source and sink, the gain engine's leveller and the run loop.
#include "SoundFile.h"

#include "FastDebugLog.h"
#include "LittleEndian.h"
#include "LogNames.h"
#include "formats/SampleCodec.h"
#include "frames/CountingSink.h"
#include "frames/SilentFrames.h"
#include "output/PartialFile.h"
#include "output/SizeLimit.h"
#include "run/GainEngineLeveller.h"
#include "run/LevellingRun.h"

#include <cerrno>
#include <optional>
#include <sys/stat.h>

namespace tarvoss {

// Counts the frames a run reads, and the silent ones among them, and hands every event on to
// the caller's observer.
class SoundFile::RunCounter final : public ChainedObserver {
public:
    // Registers itself with no one: transformToFile and measure pass its address to runLevelling.
    // It keeps a reference to the SoundFile, so it must not outlive that object; both callers make
    // it a local of the run.
    RunCounter(SoundFile& sound, RunObserver* next) : ChainedObserver(next), sound_(sound) {}

    void inputBlock(const FrameBlock& block) override {
        // The totals are added to, not set, so they go on growing over several runs and over
        // frames read through readSampleFrame. They are raised before the event is passed on, so
        // the next observer already finds this block counted.
        sound_.framesRead_ += block.frames();
        sound_.silentFramesRead_ += countSilentFrames(block);
        ChainedObserver::inputBlock(block);
    }

private:
    SoundFile& sound_;
};

SoundFile::SoundFile(const std::string& fileName) : fileName_(fileName) {
    engine_.reset();
}

// After a run closeInput has already cleared inputOpen_, so the sample rate is logged only for an
// input that is still open here.
SoundFile::~SoundFile() {
    LOG_GATE(logs::category::sound, logs::level::info, logs::trace::none, "Get/Put Delay = %d\n",
             static_cast<int>(putGetDelay_));
    if (inputOpen_) {
        LOG_GATE(logs::category::sound, logs::level::info, logs::trace::none,
                 "Samples per second = %d\n", static_cast<int>(getSamplesPerSecond()));
        closeInput();
    }
    // The engine logs its statistics as it is destroyed, before the files go.
}

bool SoundFile::openInput() {
    return openInput(formats::openSoundInput(fileName_));
}

bool SoundFile::openInput(formats::OpenedInput openedInput) {
    inputReader_.reset();
    sixteenBits_.reset();
    formatsInput_.reset();
    inputProblem_.clear();
    inputNeedsLibrary_ = false;
    inputNotes_.clear();
    auto opened = std::make_unique<formats::OpenedInput>(std::move(openedInput));
    if (!opened->ok()) {
        inputProblem_ = opened->error;
        inputNeedsLibrary_ = opened->libraryMissing;
        return false;
    }
    sixteenBits_.emplace(*opened->source);
    inputReader_.emplace(*sixteenBits_);
    inputNotes_ = opened->notes;
    formatsInput_ = std::move(opened);
    struct stat identity {};
    inputIdentityKnown_ = ::stat(fileName_.c_str(), &identity) == 0;
    if (inputIdentityKnown_) {
        inputDevice_ = static_cast<std::uint64_t>(identity.st_dev);
        inputInode_ = static_cast<std::uint64_t>(identity.st_ino);
    }
    inputOpen_ = true;
    return true;
}

std::uint32_t SoundFile::getSamplesPerSecond() const {
    return formatsInput_ ? formatsInput_->format.sampleRate : 0;
}

std::uint32_t SoundFile::getDataSize() const {
    if (!formatsInput_) {
        return 0;
    }
    const std::uint64_t bytes =
        formatsInput_->waveLayout ? formatsInput_->waveLayout->declaredDataBytes
                                  : formatsInput_->declaredFrames * std::uint64_t{getBlockAlign()};
    return bytes > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(bytes);
}

std::uint32_t SoundFile::getChannels() const {
    return formatsInput_ ? formatsInput_->format.channels : 0;
}

std::uint32_t SoundFile::getBitsPerSample() const {
    if (!formatsInput_) {
        return 0;
    }
    if (formatsInput_->waveLayout) {
        return formatsInput_->waveLayout->bitsPerSample;
    }
    // A lossy stream has no depth of its own; it is written back as 16-bit PCM when a lossless
    // output is chosen.
    const std::size_t bytes = formats::encodedBytes(formatsInput_->format.encoding);
    return bytes == 0 ? 16 : static_cast<std::uint32_t>(bytes * 8);
}

std::uint32_t SoundFile::getBlockAlign() const {
    if (!formatsInput_) {
        return 0;
    }
    if (formatsInput_->waveLayout) {
        return formatsInput_->waveLayout->blockAlign;
    }
    return getBitsPerSample() / 8 * formatsInput_->format.channels;
}

void SoundFile::setOutputChoices(formats::BitsChoice bits, bool keepMetadata) {
    outputBits_ = bits;
    keepMetadata_ = keepMetadata;
}

formats::OutputRequest SoundFile::outputRequest(const std::string& outputPath) const {
    return formats::OutputRequest{outputPath, outputBits_, keepMetadata_};
}

// Plans with the same request transformToFile builds, so the notes hold for the choices set at
// this moment; a later setOutputChoices can change them. Without an open input the list is empty.
std::vector<std::string> SoundFile::outputNotes(const std::string& outputPath) const {
    if (!inputOpen_ || !formatsInput_) {
        return {};
    }
    return formats::planOutput(*formatsInput_, outputRequest(outputPath)).notes;
}

void SoundFile::closeInput() {
    inputReader_.reset();
    sixteenBits_.reset();
    if (formatsInput_) {
        formatsInput_->source.reset(); // the format and metadata stay for the accessors
    }
    inputOpen_ = false;
}

bool SoundFile::readSampleFrame(std::int16_t& left, std::int16_t& right) {
    if (!inputOpen_) {
        return false;
    }
    // The end of the input closes it at once, so later calls stop at the inputOpen_ test and never
    // reach the reader that closeInput has destroyed.
    if (!inputReader_->next(left, right)) {
        closeInput();
        return false;
    }
    ++framesRead_;
    // The OR is 0 only when both samples are 0, so a frame with one quiet channel, such as 0 and
    // 5, does not count as silent.
    silentFramesRead_ += (left | right) == 0 ? 1 : 0;
    return true;
}

// The window set here also limits the delay that transformToFile, with the engine's own leveller,
// and measure accept: at most the window size less 2.
bool SoundFile::setSampleWindowSize(std::uint32_t window, std::uint32_t adjuster,
                                    std::uint32_t lookahead) {
    return engine_.setSampleWindowSize(window, adjuster, lookahead);
}

bool SoundFile::setSamplesBetweenSwitches(std::uint32_t samples) {
    return engine_.setMinSamplesToSwitch(samples);
}

bool SoundFile::setPctChange(std::int32_t percent) {
    engine_.setPctChangeThreshold(percent);
    return true;
}

// Compares device and inode instead of path text, so links and other spellings of the input's path
// are recognised too. The identity saved at opening takes precedence; the path is looked up again
// only if that lookup failed.
bool SoundFile::outputNamesInput(const std::string& outputPath) const {
    struct stat output {};
    if (::stat(outputPath.c_str(), &output) != 0) {
        return false; // nothing there yet, so it cannot be the input
    }
    if (inputIdentityKnown_) {
        return static_cast<std::uint64_t>(output.st_dev) == inputDevice_ &&
               static_cast<std::uint64_t>(output.st_ino) == inputInode_;
    }
    struct stat input {};
    return ::stat(fileName_.c_str(), &input) == 0 && input.st_dev == output.st_dev &&
           input.st_ino == output.st_ino;
}

FrameSource& SoundFile::runSource() {
    // 16-bit frames come through the frame-by-frame reader, so that a run goes on where
    // readSampleFrame stopped; wider ones straight from the input, at their own depth.
    FrameSource& source = *formatsInput_->source;
    return source.format() == inputReader_->format() ? static_cast<FrameSource&>(*inputReader_)
                                                     : source;
}

bool SoundFile::runMayStart(std::uint32_t putGetDelay, const Leveller* leveller) {
    lastRunFailure_ = RunFailure::none;
    outputErrorNumber_ = 0;
    outputProblem_.clear();
    if (!inputOpen_) {
        lastRunFailure_ = RunFailure::inputNotOpen;
        return false;
    }
    // The ring holds at most sampleWindowSize - 1 pending frames, and the main phase puts one
    // more before it takes one back; a longer delay would overwrite frames still pending.
    if (leveller == nullptr && std::uint64_t{putGetDelay} + 2 > engine_.sampleWindowSize()) {
        lastRunFailure_ = RunFailure::delayTooLarge;
        return false;
    }
    return true;
}

RunOutcome SoundFile::levelInto(FrameSource& source, FrameSink& sink, std::uint32_t putGetDelay,
                                RunObserver* observer, Leveller* leveller) {
    outputOpen_ = true;
    putGetDelay_ = putGetDelay;
    GainEngineLeveller engineLeveller(engine_);
    RunCounter counter(*this, observer);
    const RunOutcome outcome = runLevelling(
        source, leveller != nullptr ? *leveller : engineLeveller, sink, putGetDelay, &counter);
    framesWritten_ += sink.framesWritten();
    // A file that ended before its header said is levelled as far as it goes; say so when
    // opening it could not tell.
    const bool toldAtOpen = formatsInput_->waveLayout && formatsInput_->waveLayout->truncated();
    if (outcome.inputEnd == ReadResult::Status::truncated && !toldAtOpen) {
        inputNotes_.push_back("the input ended before its header said it would; the " +
                              std::to_string(outcome.framesRead) + " frames it holds are levelled");
    } else if (outcome.inputEnd == ReadResult::Status::failed) {
        inputNotes_.push_back("the input could not be read past frame " +
                              std::to_string(outcome.framesRead) +
                              "; the frames before it are levelled");
    }
    return outcome;
}

void SoundFile::runStopped(RunOutcome::Stop stop) {
    switch (stop) {
    case RunOutcome::Stop::completed:
        break;
    case RunOutcome::Stop::levellerRefused:
    case RunOutcome::Stop::formatRefused:
        lastRunFailure_ = RunFailure::engineRefused;
        break;
    case RunOutcome::Stop::writeFailed:
    case RunOutcome::Stop::finishFailed:
        lastRunFailure_ = RunFailure::writeFailed;
        break;
    case RunOutcome::Stop::cancelled:
        lastRunFailure_ = RunFailure::cancelled;
        break;
    }
}

FrameFormat SoundFile::inputFrameFormat() const {
    return formatsInput_ && formatsInput_->source ? formatsInput_->source->format() : FrameFormat{};
}

bool SoundFile::transformToSink(FrameSink& sink, std::uint32_t putGetDelay, RunObserver* observer,
                                Leveller* leveller) {
    if (!runMayStart(putGetDelay, leveller)) {
        return false;
    }
    const RunOutcome outcome = levelInto(runSource(), sink, putGetDelay, observer, leveller);
    outputOpen_ = false;
    closeInput();
    runStopped(outcome.stop);
    return outcome.ok();
}

bool SoundFile::transformToFile(const std::string& outputPath, std::uint32_t putGetDelay,
                                RunObserver* observer, Leveller* leveller) {
    if (!runMayStart(putGetDelay, leveller)) {
        return false;
    }
    // Replacing the output loses what it held: it must not be the input.
    if (outputNamesInput(outputPath)) {
        lastRunFailure_ = RunFailure::outputIsInput;
        return false;
    }
    const formats::OutputRequest request = outputRequest(outputPath);
    const formats::OutputPlan plan = formats::planOutput(*formatsInput_, request);
    // A form with a limit (AIFF's 32-bit sizes) is refused before any work when the input's
    // frames are known not to fit, and its run stops where they reach the limit otherwise.
    const std::optional<std::uint64_t> frameLimit = output::framesTheFormHolds(
        plan.format, request.keepMetadata ? &formatsInput_->metadata : nullptr);
    const std::optional<std::uint64_t> inputFrames =
        formatsInput_->format.encoding == formats::Encoding::lossy ? std::nullopt
                                                                   : formatsInput_->frameBound;
    if (frameLimit && inputFrames && *inputFrames > *frameLimit) {
        outputProblem_ = output::tooLargeText(plan.format, inputFrames, *frameLimit);
        lastRunFailure_ = RunFailure::outputTooLarge;
        return false;
    }
    PartialFile partial;
    switch (partial.create(outputPath)) {
    case PartialFile::Status::ok:
        break;
    case PartialFile::Status::notRegular:
        lastRunFailure_ = RunFailure::outputNotRegular;
        return false;
    case PartialFile::Status::notCreated:
        outputErrorNumber_ = partial.errorNumber();
        lastRunFailure_ = RunFailure::outputNotCreated;
        return false;
    }
    // The formats write every output: a plain 16-bit WAVE file through the WAVE classes, as
    // they always have, every other one from the input as its own reader gives it.
    formats::OutputRequest partialRequest = request;
    partialRequest.path = partial.path();
    errno = 0;
    std::unique_ptr<FrameSink> sink =
        formats::createSoundOutput(*formatsInput_, plan, partialRequest, outputProblem_);
    // A problem is told of the output the user named, not of its temporary file.
    const auto tellOfTheOutput = [&] {
        for (std::size_t at = outputProblem_.find(partial.path()); at != std::string::npos;
             at = outputProblem_.find(partial.path(), at + request.path.size())) {
            outputProblem_.replace(at, partial.path().size(), request.path);
        }
    };
    if (!sink) {
        tellOfTheOutput();
        outputErrorNumber_ = errno;
        lastRunFailure_ = RunFailure::outputNotCreated;
        return false;
    }
    std::optional<output::SizeLimitedSink> limited;
    if (frameLimit) {
        limited.emplace(*sink, plan.format, *frameLimit);
    }
    FrameSink& target = limited ? static_cast<FrameSink&>(*limited) : *sink;
    const RunOutcome outcome = levelInto(runSource(), target, putGetDelay, observer, leveller);
    if (outcome.stop == RunOutcome::Stop::writeFailed ||
        outcome.stop == RunOutcome::Stop::finishFailed) {
        outputProblem_ = target.failure();
        tellOfTheOutput();
    }
    const bool limitReached = limited && limited->limitReached();
    limited.reset();
    sink.reset();
    outputOpen_ = false;
    closeInput();
    if (outcome.ok() && !partial.commit()) {
        outputErrorNumber_ = partial.errorNumber();
        lastRunFailure_ = RunFailure::writeFailed;
        return false;
    }
    runStopped(outcome.stop);
    if (limitReached) {
        lastRunFailure_ = RunFailure::outputTooLarge;
    }
    return outcome.ok();
}

bool SoundFile::measure(std::uint32_t putGetDelay, RunObserver* observer) {
    lastRunFailure_ = RunFailure::none;
    if (!inputOpen_) {
        lastRunFailure_ = RunFailure::inputNotOpen;
        return false;
    }
    if (std::uint64_t{putGetDelay} + 2 > engine_.sampleWindowSize()) {
        lastRunFailure_ = RunFailure::delayTooLarge;
        return false;
    }
    putGetDelay_ = putGetDelay;
    FrameSource& source = runSource();
    CountingSink sink(source.format());
    GainEngineLeveller leveller(engine_);
    RunCounter counter(*this, observer);
    const RunOutcome outcome = runLevelling(source, leveller, sink, putGetDelay, &counter);
    framesWritten_ += sink.framesWritten();
    closeInput();
    switch (outcome.stop) {
    case RunOutcome::Stop::completed:
        return true;
    case RunOutcome::Stop::cancelled:
        lastRunFailure_ = RunFailure::cancelled;
        break;
    case RunOutcome::Stop::writeFailed:
    case RunOutcome::Stop::finishFailed:
    case RunOutcome::Stop::levellerRefused:
    case RunOutcome::Stop::formatRefused:
        lastRunFailure_ = RunFailure::engineRefused;
        break;
    }
    return false;
}

} // namespace tarvoss
