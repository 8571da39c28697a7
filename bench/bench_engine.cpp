// Benchmarks of the gain engine's per-frame cost (putSample plus getSample), of its block
// operation, and of a log statement whose gate is shut.
#include "FastDebugLog.h"
#include "GainEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <span>
#include <type_traits>
#include <vector>

namespace {

struct Frame {
    std::int16_t left;
    std::int16_t right;
};

// Speech-like: bursts of varying loudness (quiet to loud), separated by stretches of exact
// silence, with a rough syllable envelope.
std::vector<Frame> speechLikeStream(std::size_t frames) {
    std::mt19937 random(12345);
    std::vector<Frame> stream;
    stream.reserve(frames);
    while (stream.size() < frames) {
        const std::size_t burst = 2000 + random() % 20000;
        const int peak = 300 + static_cast<int>(random() % 20000);
        for (std::size_t n = 0; n < burst && stream.size() < frames; ++n) {
            const int envelope = static_cast<int>((n % 4000) < 2000 ? n % 4000 : 4000 - n % 4000);
            const int amplitude = peak * envelope / 2000;
            const int noise = static_cast<int>(random() % 2001) - 1000;
            const int sample = amplitude * noise / 1000;
            stream.push_back(
                {static_cast<std::int16_t>(sample), static_cast<std::int16_t>(-sample / 2)});
        }
        const std::size_t silence = 500 + random() % 5000;
        for (std::size_t n = 0; n < silence && stream.size() < frames; ++n) {
            stream.push_back({0, 0});
        }
    }
    return stream;
}

// Clip-heavy: loud frames throughout, with a short silent frame now and then so the
// multiplier is also pushed back up.
std::vector<Frame> clipHeavyStream(std::size_t frames) {
    std::mt19937 random(777);
    std::vector<Frame> stream(frames);
    for (std::size_t n = 0; n < frames; ++n) {
        if (n % 997 == 0) {
            stream[n] = {0, 0};
            continue;
        }
        const int sample = static_cast<int>(random() % 60001) - 30000;
        stream[n] = {static_cast<std::int16_t>(sample), static_cast<std::int16_t>(-sample)};
    }
    return stream;
}

// A compressive gain curve: quiet levels are raised up to 4x, loud ones pass unchanged.
std::vector<std::uint16_t> compressiveTable() {
    std::vector<std::uint16_t> table(qelvan::GainEngine::transformTableSize);
    for (std::size_t i = 0; i < table.size(); ++i) {
        const std::size_t raised = i * 4 < 3500 ? i * 4 : 3500 + (i * 4 - 3500) / 8;
        const std::size_t value = raised > i ? raised : i;
        table[i] = static_cast<std::uint16_t>(value > 32767 ? 32767 : value);
    }
    return table;
}

// Frames per second and nanoseconds per frame, for `frames` frames per iteration.
void reportFrames(benchmark::State& state, std::size_t frames) {
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(frames));
    state.counters["ns_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations() * frames),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void runEngine(benchmark::State& state, const std::vector<Frame>& stream,
               const std::vector<std::uint16_t>& table) {
    qelvan::GainEngine engine;
    engine.SetMultipliers(table.data());
    std::uint32_t checksum = 0;
    for (auto _ : state) {
        for (const Frame& frame : stream) {
            std::int16_t left = frame.left;
            std::int16_t right = frame.right;
            engine.putSample(left, right);
            engine.getSample(left, right);
            checksum = checksum * 31 + static_cast<std::uint16_t>(left) +
                       static_cast<std::uint16_t>(right);
        }
    }
    benchmark::DoNotOptimize(checksum);
    reportFrames(state, stream.size());
    state.counters["clips"] = engine.numberOfClips();
    state.counters["changes"] = engine.multiplierChanges();
}

// The same work through putAndGetFrames, in blocks of 4096 frames as a file run takes them.
void runEngineBatches(benchmark::State& state, const std::vector<Frame>& stream,
                      const std::vector<std::uint16_t>& table) {
    qelvan::GainEngine engine;
    engine.SetMultipliers(table.data());
    constexpr std::size_t block = 4096;
    std::vector<qelvan::Frame> frames(block);
    std::uint32_t checksum = 0;
    for (auto _ : state) {
        for (std::size_t start = 0; start < stream.size(); start += block) {
            const std::size_t count = std::min(block, stream.size() - start);
            for (std::size_t n = 0; n < count; ++n) {
                frames[n] = {stream[start + n].left, stream[start + n].right};
            }
            engine.putAndGetFrames(frames.data(), count);
            for (std::size_t n = 0; n < count; ++n) {
                checksum = checksum * 31 + static_cast<std::uint16_t>(frames[n].left) +
                           static_cast<std::uint16_t>(frames[n].right);
            }
        }
    }
    benchmark::DoNotOptimize(checksum);
    reportFrames(state, stream.size());
}

void BM_EngineFrameSpeechLike(benchmark::State& state) {
    static const std::vector<Frame> stream = speechLikeStream(1 << 20);
    static const std::vector<std::uint16_t> table = compressiveTable();
    runEngine(state, stream, table);
}
BENCHMARK(BM_EngineFrameSpeechLike)->Unit(benchmark::kMillisecond);

// The linear curve with factor 2: multiplier 512 up to level 16363, so loud frames clip.
std::vector<std::uint16_t> doublingTable() {
    std::vector<std::uint16_t> table(qelvan::GainEngine::transformTableSize);
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = static_cast<std::uint16_t>(2 * i <= 32727 ? 2 * i : 32767);
    }
    return table;
}

