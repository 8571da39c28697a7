// Checking the gain settings on an engine of their own, and naming what it refuses.
#include "SettingsCheck.h"
#include "GainEngine.h"
#include "SoundFile.h"

#include <memory>
#include <optional>

namespace tarvoss::job {

namespace {

bool holdNeedsNewWindow(std::uint32_t windowInForce, const GainSettings& settings) {
    return settings.samplesBetweenSwitches > windowInForce &&
           settings.samplesBetweenSwitches <= settings.sampleWindow;
}

// "'2200'", or "'50ms' (2205 frames at 44100 Hz)" for a time.
std::string given(std::uint32_t frames, const std::optional<FrameSpan>& span, std::uint32_t rate) {
    std::string text(1, '\'');
    text += span ? span->text() : std::to_string(frames);
    text += '\'';
    if (span) {
        text += " (" + std::to_string(frames) + " frames at " + std::to_string(rate) + " Hz)";
    }
    return text;
}

} // namespace

std::string settingsRefusal(const GainSettings& settings, const TimedGainSettings& timed,
                            std::uint32_t rate) {
    // On the heap: its table is larger than the rest of the command's stack, which would keep
    // it resident for the whole run.
    const auto owned = std::make_unique<qelvan::GainEngine>();
    qelvan::GainEngine& engine = *owned;
    const std::uint32_t windowInForce = engine.sampleWindowSize();
    const std::uint32_t window = settings.sampleWindow;
    const std::uint64_t held = std::uint64_t{settings.adjusterWindow} + settings.lookaheadWindow;

    // A run puts one frame more than the put/get delay before it takes one back.
    if (window < 2 || window > GainSettings::maxWindow) {
        return "option '--sample-window' needs a number from 2 to " +
               std::to_string(GainSettings::maxWindow) + ", not " +
               given(window, timed.sampleWindow, rate);
    }
    if (window < held) {
        return "option '--sample-window' needs at least '--adjuster-window' + "
               "'--lookahead-window' (" +
               std::to_string(settings.adjusterWindow) + " + " +
               std::to_string(settings.lookaheadWindow) + " = " + std::to_string(held) + "), not " +
               given(window, timed.sampleWindow, rate);
    }
    if (holdNeedsNewWindow(windowInForce, settings)) {
        engine.setSampleWindowSize(window, settings.adjusterWindow, settings.lookaheadWindow);
    }
    if (!engine.setMinSamplesToSwitch(settings.samplesBetweenSwitches)) {
        const std::uint32_t most = window > windowInForce ? window : windowInForce;
        return "option '--samples-between-switches' needs a number from 1 to the sample window (" +
               std::to_string(most) + "), not " +
               given(settings.samplesBetweenSwitches, timed.samplesBetweenSwitches, rate);
    }
    if (!engine.setSampleWindowSize(window, settings.adjusterWindow, settings.lookaheadWindow)) {
        return "the gain engine could not take a sample window of " + std::to_string(window) +
               " frames";
    }
    if (settings.putGetDelay > window - 2) {
        return "option '--put-get-delay' needs a number from 0 to the sample window - 2 (" +
               std::to_string(window - 2) + "), not '" + std::to_string(settings.putGetDelay) + "'";
    }
    return "";
}

void setWindowsFirstWhenNeeded(SoundFile& sound, const GainSettings& settings) {
    if (holdNeedsNewWindow(sound.engine().sampleWindowSize(), settings)) {
        sound.setSampleWindowSize(settings.sampleWindow, settings.adjusterWindow,
                                  settings.lookaheadWindow);
    }
}

} // namespace tarvoss::job
