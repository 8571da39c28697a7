// The own WAVE and RF64 reader and writer: every depth read and written as sox reads and writes
// it, chunks other than the format and data copied in order and byte for byte, files shorter or
// longer than their headers, and RF64 past 4 GiB.
#include "FormatsTestSupport.h"
#include "RiffBytes.h"

#include "SampleCodec.h"
#include "SoundInput.h"
#include "WaveSink.h"
#include "WaveSource.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace tarvoss::formats;
using namespace formatstest;
using riffbytes::chunk;
using riffbytes::formatFields;
using riffbytes::le16;
using riffbytes::le32;
using riffbytes::riff;
using riffbytes::TempDir;

struct DepthCase {
    const char* name;
    Encoding encoding;
    std::uint32_t channels;
    const char* soxEncoding; // as soxi -e prints it
    int soxBits;
};

class WaveDepths : public ::testing::TestWithParam<DepthCase> {};

// What we write, sox reads as the same format and the same samples; what sox writes (extensible
// records above 16 bits), we read as sox decodes it.
TEST_P(WaveDepths, writtenAndReadAsSoxDoes) {
    if (!haveTool("sox")) {
        GTEST_SKIP() << "sox is not installed";
    }
    const DepthCase& row = GetParam();
    TempDir dir;
    const SoundFormat sound{Container::wave, row.encoding, row.channels, 8000};
    const FrameFormat frames = frameFormatFor(sound);
    const FrameBlock signal = signalBlock(frames, 1001);

    WaveSinkPlan plan;
    plan.encoding = row.encoding;
    plan.channels = row.channels;
    plan.sampleRate = 8000;
    std::string error;
    const std::string ours = dir.file("ours.wav");
    auto sink = WaveSink::create(ours, plan, frames, error);
    ASSERT_NE(sink, nullptr) << error;
    ASSERT_TRUE(writeAll(*sink, signal));
    EXPECT_EQ(sink->framesWritten(), 1001u);

    const CommandResult info =
        runCommand("soxi -c " + quote(ours) + "; soxi -r " + quote(ours) + "; soxi -b " +
                   quote(ours) + "; soxi -s " + quote(ours) + "; soxi -e " + quote(ours));
    EXPECT_EQ(info.output, std::to_string(row.channels) + "\n8000\n" + std::to_string(row.soxBits) +
                               "\n1001\n" + row.soxEncoding + "\n");

    // sox's decoding of our file, as 64-bit floats, against our samples.
    const std::string raw = dir.file("ours.f64");
    ASSERT_EQ(
        runCommand("sox " + quote(ours) + " -t raw -e floating-point -b 64 " + quote(raw)).status,
        0);
    const std::string decoded = riffbytes::readFile(raw);
    std::vector<double> expected(signal.frames() * row.channels);
    samplesToDouble(signal, expected.data());
    ASSERT_EQ(decoded.size(), expected.size() * 8);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        double value = 0;
        std::memcpy(&value, decoded.data() + 8 * i, 8);
        ASSERT_NEAR(value, expected[i], 1e-6) << "sample " << i;
    }

    // sox's own file of those samples (undithered) reads as sox decodes it.
    const std::string theirs = dir.file("theirs.wav");
    const bool floating = frames.type == SampleType::float32 || frames.type == SampleType::float64;
    ASSERT_EQ(runCommand("sox -D -t raw -r 8000 -c " + std::to_string(row.channels) +
                         " -e floating-point -b 64 " + quote(raw) + " -e " +
                         (floating           ? "floating-point"
                          : row.soxBits == 8 ? "unsigned"
                                             : "signed") +
                         " -b " + std::to_string(row.soxBits) + " " + quote(theirs))
                  .status,
              0);
    OpenedInput input = openSoundInput(theirs);
    ASSERT_TRUE(input.ok()) << input.error;
    EXPECT_EQ(input.format, (SoundFormat{Container::wave, row.encoding, row.channels, 8000}));
    EXPECT_EQ(input.source->declaredFrames(), 1001u);
    tarvoss::ReadResult::Status status{};
    const FrameBlock back = readAll(*input.source, &status);
    EXPECT_EQ(status, tarvoss::ReadResult::Status::end);
    const std::string theirRaw = dir.file("theirs.f64");
    ASSERT_EQ(
        runCommand("sox " + quote(theirs) + " -t raw -e floating-point -b 64 " + quote(theirRaw))
            .status,
        0);
    const std::string theirDecoding = riffbytes::readFile(theirRaw);
    std::vector<double> ourDecoding(back.frames() * row.channels);
    samplesToDouble(back, ourDecoding.data());
    ASSERT_EQ(theirDecoding.size(), ourDecoding.size() * 8);
    for (std::size_t i = 0; i < ourDecoding.size(); ++i) {
        double value = 0;
        std::memcpy(&value, theirDecoding.data() + 8 * i, 8);
        ASSERT_NEAR(value, ourDecoding[i], 1e-6) << "sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, WaveDepths,
    ::testing::Values(DepthCase{"pcm8_mono", Encoding::pcm8, 1, "Unsigned Integer PCM", 8},
                      DepthCase{"pcm16_stereo", Encoding::pcm16, 2, "Signed Integer PCM", 16},
                      DepthCase{"pcm24_mono", Encoding::pcm24, 1, "Signed Integer PCM", 24},
                      DepthCase{"pcm24_stereo", Encoding::pcm24, 2, "Signed Integer PCM", 24},
                      DepthCase{"pcm32_stereo", Encoding::pcm32, 2, "Signed Integer PCM", 32},
                      DepthCase{"float32_stereo", Encoding::float32, 2, "Floating Point PCM", 32},
                      DepthCase{"float64_mono", Encoding::float64, 1, "Floating Point PCM", 64}),
    [](const auto& info) { return std::string(info.param.name); });

