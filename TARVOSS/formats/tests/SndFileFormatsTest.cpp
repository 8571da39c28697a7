// The containers written and read through libsndfile: each written with tags, read back by us
// with the same format, length, samples (lossless) and tags, and by ffprobe as that container.
#include "FormatsTestSupport.h"
#include "RiffBytes.h"

#include "SndFileLibrary.h"
#include "SndFileSink.h"
#include "SoundInput.h"

#include <gtest/gtest.h>

namespace {

using namespace tarvoss::formats;
using namespace formatstest;
using riffbytes::TempDir;

// Drives the sound sinks and readers with files on disk, using outside programs as a second
// opinion. The parameterized test takes its rows from the table below it: a generated signal goes
// through a sink into a temporary folder, comes back through openSoundInput, and is compared with
// what went in before ffprobe sees the same file. The plain tests cover the other directions:
// formats refused at creation, libraries refused at load, and files made by sox and ffmpeg. Checks
// that need a tool which is not installed are left out rather than failed.
struct ContainerCase {
    const char* name;
    Container container;
    Encoding encoding;
    std::uint32_t channels;
    std::uint32_t rate;
    const char* ffprobeFormat; // format_name as ffprobe prints it
    bool keepsTags;
};

class SndFileContainers : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(SndFileContainers, writtenReadBackWithFormatLengthAndTags) {
    const ContainerCase& row = GetParam();
    TempDir dir;
    const SoundFormat sound{row.container, row.encoding, row.channels, row.rate};
    const FrameFormat frames = frameFormatFor(sound);
    // The length follows the rate, so a row at 44100 Hz writes 8820 frames and one at 8000 Hz
    // writes 1600.
    const std::size_t count = row.rate / 5; // 0.2 s
    const FrameBlock signal = signalBlock(frames, count);
    const std::vector<Tag> tags = {{TagKind::title, "Morning talk"},
                                   {TagKind::artist, "Tarvoss tests"}};
    const std::string path = dir.file(std::string("out") + extensionFor(row.container));
    std::string error;
    auto sink = SndFileSink::create(path, sound, tags, frames, error);
    // This has to be an ASSERT: the sink is dereferenced on the next line, and a null one would
    // crash the whole test program instead of failing one row.
    ASSERT_NE(sink, nullptr) << error;
    ASSERT_TRUE(writeAll(*sink, signal));

    OpenedInput input = openSoundInput(path);
    ASSERT_TRUE(input.ok()) << input.error;
    EXPECT_EQ(input.format, sound);
    EXPECT_TRUE(input.notes.empty());
    const FrameBlock back = readAll(*input.source);
    // A lossy row is held only to its length. At 48000 Hz, 9600 frames are written and anything
    // from 7200 to 12000 is accepted.
    if (isLossy(row.container)) {
        // Codecs pad to whole packets and may drop their priming frames.
        EXPECT_NEAR(static_cast<double>(back.frames()), static_cast<double>(count), 2400.0);
    } else {
        EXPECT_EQ(input.source->declaredFrames(), count);
        // The comparison covers the raw bytes of the blocks, so a change in the lowest bit of a
        // sample fails the row, float rows included.
        EXPECT_EQ(bytesOf(back), bytesOf(signal));
    }
    // A row with keepsTags false passes whether or not tags come back; it does not demand that
    // they are missing.
    if (row.keepsTags) {
        EXPECT_EQ(input.metadata.tags, tags);
    }

