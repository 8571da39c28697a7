// make-demo-recording: writes a deterministic 16-bit 44.1 kHz WAVE file of speech-like bursts at
// uneven loudness, with stretches of exact silence between the phrases, to try the leveller on.
#include "WaveFile.h"
#include "main/LastResort.h"
#include "text/PrintableText.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t sampleRate = 44100;
constexpr std::uint32_t maxSeconds = 24000; // keeps a stereo file's data under 4 GiB
constexpr int sineSteps = 4096;             // one period
constexpr int harmonics = 10;

// A small deterministic generator (xorshift64*), the same on every platform.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed != 0 ? seed : 0x9e3779b97f4a7c15ull) {}
    std::uint64_t next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545f4914f6cdd1dull;
    }
    // A whole number in [low, high].
    std::int64_t between(std::int64_t low, std::int64_t high) {
        return low + static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(high - low + 1));
    }

private:
    std::uint64_t state_;
};

// sin over one period in sineSteps steps, scaled to +-32767.
const std::array<std::int32_t, sineSteps>& sineTable() {
    static const std::array<std::int32_t, sineSteps> table = [] {
        std::array<std::int32_t, sineSteps> values{};
        for (int step = 0; step < sineSteps; ++step) {
            values[static_cast<std::size_t>(step)] = static_cast<std::int32_t>(
                std::lround(32767.0 * std::sin(2.0 * std::numbers::pi * step / sineSteps)));
        }
        return values;
    }();
    return table;
}

std::int32_t sineAt(std::uint32_t phase) {
    return sineTable()[phase >> 20];
}

// A hump over length frames: 0 at both ends, 32767 in the middle.
std::int32_t hump(std::uint64_t position, std::uint64_t length) {
    return sineAt(static_cast<std::uint32_t>((position << 31) / length));
}

// Writes frames to the WAVE file in blocks.
class FrameSink {
public:
    FrameSink(tarvoss::WaveFile& file, unsigned channels) : file_(file), channels_(channels) {}

    bool put(std::int32_t left, std::int32_t right) {
        appendSample(left);
        if (channels_ == 2) {
            appendSample(right);
        }
        ++frames_;
        return bytes_.size() < blockBytes || flush();
    }
    bool putSilence(std::uint64_t frames) {
        for (std::uint64_t frame = 0; frame < frames; ++frame) {
            if (!put(0, 0)) {
                return false;
            }
        }
        return true;
    }
    bool flush() {
        if (bytes_.empty()) {
            return true;
        }
        std::uint32_t written = 0;
        const auto size = static_cast<std::uint32_t>(bytes_.size());
        const bool ok =
            file_.write(size, bytes_.data(), &written) == tarvoss::S_OK && written == size;
        bytes_.clear();
        return ok;
    }
    std::uint64_t frames() const { return frames_; }

private:
    static constexpr std::size_t blockBytes = 64 * 1024;

    void appendSample(std::int32_t sample) {
        const auto bits = static_cast<std::uint16_t>(static_cast<std::int16_t>(
            sample > 32767 ? 32767 : (sample < -32768 ? -32768 : sample)));
        bytes_.push_back(static_cast<unsigned char>(bits & 0xff));
        bytes_.push_back(static_cast<unsigned char>(bits >> 8));
    }

    tarvoss::WaveFile& file_;
    unsigned channels_;
    std::vector<unsigned char> bytes_;
    std::uint64_t frames_ = 0;
};

// The peak sample of a phrase, quiet and loud in turn so that the leveller has work to do: the
// loud phrases after quiet ones clip under the gain the quiet ones left in force.
constexpr std::array<std::int32_t, 8> phrasePeaks = {1400,  22000, 5000, 600,
                                                     31000, 9000,  2200, 16000};

struct Generator {
    Random random;
    FrameSink& sink;
    std::uint64_t totalFrames;

    std::uint64_t framesLeft() const {
        return sink.frames() < totalFrames ? totalFrames - sink.frames() : 0;
    }
    std::uint64_t milliseconds(std::int64_t low, std::int64_t high) {
        return static_cast<std::uint64_t>(random.between(low, high)) * sampleRate / 1000;
    }

