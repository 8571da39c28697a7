// The chunk layout of a WAVE or RF64 file: where its format, its sample data and every other
// chunk are, how its samples are encoded, and where the file disagrees with its header.
#pragma once

#include "ByteInput.h"
#include "SoundFormat.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvoss::formats {

// A chunk id as it sits in the file, the first character in the lowest byte.
using ChunkId = std::uint32_t;
constexpr ChunkId chunkId(const char (&text)[5]) {
    return static_cast<ChunkId>(static_cast<unsigned char>(text[0])) |
           static_cast<ChunkId>(static_cast<unsigned char>(text[1])) << 8 |
           static_cast<ChunkId>(static_cast<unsigned char>(text[2])) << 16 |
           static_cast<ChunkId>(static_cast<unsigned char>(text[3])) << 24;
}
// "LIST" for chunkId("LIST"); unprintable characters as '?'.
std::string chunkName(ChunkId id);

struct WaveChunk {
    ChunkId id = 0;
    std::uint64_t offset = 0; // of the chunk's first data byte, just past its 8-byte header
    std::uint64_t size = 0;   // data bytes, pad byte not counted
};

struct WaveLayout {
    bool rf64 = false;              // sizes past 4 GiB are in a "ds64" chunk
    std::vector<unsigned char> fmt; // the "fmt " chunk's bytes
    std::uint16_t formatTag = 0;    // the sample encoding's tag, resolved through the extensible
                                    // record's sub-format
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
    Encoding encoding = Encoding::pcm16; // from formatTag and the bytes per sample

    std::uint64_t dataOffset = 0;
    std::uint64_t declaredDataBytes = 0; // what the header says the data holds
    std::uint64_t dataBytes = 0;         // what the file holds of it
    std::vector<WaveChunk> chunks;       // every chunk found, in file order, "data" included
    std::size_t dataIndex = 0;           // the "data" chunk's place in chunks

    // The file ends before its "data" chunk does.
    bool truncated() const { return dataBytes < declaredDataBytes; }
    // Bytes at the end of the file that no chunk the header describes accounts for (a header
    // whose sizes wrapped past 4 GiB, or garbage after the last chunk): they are not read.
    std::uint64_t unreadBytes = 0;
    // A chunk that the file ends inside of, other than "data"; it is not copied.
    std::optional<ChunkId> cutChunk;
};

struct WaveParse {
    std::optional<WaveLayout> layout;
    // Why the file cannot be read, in words for the user: "a WAVE file without a data chunk".
    std::string error;
};

// True when the input starts like a WAVE or RF64 file ("RIFF", "RF64" or "BW64", then "WAVE").
bool looksLikeWave(ByteInput& input);

// Reads the header and the chunk list. Integer PCM of 1 to 4 bytes per sample and float of 4
// or 8, plain or in an extensible record, are understood; any other encoding is an error that
// names it. The channel count is not limited here.
WaveParse parseWave(ByteInput& input);

} // namespace tarvoss::formats
