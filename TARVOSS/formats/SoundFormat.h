// What a sound file is: its container, how its samples are encoded, its channels and rate; the
// names users read, and the frame format that its samples travel in.
#pragma once

#include "frames/FrameBlock.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvoss::formats {

enum class Container : std::uint8_t {
    wave, // RIFF WAVE
    rf64, // WAVE with 64-bit sizes
    w64,  // Wave64
    aiff,
    flac,
    vorbis, // Ogg Vorbis
    opus,   // Ogg Opus
    mp3,
};

enum class Encoding : std::uint8_t {
    pcm8,
    pcm16,
    pcm24,
    pcm32,
    float32,
    float64,
    lossy, // decoded to float by the codec; the container says which codec
};

struct SoundFormat {
    Container container = Container::wave;
    Encoding encoding = Encoding::pcm16;
    std::uint32_t channels = 0;
    std::uint32_t sampleRate = 0;

    bool operator==(const SoundFormat&) const = default;
};

// "WAVE", "RF64", "Wave64", "AIFF", "FLAC", "Ogg Vorbis", "Ogg Opus", "MP3".
const char* containerName(Container container);
// "8-bit PCM" .. "32-bit PCM", "32-bit float", "64-bit float"; the codec's name for lossy.
std::string encodingName(Encoding encoding, Container container);
// "24-bit PCM FLAC, stereo, 48000 Hz"
std::string describe(const SoundFormat& format);

bool isLossy(Container container);
// Whether the container can hold samples of this encoding.
bool holds(Container container, Encoding encoding);
// The bits of an integer encoding; 0 for float and lossy ones.
std::uint32_t integerBits(Encoding encoding);

// The container that a file name's extension names, case ignored:
//   "a.wav" -> wave, "b.FLAC" -> flac, "c.aif" -> aiff, "d.oga" -> vorbis, "e.txt" -> none
std::optional<Container> containerForName(std::string_view path);
// The usual extension of a container, with its dot: ".wav", ".flac", ...
const char* extensionFor(Container container);

// The frames a file of this format is read into and written from: 16-bit PCM as int16, other
// integer depths left-justified in int32, float as float32 or float64, decoded lossy streams
// as float32.
FrameFormat frameFormatFor(const SoundFormat& format);

} // namespace tarvoss::formats