    // Both title queries are needed because ffprobe reports the tags of Ogg files on the stream
    // and those of FLAC and MP3 files on the format.
    if (haveTool("ffprobe")) {
        const CommandResult probe =
            runCommand("ffprobe -v error -show_entries format=format_name:format_tags=title "
                       "-show_entries stream=channels,sample_rate:stream_tags=title "
                       "-of default=nw=1 " +
                       quote(path));
        EXPECT_NE(probe.output.find("format_name=" + std::string(row.ffprobeFormat)),
                  std::string::npos)
            << probe.output;
        EXPECT_NE(probe.output.find("channels=" + std::to_string(row.channels)), std::string::npos)
            << probe.output;
        EXPECT_NE(probe.output.find("sample_rate=" + std::to_string(row.rate)), std::string::npos)
            << probe.output;
        if (row.keepsTags) {
            // Searching from the equals sign leaves out the key, so the match does not depend on
            // how ffprobe writes the tag's name.
            EXPECT_NE(probe.output.find("=Morning talk"), std::string::npos) << probe.output;
        }
    }
}

// Vorbis and Opus rows both expect "ogg" from ffprobe, so only the check of input.format tells the
// two apart. The last argument turns each row's name into a test name, which must be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Formats, SndFileContainers,
    ::testing::Values(
        ContainerCase{"flac16_stereo", Container::flac, Encoding::pcm16, 2, 44100, "flac", true},
        ContainerCase{"flac24_mono", Container::flac, Encoding::pcm24, 1, 96000, "flac", true},
        ContainerCase{"flac8_stereo", Container::flac, Encoding::pcm8, 2, 8000, "flac", true},
        ContainerCase{"aiff24_stereo", Container::aiff, Encoding::pcm24, 2, 48000, "aiff", false},
        ContainerCase{"aiff_float_mono", Container::aiff, Encoding::float32, 1, 22050, "aiff",
                      false},
        ContainerCase{"w64_pcm32_stereo", Container::w64, Encoding::pcm32, 2, 48000, "w64", false},
        ContainerCase{"vorbis_stereo", Container::vorbis, Encoding::lossy, 2, 44100, "ogg", true},
        ContainerCase{"opus_mono", Container::opus, Encoding::lossy, 1, 48000, "ogg", true},
        ContainerCase{"mp3_stereo", Container::mp3, Encoding::lossy, 2, 44100, "mp3", true}),
    [](const auto& info) { return std::string(info.param.name); });

// A container that cannot take the rate or the depth is refused with a message that says so.
TEST(SndFileContainers, unwritableFormatsRefused) {
    TempDir dir;
    std::string error;
    const SoundFormat opus{Container::opus, Encoding::lossy, 2, 44100};
    // The message is compared whole, path included, so rewording it or changing the list of rates
    // means changing this test too.
    EXPECT_EQ(SndFileSink::create(dir.file("a.opus"), opus, {}, frameFormatFor(opus), error),
              nullptr);
    EXPECT_EQ(error, "cannot write Ogg Opus, stereo, 44100 Hz to '" + dir.file("a.opus") +
                         "': Ogg Opus takes 8000, 12000, 16000, 24000 or 48000 Hz only");
    const SoundFormat flacFloat{Container::flac, Encoding::float32, 1, 8000};
    // Only the null result is checked for float samples in FLAC; the text left in error is not
    // compared.
    EXPECT_EQ(
        SndFileSink::create(dir.file("b.flac"), flacFloat, {}, frameFormatFor(flacFloat), error),
        nullptr);
}

// A library that cannot be loaded, or one that is not libsndfile, is refused with the file's
// name, what is wrong with it and the package to install.
TEST(SndFileLibraryLoad, refusalNamesTheFileAndThePackage) {
    struct Row {
        const char* file;
        const char* said; // the start of why
    };
    // The first row fails at loading, the second loads a real library, the C maths library, that
    // lacks the sf_open function.
    for (const Row& row : {Row{"libtarvoss-no-such-library.so.1",
                               "libtarvoss-no-such-library.so.1 cannot be loaded ("},
                           Row{"libm.so.6", "libm.so.6 has no sf_open: it is not libsndfile"}}) {
        const SndFileLibrary library(row.file);
        EXPECT_EQ(library.calls(), nullptr) << row.file;
        // rfind with position 0 tests for a prefix. The first row's text stops at the bracket
        // because what follows may differ between systems.
        EXPECT_EQ(library.why().rfind(row.said, 0), 0u) << library.why();
        EXPECT_NE(library.why().find("install the package libsndfile1"), std::string::npos)
            << library.why();
    }
}

