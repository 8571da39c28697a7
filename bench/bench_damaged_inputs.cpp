// Memory over a long run of damaged recordings: small files of every container that libsndfile
// reads, written here, are damaged again and again (bits flipped, ends cut) and opened and read
// to their end from memory, as a batch of thousands of damaged files would be. The resident
// memory after each round shows whether anything the readers take is kept.
//   bench_damaged_inputs [OPENS_PER_CONTAINER]   (default 40000)
#include "SndFileSink.h"
#include "SoundInput.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace tarvoss;
using namespace tarvoss::formats;

long residentKilobytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * 4;
}

// One second of a tone in the container, as its bytes.
std::vector<unsigned char> recording(Container container, const std::filesystem::path& folder) {
    const SoundFormat format{container, isLossy(container) ? Encoding::lossy : Encoding::pcm16, 2,
                             48000};
    const FrameFormat frames = frameFormatFor(format);
    const std::filesystem::path path = folder / (std::string("tone") + extensionFor(container));
    std::string error;
    auto sink = SndFileSink::create(path.string(), format, {}, frames, error);
    if (!sink) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
    FrameBlock block(frames, 48000);
    block.setFrames(48000);
    for (std::size_t i = 0; i < 2 * 48000; ++i) {
        const double value = 0.5 * std::sin(0.05 * static_cast<double>(i / 2));
        if (frames.type == SampleType::int16) {
            block.samples<std::int16_t>()[i] = static_cast<std::int16_t>(value * 32767);
        } else {
            block.samples<float>()[i] = static_cast<float>(value);
        }
    }
    if (!sink->write(block) || !sink->finish()) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

} // namespace

int main(int argc, char** argv) {
    const long opens = argc > 1 ? std::atol(argv[1]) : 40000;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("bench-damaged-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::uint64_t seed = 0x2545f4914f6cdd1dull;
    const auto random = [&seed] {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::size_t>(seed >> 33);
    };
    for (const Container container :
         {Container::vorbis, Container::opus, Container::flac, Container::mp3, Container::aiff}) {
        const std::vector<unsigned char> whole = recording(container, folder);
        long warm = residentKilobytes();
        for (long n = 0; n < opens; ++n) {
            // Damage in the first 4 KB, where the headers are, and cut the end off.
            std::vector<unsigned char> bytes(
                whole.begin(),
                whole.begin() + static_cast<long>(std::min<std::size_t>(whole.size(), 8192)));
            for (std::size_t flips = 1 + random() % 8; flips > 0; --flips) {
                bytes[random() % std::min<std::size_t>(bytes.size(), 4096)] ^=
                    static_cast<unsigned char>(1u << (random() % 8));
            }
            bytes.resize(bytes.size() - random() % (bytes.size() / 2));
            OpenedInput input = openSoundBytes({bytes.data(), bytes.size()});
            if (input.ok()) {
                FrameBlock block(input.source->format(), 4096);
                while (input.source->read(block).status == ReadResult::Status::ok) {
                }
            }
            if (n == opens / 10) {
                warm = residentKilobytes(); // allocator pools filled
            }
        }
        const long after = residentKilobytes();
        std::printf("%-10s %ld damaged files opened: resident %ld KB after the first tenth, %ld KB "
                    "at the end (%.1f bytes kept per file)\n",
                    containerName(container), opens, warm, after,
                    1024.0 * static_cast<double>(after - warm) /
                        static_cast<double>(opens - opens / 10));
    }
    std::filesystem::remove_all(folder);
    return 0;
}
