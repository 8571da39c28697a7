// The block scan's kernels.
#include "BlockScan.h"

namespace qelvan {

std::uint32_t sumLevels(const std::uint16_t* levels, std::size_t count) {
    std::uint32_t sum = 0;
    for (std::size_t n = 0; n < count; ++n) {
        sum += levels[n];
    }
    return sum;
}

template <class Sample, std::uint32_t Channels>
void measureLevels(const Sample* samples, std::size_t frames, std::uint32_t divisorShift,
                   std::uint16_t* levels) {
    measureLevelsPlain<Sample, Channels>(samples, frames, divisorShift, levels);
}

template <class Sample, std::uint32_t Channels>
std::size_t scaleFrames(Sample* samples, std::size_t frames, std::int32_t multiplier,
                        bool stopAtSilence) {
    return scaleFramesPlain<Sample, Channels>(samples, frames, multiplier, stopAtSilence);
}

#define QELVAN_BLOCK_SCAN(Sample, Channels)                                                        \
    template void measureLevels<Sample, Channels>(const Sample*, std::size_t, std::uint32_t,       \
                                                  std::uint16_t*);                                 \
    template std::size_t scaleFrames<Sample, Channels>(Sample*, std::size_t, std::int32_t, bool);
QELVAN_BLOCK_SCAN(std::int16_t, 1)
QELVAN_BLOCK_SCAN(std::int16_t, 2)
QELVAN_BLOCK_SCAN(std::int32_t, 1)
QELVAN_BLOCK_SCAN(std::int32_t, 2)
QELVAN_BLOCK_SCAN(float, 1)
QELVAN_BLOCK_SCAN(float, 2)
QELVAN_BLOCK_SCAN(double, 1)
QELVAN_BLOCK_SCAN(double, 2)
#undef QELVAN_BLOCK_SCAN

} // namespace qelvan
