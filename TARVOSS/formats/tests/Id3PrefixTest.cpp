// Files that start with an ID3v2 tag but hold another container after it. libsndfile skips the
// tag and reads what follows itself; its WAVE reader never returns from a LIST chunk like the one
// here, so such a file is read (or refused) by the container's own reader, from the byte where
// libsndfile would have looked. Without that, the open below does not return and the test runs
// into its time-out.
#include "FormatsTestSupport.h"
#include "RiffBytes.h"

#include "Id3Prefix.h"
#include "SoundInput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace tarvoss::formats;
using namespace riffbytes;

// An ID3v2.3 tag header giving size as its syncsafe size, flags as given, and size zero bytes.
std::string id3Tag(std::uint32_t size, unsigned char flags = 0) {
    std::string tag = "ID3\x03";
    tag += '\0';
    tag += static_cast<char>(flags);
    for (const int shift : {21, 14, 7, 0}) {
        tag += static_cast<char>((size >> shift) & 0x7f);
    }
    return tag + std::string(size, '\0');
}

// A WAVE form whose LIST chunk declares far more bytes than the file holds, as do the
// sub-chunks in it: libsndfile's open of it after an ID3 tag loops without end.
std::string endlessListWave() {
    std::string list("\0\0\0\xff", 4);
    for (int i = 0; i < 5; ++i) {
        list += std::string("\xff\xff\xff\xff\0\0\0\xff", 8);
    }
    list += "\xdf\xff\xff\xff";
    return "RIFF" + le32(0x100) + "WAVE" + chunkDeclaring("LIST", 0xff000000, list);
}

std::string plainWave() {
    std::string samples;
    for (int i = 0; i < 400; ++i) {
        samples += le16(static_cast<std::uint16_t>(i * 37));
    }
    return riff("WAVE", chunk("fmt ", pcmFormat(2, 8000)) + chunk("data", samples));
}

std::span<const unsigned char> bytesOf(const std::string& bytes) {
    return {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
}

struct Prefixed {
    const char* name;
    std::string bytes;
    // Empty: opened, read as the WAVE file after the prefix; else the words the refusal has.
    std::string refusal;
};

class Id3PrefixedOpen : public ::testing::TestWithParam<Prefixed> {};

TEST_P(Id3PrefixedOpen, IsReadOrRefusedByTheContainersOwnReader) {
    const Prefixed& file = GetParam();
    const OpenedInput opened = openSoundBytes(bytesOf(file.bytes));
    if (!file.refusal.empty()) {
        EXPECT_FALSE(opened.ok());
        EXPECT_NE(opened.error.find(file.refusal), std::string::npos) << opened.error;
        return;
    }
    ASSERT_TRUE(opened.ok()) << opened.error;
    const std::string wave = plainWave();
    OpenedInput plain = openSoundBytes(bytesOf(wave));
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(opened.format, plain.format);
    EXPECT_FALSE(isPlain16BitWave(opened)); // the WAVE classes read files from their first byte
    ASSERT_FALSE(opened.notes.empty());
    EXPECT_NE(opened.notes.front().find("WAVE file at byte"), std::string::npos);
    OpenedInput reopened = openSoundBytes(bytesOf(file.bytes));
    EXPECT_EQ(formatstest::bytesOf(formatstest::readAll(*reopened.source)),
              formatstest::bytesOf(formatstest::readAll(*plain.source)));
}

INSTANTIATE_TEST_SUITE_P(
    Files, Id3PrefixedOpen,
    ::testing::Values(
        // libsndfile looks no earlier than byte 12 after a tag of 10 bytes.
        Prefixed{"EndlessListAtByte12", id3Tag(0) + "xx" + endlessListWave(),
                 "a WAVE file at byte 12, after an ID3 tag, refused"},
        Prefixed{"EndlessListAtTheTagsEnd", id3Tag(3) + endlessListWave(),
                 "a WAVE file at byte 13, after an ID3 tag, refused"},
        Prefixed{"EndlessListAfterTwoTags", id3Tag(20) + id3Tag(5) + endlessListWave(),
                 "a WAVE file at byte 45, after an ID3 tag, refused"},
        Prefixed{"BigEndianWave", id3Tag(4) + "RIFX" + std::string(4, '\0') + "WAVE",
                 "a big-endian (RIFX) WAVE file at byte 14"},
        // libsndfile's Ogg reader lost the decoder's setup of such a stream.
        Prefixed{"OggStreamCutShort", id3Tag(3) + "OggS" + std::string(10, '\0') + "\x01vorb",
                 "an Ogg stream at byte 13, after an ID3 tag, refused"},
        // A tag whose flags claim a footer that is not there: libsndfile reads the stream
        // that starts where the tag ends without it.
        Prefixed{"OggStreamWhereTheFooterWouldBe",
                 id3Tag(3, 0xfc) + "OggS" + std::string(10, '\0') + "\x01vorb" +
                     std::string(16, '\0'),
                 "an Ogg stream at byte 13, after an ID3 tag, refused"},
        Prefixed{"OggStreamAfterATagWhereTheFooterWouldBe",
                 id3Tag(5, 0xfb) + id3Tag(3) + "OggS" + std::string(10, '\0') + "\x01vorb" +
                     std::string(16, '\0'),
                 "an Ogg stream at byte 28, after an ID3 tag, refused"},
        Prefixed{"PlainWaveAfterATag", id3Tag(100) + plainWave(), ""},
        Prefixed{"PlainWaveAfterATagWithFooter",
                 id3Tag(6, 0x10) + "3DI" + std::string(7, '\0') + plainWave(), ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct TagChain {
    const char* name;
    std::string bytes;
    std::vector<std::uint64_t> offsets;
};

class Id3TagOffsets : public ::testing::TestWithParam<TagChain> {};

TEST_P(Id3TagOffsets, AreTheEndsOfTheTagsAndByte12) {
    const TagChain& chain = GetParam();
    MemoryInput input(bytesOf(chain.bytes));
    EXPECT_EQ(offsetsAfterId3Tags(input), chain.offsets);
}

INSTANTIATE_TEST_SUITE_P(
    Chains, Id3TagOffsets,
    ::testing::Values(TagChain{"NoTag", "RIFF" + std::string(40, '\0'), {}},
                      TagChain{"EmptyTag", id3Tag(0) + std::string(40, 'x'), {10, 12}},
                      TagChain{"OneTag", id3Tag(300) + std::string(40, 'x'), {310}},
                      TagChain{"Footer", id3Tag(5, 0x10) + std::string(40, 'x'), {15, 25}},
                      // The tag after the first is found where the first ends without its
                      // footer.
                      TagChain{"TagWhereTheFooterWouldBe",
                               id3Tag(5, 0x10) + id3Tag(3) + std::string(40, 'x'),
                               {15, 25, 28}},
                      TagChain{"TwoTags", id3Tag(2) + id3Tag(8) + std::string(40, 'x'), {12, 30}},
                      // The top bits of the size's bytes are left out, as libsndfile does.
                      TagChain{"SizeBytesWithTopBits",
                               std::string("ID3\x03\0\0\x80\x80\x80\x85", 10) +
                                   std::string(45, 'x'),
                               {15}},
                      TagChain{"TagPastTheEnd", id3Tag(0).substr(0, 9) + "\x7f", {}},
                      TagChain{"TagUpToTheEnd", id3Tag(30), {}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
