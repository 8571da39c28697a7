// tarvoss-cli on recordings of every container and depth: small files written by sox and ffmpeg
// are levelled and read back by ffprobe and sox with the expected format, length and tags; wide
// samples whose low bits are zero level exactly as their 16-bit version does.
#include "FormatsTestSupport.h"
#include "SoundTestFiles.h"

#include "SoundInput.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace tarvoss::formats;
using namespace formatstest;
using riffbytes::TempDir;

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

CliRun runCli(const TempDir& dir, const std::string& arguments) {
    const std::string errPath = dir.file("stderr.txt");
    const CommandResult result = runCommand("{ " + std::string(TARVOSS_CLI) + " " + arguments +
                                            " 2>" + quote(errPath) + "; }");
    return {result.status, result.output, riffbytes::readFile(errPath)};
}

// ffprobe's view of a file's first stream and its container, as key=value lines.
std::string probe(const std::string& path) {
    return runCommand(
               "ffprobe -v error -show_entries "
               "stream=codec_name,channels,sample_rate,bits_per_raw_sample:stream_tags=title,"
               "artist:format=format_name:format_tags=title,artist -of default=nw=1 " +
               quote(path))
        .output;
}

std::uint64_t soxFrames(const std::string& path) {
    return std::strtoull(runCommand("soxi -s " + quote(path)).output.c_str(), nullptr, 10);
}

struct FileCase {
    const char* name;
    const char* make;   // shell command that writes %s
    const char* input;  // its file name
    const char* output; // the levelled file's name
    const char* options;
    std::vector<std::string> expected; // lines ffprobe must print
    const char* said;                  // a part of standard error; empty: nothing is said
};

void PrintTo(const FileCase& row, std::ostream* out) {
    *out << row.name;
}

class CliFormats : public ::testing::TestWithParam<FileCase> {};

TEST_P(CliFormats, levelledIntoTheSameForm) {
    if (!haveTool("sox") || !haveTool("ffmpeg") || !haveTool("ffprobe")) {
        GTEST_SKIP() << "sox and ffmpeg are needed";
    }
    const FileCase& row = GetParam();
    TempDir dir;
    const std::string input = dir.file(row.input);
    const std::string output = dir.file(row.output);
    char command[1024];
    std::snprintf(command, sizeof command, row.make, quote(input).c_str());
    ASSERT_EQ(runCommand(command).status, 0) << command;

    const CliRun run =
        runCli(dir, "level " + quote(input) + " " + quote(output) + " " + row.options);
    ASSERT_EQ(run.status, 0) << run.err;
    if (row.said[0] == '\0') {
        EXPECT_EQ(run.err, "");
    } else {
        EXPECT_NE(run.err.find(row.said), std::string::npos) << run.err;
    }
    const std::string seen = probe(output);
    for (const std::string& line : row.expected) {
        EXPECT_NE(seen.find(line + "\n"), std::string::npos) << line << " in\n" << seen;
    }
    const OpenedInput levelled = openSoundInput(output);
    ASSERT_TRUE(levelled.ok()) << levelled.error;
    // A lossy input's length is what its decoder makes of its padding.
    const OpenedInput original = openSoundInput(input);
    if (!isLossy(original.format.container) && !isLossy(levelled.format.container)) {
        EXPECT_EQ(soxFrames(output), soxFrames(input));
    }
}

#define SINE_WAV "sox -D -n -r 48000 -c 2 %s synth 0.3 sine 300 sine 500 gain -6 "
#define FF_SINE "ffmpeg -v error -f lavfi -i sine=f=330:d=0.3:r=48000 -metadata title=Talk "

