// WaveFile: the bytes it writes, the files it accepts, reading and writing sample data, and the
// failures it reports (bad arguments, I/O errors, the 32-bit size limit).
#include "WaveFile.h"
#include "RiffBytes.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace tarvoss {

// Reaches into a file being written to put its write position far into the "data" chunk, so
// that the size limit can be met without writing gigabytes: the skipped stretch becomes a hole
// in a sparse file.
struct WaveFileTestPeer {
    // The offset counts from the start of the file, header included. The buffer goes back before
    // the seek and a new one is taken after it, because buffered bytes belong to the old position.
    // The chain stops at the first step that fails.
    static bool moveWritePosition(WaveFile& wave, std::int64_t offset) {
        return wave.handle_.handBackBuffer(wave.writeInfo_) &&
               wave.handle_.seek(offset) == offset && wave.handle_.takeBuffer(wave.writeInfo_);
    }
};

} // namespace tarvoss

namespace {

using namespace tarvoss;
using namespace riffbytes;

// The fields agree with each other: 2 channels of 16 bits make 4 bytes a frame, and 8000 frames a
// second make 32000 bytes. Tests that expect the samples at offset 56 rely on this plain PCM
// record.
constexpr WaveFormat stereo8k{1, 2, 8000, 32000, 4, 16, 0};

// Bytes 0, 1, 2, ... of a given length.
std::string counting(std::size_t length) {
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i) {
        // Gives 3, 10, 17 and so on, cut to eight bits. As 7 is odd, all 256 values come before
        // the pattern repeats, so data shifted by anything but a multiple of 256 bytes compares
        // unequal.
        bytes[i] = static_cast<char>(i * 7 + 3);
    }
    return bytes;
}

// Everything a file opened for reading still has to give, read in steps of `step` bytes.
std::string readAll(WaveFile& wave, std::uint32_t step) {
    std::string all;
    std::vector<char> buffer(step);
    for (;;) {
        // Starts non-zero so that a read which does not set the count cannot pass for the end of
        // the data.
        std::uint32_t got = 12345;
        const ResultCode result = wave.read(buffer.data(), step, &got);
        EXPECT_EQ(result, S_OK);
        // A successful read of zero bytes marks the end. A failed read also ends the loop, as
        // otherwise it could go on forever; the failure is already recorded by the check above.
        if (result != S_OK || got == 0) {
            return all;
        }
        all.append(buffer.data(), got);
    }
}

// Success must mean that every byte was taken, so the count is compared only then. The result is
// handed back for the caller to assert, since some callers must stop when a write fails.
ResultCode writeAll(WaveFile& wave, std::string_view bytes) {
    std::uint32_t written = 0;
    const ResultCode result =
        wave.write(static_cast<std::uint32_t>(bytes.size()), bytes.data(), &written);
    if (result == S_OK) {
        EXPECT_EQ(written, bytes.size());
    }
    return result;
}

class WaveFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.valid()); }

    // Declared before the path, which is made from it. The folder holds no sound file until a test
    // writes one.
    TempDir dir;
    const std::string path = dir.file("sound.wav");
};

// --- Output layout -------------------------------------------------------------------------------

TEST_F(WaveFileTest, HundredStereoFramesGiveTheExactHeaderAndSamples) {
    std::string samples;
    {
        WaveFile wave;
        ASSERT_EQ(wave.open(path.c_str(), &stereo8k, WaveFile::writeMode), S_OK);
        for (std::int16_t i = 0; i < 100; ++i) {
            // The channels differ, so swapped or dropped samples show. The right channel reaches
            // -99 * 300 = -29700 and stays within 16 bits.
            const std::string frame =
                le16(static_cast<std::uint16_t>(i)) + le16(static_cast<std::uint16_t>(-i * 300));
            ASSERT_EQ(writeAll(wave, frame), S_OK);
            samples += frame;
        }
        ASSERT_EQ(wave.close(), S_OK);
        EXPECT_FALSE(wave.isOpen());
    }
    const std::string file = readFile(path);
    // The header takes 12 bytes for RIFF and WAVE, 24 for "fmt ", 12 for "fact" and 8 for the
    // "data" header, 56 in all. A hundred frames of 4 bytes add 400.
    ASSERT_EQ(file.size(), 456u);
    // The two sizes are little-endian: C0 01 is 448, the file length less 8, and 90 01 is 400, the
    // sample bytes.
    EXPECT_EQ(toHex(file.substr(0, 56)),
              "52 49 46 46 C0 01 00 00 57 41 56 45 66 6D 74 20 10 00 00 00 01 00 02 00 40 1F 00 "
              "00 00 7D 00 00 04 00 10 00 66 61 63 74 04 00 00 00 00 00 00 00 64 61 74 61 90 01 "
              "00 00");
    EXPECT_EQ(file.substr(56), samples);
}

