// Recognising a file by its bytes, the names that disagree with them, and the output format
// chosen from the input, the output's name and --bits.
#include "FormatProbe.h"
#include "SoundInput.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace tarvoss::formats;

struct ProbeCase {
    const char* name;
    std::string head;
    std::optional<Container> container;
};

class Probes : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(Probes, magicBytesDecide) {
    const ProbeCase& row = GetParam();
    const auto* bytes = reinterpret_cast<const unsigned char*>(row.head.data());
    const Probe probe = probeBytes({bytes, row.head.size()});
    EXPECT_EQ(probe.container, row.container);
    EXPECT_EQ(probe.refusal.empty(), row.container.has_value()) << probe.refusal;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, Probes,
    ::testing::Values(
        ProbeCase{"wave", std::string("RIFF\x24\0\0\0WAVEfmt ", 16), Container::wave},
        ProbeCase{"rf64", std::string("RF64\xff\xff\xff\xffWAVEds64", 16), Container::rf64},
        ProbeCase{"riff_not_wave", std::string("RIFF\x24\0\0\0AVI LIST", 16), std::nullopt},
        ProbeCase{"aiff",
                  std::string("FORM\0\0\0\x20"
                              "AIFFCOMM",
                              16),
                  Container::aiff},
        ProbeCase{"aifc",
                  std::string("FORM\0\0\0\x20"
                              "AIFCFVER",
                              16),
                  Container::aiff},
        ProbeCase{"flac", "fLaC\0\0\0\x22", Container::flac},
        ProbeCase{"opus", std::string("OggS\0\2", 6) + std::string(22, '\0') + "OpusHead",
                  Container::opus},
        ProbeCase{"vorbis", std::string("OggS\0\2", 6) + std::string(22, '\0') + "\x01vorbis",
                  Container::vorbis},
        ProbeCase{"ogg_other",
                  std::string("OggS\0\2", 6) + std::string(22, '\0') +
                      "\x7f"
                      "FLAC",
                  std::nullopt},
        ProbeCase{"mp3_id3", "ID3\x04\0\0", Container::mp3},
        ProbeCase{"mp3_frame", "\xff\xfb\x90\x64", Container::mp3},
        ProbeCase{"aac_adts", "\xff\xf1\x50\x80", std::nullopt},
        ProbeCase{"html", "<!DOCTYPE html>", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Probes, refusalShowsTheFirstBytes) {
    const std::string head = "\x7f"
                             "ELF\2\1";
    const Probe probe =
        probeBytes({reinterpret_cast<const unsigned char*>(head.data()), head.size()});
    EXPECT_EQ(probe.refusal, "not a sound file (it starts with \".ELF\" (7F 45 4C 46))");
}

TEST(Probes, namesThatDisagreeWithTheBytes) {
    EXPECT_EQ(nameMismatch("talk.wav", Container::flac), "a FLAC stream in a file named .wav");
    EXPECT_EQ(nameMismatch("dir.x/talk.MP3", Container::opus),
              "an Ogg Opus stream in a file named .MP3");
    EXPECT_EQ(nameMismatch("talk.wav", Container::rf64), "");
    EXPECT_EQ(nameMismatch("talk.flac", Container::flac), "");
    EXPECT_EQ(nameMismatch("talk", Container::flac), "");
    EXPECT_EQ(nameMismatch("talk.bin", Container::flac), "");
}

struct PlanCase {
    const char* name;
    SoundFormat input;
    const char* outputName;
    BitsChoice bits;
    SoundFormat output;
    const char* note; // a part of the notes; empty: none
};

class OutputPlans : public ::testing::TestWithParam<PlanCase> {};

TEST_P(OutputPlans, containerAndDepthChosen) {
    const PlanCase& row = GetParam();
    OpenedInput input;
    input.format = row.input;
    const OutputPlan plan = planOutput(input, OutputRequest{row.outputName, row.bits, true});
    EXPECT_EQ(plan.format, row.output);
    std::string notes;
    for (const std::string& note : plan.notes) {
        notes += note + "\n";
    }
    if (row.note[0] == '\0') {
        EXPECT_EQ(notes, "");
    } else {
        EXPECT_NE(notes.find(row.note), std::string::npos) << notes;
    }
}

constexpr SoundFormat wave24{Container::wave, Encoding::pcm24, 2, 48000};
constexpr SoundFormat mp3{Container::mp3, Encoding::lossy, 2, 44100};

INSTANTIATE_TEST_SUITE_P(
    Formats, OutputPlans,
    ::testing::Values(
        PlanCase{"same_container_kept", wave24, "out.wav", BitsChoice::keep, wave24, ""},
        PlanCase{"unknown_extension_keeps_input", wave24, "out.data", BitsChoice::keep, wave24, ""},
        PlanCase{"flac_keeps_depth",
                 wave24,
                 "out.flac",
                 BitsChoice::keep,
                 {Container::flac, Encoding::pcm24, 2, 48000},
                 ""},
        PlanCase{"bits_override",
                 wave24,
                 "out.wav",
                 BitsChoice::pcm16,
                 {Container::wave, Encoding::pcm16, 2, 48000},
                 ""},
        PlanCase{"float_into_flac_becomes_24",
                 {Container::wave, Encoding::float32, 1, 8000},
                 "out.flac",
                 BitsChoice::keep,
                 {Container::flac, Encoding::pcm24, 1, 8000},
                 "FLAC holds no 32-bit float samples: written as 24-bit PCM"},
        PlanCase{"rf64_named_wav_stays",
                 {Container::rf64, Encoding::pcm16, 2, 48000},
                 "out.wav",
                 BitsChoice::keep,
                 {Container::rf64, Encoding::pcm16, 2, 48000},
                 ""},
        PlanCase{
            "lossy_to_lossy_said", mp3, "out.mp3", BitsChoice::keep, mp3,
            "an OUTPUT ending in .flac or .wav keeps the levelled sound without a second loss"},
        PlanCase{"lossy_to_lossless",
                 mp3,
                 "out.flac",
                 BitsChoice::keep,
                 {Container::flac, Encoding::pcm24, 2, 44100},
                 ""},
        PlanCase{"bits_on_lossy_output",
                 wave24,
                 "out.ogg",
                 BitsChoice::pcm24,
                 {Container::vorbis, Encoding::lossy, 2, 48000},
                 "--bits does not apply to Ogg Vorbis output"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OutputPlans, bitsParsed) {
    EXPECT_EQ(parseBits("16"), BitsChoice::pcm16);
    EXPECT_EQ(parseBits("24"), BitsChoice::pcm24);
    EXPECT_EQ(parseBits("32"), BitsChoice::pcm32);
    EXPECT_EQ(parseBits("float"), BitsChoice::float32);
    EXPECT_EQ(parseBits("8"), std::nullopt);
    EXPECT_EQ(parseBits(""), std::nullopt);
}

} // namespace
