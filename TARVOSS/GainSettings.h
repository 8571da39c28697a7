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

    // What a value may be refused for, in the order validate() looks.
    enum class Fault {
        none,
        curve,                  // the kind is neither, or the built-in curve is not 0..4
        sampleWindow,           // not 2..32767 (a run puts one frame more than the delay)
        windowTooSmall,         // below the adjuster window + the lookahead window
        samplesBetweenSwitches, // not 1..the larger of the sample window and the one in force
        putGetDelay,            // above the sample window - 2
    };
    // The first field an engine whose sample window is windowInForce (a new engine's by
    // default) refuses when it is configured with configureEngine(), or that a run refuses;
    // none when every field is taken. Builds nothing:
    //   defaults                              -> none
    //   sampleWindow 40000                    -> sampleWindow
    //   samplesBetweenSwitches 3000, window 4000 -> none (the new window is set first)
    //   samplesBetweenSwitches 3000 (window 2200) -> samplesBetweenSwitches
    Fault validate(std::uint32_t windowInForce = Engine::defaultSampleWindow) const;
    // Whether the hold time fits only the new window, so that the windows are set first.
    bool holdNeedsNewWindow(std::uint32_t windowInForce) const {
        return samplesBetweenSwitches > windowInForce && samplesBetweenSwitches <= sampleWindow;
    }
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

// The Transform command sets the hold time against the window in force before it sets the new
// window. When the hold time fits only the new window, this sets the windows first, so that the
// hold time may be as large as the window the same settings set; it changes nothing otherwise.
void setWindowsFirstWhenNeeded(SoundFile& sound, const GainSettings& settings);
// Configures a loaded sound file's engine from settings that validate() accepts: the windows
// first when needed, then applyGainSettings.
GainField configureEngine(SoundFile& sound, const GainSettings& settings);

} // namespace tarvoss
