// What a recording says about itself beside its sound: the chunks of a WAVE file other than its
// format and data, and the text tags of the other containers. Both are carried from the input to
// the levelled output.
#pragma once

#include "WaveSink.h"

#include <string>
#include <vector>

namespace tarvoss::formats {

enum class TagKind {
    title,
    copyright,
    software,
    artist,
    comment,
    date,
    album,
    license,
    trackNumber,
    genre,
};

struct Tag {
    TagKind kind = TagKind::title;
    std::string text;
    bool operator==(const Tag&) const = default;
};

struct Metadata {
    // WAVE chunks other than "fmt ", "fact", "data" (and RF64's "ds64"), byte for byte, on
    // their side of the data chunk, in file order.
    std::vector<CopiedChunk> beforeData;
    std::vector<CopiedChunk> afterData;
    // Text tags, in the order of TagKind.
    std::vector<Tag> tags;

    bool empty() const { return beforeData.empty() && afterData.empty() && tags.empty(); }
};

// The tags that a WAVE file's LIST/INFO chunks hold (INAM, IART, IPRD, ICMT, ICRD, ...).
std::vector<Tag> tagsFromInfo(const std::vector<CopiedChunk>& chunks);
// A LIST/INFO chunk that holds the tags; none for no tags.
std::vector<CopiedChunk> infoChunkFor(const std::vector<Tag>& tags);

} // namespace tarvoss::formats
