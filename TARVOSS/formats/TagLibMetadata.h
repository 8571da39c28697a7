// Every tag and picture of a recording, read and written through TagLib in the containers that
// hold them (FLAC, Ogg Vorbis, Ogg Opus, MP3, AIFF and WAVE, whose ID3v2 and LIST/INFO chunks it
// reads), where libsndfile knows only a few text fields and no pictures.
#pragma once

#include "ByteInput.h"
#include "Metadata.h"
#include "SoundFormat.h"

#include <string>
#include <vector>

namespace tarvoss::formats {

// Whether TagLib writes tags and pictures into files of the container: not Wave64 or RF64.
bool holdsTagsAndPictures(Container container);

// The tags and pictures of the input's bytes, read as the container; nothing for a container
// TagLib does not read, or bytes it cannot parse.
void readTagsAndPictures(ByteInput& input, Container container, Metadata& metadata);

// The properties of the metadata: its own when it has them, else those of its text tags
// (title -> TITLE, software -> ENCODER, ...).
std::vector<Property> propertiesOf(const Metadata& metadata);

// Replaces the tags and pictures of the finished file at path with the metadata's; the tags
// that the writing library put there of its own accord go. False, with why, when TagLib cannot
// open or save the file.
bool writeTagsAndPictures(const std::string& path, Container container, const Metadata& metadata,
                          std::string& error);

// The chunks that carry the metadata's tags and pictures in a WAVE file, as TagLib writes them
// into one: an "ID3 " chunk with every tag and picture, then a LIST/INFO chunk with the text
// tags; none for no metadata. The writer places them after the data, so that nothing of the
// file is moved once its sound is written.
std::vector<CopiedChunk> waveTagChunks(const Metadata& metadata);

// One line for the user when the output's container cannot hold some of the metadata, naming
// what is left out: "Wave64 holds no tags or pictures: the output leaves out the input's 3 tags
// and 1 picture";
// empty when all of it goes.
std::string metadataLoss(const Metadata& metadata, Container output);

} // namespace tarvoss::formats