INSTANTIATE_TEST_SUITE_P(
    Formats, CliFormats,
    ::testing::Values(
        FileCase{"wave24",
                 "sox -D -n -r 48000 -c 2 -b 24 %s synth 0.3 sine 300",
                 "in.wav",
                 "out.wav",
                 "",
                 {"codec_name=pcm_s24le", "channels=2", "sample_rate=48000"},
                 ""},
        FileCase{"wave8_mono",
                 "sox -D -n -r 8000 -c 1 -b 8 %s synth 0.3 sine 300",
                 "in.wav",
                 "out.wav",
                 "",
                 {"codec_name=pcm_u8", "channels=1", "sample_rate=8000"},
                 ""},
        FileCase{"wave32",
                 "sox -D -n -r 44100 -c 2 -b 32 %s synth 0.3 sine 300",
                 "in.wav",
                 "out.wav",
                 "",
                 {"codec_name=pcm_s32le"},
                 ""},
        FileCase{"wave_float",
                 "sox -D -n -r 44100 -c 2 -e floating-point -b 32 %s synth 0.3 sine 300",
                 "in.wav",
                 "out.wav",
                 "",
                 {"codec_name=pcm_f32le"},
                 ""},
        FileCase{"wave_double",
                 "sox -D -n -r 44100 -c 1 -e floating-point -b 64 %s synth 0.3 sine 300",
                 "in.wav",
                 "out.wav",
                 "",
                 {"codec_name=pcm_f64le", "channels=1"},
                 ""},
        FileCase{"wave16_to_24_by_bits",
                 "sox -D -n -r 22050 -c 2 -b 16 %s synth 0.3 sine 300",
                 "in.wav",
                 "out.wav",
                 "--bits 24",
                 {"codec_name=pcm_s24le"},
                 ""},
        FileCase{"wave24_to_flac_by_name",
                 "sox -D -n -r 48000 -c 2 -b 24 %s synth 0.3 sine 300",
                 "in.wav",
                 "out.flac",
                 "",
                 {"codec_name=flac", "bits_per_raw_sample=24"},
                 ""},
        FileCase{
            "flac16_tags",
            FF_SINE "-metadata artist=Someone -c:a flac -sample_fmt s16 %s",
            "in.flac",
            "out.flac",
            "",
            // Vorbis comment names are read in any case, and written in upper case.
            {"codec_name=flac", "bits_per_raw_sample=16", "TAG:TITLE=Talk", "TAG:ARTIST=Someone"},
            ""},
        FileCase{"flac_tags_into_wave",
                 FF_SINE "-c:a flac %s",
                 "in.flac",
                 "out.wav",
                 "",
                 {"codec_name=pcm_s16le", "TAG:title=Talk"},
                 ""},
        FileCase{"aiff24",
                 "sox -D -n -r 44100 -c 2 -b 24 %s synth 0.3 sine 300",
                 "in.aiff",
                 "out.aiff",
                 "",
                 {"codec_name=pcm_s24be", "format_name=aiff"},
                 ""},
        FileCase{"wave64",
                 "sox -D -n -r 44100 -c 2 -b 16 %s synth 0.3 sine 300",
                 "in.w64",
                 "out.w64",
                 "",
                 {"codec_name=pcm_s16le", "format_name=w64"},
                 ""},
        FileCase{"mp3_tags",
                 FF_SINE "-c:a libmp3lame %s",
                 "in.mp3",
                 "out.mp3",
                 "",
                 {"codec_name=mp3", "TAG:title=Talk"},
                 "decoded and encoded again"},
        FileCase{"vorbis",
                 FF_SINE "-c:a libvorbis %s",
                 "in.ogg",
                 "out.ogg",
                 "",
                 {"codec_name=vorbis", "TAG:TITLE=Talk"},
                 "decoded and encoded again"},
        FileCase{"opus",
                 FF_SINE "-c:a libopus %s",
                 "in.opus",
                 "out.opus",
                 "",
                 {"codec_name=opus", "TAG:TITLE=Talk"},
                 "decoded and encoded again"},
        FileCase{"mp3_to_flac",
                 FF_SINE "-c:a libmp3lame %s",
                 "in.mp3",
                 "out.flac",
                 "",
                 {"codec_name=flac", "bits_per_raw_sample=24"},
                 ""},
        FileCase{"flac_named_wav",
                 "sox -D -n -r 48000 -c 1 -b 16 -t flac %s synth 0.3 sine 300",
                 "in.wav",
                 "out.flac",
                 "",
                 {"codec_name=flac"},
                 "a FLAC stream in a file named .wav"}),
    [](const auto& info) { return std::string(info.param.name); });

