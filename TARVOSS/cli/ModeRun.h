// The level command in the speech mode or towards a loudness target (--preset speech, its
// settings, --target). A target is reached by levelling more than once: the first run's output
// is measured, and the next run levels with the gain that the target needs, inside the
// levelling in the speech mode (the target-level curve scaled, so that the ceiling holds the
// peaks), as a constant gain on the defaults' output otherwise.
#pragma once

#include "CliOptions.h"
#include "CliReport.h"
#include "LoudnessFigures.h"
#include "SpeechEngine.h"
#include "frames/FrameBlock.h"
#include "run/RunObserver.h"

#include <optional>
#include <string>
#include <vector>

namespace tarvoss::cli {

struct ModeRunReport {
    // Whether OUTPUT was written; then complaints, if any, say what the input is, how the
    // output is written and that the target was missed.
    bool written = false;
    // Whether the watch stopped a run; then nothing was written and there is nothing to say.
    bool cancelled = false;
    // Lines for standard error, in order; the first says what failed.
    std::vector<std::string> complaints;
    // The summary line for standard output, empty when no output was written.
    std::string summary;
    // What the last run counted and, when it was measured, the loudness of both sides.
    FrameFormat format;
    std::uint64_t frames = 0;
    // The multiplier changes, clips and silent frames of a run of the gain engine.
    std::optional<RunSummary> engineCounts;
    // The input frames exactly silent in every channel, whichever way it was levelled.
    std::uint64_t silentFrames = 0;
    std::optional<loudness::LoudnessFigures> loudnessBefore;
    std::optional<loudness::LoudnessFigures> loudnessAfter;
};

// Whether the options ask for this path rather than the plain Transform run.
bool usesModeRun(const CliOptions& options);

// Levels input into output; the options' own input and output are not used. Every run hands
// its blocks to watch, when it is given, and stops when watch says so.
ModeRunReport levelInMode(const CliOptions& options, const std::string& input,
                          const std::string& output, RunObserver* watch = nullptr);

// What a refused speech setting is, for the user.
//   pauseFits -> "the pause (--pause) must be shorter than the lookahead (--lookahead)"
std::string speechRefusalText(qelvan::speech::SpeechEngine::Refusal refusal);

} // namespace tarvoss::cli
