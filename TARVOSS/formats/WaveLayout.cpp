// Walking the chunks of a WAVE or RF64 file and reading its format record.
#include "WaveLayout.h"

#include "LittleEndian.h"

#include <cstdio>
#include <cstring>

namespace tarvoss::formats {

namespace {

namespace le = tarvoss::littleEndian;

constexpr std::uint16_t tagPcm = 1;
constexpr std::uint16_t tagFloat = 3;
constexpr std::uint16_t tagExtensible = 0xfffe;
// The sub-format GUID of an extensible record: its first two bytes are the tag, these follow.
constexpr unsigned char guidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
constexpr std::uint32_t sizeInDs64 = 0xffffffffu;

bool printableId(ChunkId id) {
    for (int shift = 0; shift < 32; shift += 8) {
        const unsigned c = (id >> shift) & 0xffu;
        if (c < 0x20 || c > 0x7e) {
            return false;
        }
    }
    return true;
}

std::string tagName(std::uint16_t tag) {
    switch (tag) {
    case 0x0002:
        return "Microsoft ADPCM";
    case 0x0006:
        return "A-law";
    case 0x0007:
        return "mu-law";
    case 0x0011:
        return "IMA ADPCM";
    case 0x0031:
        return "GSM 6.10";
    case 0x0055:
        return "MP3";
    default:
        break;
    }
    char text[40];
    std::snprintf(text, sizeof text, "format tag 0x%04X", static_cast<unsigned>(tag));
    return text;
}

WaveParse fail(std::string error) {
    WaveParse parse;
    parse.error = std::move(error);
    return parse;
}

// The format record's fields, or the reason they cannot be used.
std::string readFormat(WaveLayout& layout) {
    const std::vector<unsigned char>& fmt = layout.fmt;
    if (fmt.size() < 16) {
        return "a WAVE file whose format chunk is " + std::to_string(fmt.size()) +
               " bytes long (16 at least are needed)";
    }
    std::uint16_t tag = le::load16(fmt.data());
    layout.channels = le::load16(fmt.data() + 2);
    layout.sampleRate = le::load32(fmt.data() + 4);
    layout.blockAlign = le::load16(fmt.data() + 12);
    layout.bitsPerSample = le::load16(fmt.data() + 14);
    if (tag == tagExtensible) {
        if (fmt.size() < 40 || std::memcmp(fmt.data() + 26, guidTail, sizeof guidTail) != 0) {
            return "a WAVE file with an extensible format record that names no known encoding";
        }
        tag = le::load16(fmt.data() + 24);
    }
    layout.formatTag = tag;
    if (tag != tagPcm && tag != tagFloat) {
        return "a WAVE file of " + tagName(tag) +
               " samples, which cannot be levelled; convert it to PCM first";
    }
    if (layout.channels == 0 || layout.sampleRate == 0 ||
        layout.blockAlign % layout.channels != 0) {
        return "a WAVE file whose format does not add up (" + std::to_string(layout.channels) +
               " channels, " + std::to_string(layout.sampleRate) + " Hz, " +
               std::to_string(layout.blockAlign) + " bytes per frame)";
    }
    const unsigned sampleBytes = layout.blockAlign / layout.channels;
    if (tag == tagPcm && sampleBytes >= 1 && sampleBytes <= 4) {
        static constexpr Encoding byBytes[] = {Encoding::pcm8, Encoding::pcm16, Encoding::pcm24,
                                               Encoding::pcm32};
        layout.encoding = byBytes[sampleBytes - 1];
        return {};
    }
    if (tag == tagFloat && (sampleBytes == 4 || sampleBytes == 8)) {
        layout.encoding = sampleBytes == 4 ? Encoding::float32 : Encoding::float64;
        return {};
    }
    return "a WAVE file of " + std::to_string(sampleBytes * 8) + "-bit " +
           (tag == tagPcm ? "PCM" : "float") + " samples, which cannot be read";
}

} // namespace

std::string chunkName(ChunkId id) {
    std::string name(4, '?');
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<unsigned char>((id >> (8 * i)) & 0xffu);
        name[static_cast<std::size_t>(i)] = c >= 0x20 && c <= 0x7e ? static_cast<char>(c) : '?';
    }
    return name;
}

