// The speech mode's and the loudness target's values on the command line.
#include "SpeechOptions.h"

#include <cstdio>

namespace tarvoss::job {

using qelvan::speech::SpeechSettings;

std::optional<std::int32_t> parseDecibels(std::string_view text, std::int32_t low,
                                          std::int32_t high) {
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::int64_t tenths = 0;
    std::size_t digits = 0;
    std::size_t index = 0;
    for (; index < text.size() && text[index] >= '0' && text[index] <= '9'; ++index) {
        tenths = tenths * 10 + (text[index] - '0');
        ++digits;
        if (tenths > 100000) {
            return std::nullopt;
        }
    }
    tenths *= 10;
    if (index < text.size() && text[index] == '.') {
        ++index;
        if (index < text.size() && text[index] >= '0' && text[index] <= '9') {
            tenths += text[index] - '0';
            ++digits;
            ++index;
        }
    }
    if (digits == 0 || index != text.size()) {
        return std::nullopt;
    }
    const std::int64_t value = negative ? -tenths : tenths;
    if (value < low || value > high) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

void giveSpeechSetting(SpeechSettings& settings, std::uint32_t& given, SpeechSetting setting,
                       const SpeechSettings& value) {
    given |= setting;
    switch (setting) {
    case lookaheadGiven:
        settings.lookaheadMs = value.lookaheadMs;
        break;
    case gateGiven:
        settings.gateDb10 = value.gateDb10;
        break;
    case pauseGiven:
        settings.pauseMs = value.pauseMs;
        break;
    case phraseLevelGiven:
        settings.targetLevelDb10 = value.targetLevelDb10;
        break;
    case strengthGiven:
        settings.strengthPercent = value.strengthPercent;
        break;
    case maxGainGiven:
        settings.maxGainDb10 = value.maxGainDb10;
        break;
    case minGainGiven:
        settings.minGainDb10 = value.minGainDb10;
        break;
    case ceilingGiven:
        settings.ceilingDb10 = value.ceilingDb10;
        break;
    case rampGiven:
        settings.rampMs = value.rampMs;
        break;
    case memoryGiven:
        settings.phraseMemoryMs = value.phraseMemoryMs;
        break;
    }
}

bool applySpeechPreset(std::string_view name, SpeechSettings& settings, std::uint32_t given) {
    if (name != "speech") {
        return false;
    }
    const SpeechSettings preset = qelvan::speech::speechPreset();
    const SpeechSettings mine = settings;
    settings = preset;
    for (std::uint32_t bit = 1; bit <= memoryGiven; bit <<= 1) {
        if ((given & bit) != 0) {
            std::uint32_t ignored = 0;
            giveSpeechSetting(settings, ignored, static_cast<SpeechSetting>(bit), mine);
        }
    }
    return true;
}

std::string decibelText(std::int32_t tenths) {
    const std::int32_t magnitude = tenths < 0 ? -tenths : tenths;
    char text[24];
    std::snprintf(text, sizeof text, "%c%d.%d", tenths < 0 ? '-' : '+',
                  static_cast<int>(magnitude / 10), static_cast<int>(magnitude % 10));
    return text;
}

} // namespace tarvoss::job
