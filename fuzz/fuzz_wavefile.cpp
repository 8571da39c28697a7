// Fuzz target for WAVE input: arbitrary bytes opened from memory as a RIFF file and as a WAVE
// file, read in small and large steps, written back out and read again, and levelled from memory
// as the sound formats read them.
#include "RiffFile.h"
#include "WaveFile.h"
#include "formats/SoundInput.h"
#include "frames/CountingSink.h"
#include "run/GainEngineLeveller.h"
#include "run/LevellingRun.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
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

// The first frames of a source: enough to take every turn of a run with a 16-frame window,
// few enough to keep the pace of the reading above.
class FirstFrames final : public FrameSource {
public:
    FirstFrames(FrameSource& source, std::uint64_t limit) : source_(source), left_(limit) {}
    const FrameFormat& format() const override { return source_.format(); }
    std::optional<std::uint64_t> declaredFrames() const override {
        return source_.declaredFrames();
    }
    ReadResult read(FrameBlock& block) override {
        ReadResult result = source_.read(block);
        if (result.frames >= left_) {
            result.frames = static_cast<std::size_t>(left_);
            block.setFrames(result.frames);
            result.status = ReadResult::Status::end;
        }
        left_ -= result.frames;
        return result;
    }

private:
    FrameSource& source_;
    std::uint64_t left_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    walkMemoryFile(data, size);

    std::string firstPass;
    bool complete = false;
    for (const std::uint32_t step : {1u, 7u, 65536u + 3u}) {
        WaveFile wave;
        const ResultCode opened = wave.openMemory(std::vector<unsigned char>(data, data + size));
        if (opened != S_OK) {
            require(opened == E_FAIL);
            break;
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
        // Writing goes to a file: done for one input in eight, so that reading keeps its pace.
        if (step == 7 && whole && size % 8 == 0) {
            writeAndReadBack(wave.format(), samples, workFolder() + "/output.wav");
        }
        require(wave.close() == S_OK);
    }

    // The levelling run over the bytes as the formats read them, into a sink that checks and
    // counts what it is given; for one input in four, as it costs three times the reading.
    if (size % 4 == 0) {
        formats::OpenedInput input = formats::openSoundBytes({data, size});
        if (!input.ok()) {
            return 0;
        }
        // One engine for every input, set up once (its tables take long to fill) and brought
        // back to its starting state for each.
        static qelvan::GainEngine& engine = *[] {
            static qelvan::GainEngine configured;
            // Twice the level, so that the gain moves and loud frames clip.
            static std::uint16_t table[qelvan::GainEngine::transformTableSize];
            for (int level = 0; level < qelvan::GainEngine::transformTableSize; ++level) {
                table[level] = static_cast<std::uint16_t>(level < 16383 ? 2 * level : 32767);
            }
            configured.SetMultipliers(table);
            require(configured.setSampleWindowSize(16, 8, 4));
            configured.setMinSamplesToSwitch(4);
            return &configured;
        }();
        engine.reset();
        GainEngineLeveller leveller(engine);
        CountingSink sink(input.source->format());
        // On this thread: a run's outcome is then a function of the input alone.
        const RunOutcome outcome =
            runLevelling(*input.source, leveller, sink, static_cast<std::uint32_t>(size % 15),
                         nullptr, 37, RunThreads::none);
        require(sink.refusedBlocks() == 0);
        require(outcome.framesWritten == sink.framesWritten());
        require(!outcome.ok() || outcome.framesWritten == outcome.framesRead);
    }
    return 0;
}
