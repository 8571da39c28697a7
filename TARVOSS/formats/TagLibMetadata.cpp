// Tags and pictures through TagLib, read from the input's bytes and written into the finished
// output file.
#include "TagLibMetadata.h"

#include "TagLibFileStream.h"

#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tiostream.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace tarvoss::formats {

namespace {

// The input's bytes as a read-only stream for TagLib.
class InputStream final : public TagLib::IOStream {
public:
    explicit InputStream(ByteInput& input) : input_(input) {}

    TagLib::FileName name() const override { return ""; }
    TagLib::ByteVector readBlock(unsigned long length) override {
        const std::uint64_t size = input_.size();
        const std::uint64_t at = std::min<std::uint64_t>(position_, size);
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(length, size - at));
        TagLib::ByteVector bytes(static_cast<unsigned int>(count), 0);
        const std::int64_t got = count == 0 ? 0 : input_.readAt(at, bytes.data(), count);
        bytes.resize(got > 0 ? static_cast<unsigned int>(got) : 0);
        position_ = static_cast<long>(at + bytes.size());
        return bytes;
    }
    void writeBlock(const TagLib::ByteVector&) override {}
    void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
    void removeBlock(unsigned long, unsigned long) override {}
    bool readOnly() const override { return true; }
    bool isOpen() const override { return true; }
    void seek(long offset, Position from) override {
        position_ = seekedPosition(position_, length(), offset, from);
    }
    long tell() const override { return position_; }
    long length() override { return static_cast<long>(input_.size()); }
    void truncate(long) override {}

private:
    ByteInput& input_;
    long position_ = 0;
};

std::string text(const TagLib::String& value) {
    return value.to8Bit(true);
}

TagLib::String tagText(const std::string& value) {
    return TagLib::String(value, TagLib::String::UTF8);
}

std::vector<unsigned char> bytesOf(const TagLib::ByteVector& bytes) {
    return {bytes.data(), bytes.data() + bytes.size()};
}

TagLib::ByteVector byteVector(const std::vector<unsigned char>& bytes) {
    return TagLib::ByteVector(reinterpret_cast<const char*>(bytes.data()),
                              static_cast<unsigned int>(bytes.size()));
}

void readProperties(const TagLib::PropertyMap& map, Metadata& metadata) {
    for (const auto& [key, values] : map) {
        Property property{text(key), {}};
        for (const TagLib::String& value : values) {
            property.values.push_back(text(value));
        }
        metadata.properties.push_back(std::move(property));
    }
}

void readFlacPictures(const TagLib::List<TagLib::FLAC::Picture*>& pictures, Metadata& metadata) {
    for (const TagLib::FLAC::Picture* picture : pictures) {
        metadata.pictures.push_back({static_cast<int>(picture->type()), text(picture->mimeType()),
                                     text(picture->description()), bytesOf(picture->data())});
    }
}

void readId3Pictures(const TagLib::ID3v2::Tag* tag, Metadata& metadata) {
    if (tag == nullptr) {
        return;
    }
    for (const TagLib::ID3v2::Frame* frame : tag->frameList("APIC")) {
        const auto* picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame);
        if (picture != nullptr) {
            metadata.pictures.push_back({static_cast<int>(picture->type()),
                                         text(picture->mimeType()), text(picture->description()),
                                         bytesOf(picture->picture())});
        }
    }
}

TagLib::PropertyMap propertyMap(const std::vector<Property>& properties) {
    TagLib::PropertyMap map;
    for (const Property& property : properties) {
        TagLib::StringList values;
        for (const std::string& value : property.values) {
            values.append(tagText(value));
        }
        map.insert(tagText(property.key), values);
    }
    return map;
}

TagLib::FLAC::Picture* flacPicture(const Picture& picture) {
    auto* made = new TagLib::FLAC::Picture;
    made->setType(static_cast<TagLib::FLAC::Picture::Type>(picture.type));
    made->setMimeType(tagText(picture.mimeType));
    made->setDescription(tagText(picture.description));
    made->setData(byteVector(picture.data));
    return made;
}

void setId3Pictures(TagLib::ID3v2::Tag* tag, const std::vector<Picture>& pictures) {
    tag->removeFrames("APIC");
    for (const Picture& picture : pictures) {
        auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
        frame->setType(static_cast<TagLib::ID3v2::AttachedPictureFrame::Type>(picture.type));
        frame->setMimeType(tagText(picture.mimeType));
        frame->setDescription(tagText(picture.description));
        frame->setPicture(byteVector(picture.data));
        tag->addFrame(frame); // the tag owns its frames
    }
}