TEST_F(WaveFileTest, FactValueIsUnfinishedUntilClose) {
    WaveFile wave;
    ASSERT_EQ(wave.open(path.c_str(), &stereo8k, WaveFile::writeMode), S_OK);
    ASSERT_EQ(writeAll(wave, counting(40)), S_OK);
    // Read through a second handle while the file is still open, so the header must have reached
    // the file before close.
    const std::string whileWriting = readFile(path);
    // 48 bytes reach to the end of the "fact" chunk. The samples behind it may still be in the
    // buffer, so no more than that is required.
    ASSERT_GE(whileWriting.size(), 48u);
    EXPECT_EQ(whileWriting.substr(36, 8), "fact" + le32(4));
    EXPECT_EQ(readLe32(whileWriting, 44), 0xFFFFFFFFu);

    ASSERT_EQ(wave.close(), S_OK);
    EXPECT_EQ(readLe32(readFile(path), 44), 0u);
}

struct DataSizeCase {
    const char* name;
    std::size_t dataBytes;

    // Lets the test framework print a row by its name in place of its raw bytes.
    friend void PrintTo(const DataSizeCase& c, std::ostream* out) { *out << c.name; }
};

class WaveFileDataSize : public WaveFileTest, public ::testing::WithParamInterface<DataSizeCase> {};

// The data size excludes the pad byte, the RIFF size includes it.
TEST_P(WaveFileDataSize, SizesAndPadByteFollowTheDataWritten) {
    const std::size_t n = GetParam().dataBytes;
    const std::string samples = counting(n);
    {
        WaveFile wave;
        ASSERT_EQ(wave.open(path.c_str(), &stereo8k, WaveFile::writeMode), S_OK);
        ASSERT_EQ(writeAll(wave, samples), S_OK);
        ASSERT_EQ(wave.close(), S_OK);
    }
    const std::string file = readFile(path);
    const std::size_t pad = n % 2;
    ASSERT_EQ(file.size(), 56 + n + pad);
    // With 399 data bytes the file has 456, the RIFF size is 448 and the data size stays 399. A
    // reader finds the next chunk by adding the pad byte itself.
    EXPECT_EQ(readLe32(file, 4), 48 + n + pad);
    EXPECT_EQ(readLe32(file, 52), n);
    EXPECT_EQ(file.substr(56, n), samples);
    if (pad != 0) {
        EXPECT_EQ(file.back(), '\0');
    }

    WaveFile input;
    ASSERT_EQ(input.open(path.c_str(), nullptr, WaveFile::readMode), S_OK);
    EXPECT_EQ(input.dataSize(), n);
    // Steps of 4 do not divide the odd sizes, so the last read is a short one. The pad byte must
    // not come back as a sample byte.
    EXPECT_EQ(readAll(input, 4), samples);
}

