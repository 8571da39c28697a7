// What a file is, told by its first bytes rather than by its name.
#pragma once

#include "SoundFormat.h"

#include <optional>
#include <span>
#include <string>

namespace tarvoss::formats {

struct Probe {
    std::optional<Container> container; // none: not a sound file that can be read
    std::string refusal; // why not, for the user: "not a sound file (it starts with ...)"
};

// Looks at the first bytes of a file (64 are enough):
//   "RIFF....WAVE" -> wave, "RF64....WAVE" -> rf64, "fLaC" -> flac, "OggS" + "OpusHead" -> opus,
//   "ID3" -> mp3, "<!DOCTYPE html>" -> refused: not a sound file (it starts with "<!DO" ...)
Probe probeBytes(std::span<const unsigned char> head);

// "a FLAC stream in a file named .wav" when the name's extension names another container than
// the bytes hold; empty when they agree or the name names none. WAVE and RF64 agree with ".wav".
std::string nameMismatch(const std::string& path, Container container);

} // namespace tarvoss::formats