constexpr struct {
    TagKind kind;
    const char* key;
} tagKeys[] = {
    {TagKind::title, "TITLE"},
    {TagKind::copyright, "COPYRIGHT"},
    {TagKind::software, "ENCODER"},
    {TagKind::artist, "ARTIST"},
    {TagKind::comment, "COMMENT"},
    {TagKind::date, "DATE"},
    {TagKind::album, "ALBUM"},
    {TagKind::license, "LICENSE"},
    {TagKind::trackNumber, "TRACKNUMBER"},
    {TagKind::genre, "GENRE"},
};

// "3 tags and 1 picture", "2 tags", "1 picture"; empty for none of either.
std::string counted(std::size_t tags, std::size_t pictures) {
    const auto count = [](std::size_t n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    if (tags > 0 && pictures > 0) {
        return count(tags, "tag", "tags") + " and " + count(pictures, "picture", "pictures");
    }
    if (tags > 0) {
        return count(tags, "tag", "tags");
    }
    return pictures > 0 ? count(pictures, "picture", "pictures") : "";
}

// An Ogg Vorbis or Ogg Opus file over a stream, and its comment block (null when the file is
// not valid).
struct OggFile {
    std::unique_ptr<TagLib::Ogg::File> file;
    TagLib::Ogg::XiphComment* comment = nullptr;
};

OggFile openOgg(TagLib::IOStream& stream, Container container) {
    OggFile ogg;
    if (container == Container::vorbis) {
        auto vorbis = std::make_unique<TagLib::Ogg::Vorbis::File>(&stream, false);
        ogg.comment = vorbis->isValid() ? vorbis->tag() : nullptr;
        ogg.file = std::move(vorbis);
    } else {
        auto opus = std::make_unique<TagLib::Ogg::Opus::File>(&stream, false);
        ogg.comment = opus->isValid() ? opus->tag() : nullptr;
        ogg.file = std::move(opus);
    }
    return ogg;
}

} // namespace

bool holdsTagsAndPictures(Container container) {
    return container != Container::w64 && container != Container::rf64;
}

void readTagsAndPictures(ByteInput& input, Container container, Metadata& metadata) {
    InputStream stream(input);
    switch (container) {
    case Container::flac: {
        TagLib::FLAC::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
        if (file.isValid()) {
            readProperties(file.properties(), metadata);
            readFlacPictures(file.pictureList(), metadata);
        }
        break;
    }
    case Container::vorbis:
    case Container::opus: {
        const OggFile ogg = openOgg(stream, container);
        TagLib::Ogg::XiphComment* const comment = ogg.comment;
        if (comment != nullptr) {
            readProperties(comment->properties(), metadata);
            readFlacPictures(comment->pictureList(), metadata);
        }
        break;
    }
    case Container::mp3: {
        TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
        if (file.isValid()) {
            readProperties(file.properties(), metadata);
            readId3Pictures(file.hasID3v2Tag() ? file.ID3v2Tag() : nullptr, metadata);
        }
        break;
    }
    case Container::aiff: {
        TagLib::RIFF::AIFF::File file(&stream, false);
        if (file.isValid()) {
            readProperties(file.properties(), metadata);
            readId3Pictures(file.hasID3v2Tag() ? file.tag() : nullptr, metadata);
        }
        break;
    }
    case Container::wave: {
        TagLib::RIFF::WAV::File file(&stream, false);
        if (file.isValid()) {
            readProperties(file.properties(), metadata);
            readId3Pictures(file.hasID3v2Tag() ? file.ID3v2Tag() : nullptr, metadata);
        }
        break;
    }
    case Container::rf64:
    case Container::w64:
        break;
    }
}

std::vector<Property> propertiesOf(const Metadata& metadata) {
    if (!metadata.properties.empty()) {
        return metadata.properties;
    }
    std::vector<Property> properties;
    for (const Tag& tag : metadata.tags) {
        for (const auto& key : tagKeys) {
            if (key.kind == tag.kind) {
                properties.push_back({key.key, {tag.text}});
            }
        }
    }
    return properties;
}

// Why the tags and pictures did not go into the output at path, and what to do, e.g.
// "the input's 3 tags and 1 picture could not be written into the FLAC output 'a.flac': No space
// left on device; make room for them where it is, or give --no-metadata to level without them".
std::string tagFailure(const std::string& path, Container container, const Metadata& metadata,
                       const TagLibFileStream& stream, bool valid) {
    const std::string what = counted(propertiesOf(metadata).size(), metadata.pictures.size());
    const std::string theirs = what.empty() ? "the output's tags" : "the input's " + what;
    const std::string output =
        std::string("the ") + containerName(container) + " output '" + path + "'";
    const std::string instead = "give --no-metadata to level without them";
    if (!stream.isOpen()) {
        return output + " could not be opened again to write " + theirs +
               " into it: " + std::strerror(stream.errorNumber()) +
               "; check that it can be written, or " + instead;
    }
    if (!stream.good()) {
        return theirs + " could not be written into " + output + ": " +
               std::strerror(stream.errorNumber()) + "; make room for them where it is, or " +
               instead;
    }
    if (!valid) {
        return output + " as it was written cannot be read back to take " + theirs + "; " + instead;
    }
    return theirs + " do not fit into " + output + "; " + instead;
}

