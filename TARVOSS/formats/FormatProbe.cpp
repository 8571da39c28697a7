// Recognising containers by their magic bytes.
#include "FormatProbe.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace tarvoss::formats {

namespace {

// The length is checked before the compare, so a head too short for the text is a plain mismatch
// and nothing is read past its end.
bool startsWith(std::span<const unsigned char> bytes, std::size_t at, std::string_view text) {
    return bytes.size() >= at + text.size() &&
           std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}

bool contains(std::span<const unsigned char> bytes, std::string_view text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// An MPEG audio frame header of layer I, II or III.
bool mpegFrame(std::span<const unsigned char> bytes) {
    // Eleven set sync bits come first; then the reserved layer (00), the reserved version (01) and
    // the invalid bitrate index (1111) are ruled out. FF FB 90 passes, while FF F1, as in an ADTS
    // AAC stream, fails on its layer bits.
    return bytes.size() >= 4 && bytes[0] == 0xff && (bytes[1] & 0xe0) == 0xe0 &&
           (bytes[1] & 0x06) != 0 && (bytes[1] & 0x18) != 0x08 && (bytes[2] & 0xf0) != 0xf0;
}

// The first bytes as text where printable, then in hex: "<!DO" (3C 21 44 4F)
std::string firstBytes(std::span<const unsigned char> bytes) {
    const std::size_t count = std::min<std::size_t>(bytes.size(), 4);
    std::string text = "\"";
    std::string hex;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char c = bytes[i];
        // A quote in the data becomes a dot as well, so it cannot seem to end the quoted text.
        text += c >= 0x20 && c < 0x7f && c != '"' ? static_cast<char>(c) : '.';
        // Room for the separating space, two hex digits and the terminating zero.
        char code[4];
        std::snprintf(code, sizeof code, "%s%02X", i == 0 ? "" : " ", static_cast<unsigned>(c));
        hex += code;
    }
    return text + "\" (" + hex + ")";
}

} // namespace

Probe probeBytes(std::span<const unsigned char> head) {
    Probe probe;
    if (head.empty()) {
        probe.refusal = "an empty file, not a sound file";
        return probe;
    }
    if (startsWith(head, 8, "WAVE")) {
        if (startsWith(head, 0, "RIFF")) {
            probe.container = Container::wave;
        } else if (startsWith(head, 0, "RF64") || startsWith(head, 0, "BW64")) {
            probe.container = Container::rf64;
        }
    } else if (startsWith(head, 0, "riff") && head.size() >= 24 && startsWith(head, 24, "wave")) {
        // Wave64 marks its chunks with 16-byte GUIDs that begin with lower-case text. The first
        // GUID and an 8-byte size put "wave" at offset 24.
        probe.container = Container::w64;
    } else if (startsWith(head, 0, "FORM") &&
               (startsWith(head, 8, "AIFF") || startsWith(head, 8, "AIFC"))) {
        probe.container = Container::aiff;
    } else if (startsWith(head, 0, "fLaC")) {
        probe.container = Container::flac;
    } else if (startsWith(head, 0, "OggS")) {
        // Ogg is only the wrapper, so the codec's identification header is searched for anywhere
        // in the head. If the head ends before it, the stream is refused as another codec.
        if (contains(head, "OpusHead")) {
            probe.container = Container::opus;
        } else if (contains(head, "\x01vorbis")) {
            probe.container = Container::vorbis;
        } else {
            probe.refusal = "an Ogg stream of a codec other than Vorbis or Opus";
            return probe;
        }
    } else if (startsWith(head, 0, "ID3") || mpegFrame(head)) {
        // Tried last because a frame header has no text tag, just a few bits that other data could
        // match by chance.
        probe.container = Container::mp3;
    }
    // Also reached when "WAVE" stands at offset 8 behind an unknown first tag, since that branch
    // leaves the container unset.
    if (!probe.container) {
        probe.refusal = "not a sound file (it starts with " + firstBytes(head) + ")";
    }
    return probe;
}

std::string nameMismatch(const std::string& path, Container container) {
    const std::optional<Container> named = containerForName(path);
    // The allowance runs one way: RF64 bytes under a WAVE name pass, but WAVE bytes under a name
    // that stands for RF64 are reported.
    if (!named || *named == container ||
        (container == Container::rf64 && *named == Container::wave)) {
        return {};
    }
    // The last dot counts, so "take.2.wav" is reported as ".wav", in the letter case the user gave
    // it.
    const std::size_t dot = path.find_last_of('.');
    // The article must suit the wording of containerName; a container not listed here gets "a ".
    const char* article = container == Container::aiff || container == Container::rf64 ||
                                  container == Container::mp3 || container == Container::opus ||
                                  container == Container::vorbis
                              ? "an "
                              : "a ";
    return std::string(article) + containerName(container) + " stream in a file named " +
           path.substr(dot);
}

} // namespace tarvoss::formats
