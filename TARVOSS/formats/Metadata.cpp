// Text tags in and out of a WAVE file's LIST/INFO chunk.
#include "Metadata.h"

#include "LittleEndian.h"

#include <cstring>

namespace tarvoss::formats {

namespace {

namespace le = tarvoss::littleEndian;

struct InfoField {
    ChunkId id;
    TagKind kind;
};

constexpr InfoField infoFields[] = {
    {chunkId("INAM"), TagKind::title},    {chunkId("ICOP"), TagKind::copyright},
    {chunkId("ISFT"), TagKind::software}, {chunkId("IART"), TagKind::artist},
    {chunkId("ICMT"), TagKind::comment},  {chunkId("ICRD"), TagKind::date},
    {chunkId("IPRD"), TagKind::album},    {chunkId("ITRK"), TagKind::trackNumber},
    {chunkId("IGNR"), TagKind::genre},
};

} // namespace

std::vector<Tag> tagsFromInfo(const std::vector<CopiedChunk>& chunks) {
    std::vector<Tag> tags;
    for (const CopiedChunk& chunk : chunks) {
        const std::vector<unsigned char>& bytes = chunk.bytes;
        if (chunk.id != chunkId("LIST") || bytes.size() < 4 ||
            std::memcmp(bytes.data(), "INFO", 4) != 0) {
            continue;
        }
        std::size_t position = 4;
        while (position + 8 <= bytes.size()) {
            const ChunkId id = le::load32(bytes.data() + position);
            const std::uint32_t size = le::load32(bytes.data() + position + 4);
            position += 8;
            if (size > bytes.size() - position) {
                break;
            }
            std::string text(reinterpret_cast<const char*>(bytes.data() + position), size);
            text.resize(std::strlen(text.c_str())); // drop the terminating zeros
            for (const InfoField& field : infoFields) {
                if (field.id == id && !text.empty()) {
                    tags.push_back({field.kind, text});
                }
            }
            position += size + size % 2;
        }
    }
    return tags;
}

std::vector<CopiedChunk> infoChunkFor(const std::vector<Tag>& tags) {
    CopiedChunk list{chunkId("LIST"), {'I', 'N', 'F', 'O'}};
    for (const Tag& tag : tags) {
        for (const InfoField& field : infoFields) {
            if (field.kind != tag.kind) {
                continue;
            }
            const auto size = static_cast<std::uint32_t>(tag.text.size() + 1);
            unsigned char header[8];
            le::store32(header, field.id);
            le::store32(header + 4, size);
            list.bytes.insert(list.bytes.end(), header, header + 8);
            list.bytes.insert(list.bytes.end(), tag.text.begin(), tag.text.end());
            list.bytes.push_back(0);
            if (size % 2 != 0) {
                list.bytes.push_back(0);
            }
        }
    }
    if (list.bytes.size() == 4) {
        return {};
    }
    return {list};
}

} // namespace tarvoss::formats
