// The Transform command's sequence: the gain settings, the levelling run and its log line.
#include "TransformRun.h"
#include "SoundFile.h"

#include "FastDebugLog.h"
#include "LogNames.h"

namespace tarvoss {

namespace {

TransformResult resultOf(GainField refused) {
    switch (refused) {
    case GainField::none:
        return TransformResult::ok;
    case GainField::curve:
        return TransformResult::curveFailed;
    case GainField::samplesBetweenSwitches:
        return TransformResult::switchesFailed;
    case GainField::windows:
        return TransformResult::windowFailed;
    }
    return TransformResult::curveFailed;
}
} // namespace

const char* transformMessage(TransformResult result) {
    switch (result) {
    case TransformResult::ok:
        return "";
    case TransformResult::curveFailed:
        return "setTarvossTransform failed";
    case TransformResult::switchesFailed:
        return "m_nSamplesBetweenSwitches failed";
    case TransformResult::windowFailed:
        return "setSampleWindowSize failed";
    case TransformResult::runFailed:
        return "transform failed";
    }
    return "";
}

namespace {

// The Transform command around a run that levels into a file or a sink.
template <class Run>
TransformResult transformWith(SoundFile& sound, const GainSettings& settings, BusyIndicator& busy,
                              Run run) {
    const GainField refused = applyGainSettings(sound, settings);
    if (refused != GainField::none) {
        return resultOf(refused);
    }
    busy.begin();
    if (!run()) {
        busy.end();
        return TransformResult::runFailed;
    }
    const std::int32_t curveNumber =
        settings.transformKind == GainSettings::linearKind ? -1 : settings.curve;
    LOG_GATE(logs::category::dialog, logs::level::info, logs::trace::none, "Transform type %d %d\n",
             static_cast<int>(settings.transformKind), static_cast<int>(curveNumber));
    busy.end();
    return TransformResult::ok;
}

} // namespace

TransformResult runTransform(SoundFile& sound, const GainSettings& settings, const char* outputPath,
                             BusyIndicator& busy, RunObserver* observer) {
    return transformWith(sound, settings, busy, [&] {
        return sound.transformToFile(outputPath != nullptr ? outputPath : "", settings.putGetDelay,
                                     observer);
    });
}

TransformResult runTransform(SoundFile& sound, const GainSettings& settings, FrameSink& sink,
                             BusyIndicator& busy, RunObserver* observer) {
    return transformWith(sound, settings, busy, [&] {
        return sound.transformToSink(sink, settings.putGetDelay, observer);
    });
}

} // namespace tarvoss