// sox's and ffmpeg's own files of each container read as what they are.
TEST(SndFileContainers, otherEncodersFilesRead) {
    if (!haveTool("sox") || !haveTool("ffmpeg")) {
        GTEST_SKIP() << "sox and ffmpeg are needed";
    }
    TempDir dir;
    struct Row {
        const char* command; // makes %s
        // The extension matters: sox and ffmpeg choose the container to write from it.
        const char* name;
        SoundFormat format;
    };
    // ffmpeg's sine source is mono, so the MP3 and Vorbis rows expect one channel, while the Opus
    // row asks for two with -ac 2.
    const Row rows[] = {
        {"sox -n -r 48000 -c 2 -b 24 %s synth 0.1 sine 440",
         "a.flac",
         {Container::flac, Encoding::pcm24, 2, 48000}},
        {"sox -n -r 44100 -c 1 -b 16 %s synth 0.1 sine 440",
         "b.aiff",
         {Container::aiff, Encoding::pcm16, 1, 44100}},
        {"ffmpeg -v error -f lavfi -i sine=f=440:d=0.2:r=48000 -ac 2 -c:a libopus %s",
         "c.opus",
         {Container::opus, Encoding::lossy, 2, 48000}},
        {"ffmpeg -v error -f lavfi -i sine=f=440:d=0.2:r=44100 -c:a libmp3lame "
         "-metadata title=Hello %s",
         "d.mp3",
         {Container::mp3, Encoding::lossy, 1, 44100}},
        {"ffmpeg -v error -f lavfi -i sine=f=440:d=0.2:r=22050 -c:a libvorbis %s",
         "e.ogg",
         {Container::vorbis, Encoding::lossy, 1, 22050}},
    };
    for (const Row& row : rows) {
        const std::string path = dir.file(row.name);
        char command[512];
        // The row's command is itself the format string, so it must hold exactly one %s and no
        // other percent sign.
        std::snprintf(command, sizeof command, row.command, quote(path).c_str());
        ASSERT_EQ(runCommand(command).status, 0) << command;
        OpenedInput input = openSoundInput(path);
        ASSERT_TRUE(input.ok()) << row.name << ": " << input.error;
        EXPECT_EQ(input.format, row.format) << row.name;
        // The bound is 0.05 s of sound, well under the 0.1 or 0.2 s made, which leaves room for
        // codec delay: the 48000 Hz FLAC row must give more than 2400 frames of its 4800.
        EXPECT_GT(readAll(*input.source).frames(), row.format.sampleRate / 20) << row.name;
    }
}

// A mono 16-bit FLAC file of 1600 frames at 8000 Hz, written by libsndfile, and where its
// metadata blocks end and its first frame starts.
struct FlacFile {
    std::string bytes;
    std::size_t framesStart = 0;
};

FlacFile writtenFlac(const TempDir& dir) {
    const SoundFormat sound{Container::flac, Encoding::pcm16, 1, 8000};
    const std::string path = dir.file("made.flac");
    std::string error;
    auto sink = SndFileSink::create(path, sound, {}, frameFormatFor(sound), error);
    EXPECT_NE(sink, nullptr) << error;
    if (sink == nullptr || !writeAll(*sink, signalBlock(frameFormatFor(sound), 1600))) {
        return {};
    }
    FlacFile flac{riffbytes::readFile(path), 4};
    for (bool last = false; !last && flac.framesStart + 4 <= flac.bytes.size();) {
        const auto* header = reinterpret_cast<const unsigned char*>(&flac.bytes[flac.framesStart]);
        last = (header[0] & 0x80) != 0;
        flac.framesStart += 4 + (std::size_t{header[1]} << 16 | std::size_t{header[2]} << 8 |
                                 std::size_t{header[3]});
    }
    return flac;
}

