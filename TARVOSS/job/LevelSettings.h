// How one recording is levelled, apart from which recording and where it goes: the gain
// engine's settings (frames, or times that become frames at the file's rate), the speech mode,
// a loudness target, measuring, and how the output is written. Every front end fills one.
#pragma once

#include "FrameSpan.h"
#include "GainSettings.h"
#include "SoundInput.h"
#include "SpeechSettings.h"

#include <cstdint>
#include <optional>

namespace tarvoss::job {

// Window and hold settings given as a time ("50ms"): they become frames at each file's own
// rate. Unset: the frame numbers of GainSettings hold.
struct TimedGainSettings {
    std::optional<FrameSpan> sampleWindow;
    std::optional<FrameSpan> adjusterWindow;
    std::optional<FrameSpan> lookaheadWindow;
    std::optional<FrameSpan> samplesBetweenSwitches;

    bool any() const {
        return sampleWindow || adjusterWindow || lookaheadWindow || samplesBetweenSwitches;
    }
};

// The gain settings for a file of the given rate: each timed value in frames (at most
// 4294967295), the others as they are.
GainSettings settingsAtRate(const GainSettings& gain, const TimedGainSettings& timed,
                            std::uint32_t rate);

struct LevelSettings {
    // The gain settings, with the desktop program's defaults.
    GainSettings gain;
    TimedGainSettings timed;
    // The loudness of input and output, measured while levelling, in the result.
    bool measure = false;
    // The speech mode (the speech preset and its settings): with any of its rules on, it levels
    // instead of the gain engine. speechGiven has a bit (SpeechOptions.h) for each setting given
    // on its own, which the preset leaves alone.
    qelvan::speech::SpeechSettings speech;
    std::uint32_t speechGiven = 0;
    // The output's integrated loudness, in tenths of a LUFS.
    std::optional<std::int32_t> targetLufsDb10;
    // The output's depth, and whether the input's metadata is copied.
    formats::BitsChoice bits = formats::BitsChoice::keep;
    bool keepMetadata = true;

    // Whether the speech mode or a target levels, rather than the plain Transform run.
    bool usesModeRun() const { return speech.anyRuleOn() || targetLufsDb10.has_value(); }
    // Whether a ceiling given with a target and no other rule of the speech mode only limits
    // the constant gain that the defaults' target run applies (off: no limit), instead of
    // switching the speech mode on.
    bool ceilingLimitsTheTarget() const;
    // Whether the speech mode levels instead of the gain engine.
    bool speechModeOn() const { return speech.anyRuleOn() && !ceilingLimitsTheTarget(); }
};

} // namespace tarvoss::job