// The ids of a RIFF file's chunks, in order, with each chunk's payload.
std::vector<std::pair<std::string, std::string>> chunksOf(const std::string& file) {
    std::vector<std::pair<std::string, std::string>> chunks;
    std::size_t offset = 12;
    while (offset + 8 <= file.size()) {
        const std::uint32_t size = riffbytes::readLe32(file, offset + 4);
        chunks.emplace_back(file.substr(offset, 4), file.substr(offset + 8, size));
        offset += 8 + size + size % 2;
    }
    return chunks;
}

std::string frames24(std::size_t count) {
    std::string bytes;
    for (std::size_t i = 0; i < count * 2; ++i) {
        bytes += std::string{static_cast<char>(0), static_cast<char>(i), static_cast<char>(i * 3)};
    }
    return bytes;
}

// A levelled copy keeps every chunk but the format and data chunks on its side of the data, in
// order and byte for byte (odd sizes padded); without metadata only the audio is written.
TEST(WaveMetadata, chunksCopiedInOrderOrDropped) {
    TempDir dir;
    const std::string bext(602, 'b');
    const std::string info = "INFO" + chunk("INAM", std::string("Talk\0", 5)) +
                             chunk("IART", std::string("Someone\0", 8));
    const std::string fmt = formatFields(1, 2, 48000, 6, 24);
    const std::string input = riff("WAVE", chunk("bext", bext) + chunk("fmt ", fmt) +
                                               chunk("LIST", info) + chunk("data", frames24(10)) +
                                               chunk("ab12", "odd") + chunk("id3 ", "ID3\x03"));
    riffbytes::writeFile(dir.file("in.wav"), input);

    for (const bool keep : {true, false}) {
        OpenedInput opened = openSoundInput(dir.file("in.wav"));
        ASSERT_TRUE(opened.ok()) << opened.error;
        const OutputRequest request{dir.file(keep ? "kept.wav" : "bare.wav"), BitsChoice::keep,
                                    keep};
        const OutputPlan plan = planOutput(opened, request);
        std::string error;
        auto sink = createSoundOutput(opened, plan, request, error);
        ASSERT_NE(sink, nullptr) << error;
        ASSERT_TRUE(writeAll(*sink, readAll(*opened.source)));

        const auto chunks = chunksOf(riffbytes::readFile(request.path));
        std::vector<std::pair<std::string, std::string>> expected = {{"fmt ", fmt}};
        if (keep) {
            expected.push_back({"bext", bext});
            expected.push_back({"LIST", info});
        }
        expected.push_back({"data", frames24(10)});
        if (keep) {
            expected.push_back({"ab12", "odd"});
            expected.push_back({"id3 ", "ID3\x03"});
        }
        EXPECT_EQ(chunks, expected) << (keep ? "kept" : "dropped");
    }
}

