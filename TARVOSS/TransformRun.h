// The Transform command as a function of its own: the gain curve, the engine settings and the
// levelling run, in the order the main dialog uses, each failure with the system's message.
// The desktop program and the command-line tool both call it, so they produce the same files.
#pragma once

#include "BusyIndicator.h"

#include <cstdint>

namespace tarvoss {

class SoundFile;

// The main dialog's fields, with its defaults.
struct TransformSettings {
    std::int32_t transformKind = 1;              // 0 "Linear Transform", 1 "Tarvoss"
    std::uint32_t multiplyFactor = 1;            // linear factor; its low 16 bits are passed
    std::int32_t curve = 4;                      // curve 0..4 of the Tarvoss transform
    std::uint32_t sampleWindow = 2200;           // ring size
    std::uint32_t adjusterWindow = 2200;         // frames averaged
    std::uint32_t lookaheadWindow = 0;           // frames between the newest and the stretch
    std::uint32_t samplesBetweenSwitches = 1100; // hold time after a multiplier change
    std::uint32_t putGetDelay = 0;               // frames put before the first get
    std::uint32_t pctChange = 25;                // change threshold in percent
};

enum class TransformResult {
    ok,
    curveFailed,     // "setTarvossTransform failed"
    pctChangeFailed, // "m_nPctChange failed"
    switchesFailed,  // "m_nSamplesBetweenSwitches failed"
    windowFailed,    // "setSampleWindowSize failed"
    runFailed,       // "transform failed"
};

// The message box text of a result; empty for ok.
const char* transformMessage(TransformResult result);

// Runs the Transform command on a loaded sound file: the curve builder, setPctChange,
// setSamplesBetweenSwitches, setSampleWindowSize, then transformToFile(outputPath,
// putGetDelay) between busy.begin() and busy.end(). On success logs "Transform type %d %d\n"
// (category 4) with the kind and the curve number (-1 for the linear transform) before
// busy.end(). A failure before the run leaves busy untouched. The caller deletes the sound
// file after a success and keeps it after a failure.
TransformResult runTransform(SoundFile& sound, const TransformSettings& settings,
                             const char* outputPath, BusyIndicator& busy);

} // namespace tarvoss