// The last row fills three whole buffers and leaves one odd byte, so it covers buffer changes and
// padding together.
INSTANTIATE_TEST_SUITE_P(Sizes, WaveFileDataSize,
                         ::testing::Values(DataSizeCase{"empty", 0}, DataSizeCase{"one_byte", 1},
                                           DataSizeCase{"odd", 399}, DataSizeCase{"even", 400},
                                           DataSizeCase{"several_buffers_odd",
                                                        3 * RiffFile::bufferSize + 1}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ExtraFormatCase {
    const char* name;
    std::uint16_t extraSize;

    friend void PrintTo(const ExtraFormatCase& c, std::ostream* out) { *out << c.name; }
};

class WaveFileExtraFormat : public WaveFileTest,
                            public ::testing::WithParamInterface<ExtraFormatCase> {};

// A record with any tag but PCM goes out whole: 18 + extraSize bytes, then a pad byte when odd.
TEST_P(WaveFileExtraFormat, FmtChunkHoldsTheWholeRecord) {
    const std::uint16_t extra = GetParam().extraSize;
    // The extra bytes must lie directly behind the fields in one block, because open gets only a
    // pointer and learns their number from extraSize.
    std::vector<unsigned char> storage(sizeof(WaveFormat) + extra);
    const WaveFormat fields{0xFFFE, 2, 44100, 176400, 4, 16, extra};
    std::memcpy(storage.data(), &fields, sizeof fields);
    for (std::uint16_t i = 0; i < extra; ++i) {
        storage[sizeof fields + i] = static_cast<unsigned char>(0xA0 + i);
    }
    const auto* record = reinterpret_cast<const WaveFormat*>(storage.data());
    {
        WaveFile wave;
        ASSERT_EQ(wave.open(path.c_str(), record, WaveFile::writeMode), S_OK);
        ASSERT_EQ(writeAll(wave, "abcd"), S_OK);
        ASSERT_EQ(wave.close(), S_OK);
    }
    const std::string file = readFile(path);
    const std::size_t fmtSize = 18u + extra;
    // The "fmt " payload starts at 20. With 22 extra bytes it is 40 long and "fact" starts at 60;
    // with 1 extra byte it is 19 long, gets a pad byte, and "fact" starts at 40.
    const std::size_t factAt = 20 + fmtSize + fmtSize % 2;
    ASSERT_EQ(file.size(), factAt + 12 + 8 + 4);
    EXPECT_EQ(file.substr(12, 8), "fmt " + le32(static_cast<std::uint32_t>(fmtSize)));
    EXPECT_EQ(file.substr(20, fmtSize),
              std::string(reinterpret_cast<const char*>(storage.data()), fmtSize));
    EXPECT_EQ(file.substr(factAt, 12), "fact" + le32(4) + le32(0));
    EXPECT_EQ(file.substr(factAt + 12), "data" + le32(4) + "abcd");
    EXPECT_EQ(readLe32(file, 4), file.size() - 8);

    WaveFile input;
    ASSERT_EQ(input.open(path.c_str(), nullptr, WaveFile::readMode), S_OK);
    ASSERT_NE(input.format(), nullptr);
    EXPECT_EQ(input.format()->formatTag, 0xFFFE);
    EXPECT_EQ(input.format()->extraSize, extra);
    // Compares the fields and the extra bytes in one go, so the record read back must also be laid
    // out without a gap between them.
    EXPECT_EQ(std::memcmp(input.format(), storage.data(), storage.size()), 0);
    EXPECT_EQ(readAll(input, 3), "abcd");
}

INSTANTIATE_TEST_SUITE_P(Records, WaveFileExtraFormat,
                         ::testing::Values(ExtraFormatCase{"extra_22_gives_40_bytes", 22},
                                           ExtraFormatCase{"odd_record_is_padded", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Input acceptance ---------------------------------------------------------------------------

const std::string fmtChunk = chunk("fmt ", pcmFormat(2, 8000));
const std::string dataChunk = chunk("data", "ABCDEFGH");

struct AcceptCase {
    const char* name;
    std::optional<std::string> bytes; // none: there is no such file
    ResultCode result;
    // Set in the rows where "fmt " was found but "data" was not: the open fails, yet the file
    // counts as open until close. Failures before that point leave nothing open.
    bool staysOpen = false;
    std::string samples = "ABCDEFGH"; // checked when the open succeeds
    std::uint16_t formatTag = 1;
    std::uint16_t extraSize = 0;

    friend void PrintTo(const AcceptCase& c, std::ostream* out) { *out << c.name; }
};

// States the given size whatever the body holds, so a row can place a chunk outside the RIFF
// extent. The size counts from the form type, hence the 4 that the rows add for "WAVE".
std::string riffDeclaring(std::uint32_t size, std::string_view body) {
    return "RIFF" + le32(size) + "WAVE" + std::string(body);
}

// Built at start-up from the two chunks above, which must stay defined earlier in this file. In
// the rows about the extent, 4 + 16 covers only the data chunk and 4 + 24 only the "fmt " chunk,
// so the chunk that follows is in the file but must not be found.
const AcceptCase acceptCases[] = {
    {"valid", riff("WAVE", fmtChunk + dataChunk), S_OK},
    {"not_riff", "RIFX" + riff("WAVE", fmtChunk + dataChunk).substr(4), E_FAIL},
    {"not_wave", riff("AVI ", fmtChunk + dataChunk), E_FAIL},
    {"empty_file", std::string(), E_FAIL},
    {"truncated_riff_header", std::string("RIFF\x20\0\0\0WA", 10), E_FAIL},
    {"fmt_of_14_bytes", riff("WAVE", chunk("fmt ", pcmFormat(2, 8000).substr(0, 14)) + dataChunk),
     E_FAIL},
    {"pcm_fmt_of_18_bytes_skips_its_last_two",
     riff("WAVE", chunk("fmt ", pcmFormat(2, 8000) + le16(22)) + dataChunk), S_OK},
    {"non_pcm_fmt_with_extra_bytes",
     riff("WAVE", chunk("fmt ", formatFields(3, 2, 8000, 8, 32) + le16(2) + "xy") + dataChunk),
     S_OK, false, "ABCDEFGH", 3, 2},
    {"non_pcm_extra_bytes_past_the_file",
     riff("WAVE", dataChunk + chunk("fmt ", formatFields(3, 2, 8000, 8, 32) + le16(500))), E_FAIL},
    {"data_before_fmt", riff("WAVE", dataChunk + fmtChunk), S_OK},
    {"other_chunks_before_between_after",
     riff("WAVE", chunk("LIST", "INFOabc") + fmtChunk + chunk("junk", "12345") + dataChunk +
                      chunk("cue ", "z")),
     S_OK},
    {"no_fmt", riff("WAVE", dataChunk), E_FAIL},
    {"no_data_stays_open", riff("WAVE", fmtChunk + chunk("junk", "1234")), E_FAIL, true},
    {"fmt_beyond_riff_extent", riffDeclaring(4 + 16, dataChunk) + fmtChunk, E_FAIL},
    {"data_beyond_riff_extent", riffDeclaring(4 + 24, fmtChunk) + dataChunk, E_FAIL, true},
    {"huge_chunk_before_fmt",
     riffDeclaring(0xFFFFFFFF, chunkDeclaring("junk", 0xFFFFFFF0, "") + fmtChunk + dataChunk),
     E_FAIL},
    {"huge_riff_with_odd_truncated_tail",
     riffDeclaring(0xFFFFFFFF, fmtChunk + dataChunk + chunkDeclaring("junk", 7, "abc")), S_OK},
    {"odd_truncated_chunk_where_data_should_be",
     riffDeclaring(0xFFFFFFFF, fmtChunk + chunkDeclaring("junk", 7, "abc")), E_FAIL, true},
    {"odd_data_at_the_end_without_pad", riff("WAVE", fmtChunk + chunkDeclaring("data", 3, "ABC")),
     S_OK, false, "ABC"},
    {"missing_file", std::nullopt, E_FAIL},
};

class WaveFileAccept : public WaveFileTest, public ::testing::WithParamInterface<AcceptCase> {};

TEST_P(WaveFileAccept, OpensOnlyWaveFilesWithFmtAndData) {
    const AcceptCase& c = GetParam();
    // The row without bytes writes nothing, so the path names no file. An empty string is a
    // different case: it creates a file of length zero.
    if (c.bytes) {
        writeFile(path, *c.bytes);
    }
    WaveFile wave;
    ASSERT_EQ(wave.open(path.c_str(), nullptr, WaveFile::readMode), c.result);
    EXPECT_EQ(wave.isOpen(), c.result == S_OK || c.staysOpen);
    if (c.result == S_OK) {
        ASSERT_NE(wave.format(), nullptr);
        EXPECT_EQ(wave.format()->formatTag, c.formatTag);
        EXPECT_EQ(wave.format()->channels, 2);
        EXPECT_EQ(wave.format()->samplesPerSecond, 8000u);
        EXPECT_EQ(wave.format()->extraSize, c.extraSize);
        EXPECT_EQ(wave.dataSize(), c.samples.size());
        // Steps of 5 over 8 bytes give 5, 3 and then 0, so a read across the end of the data is
        // part of each accepted row with the usual samples.
        EXPECT_EQ(readAll(wave, 5), c.samples);
    } else if (!c.staysOpen) {
        EXPECT_EQ(wave.format(), nullptr);
    }
    // Close reports success here even when the failed open left nothing open, unlike close after a
    // failed open for writing.
    EXPECT_EQ(wave.close(), S_OK);
    EXPECT_FALSE(wave.isOpen());
}

// The same bytes in memory open, read and fail as the file does.
TEST_P(WaveFileAccept, MemoryOpensAsTheFileDoes) {
    const AcceptCase& c = GetParam();
    if (!c.bytes) {
        GTEST_SKIP() << "no bytes: a missing file has no memory counterpart";
    }
    // Runs the same rows without touching the disk, which holds both kinds of input to one set of
    // rules, including which failures stay open.
    WaveFile wave;
    ASSERT_EQ(wave.openMemory(std::vector<unsigned char>(c.bytes->begin(), c.bytes->end())),
              c.result);
    EXPECT_EQ(wave.isOpen(), c.result == S_OK || c.staysOpen);
    if (c.result == S_OK) {
        ASSERT_NE(wave.format(), nullptr);
        EXPECT_EQ(wave.format()->formatTag, c.formatTag);
        EXPECT_EQ(wave.format()->extraSize, c.extraSize);
        EXPECT_EQ(wave.dataSize(), c.samples.size());
        EXPECT_EQ(readAll(wave, 5), c.samples);
    }
    EXPECT_EQ(wave.close(), S_OK);
    EXPECT_FALSE(wave.isOpen());
}

// Both tests run over this one table. The row names become part of the test names, so they must be
// unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, WaveFileAccept, ::testing::ValuesIn(acceptCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WaveFileTest, FolderIsNotAWaveFile) {
    WaveFile wave;
    // POSIX lets a folder be opened for reading and refuses only the read itself, so a successful
    // system open does not prove that there is a file to parse.
    EXPECT_EQ(wave.open(dir.file("").c_str(), nullptr, WaveFile::readMode), E_FAIL);
    EXPECT_FALSE(wave.isOpen());
}

// --- Reading sample data -------------------------------------------------------------------------

TEST_F(WaveFileTest, ReadStopsAtTheEndOfTheDataChunk) {
    writeFile(path, riff("WAVE", fmtChunk + chunk("data", "0123456789") + chunk("junk", "zzzz")));
    WaveFile wave;
    ASSERT_EQ(wave.open(path.c_str(), nullptr, WaveFile::readMode), S_OK);
    char buffer[4];
    std::uint32_t got = 0;
    std::string all;
    // Ten bytes in steps of 4 give 4, 4 and 2. The two zeros show that the end is no error and
    // stays the end, and that the "junk" chunk behind it is not read.
    for (const std::uint32_t expected : {4u, 4u, 2u, 0u, 0u}) {
        ASSERT_EQ(wave.read(buffer, sizeof buffer, &got), S_OK);
        EXPECT_EQ(got, expected);
        all.append(buffer, got);
    }
    EXPECT_EQ(all, "0123456789");
}

TEST_F(WaveFileTest, ReadFailsWhenTheFileEndsInsideTheDataChunk) {
    writeFile(path, riff("WAVE", fmtChunk + chunkDeclaring("data", 100, "0123456789")));
    {
        WaveFile wave;
        ASSERT_EQ(wave.open(path.c_str(), nullptr, WaveFile::readMode), S_OK);
        EXPECT_EQ(wave.dataSize(), 100u);
        char buffer[100];
        std::uint32_t got = 77;
        // The chunk promises 100 bytes and the file holds 10. This kind of read gives all or
        // nothing, so it fails with a count of 0 and does not report the 10.
        EXPECT_EQ(wave.read(buffer, sizeof buffer, &got), E_FAIL);
        EXPECT_EQ(got, 0u);
    }
    WaveFile wave;
    ASSERT_EQ(wave.open(path.c_str(), nullptr, WaveFile::readMode), S_OK);
    char frame[4];
    std::uint32_t got = 0;
    ASSERT_EQ(wave.read(frame, 4, &got), S_OK);
    ASSERT_EQ(wave.read(frame, 4, &got), S_OK);
    EXPECT_EQ(std::string(frame, 4), "4567");
    // Eight of the ten bytes are used up, so a request for 4 finds only 2 and fails. The two whole
    // reads before it are not affected.
    EXPECT_EQ(wave.read(frame, 4, &got), E_FAIL);
}

// Block reads go straight to the caller and say when the file ended before its "data" chunk.
TEST_F(WaveFileTest, BlockReadSaysHowMuchCameAndWhetherTheDataEndedEarly) {
    writeFile(path, riff("WAVE", fmtChunk + chunkDeclaring("data", 100, "0123456789")));
    WaveFile wave;
    ASSERT_EQ(wave.open(path.c_str(), nullptr, WaveFile::readMode), S_OK);
    // Counts what the file really holds, 10, not the 100 that the chunk header declares.
    EXPECT_EQ(wave.dataBytesLeft(), 10u);
    unsigned char buffer[64];
    WaveFile::Transfer got = wave.read(std::span<unsigned char>(buffer, 4));
    EXPECT_EQ(got.result, S_OK);
    EXPECT_EQ(got.bytes, 4u);
    EXPECT_FALSE(got.endedEarly);
    // Asks for 64 and gets the 6 bytes left. Unlike the byte read, this is a success with a short
    // count, and endedEarly says that the chunk had promised more.
    got = wave.read(std::span<unsigned char>(buffer, sizeof buffer));
    EXPECT_EQ(got.result, S_OK);
    EXPECT_EQ(got.bytes, 6u);
    EXPECT_TRUE(got.endedEarly);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 6), "456789");
    got = wave.read(std::span<unsigned char>(buffer, sizeof buffer));
    EXPECT_EQ(got.bytes, 0u);

    writeFile(path, riff("WAVE", fmtChunk + chunk("data", "0123456789") + chunk("junk", "zzzz")));
    ASSERT_EQ(wave.open(path.c_str(), nullptr, WaveFile::readMode), S_OK);
    got = wave.read(std::span<unsigned char>(buffer, sizeof buffer));
    EXPECT_EQ(got.bytes, 10u);
    // Again fewer bytes came than were asked for, but the chunk is complete, so a short count
    // alone does not mean that the file was cut off.
    EXPECT_FALSE(got.endedEarly);
    // Byte reads and block reads follow each other on one stream.
    ASSERT_EQ(wave.open(path.c_str(), nullptr, WaveFile::readMode), S_OK);
    std::uint32_t count = 0;
    // The three reads take 3, 5 and the last 2 bytes. If either kind kept its own position, bytes
    // would be repeated or skipped between them.
    ASSERT_EQ(wave.read(buffer, 3, &count), S_OK);
    got = wave.read(std::span<unsigned char>(buffer, 5));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got.bytes), "34567");
    ASSERT_EQ(wave.read(buffer, 10, &count), S_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), count), "89");
}