void BM_EngineFrameClipHeavy(benchmark::State& state) {
    static const std::vector<Frame> stream = clipHeavyStream(1 << 20);
    static const std::vector<std::uint16_t> table = doublingTable();
    runEngine(state, stream, table);
}
BENCHMARK(BM_EngineFrameClipHeavy)->Unit(benchmark::kMillisecond);

void BM_EngineBatchSpeechLike(benchmark::State& state) {
    static const std::vector<Frame> stream = speechLikeStream(1 << 20);
    static const std::vector<std::uint16_t> table = compressiveTable();
    runEngineBatches(state, stream, table);
}
BENCHMARK(BM_EngineBatchSpeechLike)->Unit(benchmark::kMillisecond);

void BM_EngineBatchClipHeavy(benchmark::State& state) {
    static const std::vector<Frame> stream = clipHeavyStream(1 << 20);
    static const std::vector<std::uint16_t> table = doublingTable();
    runEngineBatches(state, stream, table);
}
BENCHMARK(BM_EngineBatchClipHeavy)->Unit(benchmark::kMillisecond);

// levelBlock on blocks of 256 K frames as a file run hands them over; refilling a block from
// the stream is not timed. Sample is the type the frames travel as (16-bit, 16-bit values
// left-justified in 32 bits, or as floats or doubles).
template <class Sample>
void runEngineBlocks(benchmark::State& state, const std::vector<Frame>& stream,
                     const std::vector<std::uint16_t>& table) {
    qelvan::GainEngine engine;
    engine.SetMultipliers(table.data());
    constexpr std::size_t blockFrames = 256 * 1024;
    std::vector<Sample> source(2 * stream.size());
    const auto widen = [](std::int16_t sample) {
        if constexpr (std::is_floating_point_v<Sample>) {
            return static_cast<Sample>(sample) / Sample(32768);
        } else {
            const int shift = sizeof(Sample) == 2 ? 0 : 16;
            return static_cast<Sample>(static_cast<std::uint32_t>(sample) << shift);
        }
    };
    for (std::size_t n = 0; n < stream.size(); ++n) {
        source[2 * n] = widen(stream[n].left);
        source[2 * n + 1] = widen(stream[n].right);
    }
    std::vector<Sample> block(2 * blockFrames);
    std::uint64_t checksum = 0;
    for (auto _ : state) {
        for (std::size_t start = 0; start < stream.size(); start += blockFrames) {
            const std::size_t count = std::min(blockFrames, stream.size() - start);
            state.PauseTiming();
            std::memcpy(block.data(), source.data() + 2 * start, 2 * count * sizeof(Sample));
            state.ResumeTiming();
            engine.levelBlock(std::span(block).first(2 * count), 2);
            checksum += static_cast<std::uint64_t>(block[count] != Sample{0});
        }
    }
    benchmark::DoNotOptimize(checksum);
    reportFrames(state, stream.size());
    state.counters["clips"] = engine.numberOfClips();
    state.counters["changes"] = engine.multiplierChanges();
}