// A wide file whose low bits are zero levels to the bytes of its 16-bit version in its high bits,
// with the same multiplier changes and clips; a float file of exact 16-bit values to within the
// rounding of the 16-bit version.
TEST(CliFormats, lowBitsZeroLevelAsSixteenBits) {
    if (!haveTool("sox")) {
        GTEST_SKIP() << "sox is needed";
    }
    TempDir dir;
    riffbytes::writeFile(dir.file("in16.wav"),
                         soundtest::pcmWave(2, 44100, soundtest::burstSignal(2, 44100, 3)));
    const CliRun reference =
        runCli(dir, "level " + quote(dir.file("in16.wav")) + " " + quote(dir.file("out16.wav")));
    ASSERT_EQ(reference.status, 0) << reference.err;
    OpenedInput out16 = openSoundInput(dir.file("out16.wav"));
    ASSERT_TRUE(out16.ok());
    const FrameBlock levelled16 = readAll(*out16.source);

    struct Row {
        const char* name;
        const char* soxOptions;
    };
    for (const Row& row :
         {Row{"24", "-b 24"}, Row{"32", "-b 32"}, Row{"float", "-e floating-point -b 32"}}) {
        const std::string wide = dir.file(std::string("in") + row.name + ".wav");
        ASSERT_EQ(runCommand("sox -D " + quote(dir.file("in16.wav")) + " " + row.soxOptions + " " +
                             quote(wide))
                      .status,
                  0);
        const std::string out = dir.file(std::string("out") + row.name + ".wav");
        const CliRun run = runCli(dir, "level " + quote(wide) + " " + quote(out));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, reference.out) << row.name << ": the same changes and clips";
        OpenedInput levelled = openSoundInput(out);
        ASSERT_TRUE(levelled.ok()) << levelled.error;
        const FrameBlock block = readAll(*levelled.source);
        ASSERT_EQ(block.frames(), levelled16.frames()) << row.name;
        const auto expected = levelled16.samples<std::int16_t>();
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (block.format().type == SampleType::int32) {
                ASSERT_EQ(block.samples<std::int32_t>()[i] >> 16, expected[i])
                    << row.name << " sample " << i;
            } else {
                ASSERT_NEAR(block.samples<float>()[i] * 32768.0, expected[i] + 0.5, 0.5)
                    << row.name << " sample " << i;
            }
        }
    }
}

// A FLAC file cut short is levelled as far as it can be read, and the command says how far.
TEST(CliFormats, cutShortFileLevelledAsFarAsItGoes) {
    if (!haveTool("sox")) {
        GTEST_SKIP() << "sox is needed";
    }
    TempDir dir;
    const std::string whole = dir.file("whole.flac");
    ASSERT_EQ(
        runCommand("sox -D -n -r 8000 -c 1 -b 16 " + quote(whole) + " synth 2 sine 300").status, 0);
    riffbytes::writeFile(dir.file("cut.flac"), riffbytes::readFile(whole).substr(0, 3000));
    const CliRun run =
        runCli(dir, "level " + quote(dir.file("cut.flac")) + " " + quote(dir.file("out.flac")));
    ASSERT_EQ(run.status, 0) << run.err;
    OpenedInput levelled = openSoundInput(dir.file("out.flac"));
    ASSERT_TRUE(levelled.ok()) << levelled.error;
    const std::size_t frames = readAll(*levelled.source).frames();
    EXPECT_GT(frames, 0u);
    EXPECT_LT(frames, 16000u);
    EXPECT_EQ(run.err, "tarvoss-cli: the input could not be read past frame " +
                           std::to_string(frames) + "; the frames before it are levelled\n");
}

// libsndfile is loaded only for a container of its own: levelling WAVE into WAVE maps neither it
// nor the codec libraries under it, levelling into FLAC does. The dynamic loader names each
// library it loads.
TEST(CliFormats, libsndfileLoadedOnlyForItsContainers) {
    TempDir dir;
    riffbytes::writeFile(dir.file("in.wav"),
                         soundtest::pcmWave(2, 8000, soundtest::burstSignal(2, 8000, 1)));
    struct Row {
        const char* output;
        bool loads;
    };
    for (const Row& row : {Row{"out.wav", false}, Row{"out.flac", true}}) {
        const std::string loader = dir.file(std::string(row.output) + ".loader.txt");
        const CommandResult run = runCommand(
            "{ LD_DEBUG=files " + std::string(TARVOSS_CLI) + " level " + quote(dir.file("in.wav")) +
            " " + quote(dir.file(row.output)) + " 2>" + quote(loader) + "; }");
        const std::string loaded = riffbytes::readFile(loader);
        ASSERT_EQ(run.status, 0) << loaded;
        ASSERT_NE(loaded.find("file=libLogger.so"), std::string::npos) << "the loader says nothing";
        for (const char* library : {"file=libsndfile.so", "file=libFLAC.so", "file=libvorbis.so"}) {
            EXPECT_EQ(loaded.find(library) != std::string::npos, row.loads)
                << row.output << ": " << library;
        }
    }
}