TEST_F(WaveFileTest, BlockWritesFollowByteWritesInOrder) {
    {
        WaveFile wave;
        ASSERT_EQ(wave.open(path.c_str(), &stereo8k, WaveFile::writeMode), S_OK);
        ASSERT_EQ(writeAll(wave, "abcd"), S_OK);
        // Three whole buffers, so the block cannot fit behind the 4 bytes that are already
        // waiting. Those must reach the file first or the order would change.
        const std::string block = counting(3 * RiffFile::bufferSize);
        const WaveFile::Transfer put = wave.write(
            std::span(reinterpret_cast<const unsigned char*>(block.data()), block.size()), 4);
        EXPECT_EQ(put.result, S_OK);
        EXPECT_EQ(put.bytes, block.size());
        ASSERT_EQ(writeAll(wave, "wxyz"), S_OK);
        ASSERT_EQ(wave.close(), S_OK);
    }
    const std::string file = readFile(path);
    EXPECT_EQ(readLe32(file, 52), 8 + 3 * RiffFile::bufferSize);
    EXPECT_EQ(file.substr(56), "abcd" + counting(3 * RiffFile::bufferSize) + "wxyz");
}

// --- Arguments, states, reopening ---------------------------------------------------------------

TEST_F(WaveFileTest, CallsWithoutArgumentsOrOutOfOrderAreRefused) {
    WaveFile wave;
    char buffer[4];
    std::uint32_t count = 0;
    // Closing an object that was never opened is accepted, whereas closing a finished output a
    // second time, further down, is refused.
    EXPECT_EQ(wave.close(), S_OK);
    EXPECT_EQ(wave.read(buffer, 4, &count), CO_E_NOTINITIALIZED);
    EXPECT_EQ(wave.write(4, buffer, &count), CO_E_NOTINITIALIZED);
    EXPECT_EQ(wave.open(nullptr, nullptr, WaveFile::readMode), E_INVALIDARG);
    EXPECT_EQ(wave.format(), nullptr);

    // This output gets no samples, so the close below leaves a valid file with empty data, which
    // the read checks then open.
    ASSERT_EQ(wave.open(path.c_str(), &stereo8k, WaveFile::writeMode), S_OK);
    EXPECT_EQ(wave.write(4, nullptr, &count), E_INVALIDARG);
    EXPECT_EQ(wave.write(4, buffer, nullptr), E_INVALIDARG);
    EXPECT_EQ(wave.read(buffer, 4, &count), E_FAIL);
    ASSERT_EQ(wave.close(), S_OK);
    EXPECT_EQ(wave.close(), CO_E_NOTINITIALIZED);

    ASSERT_EQ(wave.open(path.c_str(), nullptr, WaveFile::readMode), S_OK);
    EXPECT_EQ(wave.read(nullptr, 4, &count), E_INVALIDARG);
    EXPECT_EQ(wave.read(buffer, 4, nullptr), E_INVALIDARG);
    // A stale count must be set to 0 when the write is refused, so that a caller who looks only at
    // the count does not take the bytes as written.
    count = 9;
    EXPECT_EQ(wave.write(4, "abcd", &count), E_FAIL);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(wave.close(), S_OK);
}

