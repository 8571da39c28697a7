// Frame blocks whose memory comes and goes in any order, of several sizes, small and large: no
// two blocks alive at once share a byte, and each keeps what was written into it.
#include "frames/FrameBlock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using tarvoss::FrameBlock;
using tarvoss::FrameFormat;
using tarvoss::SampleType;

struct Held {
    FrameBlock block;
    unsigned char mark;
};

bool keepsItsMark(const Held& held) {
    const FrameBlock& block = held.block;
    const std::size_t bytes = block.capacity() * block.format().frameBytes();
    for (std::size_t index = 0; index < bytes; index += 509) {
        if (block.data()[index] != held.mark) {
            return false;
        }
    }
    return block.data()[bytes - 1] == held.mark;
}

TEST(BlockMemory, BlocksAliveAtOnceNeverShareMemory) {
    const FrameFormat stereo16{SampleType::int16, 2, 44100, 16};
    const FrameFormat stereo32{SampleType::int32, 2, 44100, 32};
    const FrameFormat mono64{SampleType::float64, 1, 44100, 32};
    const std::vector<std::pair<FrameFormat, std::size_t>> kinds{
        {stereo16, FrameBlock::defaultFrames},
        {stereo32, FrameBlock::defaultFrames},
        {mono64, 40000},
        {stereo16, 1000},
        {stereo16, 4096 * 8 + 3}};
    std::mt19937 random(7);
    std::vector<Held> alive;
    unsigned char nextMark = 1;
    for (int step = 0; step < 600; ++step) {
        if (alive.size() < 3 || (alive.size() < 90 && random() % 2 == 0)) {
            const auto& [format, frames] = kinds[random() % kinds.size()];
            Held held{FrameBlock(format, frames, random() % 64 * 2), nextMark};
            nextMark = static_cast<unsigned char>(nextMark % 250 + 1);
            std::memset(held.block.data(), held.mark, frames * format.frameBytes());
            alive.push_back(std::move(held));
        } else {
            const std::size_t gone = random() % alive.size();
            ASSERT_TRUE(keepsItsMark(alive[gone])) << "step " << step;
            alive.erase(alive.begin() + static_cast<std::ptrdiff_t>(gone));
        }
    }
    for (const Held& held : alive) {
        EXPECT_TRUE(keepsItsMark(held));
    }
}

} // namespace
