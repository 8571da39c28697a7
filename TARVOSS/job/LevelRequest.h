// What a front end asks of one recording: where it comes from (a file, or frames in memory),
// where it goes (a file, frames in memory, or nowhere when it is only measured), and how it is
// levelled. The command line, the batch, the desktop program and scripts each fill one and
// hand it to runLevelJob (LevelJob.h).
#pragma once

#include "LevelSettings.h"
#include "frames/MemoryFrames.h"

#include <optional>
#include <span>
#include <string>

namespace tarvoss::job {

struct LevelRequest {
    // The recording's path; with inputFrames, only the name used in messages.
    std::string input;
    // Frames in memory to level instead of a file.
    std::optional<SoundFrames> inputFrames;
    // The levelled file's path. Empty: the levelled frames come back in the result
    // (LevelResult::outputFrames), or, with measureOnly, go nowhere.
    std::string output;
    // With no output path: the caller's memory that the levelled frames are written into (room
    // for as many frames as the input's), which outputFrames then borrows; empty: the result
    // holds them in memory of its own. It may be the input's own memory when one run levels
    // (not towards a target, whose later runs read the input again).
    std::span<unsigned char> outputInto = {};
    // Levels and measures without keeping the output (analyze): the gain engine's run only.
    bool measureOnly = false;
    LevelSettings settings;
    // Whether an existing output may be replaced; without it the job leaves it alone and
    // reports the file as skipped.
    bool replaceOutput = false;
    // Whether the result keeps what a picture of the run is drawn from (LevelResult::plot).
    bool recordPlot = false;
};

} // namespace tarvoss::job