TEST_F(WaveFileTest, WritingWithoutAFormatLeavesAnExistingFileAlone) {
    writeFile(path, "keep me");
    WaveFile wave;
    // The missing format has to be noticed before the file is created, since creating it would
    // already have emptied the existing one.
    EXPECT_EQ(wave.open(path.c_str(), nullptr, WaveFile::writeMode), E_INVALIDARG);
    EXPECT_FALSE(wave.isOpen());
    EXPECT_EQ(readFile(path), "keep me");
}

TEST_F(WaveFileTest, OutputThatCannotBeCreatedFailsWithNoFileOpen) {
    WaveFile wave;
    const std::string missingFolder = dir.file("no-such-folder/out.wav");
    EXPECT_EQ(wave.open(missingFolder.c_str(), &stereo8k, WaveFile::writeMode), E_FAIL);
    EXPECT_FALSE(wave.isOpen());
    // The failed open still counts as an attempt to write, so close answers as it does for an
    // output that is already finished.
    EXPECT_EQ(wave.close(), CO_E_NOTINITIALIZED);
}

TEST_F(WaveFileTest, FormatOutlivesCloseUntilTheNextReadOpen) {
    const std::string mono = dir.file("mono.wav");
    writeFile(path, riff("WAVE", fmtChunk + dataChunk));
    writeFile(mono, riff("WAVE", chunk("fmt ", pcmFormat(1, 22050)) + dataChunk));
    WaveFile wave;
    ASSERT_EQ(wave.open(path.c_str(), nullptr, WaveFile::readMode), S_OK);
    ASSERT_EQ(wave.close(), S_OK);
    // Close releases the file but keeps the format record, so callers may still ask about the
    // sound afterwards. The next open for reading replaces it.
    ASSERT_NE(wave.format(), nullptr);
    EXPECT_EQ(wave.format()->channels, 2);

    ASSERT_EQ(wave.open(mono.c_str(), nullptr, WaveFile::readMode), S_OK);
    ASSERT_NE(wave.format(), nullptr);
    EXPECT_EQ(wave.format()->channels, 1);
    EXPECT_EQ(wave.format()->samplesPerSecond, 22050u);
}

