// Frames of exact silence: every sample of the frame 0.
#pragma once

#include "FrameBlock.h"

#include <cstdint>

namespace tarvoss {

// How many of the block's frames are silent in every channel.
std::uint64_t countSilentFrames(const FrameBlock& block);

} // namespace tarvoss
