// The Transform command's sequence: gain curve, engine settings, the levelling run and its log
// line.
#include "TransformRun.h"
#include "SoundFile.h"

#include "FastDebugLog.h"

namespace tarvoss {

namespace {
constexpr int dialogCategory = 4;
constexpr std::int32_t linearKind = 0;
constexpr std::int32_t tarvossKind = 1;
} // namespace

const char* transformMessage(TransformResult result) {
    switch (result) {
    case TransformResult::ok:
        return "";
    case TransformResult::curveFailed:
        return "setTarvossTransform failed";
    case TransformResult::pctChangeFailed:
        return "m_nPctChange failed";
    case TransformResult::switchesFailed:
        return "m_nSamplesBetweenSwitches failed";
    case TransformResult::windowFailed:
        return "setSampleWindowSize failed";
    case TransformResult::runFailed:
        return "transform failed";
    }
    return "";
}

TransformResult runTransform(SoundFile& sound, const TransformSettings& settings,
                             const char* outputPath, BusyIndicator& busy) {
    std::int32_t curveNumber = -1;
    if (settings.transformKind == linearKind) {
        // Like the dialog's factor field, only the low 16 bits count, taken as signed.
        sound.setLinearTransform(static_cast<std::int16_t>(settings.multiplyFactor & 0xffffu));
    } else if (settings.transformKind == tarvossKind) {
        // A negative curve number becomes a huge kind, which the builder refuses.
        if (!sound.setTarvossTransform(static_cast<unsigned>(settings.curve))) {
            return TransformResult::curveFailed;
        }
        curveNumber = settings.curve;
    } else {
        // The kind is a two-button choice; anything else picks no curve at all.
        return TransformResult::curveFailed;
    }
    if (!sound.setPctChange(static_cast<std::int32_t>(settings.pctChange))) {
        return TransformResult::pctChangeFailed;
    }
    // Checked against the window in force now, before the new window is set.
    if (!sound.setSamplesBetweenSwitches(settings.samplesBetweenSwitches)) {
        return TransformResult::switchesFailed;
    }
    if (!sound.setSampleWindowSize(settings.sampleWindow, settings.adjusterWindow,
                                   settings.lookaheadWindow)) {
        return TransformResult::windowFailed;
    }
    busy.begin();
    if (!sound.transformToFile(outputPath != nullptr ? outputPath : "", settings.putGetDelay)) {
        busy.end();
        return TransformResult::runFailed;
    }
    LOG_GATE(dialogCategory, 0x10, 0, "Transform type %d %d\n",
             static_cast<int>(settings.transformKind), static_cast<int>(curveNumber));
    busy.end();
    return TransformResult::ok;
}

} // namespace tarvoss
