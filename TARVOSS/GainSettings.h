// One set of gain settings: the gain curve, the engine's windows, hold time and change
// threshold, and the put/get delay of the run, with the defaults of the main dialog. The
// dialog, the command line and the levelling run all start from these values.
#pragma once

#include "GainCurves.h"
#include "GainEngine.h"

#include <cstdint>

namespace tarvoss {

class SoundFile;

struct GainSettings {
    using Engine = qelvan::GainEngine;

    // The kinds of gain curve.
    static constexpr std::int32_t linearKind = 0;  // "Linear Transform": a straight line
    static constexpr std::int32_t tarvossKind = 1; // "Tarvoss": one of the built-in curves

    // What each field admits. The windows are judged together by the engine (the ring must
    // hold the adjuster and the lookahead window), and the hold time against the window in
    // force when it is set, so these are the outer limits only.
    static constexpr unsigned curveCount = curves::curveCount; // curves 0..4
    static constexpr std::uint32_t maxWindow = Engine::maxWindowSize;
    static constexpr std::uint32_t maxPctChange = 100; // the dialog's range check

    std::int32_t transformKind = tarvossKind; // linearKind or tarvossKind
    std::uint32_t multiplyFactor = 1;         // linear slope; its low 16 bits, as signed
    std::int32_t curve = 4;                   // built-in curve 0..4
    // The engine's settings start where a new engine starts.
    std::uint32_t sampleWindow = Engine::defaultSampleWindow;       // frames in the ring, 1..32767
    std::uint32_t adjusterWindow = Engine::defaultAdjusterWindow;   // frames averaged
    std::uint32_t lookaheadWindow = Engine::defaultLookaheadWindow; // newest to the stretch
    std::uint32_t samplesBetweenSwitches = Engine::defaultMinSamplesToSwitch; // hold time
    std::uint32_t putGetDelay = 0; // frames put before the first get
    // Change threshold in percent, 0..100.
    std::uint32_t pctChange = static_cast<std::uint32_t>(Engine::defaultPctChangeThreshold);
};

// The defaults, for anyone who shows or compares them.
inline constexpr GainSettings defaultGainSettings{};

// The setting that a sound file refused.
enum class GainField {
    none,
    curve,                  // the kind, or the curve number of the built-in kind
    samplesBetweenSwitches, // the hold time
    windows,                // the sample, adjuster and lookahead window together
};

// Hands the settings to a loaded sound file in the Transform command's order and stops at the
// first one refused; the settings handed over before it stay in the sound file. The put/get
// delay is the run's, not the sound file's, and is not passed here.
GainField applyGainSettings(SoundFile& sound, const GainSettings& settings);

} // namespace tarvoss
