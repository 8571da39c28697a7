// The Transform command as a function of its own: the gain settings and the levelling run, in
// the order the main dialog uses, each failure with the system's message. The desktop program
// and the command-line tool both call it, so they produce the same files.
#pragma once

#include "BusyIndicator.h"
#include "GainSettings.h"

namespace tarvoss {

class FrameSink;
class RunObserver;
class SoundFile;

enum class TransformResult {
    ok,
    curveFailed,    // "setTarvossTransform failed"
    switchesFailed, // "m_nSamplesBetweenSwitches failed"
    windowFailed,   // "setSampleWindowSize failed"
    runFailed,      // "transform failed"
};

// The message box text of a result; empty for ok.
const char* transformMessage(TransformResult result);

// Runs the Transform command on a loaded sound file: applyGainSettings, then
// transformToFile(outputPath, putGetDelay) between busy.begin() and busy.end(). On success logs
// "Transform type %d %d\n" (the dialog's category) with the kind and the curve number (-1 for
// the linear transform) before busy.end(). A refused setting leaves busy untouched. The caller
// deletes the sound file after a success and keeps it after a failure.
// The observer, when given, watches the run (progress, Cancel).
TransformResult runTransform(SoundFile& sound, const GainSettings& settings, const char* outputPath,
                             BusyIndicator& busy, RunObserver* observer = nullptr);
// The same run into a sink of the caller's instead of a file (SoundFile::transformToSink).
TransformResult runTransform(SoundFile& sound, const GainSettings& settings, FrameSink& sink,
                             BusyIndicator& busy, RunObserver* observer = nullptr);

} // namespace tarvoss