    // A voiced syllable: harmonics of a gliding fundamental, two formant regions stressed,
    // under a hump envelope; some start with a short burst of noise.
    bool syllable(std::int32_t peak, std::int32_t rightShare) {
        const std::uint64_t length = std::min(milliseconds(90, 260), framesLeft());
        if (length == 0) {
            return true;
        }
        if (random.between(0, 3) == 0) {
            const std::uint64_t burst = std::min(milliseconds(25, 70), framesLeft());
            for (std::uint64_t t = 0; t < burst; ++t) {
                const auto noise = static_cast<std::int32_t>(random.between(-32767, 32767));
                const std::int64_t sample =
                    std::int64_t{noise} * hump(t, burst) / 32767 * (peak / 4) / 32767;
                if (!sink.put(static_cast<std::int32_t>(sample),
                              static_cast<std::int32_t>(sample * rightShare / 1024))) {
                    return false;
                }
            }
        }
        const std::int64_t f0Start = random.between(95000, 230000); // milli-hertz
        const std::int64_t f0End = f0Start + random.between(-40000, 30000);
        const std::int64_t formant1 = random.between(300, 900);
        const std::int64_t formant2 = random.between(1000, 2600);
        std::array<std::int64_t, harmonics> weights{};
        std::int64_t weightSum = 0;
        for (int k = 1; k <= harmonics; ++k) {
            const std::int64_t frequency = k * f0Start / 1000;
            std::int64_t weight = 1024 / k;
            if (std::abs(frequency - formant1) < 160) {
                weight += 2048;
            }
            if (std::abs(frequency - formant2) < 260) {
                weight += 1024;
            }
            weights[static_cast<std::size_t>(k - 1)] = weight;
            weightSum += weight;
        }
        std::array<std::uint32_t, harmonics> phases{};
        const std::uint64_t voiced = std::min(length, framesLeft());
        for (std::uint64_t t = 0; t < voiced; ++t) {
            const std::int64_t f0 = f0Start + (f0End - f0Start) * static_cast<std::int64_t>(t) /
                                                  static_cast<std::int64_t>(voiced);
            const auto step = static_cast<std::uint32_t>((static_cast<std::uint64_t>(f0) << 32) /
                                                         (std::uint64_t{sampleRate} * 1000));
            std::int64_t mix = 0;
            for (int k = 0; k < harmonics; ++k) {
                phases[static_cast<std::size_t>(k)] += step * static_cast<std::uint32_t>(k + 1);
                mix += weights[static_cast<std::size_t>(k)] *
                       sineAt(phases[static_cast<std::size_t>(k)]);
            }
            const std::int64_t sample = mix / weightSum * hump(t, voiced) / 32767 * peak / 32767;
            if (!sink.put(static_cast<std::int32_t>(sample),
                          static_cast<std::int32_t>(sample * rightShare / 1024))) {
                return false;
            }
        }
        // A short breath between syllables: quiet, but never exactly silent.
        const std::uint64_t breath = std::min(milliseconds(15, 70), framesLeft());
        for (std::uint64_t t = 0; t < breath; ++t) {
            const auto noise = static_cast<std::int32_t>(random.between(1, 6));
            if (!sink.put(noise, -noise)) {
                return false;
            }
        }
        return true;
    }

    bool run() {
        if (!sink.putSilence(std::min(milliseconds(400, 400), framesLeft()))) {
            return false;
        }
        for (std::size_t phrase = 0; framesLeft() > 0; ++phrase) {
            const std::int32_t basePeak = phrasePeaks[phrase % phrasePeaks.size()];
            const std::int32_t peak =
                static_cast<std::int32_t>(basePeak * random.between(85, 100) / 100);
            const auto rightShare = static_cast<std::int32_t>(random.between(700, 1024));
            const std::uint64_t phraseEnd =
                std::min(sink.frames() + milliseconds(900, 3200), totalFrames);
            while (sink.frames() < phraseEnd) {
                // Now and then a stressed syllable, three times as loud.
                const std::int32_t stress = random.between(0, 9) == 0 ? 3 : 1;
                if (!syllable(std::min(peak * stress, 32000), rightShare)) {
                    return false;
                }
            }
            if (!sink.putSilence(std::min(milliseconds(250, 1200), framesLeft()))) {
                return false;
            }
        }
        return sink.flush();
    }
};

