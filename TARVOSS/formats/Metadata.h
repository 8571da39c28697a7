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

// A picture a recording carries (cover art): its kind by the ID3v2/FLAC numbering (3 front cover),
// its MIME type, description and bytes.
struct Picture {
    int type = 3;
    std::string mimeType;
    std::string description;
    std::vector<unsigned char> data;
    bool operator==(const Picture&) const = default;
};

// One tag under its name as TagLib unifies the containers' names ("TITLE", "ENCODER",
// "REPLAYGAIN_TRACK_GAIN", ...), with all its values.
struct Property {
    std::string key;
    std::vector<std::string> values;
    bool operator==(const Property&) const = default;
};

struct Metadata {
    // WAVE chunks other than "fmt ", "fact", "data" (and RF64's "ds64"), byte for byte, on
    // their side of the data chunk, in file order.
    std::vector<CopiedChunk> beforeData;
    std::vector<CopiedChunk> afterData;
    // Text tags, in the order of TagKind.
    std::vector<Tag> tags;
    // Every tag of the file, with the names and values its own container gives (TagLib reads
    // them), and its pictures; empty where TagLib reads no tags (Wave64, RF64).
    std::vector<Property> properties;
    std::vector<Picture> pictures;

    bool empty() const {
        return beforeData.empty() && afterData.empty() && tags.empty() && properties.empty() &&
               pictures.empty();
    }
};

// The tags that a WAVE file's LIST/INFO chunks hold (INAM, IART, IPRD, ICMT, ICRD, ...).
std::vector<Tag> tagsFromInfo(const std::vector<CopiedChunk>& chunks);
// A LIST/INFO chunk that holds the tags; none for no tags.
std::vector<CopiedChunk> infoChunkFor(const std::vector<Tag>& tags);

} // namespace tarvoss::formats
