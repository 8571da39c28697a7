// Fuzz target for sound-file input of every container: arbitrary bytes, read from memory, are
// probed, parsed (the own WAVE and RF64 reader or libsndfile's decoders) and read to their end in
// blocks, with their metadata and the output they would be written as.
#include "SoundInput.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using namespace tarvoss;
using namespace tarvoss::formats;

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

// Allocation stacks are kept two frames deep. The codec libraries under libsndfile are built
// without frame pointers, so the fast unwinder makes a new, partly garbage stack of nearly every
// allocation inside them, and the sanitizer's store of stacks, which never shrinks, would grow a
// long run's memory without end. For a report's whole stack, run its input again with
// ASAN_OPTIONS=fast_unwind_on_malloc=0.
extern "C" const char* __asan_default_options() {
    return "malloc_context_size=2";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    OpenedInput input = openSoundBytes({data, size});
    if (!input.ok()) {
        require(!input.error.empty());
        return 0;
    }
    const FrameFormat& format = input.source->format();
    require(format.channels >= 1 && format.channels <= 2 && format.sampleRate > 0);
    FrameBlock block(format, 509);
    std::uint64_t frames = 0;
    for (int reads = 0; reads < 4096; ++reads) {
        const ReadResult result = input.source->read(block);
        require(block.frames() == result.frames && result.frames <= block.capacity());
        frames += result.frames;
        if (result.status != ReadResult::Status::ok) {
            // Every later read gives nothing.
            require(input.source->read(block).frames == 0);
            break;
        }
    }
    if (input.waveLayout) {
        const WaveLayout& layout = *input.waveLayout;
        require(layout.dataBytes <= layout.declaredDataBytes && layout.dataOffset <= size);
        require(frames * layout.blockAlign <= layout.dataBytes + layout.blockAlign);
    }
    for (const char* name : {"out.wav", "out.flac", "out.mp3"}) {
        const OutputPlan plan = planOutput(input, OutputRequest{name, BitsChoice::keep, true});
        require(holds(plan.format.container, plan.format.encoding));
    }
    return 0;
}