TEST_F(WaveFileTest, OpeningAgainFinishesTheFileBeingWritten) {
    const std::string other = dir.file("other.wav");
    writeFile(other, riff("WAVE", fmtChunk + dataChunk));
    WaveFile wave;
    ASSERT_EQ(wave.open(path.c_str(), &stereo8k, WaveFile::writeMode), S_OK);
    ASSERT_EQ(writeAll(wave, "abc"), S_OK);
    // There is no close before this open. It must first write the pad byte and the sizes of the
    // old output, or that file would be left unfinished.
    ASSERT_EQ(wave.open(other.c_str(), nullptr, WaveFile::readMode), S_OK);
    EXPECT_EQ(readAll(wave, 8), "ABCDEFGH");

    const std::string finished = readFile(path);
    // 56 header bytes, 3 data bytes and 1 pad byte make 60, and the RIFF size is 8 less.
    ASSERT_EQ(finished.size(), 60u);
    EXPECT_EQ(readLe32(finished, 4), 52u);
    EXPECT_EQ(readLe32(finished, 44), 0u);
    // The zero is added as a character, because a string literal holding only a zero would add
    // nothing.
    EXPECT_EQ(finished.substr(48), "data" + le32(3) + "abc" + '\0');
}

// --- I/O errors ----------------------------------------------------------------------------------

