// An Ogg Vorbis recording long enough to be decoded on several threads reads, frame for frame,
// as it reads on one core, where one decoder reads it from its start.
#include "FormatsTestSupport.h"
#include "PinnedThread.h"
#include "RiffBytes.h"

#include "SndFileSink.h"
#include "SoundInput.h"

#include <gtest/gtest.h>

namespace {

using namespace tarvoss::formats;
using namespace formatstest;

std::vector<unsigned char> decodedOn(unsigned cores, const std::string& path, bool& ran) {
    std::vector<unsigned char> bytes;
    ran = testsupport::runPinned(cores, [&] {
        OpenedInput input = openSoundInput(path);
        ASSERT_TRUE(input.ok()) << input.error;
        // Blocks of an uneven size, so that reads end inside the decoders' segments.
        bytes = bytesOf(readAll(*input.source, nullptr, 100003));
    });
    return bytes;
}

TEST(VorbisOnSeveralThreads, DecodesAsOneDecoderFromTheStart) {
    riffbytes::TempDir dir;
    const std::string path = dir.file("long.ogg");
    const SoundFormat vorbis{Container::vorbis, Encoding::lossy, 1, 8000};
    const FrameFormat blocks = frameFormatFor(vorbis);
    std::string error;
    auto sink = SndFileSink::create(path, vorbis, {}, blocks, error);
    ASSERT_NE(sink, nullptr) << error;
    // Past four segments of 256 K frames, with a silence across one of their edges.
    FrameBlock signal = signalBlock(blocks, 1200000);
    float* const samples = signal.samples<float>().data();
    std::fill(samples + 500000, samples + 540000, 0.0f);
    ASSERT_TRUE(writeAll(*sink, signal, 65536));

    bool one = false;
    bool four = false;
    const std::vector<unsigned char> onOne = decodedOn(1, path, one);
    const std::vector<unsigned char> onFour = decodedOn(4, path, four);
    if (!one || !four) {
        GTEST_SKIP() << "this machine lets the test use fewer than 4 cores";
    }
    ASSERT_GE(onOne.size(), 1190000u * blocks.frameBytes());
    EXPECT_TRUE(onOne == onFour);
}

} // namespace
