// Runs for the plot tests: steady blocks of frames and a recording whose gain steps once.
#pragma once

#include "PlotRecorder.h"

#include <algorithm>
#include <cstdint>

namespace plottests {

// A mono 16-bit block whose every sample is value.
inline tarvoss::FrameBlock steadyBlock(std::uint32_t rate, std::size_t frames, std::int16_t value) {
    using namespace tarvoss;
    FrameBlock block(FrameFormat{SampleType::int16, 1, rate, 16}, frames);
    block.setFrames(frames);
    auto samples = block.samples<std::int16_t>();
    std::fill(samples.begin(), samples.end(), value);
    return block;
}

// Two seconds at 8 kHz: the input at a tenth of full scale (-20 dBFS), the gain raised from
// unity to 10 times (+20 dB) at 1.0 s, the output at full scale from then on.
inline void recordSteppedRun(tarvoss::PlotRecorder& run) {
    for (int second = 0; second < 2; ++second) {
        run.inputBlock(steadyBlock(8000, 8000, 3277));
        run.outputBlock(steadyBlock(8000, 8000, second == 0 ? 3277 : 32767));
    }
    run.multiplierChanged({8000, 256, 2560, qelvan::ChangeReason::silence});
}

} // namespace plottests
