// The sample rates that each written container takes.
#include "OutputRate.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>

namespace tarvoss::formats {

namespace {
// "8000, 12000 or 48000": the rates a container takes, when they are a few.
std::string listed(std::initializer_list<std::uint32_t> rates) {
    std::string text;
    std::size_t at = 0;
    for (const std::uint32_t rate : rates) {
        if (at != 0) {
            text += at + 1 == rates.size() ? " or " : ", ";
        }
        text += std::to_string(rate);
        ++at;
    }
    return text;
}

std::string refusal(const SoundFormat& format, std::initializer_list<std::uint32_t> rates) {
    if (std::find(rates.begin(), rates.end(), format.sampleRate) != rates.end()) {
        return "";
    }
    return std::string(containerName(format.container)) + " takes " + listed(rates) + " Hz only";
}

std::string refusal(const SoundFormat& format, std::uint32_t highest) {
    if (format.sampleRate >= 1 && format.sampleRate <= highest) {
        return "";
    }
    return std::string(containerName(format.container)) + " takes 1 to " + std::to_string(highest) +
           " Hz only";
}
} // namespace

std::string outputRateRefusal(const SoundFormat& format) {
    switch (format.container) {
    case Container::opus:
        return refusal(format, {8000, 12000, 16000, 24000, 48000});
    case Container::mp3:
        // The rates of MPEG-1, 2 and 2.5.
        return refusal(format, {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000});
    case Container::flac:
        return refusal(format, 655350);
    case Container::vorbis:
        // The Vorbis encoder's setup ends at 200 kHz; past it every block fails.
        return refusal(format, 200000);
    default:
        return "";
    }
}

} // namespace tarvoss::formats