TEST_F(WaveFileTest, DeviceWithNoSpaceFailsTheOpen) {
    // On Linux this device accepts an open for writing and then fails each write for lack of
    // space. Other systems may not have it.
    if (::access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "no /dev/full";
    }
    WaveFile wave;
    EXPECT_EQ(wave.open("/dev/full", &stereo8k, WaveFile::writeMode), E_FAIL);
    // The header was made but could not be written out: the file stays open until close, and
    // close keeps saying that it cannot finish it.
    EXPECT_TRUE(wave.isOpen());
    std::uint32_t written = 5;
    EXPECT_EQ(wave.write(4, "abcd", &written), E_FAIL);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(wave.close(), E_FAIL);
    // A failed close does not give the file up, so the second call tries again and fails for the
    // same reason.
    EXPECT_EQ(wave.close(), E_FAIL);
}

// Lowers the largest file this process may write, so that writes past it fail with EFBIG.
class WaveFileSizeLimit : public WaveFileTest {
protected:
    void SetUp() override {
        WaveFileTest::SetUp();
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &original_), 0);
        // The default action of this signal ends the process. Ignoring it makes the write return
        // an error instead, which is what these tests need.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    }
    // The limit and the handler belong to the whole process, so they must be put back for the
    // tests that run later. This is also called after a fatal failure in a test body.
    void TearDown() override {
        ::setrlimit(RLIMIT_FSIZE, &original_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    void limitFileSize(rlim_t bytes) {
        rlimit lowered = original_;
        // Only the soft limit is lowered. The hard limit stays, so the process can raise the soft
        // one again without special rights.
        lowered.rlim_cur = bytes;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
    }
    void liftLimit() { ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &original_), 0); }

    rlimit original_{};
    void (*previousHandler_)(int) = SIG_DFL;
};

TEST_F(WaveFileSizeLimit, WriteReportsAFailingFlushAndHowMuchWentIn) {
    // One and a half buffers: the first buffer can be written out in full, the second cannot.
    limitFileSize(RiffFile::bufferSize + RiffFile::bufferSize / 2);
    WaveFile wave;
    ASSERT_EQ(wave.open(path.c_str(), &stereo8k, WaveFile::writeMode), S_OK);
    const std::string samples = counting(3 * RiffFile::bufferSize);
    std::uint32_t written = 0;
    EXPECT_EQ(wave.write(static_cast<std::uint32_t>(samples.size()), samples.data(), &written),
              E_FAIL);
    // The first buffer reached the file; the second filled up but could not be written out.
    EXPECT_EQ(written, 2 * RiffFile::bufferSize - 56);
    EXPECT_EQ(wave.close(), E_FAIL);
}

TEST_F(WaveFileSizeLimit, FailedCloseKeepsTheFileAndALaterCloseFinishesIt) {
    limitFileSize(1000);
    WaveFile wave;
    ASSERT_EQ(wave.open(path.c_str(), &stereo8k, WaveFile::writeMode), S_OK);
    const std::string samples = counting(2001);
    // The file needs 56 + 2001 bytes and may hold 1000, yet the write succeeds, because the
    // samples so far lie only in the buffer. The error comes out at close.
    ASSERT_EQ(writeAll(wave, samples), S_OK);
    EXPECT_EQ(wave.close(), E_FAIL);
    EXPECT_TRUE(wave.isOpen());

    liftLimit();
    // The samples must still be held after the failed close, since nobody passes them in again.
    // 2001 bytes and a pad byte give 2002, and the RIFF size is 48 more, 2050.
    ASSERT_EQ(wave.close(), S_OK);
    EXPECT_FALSE(wave.isOpen());
    const std::string file = readFile(path);
    ASSERT_EQ(file.size(), 56u + 2002u);
    EXPECT_EQ(readLe32(file, 4), 2050u);
    EXPECT_EQ(readLe32(file, 44), 0u);
    EXPECT_EQ(readLe32(file, 52), 2001u);
    EXPECT_EQ(file.substr(56, 2001), samples);
    EXPECT_EQ(file.back(), '\0');
}

// When the open could not start the "data" chunk, no buffer was ever taken for writing; close
// must still be able to finish the (empty) file.
TEST_F(WaveFileSizeLimit, CloseAfterAFailedStartFinishesAnEmptyFile) {
    // Ten bytes are fewer than even the 12 of the RIFF header, so nothing of the layout can be
    // completed during the open.
    limitFileSize(10);
    WaveFile wave;
    ASSERT_EQ(wave.open(path.c_str(), &stereo8k, WaveFile::writeMode), E_FAIL);
    ASSERT_TRUE(wave.isOpen());

    liftLimit();
    ASSERT_EQ(wave.close(), S_OK);
    const std::string file = readFile(path);
    ASSERT_EQ(file.size(), 56u);
    EXPECT_EQ(readLe32(file, 4), 48u);
    EXPECT_EQ(readLe32(file, 44), 0u);
    EXPECT_EQ(file.substr(48), "data" + le32(0));
}

