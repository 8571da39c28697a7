// What became of one levelling request: the figures every front end shows, the notes to tell
// the user once, and when it failed, why and what to change.
#pragma once

#include "LoudnessFigures.h"
#include "frames/MemoryFrames.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvoss {
class PlotRecorder;
}

namespace tarvoss::job {

// What the gain engine counted in its run.
struct EngineCounts {
    std::uint32_t multiplierChanges = 0;
    std::uint32_t clips = 0;
};

// What the speech mode counted in its last run.
struct SpeechCounts {
    std::uint64_t phrases = 0;
    std::uint64_t pauses = 0;
    std::uint64_t framesLimited = 0; // frames held under the ceiling
};

// How a loudness target went.
struct TargetOutcome {
    std::int32_t targetLufsDb10 = 0;
    bool reached = false; // the output within half a LU of the target
};

struct LevelResult {
    enum class Status {
        levelled,  // the output was written (or, for a measurement, the input measured)
        failed,    // failure says why
        skipped,   // the output exists and replacing it was not asked for
        cancelled, // the watch stopped a run; nothing was written
    };
    Status status = Status::failed;
    // failed, skipped: what was found, then what to change; lines apart by '\n'.
    std::string failure;
    // failed: the settings were refused (a command line that cannot be used), not the file.
    bool settingsRefused = false;

    // How the frames travelled through the run (type, channels, rate, significant bits).
    FrameFormat format;
    // Frames handed out by the last run, and input frames exactly silent in every channel.
    std::uint64_t frames = 0;
    std::uint64_t silentFrames = 0;
    std::optional<EngineCounts> engine; // a run of the gain engine
    std::optional<SpeechCounts> speech; // a run of the speech mode
    // Measured with measure, a target, or measureOnly.
    std::optional<loudness::LoudnessFigures> loudnessBefore;
    std::optional<loudness::LoudnessFigures> loudnessAfter;
    // Runs over the input: 1, or more towards a target.
    unsigned passes = 0;
    std::optional<TargetOutcome> target;

    // What to tell the user once, whatever the status: what the input is, how the output is
    // written, a missed target and why.
    std::vector<std::string> notes;
    // The summary line as the command line prints it, when levelled.
    std::string summary;

    // The levelled frames, when the request named no output and did not only measure.
    std::optional<SoundFrames> outputFrames;
    // With recordPlot, what the last run's picture is drawn from.
    std::shared_ptr<const PlotRecorder> plot;

    bool ok() const { return status == Status::levelled; }
    double durationSeconds() const {
        return format.sampleRate == 0 ? 0.0 : static_cast<double>(frames) / format.sampleRate;
    }
};

} // namespace tarvoss::job
