// Tags and pictures carried from an input to its levelled output in every container that holds
// them: inputs written by the formats and tagged here through TagLib, the outputs read back
// through TagLib; a container that holds none says once what is not written.
#include "FormatsTestSupport.h"
#include "RiffBytes.h"

#include "SndFileSink.h"
#include "SoundInput.h"
#include "TagLibMetadata.h"
#include "WaveSink.h"

#include <gtest/gtest.h>

#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <map>

namespace {

using namespace tarvoss::formats;
using namespace formatstest;
using riffbytes::TempDir;

// The tags every input carries: the common ones, the encoder of the recording (which the
// writing library must not replace by its own name) and one that no library field maps to.
const std::map<std::string, std::string> inputTags = {
    {"TITLE", "Morning talk"},
    {"ARTIST", "Tarvoss tests"},
    {"ENCODER", "Field Recorder 2.1"},
    {"REPLAYGAIN_TRACK_GAIN", "-3.20 dB"},
};

// A small picture: the PNG signature and some bytes that are not text.
const std::string pictureBytes =
    std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\1\2\3\xff", 5);

TagLib::PropertyMap tagMap() {
    TagLib::PropertyMap map;
    for (const auto& [key, value] : inputTags) {
        map.insert(key, TagLib::StringList(TagLib::String(value, TagLib::String::UTF8)));
    }
    return map;
}

TagLib::ByteVector pictureVector() {
    return TagLib::ByteVector(pictureBytes.data(), static_cast<unsigned int>(pictureBytes.size()));
}

TagLib::FLAC::Picture* flacPicture() {
    auto* picture = new TagLib::FLAC::Picture;
    picture->setType(TagLib::FLAC::Picture::FrontCover);
    picture->setMimeType("image/png");
    picture->setDescription("cover");
    picture->setData(pictureVector());
    return picture;
}

TagLib::ID3v2::AttachedPictureFrame* id3Picture() {
    auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
    frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    frame->setMimeType("image/png");
    frame->setDescription("cover");
    frame->setPicture(pictureVector());
    return frame;
}

// Tags the file at path with inputTags and the picture, in its container's own way.
bool tagInput(const std::string& path, Container container) {
    switch (container) {
    case Container::flac: {
        TagLib::FLAC::File file(path.c_str());
        file.setProperties(tagMap());
        file.addPicture(flacPicture());
        return file.save();
    }
    case Container::vorbis: {
        TagLib::Ogg::Vorbis::File file(path.c_str());
        file.tag()->setProperties(tagMap());
        file.tag()->addPicture(flacPicture());
        return file.save();
    }
    case Container::opus: {
        TagLib::Ogg::Opus::File file(path.c_str());
        file.tag()->setProperties(tagMap());
        file.tag()->addPicture(flacPicture());
        return file.save();
    }
    case Container::mp3: {
        TagLib::MPEG::File file(path.c_str());
        file.ID3v2Tag(true)->setProperties(tagMap());
        file.ID3v2Tag()->addFrame(id3Picture());
        return file.save(TagLib::MPEG::File::ID3v2);
    }
    case Container::aiff: {
        TagLib::RIFF::AIFF::File file(path.c_str());
        file.tag()->setProperties(tagMap());
        file.tag()->addFrame(id3Picture());
        return file.save();
    }
    case Container::wave: {
        TagLib::RIFF::WAV::File file(path.c_str());
        file.setProperties(tagMap());
        file.ID3v2Tag()->addFrame(id3Picture());
        return file.save();
    }
    default:
        return false;
    }
}

struct Found {
    std::map<std::string, std::string> tags; // first value of each
    std::vector<std::string> pictures;       // "image/png cover <bytes>"
};

void addId3Pictures(TagLib::ID3v2::Tag* tag, Found& found) {
    for (TagLib::ID3v2::Frame* frame : tag->frameList("APIC")) {
        auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
        found.pictures.push_back(picture->mimeType().to8Bit() + " " +
                                 picture->description().to8Bit() + " " +
                                 std::string(picture->picture().data(), picture->picture().size()));
    }
}

void addFlacPictures(const TagLib::List<TagLib::FLAC::Picture*>& pictures, Found& found) {
    for (const TagLib::FLAC::Picture* picture : pictures) {
        found.pictures.push_back(picture->mimeType().to8Bit() + " " +
                                 picture->description().to8Bit() + " " +
                                 std::string(picture->data().data(), picture->data().size()));
    }
}

// What TagLib finds in the file.
Found readOutput(const std::string& path, Container container) {
    Found found;
    const TagLib::FileRef ref(path.c_str());
    if (!ref.isNull()) {
        for (const auto& [key, values] : ref.file()->properties()) {
            found.tags[key.to8Bit(true)] = values.isEmpty() ? "" : values.front().to8Bit(true);
        }
    }
    switch (container) {
    case Container::flac: {
        TagLib::FLAC::File file(path.c_str());
        addFlacPictures(file.pictureList(), found);
        break;
    }
    case Container::vorbis: {
        TagLib::Ogg::Vorbis::File file(path.c_str());
        addFlacPictures(file.tag()->pictureList(), found);
        break;
    }
    case Container::opus: {
        TagLib::Ogg::Opus::File file(path.c_str());
        addFlacPictures(file.tag()->pictureList(), found);
        break;
    }
    case Container::mp3: {
        TagLib::MPEG::File file(path.c_str());
        addId3Pictures(file.ID3v2Tag(true), found);
        break;
    }
    case Container::aiff: {
        TagLib::RIFF::AIFF::File file(path.c_str());
        addId3Pictures(file.tag(), found);
        break;
    }
    case Container::wave: {
        TagLib::RIFF::WAV::File file(path.c_str());
        addId3Pictures(file.ID3v2Tag(), found);
        break;
    }
    default:
        break;
    }
    return found;
}

struct CarryCase {
    const char* name;
    Container from;
    Container to;
};

void PrintTo(const CarryCase& row, std::ostream* out) {
    *out << row.name;
}

// Writes a 0.2 s stereo input of the container at 48000 Hz.
bool writeInput(const std::string& path, Container container) {
    const SoundFormat sound{container, isLossy(container) ? Encoding::lossy : Encoding::pcm16, 2,
                            48000};
    const FrameFormat frames = frameFormatFor(sound);
    std::string error;
    std::unique_ptr<tarvoss::FrameSink> sink;
    if (container == Container::wave) {
        WaveSinkPlan plan;
        plan.encoding = Encoding::pcm16;
        plan.channels = 2;
        plan.sampleRate = 48000;
        sink = WaveSink::create(path, plan, frames, error);
    } else {
        sink = SndFileSink::create(path, sound, {}, frames, error);
    }
    EXPECT_NE(sink, nullptr) << error;
    return sink != nullptr && writeAll(*sink, signalBlock(frames, 9600));
}

class MetadataCarried : public ::testing::TestWithParam<CarryCase> {};

// Every tag and the picture reach the output, under the input's values.
TEST_P(MetadataCarried, everyTagAndPictureReachTheOutput) {
    const CarryCase& row = GetParam();
    TempDir dir;
    const std::string input = dir.file(std::string("in") + extensionFor(row.from));
    ASSERT_TRUE(writeInput(input, row.from));
    ASSERT_TRUE(tagInput(input, row.from));

    OpenedInput opened = openSoundInput(input);
    ASSERT_TRUE(opened.ok()) << opened.error;
    const OutputRequest request{dir.file(std::string("out") + extensionFor(row.to)),
                                BitsChoice::keep, true};
    const OutputPlan plan = planOutput(opened, request);
    for (const std::string& note : plan.notes) {
        EXPECT_EQ(note.find("leaves out"), std::string::npos) << note;
    }
    std::string error;
    auto sink = createSoundOutput(opened, plan, request, error);
    ASSERT_NE(sink, nullptr) << error;
    ASSERT_TRUE(writeAll(*sink, readAll(*opened.source)));

    const Found found = readOutput(request.path, row.to);
    for (const auto& [key, value] : inputTags) {
        const auto at = found.tags.find(key);
        ASSERT_NE(at, found.tags.end()) << key;
        EXPECT_EQ(at->second, value) << key;
    }
    EXPECT_EQ(found.pictures, std::vector<std::string>{"image/png cover " + pictureBytes});
}

INSTANTIATE_TEST_SUITE_P(
    Formats, MetadataCarried,
    ::testing::Values(CarryCase{"flac_to_flac", Container::flac, Container::flac},
                      CarryCase{"opus_to_opus", Container::opus, Container::opus},
                      CarryCase{"vorbis_to_vorbis", Container::vorbis, Container::vorbis},
                      CarryCase{"mp3_to_mp3", Container::mp3, Container::mp3},
                      CarryCase{"aiff_to_aiff", Container::aiff, Container::aiff},
                      CarryCase{"wave_to_flac", Container::wave, Container::flac},
                      CarryCase{"flac_to_wave", Container::flac, Container::wave},
                      CarryCase{"flac_to_mp3", Container::flac, Container::mp3},
                      CarryCase{"mp3_to_opus", Container::mp3, Container::opus},
                      CarryCase{"aiff_to_flac", Container::aiff, Container::flac}),
    [](const auto& info) { return std::string(info.param.name); });

// A container without tags or pictures says so once, with what is left out.
class WaveTagChunks : public ::testing::TestWithParam<CarryCase> {};

// A WAVE output of a tagged input of another container gets its tags and pictures in chunks
// after the data as it is written: the very bytes of the file that TagLib makes when it tags the
// finished file (which moves all of its sound), without the moving.
TEST_P(WaveTagChunks, areThoseTagLibWritesIntoTheFinishedFile) {
    const CarryCase& row = GetParam();
    TempDir dir;
    const std::string input = dir.file(std::string("in") + extensionFor(row.from));
    ASSERT_TRUE(writeInput(input, row.from));
    ASSERT_TRUE(tagInput(input, row.from));

    OpenedInput opened = openSoundInput(input);
    ASSERT_TRUE(opened.ok()) << opened.error;
    const OutputRequest request{dir.file("out.wav"), BitsChoice::keep, true};
    const OutputPlan plan = planOutput(opened, request);
    std::string error;
    auto sink = createSoundOutput(opened, plan, request, error);
    ASSERT_NE(sink, nullptr) << error;
    ASSERT_TRUE(writeAll(*sink, readAll(*opened.source)));

    OpenedInput again = openSoundInput(input);
    ASSERT_TRUE(again.ok()) << again.error;
    WaveSinkPlan wave;
    wave.encoding = plan.format.encoding;
    wave.channels = plan.format.channels;
    wave.sampleRate = plan.format.sampleRate;
    wave.rf64IfLarge = plan.rf64IfLarge;
    wave.beforeData = infoChunkFor(again.metadata.tags);
    const std::string tagged = dir.file("tagged.wav");
    auto plain = WaveSink::create(tagged, wave, again.source->format(), error);
    ASSERT_NE(plain, nullptr) << error;
    ASSERT_TRUE(writeAll(*plain, readAll(*again.source)));
    ASSERT_TRUE(writeTagsAndPictures(tagged, Container::wave, again.metadata, error)) << error;

    EXPECT_EQ(testfiles::readFile(request.path), testfiles::readFile(tagged));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, WaveTagChunks,
    ::testing::Values(CarryCase{"flac_to_wave", Container::flac, Container::wave},
                      CarryCase{"mp3_to_wave", Container::mp3, Container::wave},
                      CarryCase{"opus_to_wave", Container::opus, Container::wave},
                      CarryCase{"aiff_to_wave", Container::aiff, Container::wave}),
    [](const auto& info) { return std::string(info.param.name); });

class MetadataLeftOut : public ::testing::TestWithParam<CarryCase> {};

// Without metadata the output holds no tag and no picture: neither the input's nor any that the
// writing library adds of its own accord.
TEST_P(MetadataLeftOut, outputHoldsNoTagsOrPictures) {
    const CarryCase& row = GetParam();
    TempDir dir;
    const std::string input = dir.file(std::string("in") + extensionFor(row.from));
    ASSERT_TRUE(writeInput(input, row.from));
    ASSERT_TRUE(tagInput(input, row.from));

    OpenedInput opened = openSoundInput(input);
    ASSERT_TRUE(opened.ok()) << opened.error;
    const OutputRequest request{dir.file(std::string("out") + extensionFor(row.to)),
                                BitsChoice::keep, false};
    const OutputPlan plan = planOutput(opened, request);
    std::string error;
    auto sink = createSoundOutput(opened, plan, request, error);
    ASSERT_NE(sink, nullptr) << error;
    ASSERT_TRUE(writeAll(*sink, readAll(*opened.source)));

    const Found found = readOutput(request.path, row.to);
    EXPECT_EQ(found.tags, (std::map<std::string, std::string>{}));
    EXPECT_EQ(found.pictures, std::vector<std::string>{});
    OpenedInput output = openSoundInput(request.path);
    ASSERT_TRUE(output.ok()) << output.error;
    EXPECT_EQ(readAll(*output.source).frames(), 9600u);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, MetadataLeftOut,
    ::testing::Values(CarryCase{"vorbis_to_vorbis", Container::vorbis, Container::vorbis},
                      CarryCase{"wave_to_vorbis", Container::wave, Container::vorbis},
                      CarryCase{"opus_to_opus", Container::opus, Container::opus},
                      CarryCase{"flac_to_flac", Container::flac, Container::flac},
                      CarryCase{"mp3_to_mp3", Container::mp3, Container::mp3},
                      CarryCase{"aiff_to_aiff", Container::aiff, Container::aiff},
                      CarryCase{"flac_to_wave", Container::flac, Container::wave}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MetadataCarried, containerWithoutTagsSaysWhatIsNotWritten) {
    TempDir dir;
    const std::string input = dir.file("in.flac");
    ASSERT_TRUE(writeInput(input, Container::flac));
    ASSERT_TRUE(tagInput(input, Container::flac));
    OpenedInput opened = openSoundInput(input);
    ASSERT_TRUE(opened.ok()) << opened.error;
    const OutputPlan plan = planOutput(opened, {dir.file("out.w64"), BitsChoice::keep, true});
    EXPECT_EQ(plan.notes, std::vector<std::string>{"Wave64 holds no tags or pictures: the output "
                                                   "leaves out the input's 4 tags and 1 picture"});
    EXPECT_EQ(planOutput(opened, {dir.file("out.w64"), BitsChoice::keep, false}).notes,
              std::vector<std::string>{});
}

} // namespace