void usage(std::FILE* stream) {
    std::fputs("Usage: make-demo-recording OUTPUT [--seconds N] [--channels 1|2] [--seed N]\n"
               "Write a 16-bit 44.1 kHz WAVE file of speech-like bursts at uneven loudness\n"
               "with stretches of exact silence (default 24 seconds, stereo, seed 1).\n",
               stream);
}

std::optional<std::uint64_t> number(const char* text) {
    if (text == nullptr || *text == '\0') {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char* digit = text; *digit != '\0'; ++digit) {
        if (*digit < '0' || *digit > '9' || value > 1'000'000'000'000ull) {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(*digit - '0');
    }
    return value;
}

int refuse(const std::string& message) {
    std::fprintf(stderr, "make-demo-recording: %s\n", tarvoss::text::printable(message).c_str());
    usage(stderr);
    return 2;
}

int generate(int argc, char** argv) {
    std::string output;
    std::uint64_t seconds = 24;
    std::uint64_t channels = 2;
    std::uint64_t seed = 1;
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        if (argument == "--help") {
            usage(stdout);
            return 0;
        }
        if (argument == "--seconds" || argument == "--channels" || argument == "--seed") {
            const std::optional<std::uint64_t> value =
                index + 1 < argc ? number(argv[++index]) : std::nullopt;
            if (!value) {
                return refuse("option '" + argument + "' needs an unsigned number");
            }
            (argument == "--seconds"    ? seconds
             : argument == "--channels" ? channels
                                        : seed) = *value;
        } else if (argument.size() > 1 && argument[0] == '-') {
            return refuse("unknown option '" + argument + "'");
        } else if (output.empty()) {
            output = argument;
        } else {
            return refuse("unexpected argument '" + argument + "'");
        }
    }
    if (output.empty()) {
        return refuse("missing OUTPUT");
    }
    if (seconds == 0 || seconds > maxSeconds) {
        return refuse("--seconds must be from 1 to " + std::to_string(maxSeconds));
    }
    if (channels != 1 && channels != 2) {
        return refuse("--channels must be 1 or 2");
    }

    tarvoss::WaveFormat format{};
    format.formatTag = 1;
    format.channels = static_cast<std::uint16_t>(channels);
    format.samplesPerSecond = sampleRate;
    format.blockAlign = static_cast<std::uint16_t>(2 * channels);
    format.avgBytesPerSecond = sampleRate * format.blockAlign;
    format.bitsPerSample = 16;
    format.extraSize = 0;

    const std::string shown = tarvoss::text::quotedName(output);
    tarvoss::WaveFile file;
    if (file.open(output.c_str(), &format, tarvoss::WaveFile::writeMode) != tarvoss::S_OK) {
        std::fprintf(stderr, "make-demo-recording: cannot create %s: %s\n", shown.c_str(),
                     errno != 0 ? std::strerror(errno) : "unknown error");
        return 1;
    }
    FrameSink sink(file, static_cast<unsigned>(channels));
    Generator generator{Random(seed), sink, seconds * sampleRate};
    const bool written = generator.run();
    if (file.close() != tarvoss::S_OK || !written) {
        std::fprintf(stderr, "make-demo-recording: could not write all of %s\n", shown.c_str());
        return 1;
    }
    std::printf("%s: %llu frames, %llu s, %llu channel%s, 16-bit, %u Hz\n",
                tarvoss::text::printable(output).c_str(),
                static_cast<unsigned long long>(sink.frames()),
                static_cast<unsigned long long>(seconds), static_cast<unsigned long long>(channels),
                channels == 1 ? "" : "s", sampleRate);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return tarvoss::runMain("make-demo-recording", 1, [&] { return generate(argc, argv); });
}
