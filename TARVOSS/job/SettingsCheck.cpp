// Naming what the gain settings' value is refused for.
#include "SettingsCheck.h"
#include "SpeechEngine.h"
#include "SpeechOptions.h"

#include <optional>
#include <utility>
#include <vector>

namespace tarvoss::job {

namespace {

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

// "'--ramp' changes nothing here: it sets WHAT", "'--a' and '--b' change nothing here: they
// set WHAT"; empty for no names.
std::string changesNothing(const std::vector<const char*>& names, const char* what) {
    if (names.empty()) {
        return "";
    }
    std::string list;
    for (std::size_t index = 0; index < names.size(); ++index) {
        list += index == 0 ? "" : index + 1 == names.size() ? " and " : ", ";
        list += std::string("'") + names[index] + "'";
    }
    return list +
           (names.size() == 1 ? " changes nothing here: it sets "
                              : " change nothing here: they set ") +
           what;
}

} // namespace

std::string settingsRefusal(const GainSettings& settings, const TimedGainSettings& timed,
                            std::uint32_t rate) {
    using Fault = GainSettings::Fault;
    const std::uint32_t inForce = GainSettings::Engine::defaultSampleWindow;
    const std::uint32_t window = settings.sampleWindow;
    switch (settings.validate(inForce)) {
    case Fault::none:
        return "";
    case Fault::curve:
        return settings.transformKind == GainSettings::tarvossKind
                   ? "option '--curve' needs a number from 0 to " +
                         std::to_string(GainSettings::curveCount - 1) + ", not '" +
                         std::to_string(settings.curve) + "'"
                   : "the gain curve is neither --linear nor --curve";
    case Fault::sampleWindow:
        return "option '--sample-window' needs a number from 2 to " +
               std::to_string(GainSettings::maxWindow) + ", not " +
               given(window, timed.sampleWindow, rate);
    case Fault::windowTooSmall: {
        const std::uint64_t held =
            std::uint64_t{settings.adjusterWindow} + settings.lookaheadWindow;
        return "option '--sample-window' needs at least '--adjuster-window' + "
               "'--lookahead-window' (" +
               std::to_string(settings.adjusterWindow) + " + " +
               std::to_string(settings.lookaheadWindow) + " = " + std::to_string(held) + "), not " +
               given(window, timed.sampleWindow, rate);
    }
    case Fault::samplesBetweenSwitches: {
        const std::uint32_t most = window > inForce ? window : inForce;
        return "option '--samples-between-switches' needs a number from 1 to the sample window (" +
               std::to_string(most) + "), not " +
               given(settings.samplesBetweenSwitches, timed.samplesBetweenSwitches, rate);
    }
    case Fault::putGetDelay:
        return "option '--put-get-delay' needs a number from 0 to the sample window - 2 (" +
               std::to_string(window - 2) + "), not '" + std::to_string(settings.putGetDelay) + "'";
    }
    return "";
}

std::string unusedSpeechSettingsNote(const LevelSettings& settings) {
    if (settings.speechModeOn()) {
        return "";
    }
    std::vector<const char*> names;
    for (const auto& [setting, name] :
         {std::pair{strengthGiven, "--strength"}, std::pair{maxGainGiven, "--max-gain"},
          std::pair{minGainGiven, "--min-gain"}, std::pair{rampGiven, "--ramp"},
          std::pair{memoryGiven, "--phrase-memory"}}) {
        if ((settings.speechGiven & setting) != 0) {
            names.push_back(name);
        }
    }
    return changesNothing(names, "the speech mode, which no rule switches on; give --preset "
                                 "speech, or a rule such as --phrase-level");
}

std::string unusedEngineSettingsNote(const LevelSettings& settings) {
    if (!settings.speechModeOn()) {
        return "";
    }
    const GainSettings& gain = settings.gain;
    const GainSettings& plain = defaultGainSettings;
    const TimedGainSettings& timed = settings.timed;
    const bool linear = gain.transformKind == GainSettings::linearKind;
    std::vector<const char*> names;
    for (const auto& [changed, name] :
         {std::pair{linear, "--linear"}, std::pair{!linear && gain.curve != plain.curve, "--curve"},
          std::pair{gain.sampleWindow != plain.sampleWindow || timed.sampleWindow.has_value(),
                    "--sample-window"},
          std::pair{gain.adjusterWindow != plain.adjusterWindow || timed.adjusterWindow.has_value(),
                    "--adjuster-window"},
          std::pair{gain.lookaheadWindow != plain.lookaheadWindow ||
                        timed.lookaheadWindow.has_value(),
                    "--lookahead-window"},
          std::pair{gain.samplesBetweenSwitches != plain.samplesBetweenSwitches ||
                        timed.samplesBetweenSwitches.has_value(),
                    "--samples-between-switches"},
          std::pair{gain.putGetDelay != plain.putGetDelay, "--put-get-delay"},
          std::pair{gain.pctChange != plain.pctChange, "--change-threshold"}}) {
        if (changed) {
            names.push_back(name);
        }
    }
    return changesNothing(names, "the gain engine, and the speech mode levels instead of it; "
                                 "leave out --preset speech and its rules to level with them");
}

std::string speechSettingsRefusal(const qelvan::speech::SpeechSettings& speech) {
    using Refusal = qelvan::speech::SpeechEngine::Refusal;
    if (!speech.anyRuleOn()) {
        return "";
    }
    // At a rate of whole frames per block every rule is judged in milliseconds as given; the
    // refusals that only a file's rate brings (too few frames per block) come with the file.
    constexpr std::uint32_t wholeBlocksRate = 48000;
    const Refusal refusal = qelvan::speech::SpeechEngine::refusalFor(speech, wholeBlocksRate, 2);
    switch (refusal) {
    case Refusal::none:
    case Refusal::format:
    case Refusal::block:
        return "";
    case Refusal::pauseFits:
        return "the pause (--pause " + std::to_string(speech.pauseMs) +
               ") must not be longer than the lookahead (--lookahead " +
               std::to_string(speech.lookaheadMs) + "); give a longer lookahead or a shorter pause";
    case Refusal::targetGain:
    case Refusal::ceiling:
        break;
    }
    return speechRefusalText(refusal);
}

} // namespace tarvoss::job
