// Handing one set of gain settings to a sound file, in the order the Transform command uses.
#include "GainSettings.h"
#include "SoundFile.h"

namespace tarvoss {

GainField applyGainSettings(SoundFile& sound, const GainSettings& settings) {
    // 1. The gain curve: it fills the transform table and the engine's multipliers.
    if (settings.transformKind == GainSettings::linearKind) {
        // As in the dialog's factor field, only the low 16 bits count, taken as signed.
        sound.setLinearTransform(static_cast<std::int16_t>(settings.multiplyFactor & 0xffffu));
    } else if (settings.transformKind == GainSettings::tarvossKind) {
        // A negative curve number becomes a huge kind, which the builder refuses.
        if (!sound.setTarvossTransform(static_cast<unsigned>(settings.curve))) {
            return GainField::curve;
        }
    } else {
        // The kind is a two-button choice; anything else picks no curve at all.
        return GainField::curve;
    }
    // 2. The change threshold: the engine takes every value.
    sound.setPctChange(static_cast<std::int32_t>(settings.pctChange));
    // 3. The hold time, checked against the window in force now, before the new window is set:
    //    a hold time above the old window is refused even when the new window would hold it.
    if (!sound.setSamplesBetweenSwitches(settings.samplesBetweenSwitches)) {
        return GainField::samplesBetweenSwitches;
    }
    // 4. The three windows at once, since the ring must hold the other two.
    if (!sound.setSampleWindowSize(settings.sampleWindow, settings.adjusterWindow,
                                   settings.lookaheadWindow)) {
        return GainField::windows;
    }
    return GainField::none;
}

GainSettings::Fault GainSettings::validate(std::uint32_t windowInForce) const {
    if (transformKind == linearKind) {
        // Every factor is a slope: its low 16 bits, taken as signed.
    } else if (transformKind != tarvossKind || curve < 0 ||
               static_cast<std::uint32_t>(curve) >= curveCount) {
        return Fault::curve;
    }
    if (sampleWindow < 2 || sampleWindow > maxWindow) {
        return Fault::sampleWindow;
    }
    if (sampleWindow < std::uint64_t{adjusterWindow} + lookaheadWindow) {
        return Fault::windowTooSmall;
    }
    // Set against the window in force, or against the new one when it needs it.
    const std::uint32_t most = sampleWindow > windowInForce ? sampleWindow : windowInForce;
    if (samplesBetweenSwitches == 0 || samplesBetweenSwitches > most) {
        return Fault::samplesBetweenSwitches;
    }
    if (putGetDelay > sampleWindow - 2) {
        return Fault::putGetDelay;
    }
    return Fault::none;
}

void setWindowsFirstWhenNeeded(SoundFile& sound, const GainSettings& settings) {
    if (settings.holdNeedsNewWindow(sound.engine().sampleWindowSize())) {
        sound.setSampleWindowSize(settings.sampleWindow, settings.adjusterWindow,
                                  settings.lookaheadWindow);
    }
}

GainField configureEngine(SoundFile& sound, const GainSettings& settings) {
    setWindowsFirstWhenNeeded(sound, settings);
    return applyGainSettings(sound, settings);
}

} // namespace tarvoss