// The tags of a WAVE file's LIST/INFO chunk become a FLAC file's tags, and back.
TEST(WaveMetadata, infoTagsCrossContainers) {
    const std::vector<Tag> tags = {
        {TagKind::title, "Talk"}, {TagKind::artist, "Someone"}, {TagKind::date, "2026"}};
    EXPECT_EQ(tagsFromInfo(infoChunkFor(tags)), tags);
    EXPECT_TRUE(infoChunkFor({}).empty());
}

struct DamageCase {
    const char* name;
    std::string file;
    std::uint64_t framesRead;
    tarvoss::ReadResult::Status status;
    const char* note; // a part of the note said about it; empty: none
};

class WaveDamage : public ::testing::TestWithParam<DamageCase> {};

// A file shorter than its data chunk says is read as far as it goes; bytes past what the header
// describes are left and counted.
TEST_P(WaveDamage, readAsFarAsItGoesAndSaid) {
    const DamageCase& row = GetParam();
    TempDir dir;
    riffbytes::writeFile(dir.file("in.wav"), row.file);
    OpenedInput opened = openSoundInput(dir.file("in.wav"));
    ASSERT_TRUE(opened.ok()) << opened.error;
    tarvoss::ReadResult::Status status{};
    const FrameBlock frames = readAll(*opened.source, &status, 7);
    EXPECT_EQ(frames.frames(), row.framesRead);
    EXPECT_EQ(status, row.status);
    std::string notes;
    for (const std::string& note : opened.notes) {
        notes += note + "\n";
    }
    if (row.note[0] == '\0') {
        EXPECT_EQ(notes, "");
    } else {
        EXPECT_NE(notes.find(row.note), std::string::npos) << notes;
    }
}

