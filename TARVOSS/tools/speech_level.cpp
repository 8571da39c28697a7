// Levels a 16-bit WAVE file with the speech mode, for trying its settings on material:
//   speech-level IN OUT [preset] [lookahead=MS] [gate=DB10|off] [pause=MS] [target=DB10|off]
//                [strength=PCT] [maxgain=DB10] [mingain=DB10] [ceiling=DB10|off] [ramp=MS]
#include "SpeechEngine.h"
#include "WaveFile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace tarvoss;
using namespace qelvan::speech;

namespace {

bool setOption(SpeechSettings& s, const std::string& arg) {
    const std::size_t eq = arg.find('=');
    if (arg == "preset") {
        s = speechPreset();
        return true;
    }
    if (eq == std::string::npos) {
        return false;
    }
    const std::string key = arg.substr(0, eq);
    const std::string value = arg.substr(eq + 1);
    const bool off = value == "off";
    const int number = std::atoi(value.c_str());
    if (key == "lookahead") {
        s.lookaheadMs = static_cast<std::uint32_t>(number);
    } else if (key == "gate") {
        s.gateDb10 = off ? std::nullopt : std::optional<std::int32_t>(number);
    } else if (key == "pause") {
        s.pauseMs = static_cast<std::uint32_t>(number);
    } else if (key == "target") {
        s.targetLevelDb10 = off ? std::nullopt : std::optional<std::int32_t>(number);
    } else if (key == "strength") {
        s.strengthPercent = static_cast<std::uint32_t>(number);
    } else if (key == "maxgain") {
        s.maxGainDb10 = number;
    } else if (key == "mingain") {
        s.minGainDb10 = number;
    } else if (key == "ceiling") {
        s.ceilingDb10 = off ? std::nullopt : std::optional<std::int32_t>(number);
    } else if (key == "memory") {
        s.phraseMemoryMs = static_cast<std::uint32_t>(number);
    } else if (key == "ramp") {
        s.rampMs = static_cast<std::uint32_t>(number);
    } else {
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: speech-level IN OUT [preset] [KEY=VALUE]...\n");
        return 2;
    }
    SpeechSettings settings;
    for (int i = 3; i < argc; ++i) {
        if (!setOption(settings, argv[i])) {
            std::fprintf(stderr, "speech-level: cannot use '%s'\n", argv[i]);
            return 2;
        }
    }
    WaveFile input;
    if (input.open(argv[1], nullptr, WaveFile::readMode) != S_OK) {
        std::fprintf(stderr, "speech-level: cannot read %s\n", argv[1]);
        return 1;
    }
    const WaveFormat format = *input.format();
    if (format.bitsPerSample != 16 || format.channels < 1 || format.channels > 2) {
        std::fprintf(stderr, "speech-level: %s is not 16-bit mono or stereo\n", argv[1]);
        return 1;
    }
    std::vector<std::int16_t> samples(input.dataSize() / 2);
    std::uint32_t got = 0;
    input.read(samples.data(), static_cast<std::uint32_t>(samples.size() * 2), &got);
    samples.resize(got / 2);
    input.close();

    SpeechEngine engine;
    if (!engine.configure(settings, format.samplesPerSecond, format.channels)) {
        std::fprintf(stderr, "speech-level: settings refused (%d)\n",
                     static_cast<int>(engine.refusal()));
        return 2;
    }
    const std::size_t channels = format.channels;
    const std::size_t frames = samples.size() / channels;
    const std::size_t prefill = std::min<std::size_t>(engine.latency(), frames);
    engine.prefill({samples.data(), prefill * channels});
    std::vector<std::int16_t> out(samples.begin() + static_cast<std::ptrdiff_t>(prefill * channels),
                                  samples.end());
    std::size_t written = engine.levelBlock(out);
    out.resize(frames * channels);
    written += engine.drain({out.data() + written * channels, out.size() - written * channels});

    WaveFile output;
    if (output.open(argv[2], &format, WaveFile::writeMode) != S_OK) {
        std::fprintf(stderr, "speech-level: cannot create %s\n", argv[2]);
        return 1;
    }
    std::uint32_t put = 0;
    output.write(static_cast<std::uint32_t>(written * channels * 2), out.data(), &put);
    output.close();
    std::printf("%zu frames, %u phrases, %u pauses, %llu frames limited, %llu saturated\n", written,
                engine.phrases(), engine.pauses(),
                static_cast<unsigned long long>(engine.framesLimited()),
                static_cast<unsigned long long>(engine.samplesSaturated()));
    return 0;
}
