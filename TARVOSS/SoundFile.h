// One levelling run from an input recording through the gain engine into a new file of the same
// form, and the frame-by-frame reading that the sample dump uses. A plain 16-bit WAVE file goes
// through the project's own WAVE classes; every other container and depth through the formats.
#pragma once

#include "GainEngine.h"
#include "frames/FrameReader.h"
#include "run/Leveller.h"
#include "run/LevellingRun.h"
#include "run/RunObserver.h"

#include "formats/SixteenBitView.h"
#include "formats/SoundInput.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvoss {

class SoundFile {
public:
    static constexpr int transformTableSize = qelvan::GainEngine::transformTableSize;

    // Why the last transformToFile returned false; none after a successful run.
    enum class RunFailure {
        none,
        inputNotOpen,     // no openInput, a failed one, or the input was already used
        delayTooLarge,    // put/get delay above the ring's sample window - 2
        outputIsInput,    // the output path names the input file
        outputNotCreated, // the output file could not be created
        engineRefused,    // the engine had no frame to hand back
        writeFailed,      // a frame could not be written to the output
        outputNotRegular, // the output path names a folder, a device or another non-file
        outputTooLarge,   // the levelled frames do not fit into the output's form (AIFF)
        cancelled,        // the observer stopped the run
    };

    // Stores the path; opens nothing.
    explicit SoundFile(const std::string& fileName);
    // Logs the put/get delay (and the input's rate while the input is still open), closes what
    // is open, then the engine logs its statistics.
    ~SoundFile();
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    // Opens the input for what its bytes say it is and accepts mono and stereo recordings of
    // every container and depth that can be read, at a non-zero rate.
    bool openInput();
    // The same for an input that is already open (frames in memory, bytes read elsewhere):
    // fileName then only names it in messages.
    bool openInput(formats::OpenedInput opened);
    // Why openInput refused the input, in words for the user ("no such file", "6 channels; ..."),
    // empty when it did not.
    const std::string& inputProblem() const { return inputProblem_; }
    // Whether openInput refused the input only because the library that reads its container
    // cannot be loaded: inputProblem says which and what to install, and the file may be fine.
    bool inputNeedsLibrary() const { return inputNeedsLibrary_; }
    // What to tell the user once about the input: a name that disagrees with its bytes, a file
    // shorter or longer than its header says (for some containers known only once a run has
    // read it).
    const std::vector<std::string>& inputNotes() const { return inputNotes_; }

    // How the next run writes its output: the depth, and whether the input's metadata (WAVE
    // chunks, tags) goes with it. The input's depth and its metadata by default.
    void setOutputChoices(formats::BitsChoice bits, bool keepMetadata);
    // What to tell the user once about writing the input to outputPath (re-encoding of lossy
    // sound, a depth the container cannot hold, RF64 past 4 GiB); valid while the input is open.
    std::vector<std::string> outputNotes(const std::string& outputPath) const;
    // Why the output could not be created or written, in words, when lastRunFailure() is
    // outputNotCreated, writeFailed or outputTooLarge and the formats said so; empty otherwise.
    const std::string& outputProblem() const { return outputProblem_; }

    // The input's format; valid after openInput succeeded (also once the input was closed).
    std::uint32_t getSamplesPerSecond() const;
    std::uint32_t getDataSize() const;
    std::uint32_t getChannels() const;
    std::uint32_t getBitsPerSample() const;
    std::uint32_t getBlockAlign() const;

    // The next input frame, brought to 16 bits when the input is wider. A mono frame's right
    // sample is 0, and the bytes that a short final
    // frame lacks are 0. At the end of the data (or on a read failure) the input is closed and
    // false returned, with left and right untouched; every later call returns false.
    // Frames are taken from the input in blocks; the result is the same as reading blockAlign
    // bytes at a time, also for a file that ends before its "data" chunk says.
    bool readSampleFrame(std::int16_t& left, std::int16_t& right);

    // Forward to the engine and return its verdict.
    bool setSampleWindowSize(std::uint32_t window, std::uint32_t adjuster, std::uint32_t lookahead);
    bool setSamplesBetweenSwitches(std::uint32_t samples);
    bool setPctChange(std::int32_t percent);

    // Gain curves: fill the transform table and hand it to the engine.
    // A straight line through 0 with the given slope, held at 32767 above level 32727.
    void setLinearTransform(std::int16_t factor);
    // One of the five built-in breakpoint curves, kind 0..4; false (nothing changed) otherwise.
    bool setTarvossTransform(unsigned kind);

