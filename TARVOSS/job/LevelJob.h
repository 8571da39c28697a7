// The levelling job: one request (LevelRequest.h) in, one result (LevelResult.h) out, whatever
// the front end. Inside it the input is opened through the formats, levelled by the gain engine
// or the speech mode, measured when asked, run again towards a loudness target, and written.
//
//   LevelRequest request;
//   request.input = "talk.flac";
//   request.output = "talk-levelled.flac";
//   request.settings = parseSettings({{"preset", "speech"}, {"target", "-16"}}).settings;
//   const LevelResult result = runLevelJob(request);
//   // result.ok(), result.summary: "...; target -16.0 LUFS: -16.1 LUFS, ... after 2 runs"
//
// Nothing is thrown; a failure is a result that says why. The job runs on the caller's thread
// (the run itself reads and writes on threads of its own); jobs of different requests may run
// at the same time.
#pragma once

#include "LevelRequest.h"
#include "LevelResult.h"
#include "MultiplierChange.h"
#include "run/RunObserver.h"

#include <cstdint>

namespace tarvoss::job {

// What the opened input is, for a watch that shows progress.
struct InputFacts {
    std::uint32_t sampleRate = 0;
    std::uint32_t channels = 0;
    std::uint32_t blockAlign = 0;     // bytes of a frame in the file (0 when it has none)
    std::uint64_t declaredFrames = 0; // what the header declares; 0 when unknown
};

// Watches every run of a job: the blocks (RunObserver), and may stop it (goOn).
class JobWatch : public RunObserver {
public:
    // Before each run (pass 1, 2, ...) once its input is open.
    virtual void passStarting(unsigned pass, const InputFacts& facts) {
        static_cast<void>(pass);
        static_cast<void>(facts);
    }
};

struct JobHooks {
    JobWatch* watch = nullptr;
    // The multiplier changes of the run whose output stays (a gain trace): the gain engine's,
    // with a target's constant gain in them, or the speech mode's gain every 10 ms where it
    // changes, with its reason.
    qelvan::MultiplierChangeRecorder* changes = nullptr;
};

LevelResult runLevelJob(const LevelRequest& request, const JobHooks& hooks = {});

} // namespace tarvoss::job