bool writeTagsAndPictures(const std::string& path, Container container, const Metadata& metadata,
                          std::string& error) {
    if (!holdsTagsAndPictures(container)) {
        return true;
    }
    const TagLib::PropertyMap map = propertyMap(propertiesOf(metadata));
    TagLibFileStream stream(path);
    bool valid = false; // TagLib read the file as the container
    bool saved = false;
    switch (container) {
    case Container::flac: {
        TagLib::FLAC::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
        valid = file.isValid();
        if (valid) {
            file.setProperties(map);
            file.removePictures();
            for (const Picture& picture : metadata.pictures) {
                file.addPicture(flacPicture(picture)); // the file owns its pictures
            }
            saved = file.save();
        }
        break;
    }
    case Container::vorbis:
    case Container::opus: {
        const OggFile ogg = openOgg(stream, container);
        TagLib::Ogg::XiphComment* const comment = ogg.comment;
        valid = comment != nullptr;
        if (valid) {
            comment->setProperties(map);
            comment->removeAllPictures();
            for (const Picture& picture : metadata.pictures) {
                comment->addPicture(flacPicture(picture));
            }
            saved = ogg.file->save();
        }
        break;
    }
    case Container::mp3: {
        TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
        valid = file.isValid();
        if (valid) {
            TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
            tag->setProperties(map);
            setId3Pictures(tag, metadata.pictures);
            saved = file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers);
        }
        break;
    }
    case Container::aiff: {
        TagLib::RIFF::AIFF::File file(&stream, false);
        valid = file.isValid();
        if (valid) {
            file.tag()->setProperties(map);
            setId3Pictures(file.tag(), metadata.pictures);
            saved = file.save();
        }
        break;
    }
    case Container::wave: {
        TagLib::RIFF::WAV::File file(&stream, false);
        valid = file.isValid();
        if (valid) {
            file.setProperties(map);
            setId3Pictures(file.ID3v2Tag(), metadata.pictures);
            saved = file.save();
        }
        break;
    }
    case Container::rf64:
    case Container::w64:
        break;
    }
    saved = saved && stream.good();
    if (!saved) {
        error = tagFailure(path, container, metadata, stream, valid);
    }
    return saved;
}

std::vector<CopiedChunk> waveTagChunks(const Metadata& metadata) {
    std::vector<CopiedChunk> chunks;
    const TagLib::PropertyMap map = propertyMap(propertiesOf(metadata));
    TagLib::ID3v2::Tag id3;
    id3.setProperties(map);
    setId3Pictures(&id3, metadata.pictures);
    if (!id3.isEmpty()) {
        chunks.push_back({chunkId("ID3 "), bytesOf(id3.render(TagLib::ID3v2::v4))});
    }
    // The INFO chunk of the text tags, with the common fields of all the tags set as TagLib
    // sets them in a WAVE file, in the layout it gives the chunk.
    const std::vector<CopiedChunk> fields = infoChunkFor(metadata.tags);
    TagLib::RIFF::Info::Tag info(fields.empty() ? TagLib::ByteVector()
                                                : byteVector(fields.front().bytes));
    info.setProperties(map);
    if (!info.isEmpty()) {
        chunks.push_back({chunkId("LIST"), bytesOf(info.render())});
    }
    return chunks;
}

std::string metadataLoss(const Metadata& metadata, Container output) {
    if (holdsTagsAndPictures(output)) {
        return {};
    }
    const std::size_t tags = propertiesOf(metadata).size();
    const std::size_t pictures = metadata.pictures.size();
    if (output == Container::rf64) {
        // Its LIST/INFO chunk holds the text tags that have an INFO field (all but the license).
        const auto placed = static_cast<std::size_t>(
            std::count_if(metadata.tags.begin(), metadata.tags.end(),
                          [](const Tag& tag) { return tag.kind != TagKind::license; }));
        const std::string lost = counted(tags - std::min(tags, placed), pictures);
        return lost.empty() ? std::string()
                            : "RF64 holds no pictures and only the tags of a LIST/INFO chunk: "
                              "the output leaves out the input's " +
                                  lost;
    }
    const std::string lost = counted(tags, pictures);
    return lost.empty()
               ? std::string()
               : std::string(containerName(output)) +
                     " holds no tags or pictures: the output leaves out the input's " + lost;
}

} // namespace tarvoss::formats