    // Levels the whole remaining input into a new file at outputPath, of the input's form unless
    // its name's extension or the output choices say otherwise: the first
    // putGetDelay frames are put before the first one is taken back, then one frame in for one
    // out, then the engine is drained. Refused before anything is opened when the input is not
    // open, when putGetDelay exceeds the sample window - 2 (the ring would overwrite pending
    // frames), when outputPath names the input file, or when the input holds more frames than
    // a WAVE file can take; refused without touching the input when the output is not a regular
    // file or cannot be created, so the run can be retried. Otherwise the input is used up.
    // The output is written to a temporary file beside outputPath and put in its place only
    // when the run succeeded: after a failure, or a cancel by the observer, a file that was
    // there is as it was. The engine is not reset: a run starts from what the setters left.
    // A leveller, when given, levels instead of the engine: the sample window then does not
    // limit putGetDelay, which is the leveller's prefill.
    bool transformToFile(const std::string& outputPath, std::uint32_t putGetDelay,
                         RunObserver* observer = nullptr, Leveller* leveller = nullptr);
    // The same run into a sink of the caller's (frames kept in memory): the checks of
    // transformToFile that concern the input and the delay, then the run. The sink must take
    // the input's frame format (inputFrameFormat()).
    bool transformToSink(FrameSink& sink, std::uint32_t putGetDelay,
                         RunObserver* observer = nullptr, Leveller* leveller = nullptr);
    // The format the input's frames travel in; valid while the input is open.
    FrameFormat inputFrameFormat() const;
    // The same run with nothing written: the engine levels the whole remaining input and the
    // levelled frames go only to the observer, for their figures. Refused when the input is
    // not open or putGetDelay exceeds the sample window - 2; the input is used up otherwise.
    bool measure(std::uint32_t putGetDelay, RunObserver* observer = nullptr);

    const qelvan::GainEngine& engine() const { return engine_; }
    qelvan::GainEngine& engine() { return engine_; }
    // Where the engine reports each multiplier change from now on; nullptr for nowhere.
    void setChangeRecorder(qelvan::MultiplierChangeRecorder* recorder) {
        engine_.setChangeRecorder(recorder);
    }
    const std::uint16_t* transformTable() const { return transformTable_; }
    const std::string& fileName() const { return fileName_; }
    bool inputOpen() const { return inputOpen_; }
    bool outputOpen() const { return outputOpen_; }
    // The put/get delay of the last run that opened its output; 0 before.
    std::uint32_t putGetDelay() const { return putGetDelay_; }
    RunFailure lastRunFailure() const { return lastRunFailure_; }
    // The system's error number when the output could not be created, or when the finished
    // output could not be put in its place; 0 when unknown.
    int outputErrorNumber() const { return outputErrorNumber_; }

    // Frames read from the input, and how many of them were exactly silent in both channels:
    // the multiplier moves towards the curve only at such frames (clips aside).
    std::uint64_t framesRead() const { return framesRead_; }
    std::uint64_t silentFramesRead() const { return silentFramesRead_; }
    // Frames written to the output by runs.
    std::uint64_t framesWritten() const { return framesWritten_; }

private:
    class RunCounter;
    void closeInput();
    bool outputNamesInput(const std::string& outputPath) const;
    // What a run reads: the frame-by-frame reader for 16-bit frames, the input itself else.
    FrameSource& runSource();
    formats::OutputRequest outputRequest(const std::string& outputPath) const;
    // Whether a run with this leveller may take putGetDelay (refused: lastRunFailure_ says why).
    bool runMayStart(std::uint32_t putGetDelay, const Leveller* leveller);
    // Levels from source into sink and counts what went through; the input is closed after.
    RunOutcome levelInto(FrameSource& source, FrameSink& sink, std::uint32_t putGetDelay,
                         RunObserver* observer, Leveller* leveller);
    // Sets lastRunFailure_ for a run that did not complete.
    void runStopped(RunOutcome::Stop stop);

    std::string fileName_;
    bool inputOpen_ = false;
    bool outputOpen_ = false;
    std::uint32_t putGetDelay_ = 0;
    std::uint16_t transformTable_[transformTableSize] = {};
    qelvan::GainEngine engine_;

    // The input as the file system knows it, to recognise the same file under another name.
    bool inputIdentityKnown_ = false;
    std::uint64_t inputDevice_ = 0;
    std::uint64_t inputInode_ = 0;

    RunFailure lastRunFailure_ = RunFailure::none;
    int outputErrorNumber_ = 0;
    std::uint64_t framesRead_ = 0;
    std::uint64_t silentFramesRead_ = 0;
    std::uint64_t framesWritten_ = 0;

    // The input as its bytes say it is, from openInput on (a plain 16-bit WAVE file read by the
    // WAVE classes behind it), and its frames at 16 bits, one at a time, while it is open.
    std::unique_ptr<formats::OpenedInput> formatsInput_;
    std::optional<formats::SixteenBitView> sixteenBits_;
    std::optional<FrameReader> inputReader_;
    std::string inputProblem_;
    bool inputNeedsLibrary_ = false;
    std::vector<std::string> inputNotes_;
    std::string outputProblem_;
    formats::BitsChoice outputBits_ = formats::BitsChoice::keep;
    bool keepMetadata_ = true;
};

} // namespace tarvoss