void BM_EngineBlockSpeechLike(benchmark::State& state) {
    static const std::vector<Frame> stream = speechLikeStream(1 << 22);
    static const std::vector<std::uint16_t> table = compressiveTable();
    runEngineBlocks<std::int16_t>(state, stream, table);
}
BENCHMARK(BM_EngineBlockSpeechLike)->Unit(benchmark::kMillisecond);

void BM_EngineBlockClipHeavy(benchmark::State& state) {
    static const std::vector<Frame> stream = clipHeavyStream(1 << 20);
    static const std::vector<std::uint16_t> table = doublingTable();
    runEngineBlocks<std::int16_t>(state, stream, table);
}
BENCHMARK(BM_EngineBlockClipHeavy)->Unit(benchmark::kMillisecond);

void BM_EngineBlockSpeechLike32(benchmark::State& state) {
    static const std::vector<Frame> stream = speechLikeStream(1 << 22);
    static const std::vector<std::uint16_t> table = compressiveTable();
    runEngineBlocks<std::int32_t>(state, stream, table);
}
BENCHMARK(BM_EngineBlockSpeechLike32)->Unit(benchmark::kMillisecond);

void BM_EngineBlockSpeechLikeFloat(benchmark::State& state) {
    static const std::vector<Frame> stream = speechLikeStream(1 << 22);
    static const std::vector<std::uint16_t> table = compressiveTable();
    runEngineBlocks<float>(state, stream, table);
}
BENCHMARK(BM_EngineBlockSpeechLikeFloat)->Unit(benchmark::kMillisecond);

void BM_EngineBlockSpeechLikeDouble(benchmark::State& state) {
    static const std::vector<Frame> stream = speechLikeStream(1 << 22);
    static const std::vector<std::uint16_t> table = compressiveTable();
    runEngineBlocks<double>(state, stream, table);
}
BENCHMARK(BM_EngineBlockSpeechLikeDouble)->Unit(benchmark::kMillisecond);

// A log object that is never called: the statements below are switched off.
class UnusedLog final : public DebugLogInterface {
public:
    void reservedOperation() override {}
    bool isEnabled(int, int, int) override { return false; }
    void out(const char*, int, int, int, int, const char*, ...) override { std::abort(); }
    void writeText(const char*) override {}
    void addFlags(const char*) override {}
    void hexDump(const unsigned char*, int) override {}
    bool isStringPresent(const char*) override { return false; }
    void attach(FastDebugLog* table) override { table->storeAttached(this); }
    const char* getOutputFileName() override { return ""; }
};

constexpr int statementsPerIteration = 1000;

void gatedStatements(benchmark::State& state) {
    int value = 0;
    for (auto _ : state) {
        for (int n = 0; n < statementsPerIteration; ++n) {
            LOG_GATE(255, 0x10, 0, "Multiplier UP   old=%d, new=%d", value, n);
            benchmark::ClobberMemory(); // the table may change between statements
        }
        ++value;
    }
    state.counters["ns_per_statement"] =
        benchmark::Counter(static_cast<double>(state.iterations() * statementsPerIteration),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// No log attached: the statement stops at the pointer test.
void BM_GatedStatementNoLog(benchmark::State& state) {
    global_TheOneFastDebugLog.resetTable();
    gatedStatements(state);
}
BENCHMARK(BM_GatedStatementNoLog);

// A log attached, the category's mask without the statement's bit and the trace switch off:
// the full test runs and fails.
void BM_GatedStatementMaskedOff(benchmark::State& state) {
    UnusedLog log;
    global_TheOneFastDebugLog.resetTable();
    log.attach(&global_TheOneFastDebugLog);
    global_TheOneFastDebugLog.storeMask(255, 0x01);
    gatedStatements(state);
    global_TheOneFastDebugLog.resetTable();
}
BENCHMARK(BM_GatedStatementMaskedOff);

} // namespace

BENCHMARK_MAIN();
