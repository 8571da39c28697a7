// Opening any input recording for what it is, and planning and creating its levelled output:
// the one place that chooses the frame source and sink by format.
#pragma once

#include "ByteInput.h"
#include "Metadata.h"
#include "SoundFormat.h"
#include "WaveLayout.h"
#include "frames/FrameSource.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarvoss::formats {

struct OpenedInput {
    std::unique_ptr<FrameSource> source; // null when the input was refused
    SoundFormat format;
    // The frames the input's header declares; 0 when it declares none (lossy streams).
    std::uint64_t declaredFrames = 0;
    // The most frames the input can give, from what can really be read: a WAVE file's data
    // as far as the file holds it, libsndfile's count for the rest (its reads stop there).
    // None when nothing bounds them (a stream without a count).
    std::optional<std::uint64_t> frameBound;
    Metadata metadata;
    // The WAVE or RF64 layout when the project's own reader reads the file.
    std::optional<WaveLayout> waveLayout;
    // Where the container starts in the file: after the ID3v2 tags that came before a file of
    // another container than MP3; 0 for every other file.
    std::uint64_t containerOffset = 0;
    // Said once before the run: the name's container disagrees with the bytes, the file is
    // shorter or longer than its header says.
    std::vector<std::string> notes;
    // Why the input is refused, in words for the user: "no such file", "a folder",
    // "6 channels; only mono and stereo recordings can be levelled".
    std::string error;
    // Refused only because the library that reads its container cannot be loaded (the error
    // names it and what to install): the file itself may well be sound.
    bool libraryMissing = false;

    bool ok() const { return source != nullptr; }
};

// Opens path: magic bytes decide the container, the format record how samples are read.
OpenedInput openSoundInput(const std::string& path);
// The same for bytes in memory, which must outlive the result (the fuzz targets read so).
OpenedInput openSoundBytes(std::span<const unsigned char> bytes);

// Whether this is a plain 16-bit PCM WAVE file of one or two channels (format tag 1) that starts
// at the file's first byte, the kind that the project's own WAVE classes level byte for byte.
bool isPlain16BitWave(const OpenedInput& input);

enum class BitsChoice { keep, pcm16, pcm24, pcm32, float32 };
// "16", "24", "32", "float"; none for anything else.
std::optional<BitsChoice> parseBits(std::string_view text);

struct OutputRequest {
    std::string path;
    BitsChoice bits = BitsChoice::keep;
    bool keepMetadata = true;
};

struct OutputPlan {
    SoundFormat format;
    bool rf64 = false; // a WAVE output written with 64-bit sizes
    // A WAVE output that may or may not pass 4 GiB (its input's count is only a claim, or it
    // has none): room for the 64-bit sizes is kept, and the writer becomes RF64 only if the
    // data does pass.
    bool rf64IfLarge = false;
    // Said once before the run: re-encoding of lossy input, a depth the container cannot hold.
    std::vector<std::string> notes;
};

// The output's format: the input's container unless the output name's extension names another
// one, the input's depth unless bits says otherwise or the container cannot hold it, the input's
// rate and channels. A WAVE output that passes 4 GiB by what the input really holds becomes RF64,
// one that may pass it keeps room to become RF64 at its end; an RF64 input stays RF64.
OutputPlan planOutput(const OpenedInput& input, const OutputRequest& request);

// Whether the run goes through the project's own 16-bit WAVE classes, which write exactly the
// layout they always have: a plain 16-bit WAVE input of one or two channels, written as 16-bit
// WAVE under 4 GiB, with no metadata to carry (none there, or none asked for).
bool levelsThroughWaveClasses(const OpenedInput& input, const OutputPlan& plan,
                              const OutputRequest& request);

// Creates the output file for the plan, taking blocks of the input's frame format, with the
// input's metadata unless the request drops it. Null, with a message, when it cannot.
std::unique_ptr<FrameSink> createSoundOutput(const OpenedInput& input, const OutputPlan& plan,
                                             const OutputRequest& request, std::string& error);

} // namespace tarvoss::formats