std::string header24(std::uint32_t riffSize, std::uint32_t dataSize) {
    return "RIFF" + le32(riffSize) + "WAVE" + chunk("fmt ", formatFields(1, 2, 8000, 6, 24)) +
           "data" + le32(dataSize);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, WaveDamage,
    ::testing::Values(
        DamageCase{"whole", header24(36 + 60, 60) + frames24(10), 10,
                   tarvoss::ReadResult::Status::end, ""},
        // 10 frames declared, 4 and a half there: the half frame is completed with zeros.
        DamageCase{"ends_early", header24(36 + 60, 60) + frames24(10).substr(0, 27), 5,
                   tarvoss::ReadResult::Status::truncated, "27 of 60 bytes of sound are there"},
        // Sizes that say 10 frames while 20 follow, as a header that wrapped past 4 GiB does.
        DamageCase{"longer_than_header", header24(36 + 60, 60) + frames24(20), 10,
                   tarvoss::ReadResult::Status::end, "60 bytes at the end of the file"},
        // A file far under 4 GiB has no wrapped sizes to blame for them.
        DamageCase{"bytes_after_the_data", header24(36 + 60, 60) + frames24(20), 10,
                   tarvoss::ReadResult::Status::end, "are not read\n"},
        DamageCase{"cut_chunk_after_data",
                   header24(36 + 60 + 20, 60) + frames24(10) + "LIST" + le32(100) + "INFO", 10,
                   tarvoss::ReadResult::Status::end, "ends inside its 'LIST' chunk"},
        DamageCase{"streamed_size", header24(0xffffffffu, 0xffffffffu) + frames24(3), 3,
                   tarvoss::ReadResult::Status::end, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Big-endian 32-bit value, as AIFF writes its sizes.
std::string be32(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

// A mono 16-bit AIFF file of four frames whose "COMM" chunk gives the rate as these 10 bytes
// of 80-bit float.
std::string aiffWithRate(const std::string& rate) {
    const std::string comm = std::string{0, 1} + be32(4) + std::string{0, 16} + rate;
    const std::string ssnd = std::string(8, '\0') + std::string(8, '\3');
    const std::string body = "AIFF" + std::string("COMM") + be32(18) + comm + "SSND" +
                             be32(static_cast<std::uint32_t>(ssnd.size())) + ssnd;
    return "FORM" + be32(static_cast<std::uint32_t>(body.size())) + body;
}

// A 16-bit stereo format record at the rate: plain, or extensible with the PCM sub-format.
std::string formatAtRate(std::uint32_t rate, bool extensible) {
    if (!extensible) {
        return formatFields(1, 2, rate, 4, 16);
    }
    static constexpr char pcmGuid[] =
        "\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71";
    return formatFields(0xfffe, 2, rate, 4, 16) + le16(22) + le16(16) + le32(3) +
           std::string(pcmGuid, 16);
}

// An RF64 file of 8 data bytes with the format record.
std::string rf64With(const std::string& fmt) {
    const std::string ds64 = le32(0) + le32(0) + le32(8) + le32(0) + le32(2) + le32(0) + le32(0);
    return "RF64" + le32(0xffffffffu) + "WAVE" + chunk("ds64", ds64) + chunk("fmt ", fmt) + "data" +
           le32(0xffffffffu) + std::string(8, '\1');
}

std::string rateRefusal(const char* rate) {
    return std::string("a sample rate of ") + rate +
           " Hz, which no recording has (its header is probably damaged): rates from 1 to "
           "768000 Hz can be read";
}

struct RefusalCase {
    const char* name;
    std::string file; // the bytes of in.wav; "<folder>" makes it a folder, "<none>" leaves it out
    std::string error;
};

class InputRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(InputRefusals, sayWhatWasFound) {
    const RefusalCase& row = GetParam();
    TempDir dir;
    const std::string path = dir.file("in.wav");
    if (row.file == "<folder>") {
        ::mkdir(path.c_str(), 0755);
    } else if (row.file != "<none>") {
        riffbytes::writeFile(path, row.file);
    }
    const OpenedInput opened = openSoundInput(path);
    EXPECT_FALSE(opened.ok());
    EXPECT_EQ(opened.error, row.error);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, InputRefusals,
    ::testing::Values(
        RefusalCase{"missing", "<none>", "no such file"},
        RefusalCase{"folder", "<folder>", "a folder, not a sound file"},
        RefusalCase{"empty", "", "an empty file, not a sound file"},
        RefusalCase{"text", "hello, world",
                    "not a sound file (it starts with \"hell\" (68 65 6C 6C))"},
        RefusalCase{"six_channels",
                    riff("WAVE", chunk("fmt ", formatFields(1, 6, 48000, 12, 16)) +
                                     chunk("data", std::string(24, '\0'))),
                    "6 channels; only mono and stereo recordings can be levelled (mix it down "
                    "to stereo first)"},
        RefusalCase{"ima_adpcm",
                    riff("WAVE", chunk("fmt ", formatFields(0x11, 1, 8000, 2, 4) + le16(0)) +
                                     chunk("data", std::string(8, '\0'))),
                    "a WAVE file of IMA ADPCM samples, which cannot be levelled; convert it to "
                    "PCM first"},
        RefusalCase{"no_data", riff("WAVE", chunk("fmt ", formatFields(1, 1, 8000, 2, 16))),
                    "a WAVE file without a data chunk"},
        RefusalCase{"short_format",
                    riff("WAVE", chunk("fmt ", std::string(14, '\1')) + chunk("data", "")),
                    "a WAVE file whose format chunk is 14 bytes long (16 at least are needed)"},
        RefusalCase{
            "format_not_adding_up",
            riff("WAVE", chunk("fmt ", formatFields(1, 2, 8000, 3, 16)) + chunk("data", "")),
            "a WAVE file whose format does not add up (2 channels, 8000 Hz, 3 bytes "
            "per frame)"},
        RefusalCase{"rate_past_any_recording",
                    riff("WAVE", chunk("fmt ", formatAtRate(0xffffffffu, false)) +
                                     chunk("data", std::string(8, '\1'))),
                    rateRefusal("4294967295")},
        RefusalCase{"rate_just_past_the_highest",
                    riff("WAVE", chunk("fmt ", formatAtRate(768001, false)) +
                                     chunk("data", std::string(8, '\1'))),
                    rateRefusal("768001")},
        RefusalCase{"extensible_rate_past_any_recording",
                    riff("WAVE", chunk("fmt ", formatAtRate(0xffffffffu, true)) +
                                     chunk("data", std::string(8, '\1'))),
                    rateRefusal("4294967295")},
        RefusalCase{"rf64_rate_past_any_recording", rf64With(formatAtRate(0xffffffffu, false)),
                    rateRefusal("4294967295")},
        RefusalCase{"aiff_rate_zero", aiffWithRate(std::string(10, '\0')), rateRefusal("0")},
        RefusalCase{"aiff_rate_infinite",
                    aiffWithRate(std::string{0x7f, -1} + std::string(8, '\0')),
                    rateRefusal("+inf")},
        RefusalCase{"aiff_rate_not_a_number",
                    aiffWithRate(std::string{0x7f, -1, -64} + std::string(7, '\0')),
                    rateRefusal("NaN")}),
    [](const auto& info) { return std::string(info.param.name); });

struct RateCase {
    const char* name;
    std::string file;
    std::uint32_t rate; // as the input gives it
};

void PrintTo(const RateCase& row, std::ostream* out) {
    *out << row.name;
}

class RateEdges : public ::testing::TestWithParam<RateCase> {};

// The ends of the range of rates are read, in every container that gives its rate its own way.
TEST_P(RateEdges, readAtTheirRate) {
    const RateCase& row = GetParam();
    TempDir dir;
    const std::string path = dir.file("in.wav");
    riffbytes::writeFile(path, row.file);
    const OpenedInput opened = openSoundInput(path);
    ASSERT_TRUE(opened.ok()) << opened.error;
    EXPECT_EQ(opened.format.sampleRate, row.rate);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, RateEdges,
    ::testing::Values(
        RateCase{"lowest",
                 riff("WAVE",
                      chunk("fmt ", formatAtRate(1, false)) + chunk("data", std::string(8, '\1'))),
                 1},
        RateCase{"highest_extensible",
                 riff("WAVE", chunk("fmt ", formatAtRate(768000, true)) +
                                  chunk("data", std::string(8, '\1'))),
                 768000},
        RateCase{"aiff_44100",
                 aiffWithRate(std::string{0x40, 0x0e, -84, 0x44} + std::string(6, '\0')), 44100},
        RateCase{"aiff_lowest", aiffWithRate(std::string{0x3f, -1, -128} + std::string(7, '\0')),
                 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Whether the file system keeps a file with a large hole sparse.
bool sparseFilesWork(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        return false;
    }
    const bool extended = ::ftruncate(fd, off_t{6} << 30) == 0;
    struct stat status {};
    const bool sparse = extended && ::fstat(fd, &status) == 0 && status.st_blocks < 1024;
    ::close(fd);
    ::unlink(path.c_str());
    return sparse;
}

// A recording whose WAVE output passes 4 GiB is written as RF64, and read back as such. The input
// is a sparse RF64 file and the silent output leaves holes, so little is read or written.
TEST(WaveRf64, pastFourGibibytes) {
    TempDir dir;
    if (!sparseFilesWork(dir.file("probe"))) {
        GTEST_SKIP() << "the file system does not keep sparse files";
    }
    const std::uint64_t frames = (std::uint64_t{1} << 30) + 5; // 4 GiB + 20 bytes of 16-bit stereo
    const std::uint64_t dataBytes = frames * 4;
    const std::string fmt = chunk("fmt ", formatFields(1, 2, 48000, 4, 16));
    std::string ds64 = "ds64" + le32(28) + riffbytes::le32(0) + le32(0) + le32(0) + le32(0) +
                       le32(0) + le32(0) + le32(0);
    const std::uint64_t riffBytes = 4 + ds64.size() + fmt.size() + 8 + dataBytes;
    auto put64 = [&](std::size_t at, std::uint64_t value) {
        for (int i = 0; i < 8; ++i) {
            ds64[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
        }
    };
    put64(8, riffBytes);
    put64(16, dataBytes);
    put64(24, frames);
    const std::string header =
        "RF64" + le32(0xffffffffu) + "WAVE" + ds64 + fmt + "data" + le32(0xffffffffu);
    const std::string inputPath = dir.file("long.wav");
    riffbytes::writeFile(inputPath, header);
    ASSERT_EQ(::truncate(inputPath.c_str(), static_cast<off_t>(header.size() + dataBytes)), 0);

    OpenedInput input = openSoundInput(inputPath);
    ASSERT_TRUE(input.ok()) << input.error;
    EXPECT_EQ(input.format.container, Container::rf64);
    EXPECT_EQ(input.source->declaredFrames(), frames);
    EXPECT_TRUE(input.notes.empty());

    // Named .wav, an RF64 input stays RF64; a plain WAVE input of that length becomes RF64.
    const OutputRequest request{dir.file("out.wav"), BitsChoice::keep, true};
    const OutputPlan plan = planOutput(input, request);
    EXPECT_TRUE(plan.rf64);
    EXPECT_EQ(plan.format.container, Container::rf64);
    std::string error;
    auto sink = createSoundOutput(input, plan, request, error);
    ASSERT_NE(sink, nullptr) << error;
    FrameBlock block(input.source->format(), tarvoss::FrameBlock::defaultFrames);
    std::uint64_t copied = 0;
    for (;;) {
        const tarvoss::ReadResult result = input.source->read(block);
        ASSERT_TRUE(sink->write(block));
        copied += block.frames();
        if (result.status != tarvoss::ReadResult::Status::ok) {
            EXPECT_EQ(result.status, tarvoss::ReadResult::Status::end);
            break;
        }
    }
    ASSERT_TRUE(sink->finish());
    EXPECT_EQ(copied, frames);

    const std::string outHead = riffbytes::readFileStart(request.path, 80);
    EXPECT_EQ(outHead.substr(0, 4), "RF64");
    OpenedInput back = openSoundInput(request.path);
    ASSERT_TRUE(back.ok()) << back.error;
    EXPECT_EQ(back.format.container, Container::rf64);
    EXPECT_EQ(back.source->declaredFrames(), frames);
    EXPECT_EQ(back.waveLayout->dataBytes, dataBytes);
    struct stat status {};
    ASSERT_EQ(::stat(request.path.c_str(), &status), 0);
    EXPECT_EQ(static_cast<std::uint64_t>(status.st_size), header.size() + dataBytes);
}

// A RIFF file is never written past what its 32-bit sizes can say.
TEST(WaveRf64, riffSinkRefusesToPassFourGibibytes) {
    WaveSinkPlan plan;
    plan.encoding = Encoding::pcm16;
    plan.channels = 2;
    EXPECT_LE(waveFileBytes(plan, 0xffffffffull - 37), riffLimit);
    EXPECT_GT(waveFileBytes(plan, 0xffffffffull - 35), riffLimit);
}

// Room kept for RF64: a file that stays under 4 GiB is a RIFF file with a "JUNK" chunk, which
// other programs read as any WAVE file; one that passes it turns into RF64 at its end. The
// large one is silence, which the writer leaves as holes.
TEST(WaveRf64, roomKeptBecomesRf64OnlyPastFourGibibytes) {
    TempDir dir;
    WaveSinkPlan plan;
    plan.encoding = Encoding::pcm32;
    plan.channels = 2;
    plan.sampleRate = 48000;
    plan.rf64IfLarge = true;
    const FrameFormat blocks{SampleType::int32, 2, 48000, 32};

    const std::string small = dir.file("small.wav");
    std::string error;
    auto sink = WaveSink::create(small, plan, blocks, error);
    ASSERT_NE(sink, nullptr) << error;
    const FrameBlock signal = signalBlock(blocks, 1000);
    ASSERT_TRUE(writeAll(*sink, signal));
    EXPECT_EQ(riffbytes::readFileStart(small, 16), "RIFF" + le32(8036 + 36) + "WAVEJUNK");
    OpenedInput back = openSoundInput(small);
    ASSERT_TRUE(back.ok()) << back.error;
    EXPECT_EQ(back.format.container, Container::wave);
    EXPECT_EQ(bytesOf(readAll(*back.source)), bytesOf(signal));
    if (haveTool("sox")) {
        EXPECT_EQ(runCommand("soxi -s " + quote(small)).output, "1000\n");
    }

    if (!sparseFilesWork(dir.file("probe"))) {
        GTEST_SKIP() << "the file system does not keep sparse files";
    }
    const std::string large = dir.file("large.wav");
    sink = WaveSink::create(large, plan, blocks, error);
    ASSERT_NE(sink, nullptr) << error;
    FrameBlock silence(blocks, std::size_t{1} << 20);
    silence.setFrames(silence.capacity());
    std::memset(silence.data(), 0, silence.bytes());
    const std::uint64_t frames = (std::uint64_t{1} << 29) + silence.capacity(); // 4 GiB + 8 MiB
    for (std::uint64_t written = 0; written < frames; written += silence.frames()) {
        ASSERT_TRUE(sink->write(silence));
    }
    ASSERT_TRUE(sink->finish());
    EXPECT_EQ(riffbytes::readFileStart(large, 16), "RF64" + le32(0xffffffffu) + "WAVEds64");
    OpenedInput rf64 = openSoundInput(large);
    ASSERT_TRUE(rf64.ok()) << rf64.error;
    EXPECT_EQ(rf64.format.container, Container::rf64);
    EXPECT_EQ(rf64.waveLayout->dataBytes, frames * 8);
    EXPECT_EQ(rf64.source->declaredFrames(), frames);
}

} // namespace