// A FLAC header followed by garbage holds no sound: it is refused at open, saying so, rather
// than levelled into an empty file.
TEST(SndFileDamage, flacOfGarbageFramesRefused) {
    TempDir dir;
    FlacFile flac = writtenFlac(dir);
    ASSERT_GT(flac.framesStart, 4u);
    for (std::size_t i = flac.framesStart; i < flac.bytes.size(); ++i) {
        flac.bytes[i] = static_cast<char>(i * 37 + 11);
    }
    const std::string path = dir.file("garbage.flac");
    riffbytes::writeFile(path, flac.bytes);
    const OpenedInput input = openSoundInput(path);
    EXPECT_FALSE(input.ok());
    EXPECT_EQ(input.error.rfind("a FLAC file whose sound cannot be decoded: not even its first "
                                "frame of 1600 can be read",
                                0),
              0u)
        << input.error;
}

// A FLAC header that claims 2^33 frames cannot make a WAVE output RF64 before the run: the
// output keeps room for the 64-bit sizes and becomes RF64 only if it does pass 4 GiB.
TEST(SndFileDamage, claimedLengthLeavesRf64ToTheEnd) {
    TempDir dir;
    FlacFile flac = writtenFlac(dir);
    ASSERT_GT(flac.framesStart, 4u);
    // STREAMINFO's total sample count: the low 36 bits of its big-endian bytes 18..25.
    flac.bytes[21] = static_cast<char>((flac.bytes[21] & 0xf0) | 0x02);
    for (std::size_t i = 22; i < 26; ++i) {
        flac.bytes[i] = 0;
    }
    const std::string path = dir.file("claims.flac");
    riffbytes::writeFile(path, flac.bytes);
    OpenedInput input = openSoundInput(path);
    ASSERT_TRUE(input.ok()) << input.error;
    ASSERT_EQ(input.declaredFrames, std::uint64_t{1} << 33);
    const OutputRequest request{dir.file("out.wav"), BitsChoice::keep, true};
    const OutputPlan plan = planOutput(input, request);
    EXPECT_FALSE(plan.rf64);
    EXPECT_TRUE(plan.rf64IfLarge);
    EXPECT_EQ(plan.format.container, Container::wave);
    EXPECT_EQ(plan.notes, std::vector<std::string>{});
}

// An Ogg Vorbis stream cut inside its headers, or with its setup header damaged, is refused, and
// everything its reading took is freed (libsndfile's reader lost the decoder's setup on each such
// stream; a leak checker run of the tests sees it).
TEST(SndFileDamage, brokenOggVorbisHeadersRefusedAndFreed) {
    TempDir dir;
    const SoundFormat sound{Container::vorbis, Encoding::lossy, 2, 44100};
    const std::string path = dir.file("whole.ogg");
    std::string error;
    auto sink = SndFileSink::create(path, sound, {}, frameFormatFor(sound), error);
    ASSERT_NE(sink, nullptr) << error;
    ASSERT_TRUE(writeAll(*sink, signalBlock(frameFormatFor(sound), 8820)));
    const std::string whole = riffbytes::readFile(path);
    // The setup header is the third packet: "\x05vorbis".
    const std::size_t setup = whole.find("\x05vorbis");
    ASSERT_NE(setup, std::string::npos);
    std::vector<std::string> broken;
    for (const std::size_t cut : {std::size_t{64}, std::size_t{120}, setup + 40, setup + 900}) {
        broken.push_back(whole.substr(0, cut));
    }
    std::string damaged = whole;
    for (std::size_t i = setup + 7; i < setup + 200 && i < damaged.size(); ++i) {
        damaged[i] = static_cast<char>(damaged[i] ^ 0x5a);
    }
    broken.push_back(damaged);
    for (const std::string& bytes : broken) {
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
        const OpenedInput input = openSoundBytes({data, bytes.size()});
        EXPECT_FALSE(input.ok()) << bytes.size() << " bytes";
        EXPECT_EQ(input.error.rfind("a file that cannot be decoded (Ogg Vorbis with ", 0), 0u)
            << input.error;
    }
}

} // namespace