// An output that cannot be written is named as the user gave it, not as its temporary file.
TEST(CliFormats, refusedOutputIsNamedAsGiven) {
    TempDir dir;
    const std::string input = dir.file("in.wav");
    riffbytes::writeFile(
        input, soundtest::riff(
                   "WAVE", soundtest::chunk("fmt ", riffbytes::formatFields(1, 2, 44100, 4, 16)) +
                               soundtest::chunk("data", std::string(4000, '\1'))));
    const std::string output = dir.file("out.opus");
    const CliRun run = runCli(dir, "level " + quote(input) + " " + quote(output));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("to '" + output + "': Ogg Opus takes"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(".partial-"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(output));
}

struct RefusalCase {
    const char* name;
    std::string input; // bytes of the input; "<none>" for none
    const char* firstLine;
};

void PrintTo(const RefusalCase& row, std::ostream* out) {
    *out << row.name;
}

class CliRefusals : public ::testing::TestWithParam<RefusalCase> {};

// The first line says what the input is; the dialog's "Bad wave file." is no use for these.
TEST_P(CliRefusals, firstLineSaysWhatWasFound) {
    const RefusalCase& row = GetParam();
    TempDir dir;
    const std::string input = dir.file("in.wav");
    if (row.input != "<none>") {
        riffbytes::writeFile(input, row.input);
    }
    const CliRun run = runCli(dir, "level " + quote(input) + " " + quote(dir.file("out.wav")));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), std::string("tarvoss-cli: ") + row.firstLine);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.wav")));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, CliRefusals,
    ::testing::Values(
        RefusalCase{"missing", "<none>", "no such file"},
        RefusalCase{"text", "just text",
                    "not a sound file (it starts with \"just\" (6A 75 73 74))"},
        RefusalCase{
            "six_channels",
            soundtest::riff("WAVE",
                            soundtest::chunk("fmt ", riffbytes::formatFields(1, 6, 8000, 12, 16)) +
                                soundtest::chunk("data", std::string(24, '\0'))),
            "6 channels; only mono and stereo recordings can be levelled (mix it down to "
            "stereo first)"}),
    [](const auto& info) { return std::string(info.param.name); });

struct NothingCase {
    const char* name;
    const char* make;   // shell command that writes %s, the input
    const char* input;  // its name
    const char* output; // the levelled file's name
    bool written;       // else refused, with said on standard error and no output left
    const char* said;   // nullptr: written without a word on standard error
};

void PrintTo(const NothingCase& row, std::ostream* out) {
    *out << row.name;
}

class CliNothingToLevel : public ::testing::TestWithParam<NothingCase> {};

// A run that has no sound to level either writes a file that other programs open or is
// refused, saying why; it never leaves an empty file behind with a successful exit.
TEST_P(CliNothingToLevel, writesAFileOthersOpenOrRefuses) {
    const NothingCase& row = GetParam();
    if (!haveTool("sox") || !haveTool("ffmpeg")) {
        GTEST_SKIP() << "sox and ffmpeg are needed";
    }
    TempDir dir;
    const std::string input = dir.file(row.input);
    char command[512];
    std::snprintf(command, sizeof command, row.make, quote(input).c_str());
    ASSERT_EQ(runCommand(command).status, 0) << command;
    if (std::string(row.name) == "garbage_flac") {
        std::string flac = riffbytes::readFile(input);
        std::size_t at = 4;
        for (bool last = false; !last && at + 4 <= flac.size();) {
            last = (static_cast<unsigned char>(flac[at]) & 0x80) != 0;
            at += 4 + (std::size_t{static_cast<unsigned char>(flac[at + 1])} << 16 |
                       std::size_t{static_cast<unsigned char>(flac[at + 2])} << 8 |
                       std::size_t{static_cast<unsigned char>(flac[at + 3])});
        }
        for (; at < flac.size(); ++at) {
            flac[at] = static_cast<char>(at * 37 + 11);
        }
        riffbytes::writeFile(input, flac);
    }
    const std::string output = dir.file(row.output);
    const CliRun run = runCli(dir, "level " + quote(input) + " " + quote(output));
    if (row.said != nullptr) {
        EXPECT_NE(run.err.find(row.said), std::string::npos) << run.err;
    } else {
        EXPECT_EQ(run.err, "");
    }
    if (row.written) {
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(runCommand("ffmpeg -v error -i " + quote(output) + " -f null -").status, 0)
            << "ffmpeg cannot open the output";
        EXPECT_EQ(runCommand("sox " + quote(output) + " -n").status, 0)
            << "sox cannot open the output";
    } else {
        EXPECT_EQ(run.status, 1);
        EXPECT_FALSE(std::filesystem::exists(output));
    }
    EXPECT_EQ(soundtest::partialFiles(dir.path()), std::vector<std::string>{});
}