bool looksLikeWave(ByteInput& input) {
    const std::vector<unsigned char> head = readBytes(input, 0, 12);
    if (head.size() < 12 || std::memcmp(head.data() + 8, "WAVE", 4) != 0) {
        return false;
    }
    return std::memcmp(head.data(), "RIFF", 4) == 0 || std::memcmp(head.data(), "RF64", 4) == 0 ||
           std::memcmp(head.data(), "BW64", 4) == 0;
}

WaveParse parseWave(ByteInput& input) {
    if (!looksLikeWave(input)) {
        return fail("not a WAVE file");
    }
    WaveLayout layout;
    const std::uint64_t fileSize = input.size();
    const std::vector<unsigned char> head = readBytes(input, 0, 12);
    layout.rf64 = std::memcmp(head.data(), "RIFF", 4) != 0;

    std::uint64_t ds64Data = 0;
    bool haveFmt = false;
    bool haveData = false;
    std::uint64_t position = 12;
    while (position + 8 <= fileSize) {
        const std::vector<unsigned char> header = readBytes(input, position, 8);
        if (header.size() < 8) {
            break;
        }
        const ChunkId id = le::load32(header.data());
        const std::uint32_t size32 = le::load32(header.data() + 4);
        if (haveData && !printableId(id)) {
            break; // not a chunk after the sound: what follows is not read
        }
        WaveChunk chunk{id, position + 8, size32};
        const std::uint64_t available = fileSize - chunk.offset;
        if (id == chunkId("ds64")) {
            const std::vector<unsigned char> ds64 = readBytes(input, chunk.offset, 28);
            if (!layout.rf64 || chunk.offset != 20 || ds64.size() < 28 || size32 < 24) {
                return fail("an RF64 file with a broken ds64 chunk");
            }
            ds64Data = le::load64(ds64.data() + 8);
        } else if (id == chunkId("data")) {
            if (haveData) {
                break; // a second data chunk is not read
            }
            haveData = true;
            std::uint64_t declared = size32;
            if (layout.rf64 && size32 == sizeInDs64) {
                declared = ds64Data;
            } else if (!layout.rf64 && size32 == sizeInDs64) {
                declared = available; // written while streaming: the data runs to the end
            }
            chunk.size = declared;
            layout.dataOffset = chunk.offset;
            layout.declaredDataBytes = declared;
            layout.dataBytes = declared < available ? declared : available;
            layout.dataIndex = layout.chunks.size();
            layout.chunks.push_back(chunk);
            if (layout.truncated()) {
                position = fileSize;
                break;
            }
            position = chunk.offset + declared + (declared & 1);
            continue;
        } else if (size32 > available) {
            layout.cutChunk = id;
            position = fileSize;
            break;
        } else if (id == chunkId("fmt ")) {
            if (!haveFmt) {
                haveFmt = true;
                layout.fmt = readBytes(input, chunk.offset, size32);
            }
        }
        layout.chunks.push_back(chunk);
        position = chunk.offset + size32 + (size32 & 1);
    }
    // A pad byte the last chunk lacks, or one zero byte too many, is no loss.
    if (position < fileSize && fileSize - position > 1) {
        layout.unreadBytes = fileSize - position;
    }
    if (!haveFmt) {
        return fail("a WAVE file without a format chunk");
    }
    if (!haveData) {
        return fail("a WAVE file without a data chunk");
    }
    if (std::string error = readFormat(layout); !error.empty()) {
        return fail(std::move(error));
    }
    WaveParse parse;
    parse.layout = std::move(layout);
    return parse;
}

} // namespace tarvoss::formats
