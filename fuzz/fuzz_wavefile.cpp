// Fuzz target for WAVE input: arbitrary bytes opened as a RIFF memory file and as a WAVE file,
// read in small and large steps, written back out and read again, and levelled when they open.
#include "RiffFile.h"
#include "SoundFile.h"
#include "WaveFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace tarvoss;

// Stops the run with a crash that the fuzzer reports.
void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// A folder of this process's own for the input and output files, removed at exit.
struct WorkFolder {
    WorkFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "fuzz-wave-XXXXXX").string();
        require(::mkdtemp(pattern.data()) != nullptr);
        path = pattern;
    }
    ~WorkFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

const std::string& workFolder() {
    static const WorkFolder folder;
    return folder.path;
}

// Walks the chunks of a memory file the way a reader would, bounded by the RIFF extent.
void walkMemoryFile(const std::uint8_t* data, std::size_t size) {
    RiffFile file;
    require(file.openMemory(std::vector<unsigned char>(data, data + size)));
    ChunkInfo riffInfo;
    if (!file.descend(riffInfo)) {
        return;
    }
    for (const FourCC id : {makeFourCC("fmt "), makeFourCC("data"), makeFourCC("LIST")}) {
        ChunkInfo found;
        found.id = id;
        if (file.seek(12) == 12 && file.findChunk(found, riffInfo)) {
            unsigned char bytes[64];
            require(file.read(bytes, sizeof bytes) <= static_cast<std::int64_t>(sizeof bytes));
            file.ascend(found);
        }
    }
}

// All sample data of a file, read `step` bytes at a time; false when a read fails. The amount
// is bounded by the file's length, since reading stops where the file ends.
bool readSamples(WaveFile& wave, std::uint32_t step, std::string& samples) {
    std::vector<char> buffer(step);
    for (;;) {
        std::uint32_t got = 0;
        if (wave.read(buffer.data(), step, &got) != S_OK) {
            require(got == 0);
            return false;
        }
        require(got <= step);
        if (got == 0) {
            return true;
        }
        samples.append(buffer.data(), got);
    }
}

std::size_t recordSize(const WaveFormat* format) {
    return sizeof(WaveFormat) + format->extraSize;
}

// Writes what was read to a new file with the same format and checks that it reads back the same.
void writeAndReadBack(const WaveFormat* format, const std::string& samples,
                      const std::string& path) {
    {
        WaveFile output;
        require(output.open(path.c_str(), format, WaveFile::writeMode) == S_OK);
        std::uint32_t written = 0;
        require(output.write(static_cast<std::uint32_t>(samples.size()), samples.data(),
                             &written) == S_OK);
        require(written == samples.size());
        require(output.close() == S_OK);
    }
    WaveFile again;
    require(again.open(path.c_str(), nullptr, WaveFile::readMode) == S_OK);
    const WaveFormat* copy = again.format();
    require(copy != nullptr);
    if (format->formatTag == 1) {
        require(std::memcmp(copy, format, 16) == 0 && copy->extraSize == 0);
    } else {
        require(recordSize(copy) == recordSize(format) &&
                std::memcmp(copy, format, recordSize(format)) == 0);
    }
    require(again.dataSize() == samples.size());
    std::string readBack;
    require(readSamples(again, 4096, readBack));
    require(readBack == samples);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    walkMemoryFile(data, size);

    const std::string input = workFolder() + "/input.wav";
    const std::string output = workFolder() + "/output.wav";
    {
        std::ofstream out(input, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        require(out.good());
    }

    std::string firstPass;
    bool complete = false;
    for (const std::uint32_t step : {1u, 7u, 65536u + 3u}) {
        WaveFile wave;
        const ResultCode opened = wave.open(input.c_str(), nullptr, WaveFile::readMode);
        if (opened != S_OK) {
            require(opened == E_FAIL);
            return 0;
        }
        require(wave.format() != nullptr);
        std::string samples;
        const bool whole = readSamples(wave, step, samples);
        // Every step size meets the same end; a read that fails hands out nothing, so on a
        // file that ends early a larger step sees a shorter prefix.
        if (step == 1) {
            firstPass = samples;
            complete = whole;
        } else {
            require(whole == complete);
            require(whole ? samples == firstPass : firstPass.starts_with(samples));
        }
        if (step == 7 && whole) {
            writeAndReadBack(wave.format(), samples, output);
        }
        require(wave.close() == S_OK);
    }

    if (size < 64 * 1024) {
        SoundFile sound(input);
        if (sound.openInput() && sound.setTarvossTransform(4) &&
            sound.setSampleWindowSize(16, 8, 4)) {
            sound.setSamplesBetweenSwitches(4);
            sound.transformToFile(output, static_cast<std::uint32_t>(size % 15));
        }
    }
    return 0;
}
