// Frames of exact silence: every sample of the frame 0.
#pragma once

#include "FrameBlock.h"

#include <cstdint>

namespace tarvoss {

// Which vector units the count uses: the widest the processor has (AVX2 where a runtime check
// finds it, SSE2 on every x86-64 processor), at most SSE2, or none. Every form gives the same
// count; the plain one defines it.
enum class CountUnits { widest, sse2, plain };

// How many of the block's frames are silent in every channel. Sample bit patterns are compared,
// so a float -0.0 is not silence.
std::uint64_t countSilentFrames(const FrameBlock& block, CountUnits units = CountUnits::widest);

} // namespace tarvoss