// --- The 32-bit size limit ---------------------------------------------------------------------

// With a PCM header the samples start at 56; the file may grow to 0xFFFFFFFF + 8 bytes. The
// largest data size that fits is even, since an odd one needs a pad byte.
TEST_F(WaveFileTest, DataStopsWhereTheRiffSizeWouldOverflow) {
    // The file may be 4294967303 bytes long. Less the 56 of the header that leaves 4294967247,
    // which is odd and would need a pad byte, so the limit is one lower, 4294967246.
    constexpr std::int64_t largestData = 0xFFFFFFFFLL + 8 - 56 - 1;
    static_assert(largestData % 2 == 0);
    {
        // Skip where the file system cannot hold a sparse file of this length.
        const std::string probe = dir.file("probe");
        writeFile(probe, "");
        if (::truncate(probe.c_str(), 56 + largestData) != 0) {
            GTEST_SKIP() << "no room for a sparse 4 GiB file here";
        }
    }
    {
        WaveFile wave;
        ASSERT_EQ(wave.open(path.c_str(), &stereo8k, WaveFile::writeMode), S_OK);
        // Leaves room for exactly 3 more bytes, so the write of 4 has to be split at the limit.
        ASSERT_TRUE(WaveFileTestPeer::moveWritePosition(wave, 56 + largestData - 3));
        std::uint32_t written = 0;
        // A write that meets the limit takes what fits and reports failure with the true count.
        // The next one finds no room at all and reports 0.
        EXPECT_EQ(wave.write(4, "wxyz", &written), E_FAIL);
        EXPECT_EQ(written, 3u);
        EXPECT_EQ(wave.write(1, "!", &written), E_FAIL);
        EXPECT_EQ(written, 0u);
        // Reaching the limit is no lasting error: the file can still be finished, with sizes that
        // fit in 32 bits.
        ASSERT_EQ(wave.close(), S_OK);
    }
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 56 + largestData);
    // Only the header is loaded, since the whole file would be about 4 GiB in memory.
    const std::string header = readFileStart(path, 56);
    ASSERT_EQ(header.size(), 56u);
    // 48 + 4294967246 is 0xFFFFFFFE, one below the largest value that the field can hold.
    EXPECT_EQ(readLe32(header, 4), 0xFFFFFFFEu);
    EXPECT_EQ(readLe32(header, 44), 0u);
    EXPECT_EQ(readLe32(header, 52), static_cast<std::uint32_t>(largestData));

    WaveFile input;
    ASSERT_EQ(input.open(path.c_str(), nullptr, WaveFile::readMode), S_OK);
    EXPECT_EQ(input.dataSize(), static_cast<std::uint32_t>(largestData));
}

// A block write takes whole frames only: the largest data size is rounded down to them, so a
// file at the limit still holds a whole number of frames.
TEST_F(WaveFileTest, BlockWritesStopAtTheLastWholeFrameBeforeTheLimit) {
    constexpr std::int64_t largestData = 0xFFFFFFFFLL + 8 - 56 - 1;
    constexpr std::int64_t wholeFrames = largestData / 4 * 4;
    // 4294967246 is 2 more than a multiple of 4, so the two limits differ. If they were equal,
    // this test could not tell whole frames from whole bytes.
    static_assert(wholeFrames != largestData);
    {
        const std::string probe = dir.file("probe");
        writeFile(probe, "");
        if (::truncate(probe.c_str(), 56 + largestData) != 0) {
            GTEST_SKIP() << "no room for a sparse 4 GiB file here";
        }
    }
    // This is the limit in bytes, not rounded to frames. The rounding is done by the block write
    // from the frame size it is given.
    EXPECT_EQ(WaveFile::largestDataSize(stereo8k), static_cast<std::uint64_t>(largestData));
    {
        WaveFile wave;
        ASSERT_EQ(wave.open(path.c_str(), &stereo8k, WaveFile::writeMode), S_OK);
        ASSERT_TRUE(WaveFileTestPeer::moveWritePosition(wave, 56 + wholeFrames - 8));
        static constexpr unsigned char frames[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        // Three frames are offered where two fit. The write takes 8 bytes and leaves the last 2
        // below the byte limit unused, as half a frame would shift the channels for whatever
        // follows.
        const WaveFile::Transfer put = wave.write(std::span(frames), 4);
        EXPECT_EQ(put.result, E_FAIL);
        EXPECT_EQ(put.bytes, 8u);
        EXPECT_EQ(wave.write(std::span(frames).first(4), 4).bytes, 0u);
        ASSERT_EQ(wave.close(), S_OK);
    }
    const std::string header = readFileStart(path, 56);
    ASSERT_EQ(header.size(), 56u);
    EXPECT_EQ(readLe32(header, 52), static_cast<std::uint32_t>(wholeFrames));
    // The RIFF size follows the data really written: 48 + 4294967244 is 4294967292, which still
    // fits in 32 bits.
    EXPECT_EQ(readLe32(header, 4), static_cast<std::uint32_t>(48 + wholeFrames));
}

} // namespace