// The garbage FLAC keeps sox's metadata blocks and has its frames overwritten.
INSTANTIATE_TEST_SUITE_P(
    Formats, CliNothingToLevel,
    ::testing::Values(NothingCase{"garbage_flac", "sox -n -r 8000 -c 1 -b 16 %s synth 1 sine 300",
                                  "in.flac", "out.flac", false, "sound cannot be decoded"},
                      NothingCase{"empty_wave_to_flac", "sox -n -r 8000 -c 1 -b 16 %s trim 0 0",
                                  "in.wav", "out.flac", true, nullptr},
                      NothingCase{"empty_wave_to_mp3", "sox -n -r 8000 -c 1 -b 16 %s trim 0 0",
                                  "in.wav", "out.mp3", true, nullptr},
                      NothingCase{"empty_wave_to_opus", "sox -n -r 48000 -c 1 -b 16 %s trim 0 0",
                                  "in.wav", "out.opus", false, "the input holds no frames"}),
    [](const auto& info) { return std::string(info.param.name); });

struct RateRuleCase {
    const char* name;
    std::string input; // the bytes of in.wav
    const char* rate;  // as the refusal names it
};

void PrintTo(const RateRuleCase& row, std::ostream* out) {
    *out << row.name;
}

class CliRateRule : public ::testing::TestWithParam<RateRuleCase> {};

// One rule for the range of rates: level, analyze and dump refuse the same file, naming its
// rate, and write nothing.
TEST_P(CliRateRule, everyCommandRefusesNamingTheRate) {
    const RateRuleCase& row = GetParam();
    TempDir dir;
    const std::string input = dir.file("in.wav");
    riffbytes::writeFile(input, row.input);
    const std::string said = std::string("a sample rate of ") + row.rate + " Hz";
    for (const std::string& command :
         {"level " + quote(input) + " " + quote(dir.file("out.wav")), "analyze " + quote(input),
          "dump " + quote(input) + " --output " + quote(dir.file("dump.txt"))}) {
        const CliRun run = runCli(dir, command);
        EXPECT_EQ(run.status, 1) << command;
        EXPECT_NE(run.err.find(said), std::string::npos) << command << ": " << run.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.wav")));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, CliRateRule,
    ::testing::Values(
        RateRuleCase{"wave_past_any_recording", soundtest::riff("WAVE", soundtest::chunk("fmt ", riffbytes::formatFields(1, 2, 0xffffffffu, 4, 16)) + soundtest::chunk("data", std::string(400, '\1'))), "4294967295"}, RateRuleCase{"aiff_of_rate_zero",
                                                                                                                                                                                                                                     [] {
                                                                                                                                                                                                                                         const auto be32 =
                                                                                                                                                                                                                                             [](std::uint32_t
                                                                                                                                                                                                                                                    v) {
                                                                                                                                                                                                                                                 return std::string{
                                                                                                                                                                                                                                                     static_cast<
                                                                                                                                                                                                                                                         char>(
                                                                                                                                                                                                                                                         v >>
                                                                                                                                                                                                                                                         24),
                                                                                                                                                                                                                                                     static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                                                                                                                                                                                                                                                     static_cast<
                                                                                                                                                                                                                                                         char>(
                                                                                                                                                                                                                                                         v)};
                                                                                                                                                                                                                                             };
                                                                                                                                                                                                                                         const std::
                                                                                                                                                                                                                                             string
                                                                                                                                                                                                                                                 comm =
                                                                                                                                                                                                                                                     std::string{0, 1} + be32(100) + std::string{0, 16} +
                                                                                                                                                                                                                                                     std::string(
                                                                                                                                                                                                                                                         10,
                                                                                                                                                                                                                                                         '\0');
                                                                                                                                                                                                                                         const std::string ssnd =
                                                                                                                                                                                                                                             std::string(
                                                                                                                                                                                                                                                 8,
                                                                                                                                                                                                                                                 '\0') +
                                                                                                                                                                                                                                             std::string(
                                                                                                                                                                                                                                                 200,
                                                                                                                                                                                                                                                 '\3');
                                                                                                                                                                                                                                         const std::
                                                                                                                                                                                                                                             string body = "AIFFCOMM" + be32(18) + comm + "SSND" + be32(static_cast<std::uint32_t>(ssnd.size())) +
                                                                                                                                                                                                                                                           ssnd;
                                                                                                                                                                                                                                         return "FORM" +
                                                                                                                                                                                                                                                be32(static_cast<
                                                                                                                                                                                                                                                     std::
                                                                                                                                                                                                                                                         uint32_t>(
                                                                                                                                                                                                                                                    body.size())) +
                                                                                                                                                                                                                                                body;
                                                                                                                                                                                                                                     }(),
                                                                                                                                                                                                                                     "0"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
