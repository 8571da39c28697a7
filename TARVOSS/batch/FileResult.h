// What became of one file of a levelling command, with the figures its run counted: what the
// summary lines, the progress display and the JSON report are made of.
#pragma once

#include "LoudnessFigures.h"
#include "frames/FrameBlock.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tarvoss::batch {

using loudness::LoudnessFigures;

struct FileFigures {
    FrameFormat format;
    std::uint64_t frames = 0;
    std::uint32_t multiplierChanges = 0;
    std::uint32_t clips = 0;
    std::uint64_t silentFrames = 0; // input frames exactly silent in every channel
    // False for a run without the gain engine (the speech mode), which has no multiplier
    // changes and clips to count.
    bool engineCounted = true;
    std::optional<LoudnessFigures> loudnessBefore;
    std::optional<LoudnessFigures> loudnessAfter;

    // frames / sample rate; 0 at rate 0.
    double durationSeconds() const {
        return format.sampleRate == 0 ? 0.0 : static_cast<double>(frames) / format.sampleRate;
    }
};

enum class FileStatus {
    levelled,   // the output was written (or, for a measurement, the input was measured)
    skipped,    // the output exists and replacing it was not asked for
    failed,     // the file could not be levelled; message says why
    notStarted, // the command was interrupted before the file's turn
    cancelled,  // the command was interrupted while the file was levelled; nothing was written
};

struct FileResult {
    FileStatus status = FileStatus::notStarted;
    // failed and skipped: what was found and what to do, one or more lines without line ends;
    // cancelled: what became of the output ("cancelled before the end; 'out/a.wav' was not
    // written").
    std::string message;
    // What the run counted; set when the input could be read.
    std::optional<FileFigures> figures;
    double secondsTaken = 0; // wall-clock time of the file's job
    // levelled: something the user should know all the same ("the loudness could not be
    // measured: ..."); empty when there is nothing.
    std::string note;
    // levelled: the summary line of a run that makes its own (the speech mode's, a loudness
    // target's), in place of the one made of the figures; empty otherwise.
    std::string line;
};

} // namespace tarvoss::batch
