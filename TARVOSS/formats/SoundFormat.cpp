// Names, capabilities and frame formats of the containers and encodings that are read and
// written.
#include "SoundFormat.h"

#include <algorithm>
#include <cctype>

namespace tarvoss::formats {

// Answers the questions that readers, writers and the output plan ask about a format, by switches
// and one small table without any shared state. The naming functions build on each other, up to
// describe, which joins encoding, container, channels and rate into one line for users. isLossy
// and holds state which encodings a container can take, and containerForName and extensionFor
// translate between containers and file names. frameFormatFor picks the sample type in which
// decoded frames travel. A new container or encoding needs a case in each switch that names them
// one by one.
const char* containerName(Container container) {
    switch (container) {
    case Container::wave:
        return "WAVE";
    case Container::rf64:
        return "RF64";
    case Container::w64:
        return "Wave64";
    case Container::aiff:
        return "AIFF";
    case Container::flac:
        return "FLAC";
    case Container::vorbis:
        return "Ogg Vorbis";
    case Container::opus:
        return "Ogg Opus";
    case Container::mp3:
        return "MP3";
    }
    // Reached only by a value outside the enum. With no default case, a compiler can warn when a
    // new container is left out.
    return "?";
}

// The container matters only for lossy, where it names the codec: mp3 gives "MP3 (lossy)".
std::string encodingName(Encoding encoding, Container container) {
    switch (encoding) {
    case Encoding::pcm8:
        return "8-bit PCM";
    case Encoding::pcm16:
        return "16-bit PCM";
    case Encoding::pcm24:
        return "24-bit PCM";
    case Encoding::pcm32:
        return "32-bit PCM";
    case Encoding::float32:
        return "32-bit float";
    case Encoding::float64:
        return "64-bit float";
    case Encoding::lossy:
        return std::string(containerName(container)) + " (lossy)";
    }
    return "?";
}

std::string describe(const SoundFormat& format) {
    // A lossy file is named by its container alone, as in "MP3, stereo, 44100 Hz"; encodingName
    // would repeat the name.
    std::string text = format.encoding == Encoding::lossy
                           ? std::string(containerName(format.container))
                           : encodingName(format.encoding, format.container) + " " +
                                 containerName(format.container);
    text += format.channels == 1   ? ", mono"
            : format.channels == 2 ? ", stereo"
                                   : ", " + std::to_string(format.channels) + " channels";
    text += ", " + std::to_string(format.sampleRate) + " Hz";
    return text;
}

bool isLossy(Container container) {
    return container == Container::vorbis || container == Container::opus ||
           container == Container::mp3;
}

bool holds(Container container, Encoding encoding) {
    switch (container) {
    case Container::wave:
    case Container::rf64:
    case Container::w64:
    case Container::aiff:
        return encoding != Encoding::lossy;
    // 32-bit integers and both float encodings are left out, so planOutput falls back to 24-bit
    // PCM for them.
    case Container::flac:
        return encoding == Encoding::pcm8 || encoding == Encoding::pcm16 ||
               encoding == Encoding::pcm24;
    case Container::vorbis:
    case Container::opus:
    case Container::mp3:
        return encoding == Encoding::lossy;
    }
    return false;
}

std::uint32_t integerBits(Encoding encoding) {
    switch (encoding) {
    case Encoding::pcm8:
        return 8;
    case Encoding::pcm16:
        return 16;
    case Encoding::pcm24:
        return 24;
    case Encoding::pcm32:
        return 32;
    default:
        return 0;
    }
}

std::optional<Container> containerForName(std::string_view path) {
    // The folders are cut off first, so that a dot in one is not taken for an extension:
    // "/takes.wav/mix" gives the name "mix", which has no dot and yields none.
    const std::size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos) {
        return std::nullopt;
    }
    // Only the text after the last dot counts: "mix.final.WAV" becomes "wav". A name that ends in
    // a dot leaves an empty extension, which matches no row.
    std::string extension(name.substr(dot + 1));
    // The lambda takes unsigned char because tolower is undefined for the negative values a plain
    // char can hold.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    struct Row {
        const char* extension;
        Container container;
    };
    static constexpr Row rows[] = {
        {"wav", Container::wave},   {"wave", Container::wave},  {"bwf", Container::wave},
        {"rf64", Container::rf64},  {"w64", Container::w64},    {"aif", Container::aiff},
        {"aiff", Container::aiff},  {"aifc", Container::aiff},  {"flac", Container::flac},
        {"ogg", Container::vorbis}, {"oga", Container::vorbis}, {"opus", Container::opus},
        {"mp3", Container::mp3},
    };
    for (const Row& row : rows) {
        if (extension == row.extension) {
            return row.container;
        }
    }
    return std::nullopt;
}

// Each extension here is also a row of containerForName, so a name built with it leads back to the
// same container.
const char* extensionFor(Container container) {
    switch (container) {
    case Container::wave:
        return ".wav";
    case Container::rf64:
        return ".rf64";
    case Container::w64:
        return ".w64";
    case Container::aiff:
        return ".aiff";
    case Container::flac:
        return ".flac";
    case Container::vorbis:
        return ".ogg";
    case Container::opus:
        return ".opus";
    case Container::mp3:
        return ".mp3";
    }
    return "";
}

FrameFormat frameFormatFor(const SoundFormat& format) {
    FrameFormat frames;
    frames.channels = format.channels;
    frames.sampleRate = format.sampleRate;
    switch (format.encoding) {
    case Encoding::pcm16:
        frames.type = SampleType::int16;
        frames.validBits = 16;
        break;
    // These depths share int32, and validBits records how many of the top bits carry sound: the
    // 8-bit sample 0x7F travels as 0x7F000000 with validBits 8.
    case Encoding::pcm8:
    case Encoding::pcm24:
    case Encoding::pcm32:
        frames.type = SampleType::int32;
        frames.validBits = integerBits(format.encoding);
        break;
    case Encoding::float32:
    case Encoding::lossy:
        frames.type = SampleType::float32;
        frames.validBits = 32;
        break;
    case Encoding::float64:
        frames.type = SampleType::float64;
        frames.validBits = 64;
        break;
    }
    return frames;
}

} // namespace tarvoss::formats
