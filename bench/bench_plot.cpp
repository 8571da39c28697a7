// Benchmarks of what a plot costs a levelling run: the recorder's work on each block read and
// written (peaks into columns of time), and laying out the picture of a long recording. The
// figures say how much --plot slows a run, as frames per second beside the engine's own.
#include "PlotRecorder.h"
#include "PlotScene.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

namespace {

using namespace tarvoss;

// One block of the run's size of noisy stereo frames, or its float form.
FrameBlock noisyBlock(SampleType type) {
    FrameBlock block(FrameFormat{type, 2, 44100, type == SampleType::int16 ? 16u : 32u},
                     FrameBlock::defaultFrames);
    block.setFrames(FrameBlock::defaultFrames);
    std::mt19937 random(7);
    if (type == SampleType::int16) {
        for (std::int16_t& sample : block.samples<std::int16_t>()) {
            sample = static_cast<std::int16_t>(static_cast<int>(random() % 20001) - 10000);
        }
    } else {
        for (float& sample : block.samples<float>()) {
            sample = static_cast<float>(static_cast<int>(random() % 20001) - 10000) / 32768.0f;
        }
    }
    return block;
}

// Each block goes in and out, as in a run; items are frames.
void recordBlocks(benchmark::State& state, SampleType type) {
    const FrameBlock block = noisyBlock(type);
    PlotRecorder recorder(44100, 256);
    for (auto _ : state) {
        recorder.inputBlock(block);
        recorder.outputBlock(block);
        benchmark::DoNotOptimize(recorder.columns().data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(block.frames()));
}

void BM_RecordInt16Blocks(benchmark::State& state) {
    recordBlocks(state, SampleType::int16);
}
BENCHMARK(BM_RecordInt16Blocks);

void BM_RecordFloatBlocks(benchmark::State& state) {
    recordBlocks(state, SampleType::float32);
}
BENCHMARK(BM_RecordFloatBlocks);

// The scene of an hour of stereo with a change of gain every 50 ms.
void BM_LayOutAnHour(benchmark::State& state) {
    PlotRecorder recorder(44100, 256);
    const FrameBlock block = noisyBlock(SampleType::int16);
    std::uint64_t frames = 0;
    std::int32_t multiplier = 256;
    while (frames < 3600ull * 44100) {
        recorder.inputBlock(block);
        recorder.outputBlock(block);
        for (std::uint64_t at = frames; at < frames + block.frames(); at += 2205) {
            const std::int32_t next = multiplier == 256 ? 512 : 256;
            recorder.multiplierChanged({at, multiplier, next, qelvan::ChangeReason::silence});
            multiplier = next;
        }
        frames += block.frames();
    }
    for (auto _ : state) {
        const PlotScene scene = buildPlotScene(recorder, "an hour.wav");
        benchmark::DoNotOptimize(scene.paths.data());
    }
}
BENCHMARK(BM_LayOutAnHour);

} // namespace

BENCHMARK_MAIN();
