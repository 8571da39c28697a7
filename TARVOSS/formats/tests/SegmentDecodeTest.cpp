// Decoding a stream in segments on several threads hands out exactly the frames of one decoder
// reading it from the start: for every length around the segments' edges and overlaps, any
// number of threads and any size of request; and where seeking is not exact, gives other frames
// after a seek, fails, or no other decoder opens, it falls back to the one decoder and still
// hands out those frames, ending where that decoder ends.
#include "SegmentDecode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using tarvoss::formats::FrameDecoder;
using tarvoss::formats::SegmentDecode;

constexpr std::size_t frameBytes = 4;
constexpr std::size_t segmentFrames = 10000; // more than the overlap, as a segment must be

// What a decoder of the stream gives at frame i.
std::uint32_t frameAt(std::uint64_t i) {
    return static_cast<std::uint32_t>(i * 2654435761u ^ (i >> 7));
}

struct Faults {
    std::uint64_t misplacedSeek = UINT64_MAX; // a seek to this frame lands a frame later
    std::uint64_t primedWrongly = UINT64_MAX; // after a seek here, the first frame is off
    std::uint64_t failsAt = UINT64_MAX;       // every decoder fails on reaching this frame
    bool othersOpen = true;                   // decoders besides the continuous one open
};

class StreamDecoder final : public FrameDecoder {
public:
    StreamDecoder(std::uint64_t frames, const Faults& faults) : frames_(frames), faults_(faults) {}
    bool seek(std::uint64_t frame) override {
        if (frame > frames_) {
            return false;
        }
        position_ = frame == faults_.misplacedSeek ? frame + 1 : frame;
        offFrame_ = frame == faults_.primedWrongly ? frame : UINT64_MAX;
        return true;
    }
    std::size_t decode(unsigned char* into, std::size_t frames) override {
        std::size_t done = 0;
        for (; done < frames && position_ < frames_; ++done, ++position_) {
            if (position_ == faults_.failsAt) {
                failed_ = true;
                break;
            }
            const std::uint32_t value = frameAt(position_) ^ (position_ == offFrame_ ? 1u : 0u);
            std::memcpy(into + done * frameBytes, &value, frameBytes);
        }
        return done;
    }
    bool failed() const override { return failed_; }

private:
    std::uint64_t frames_;
    Faults faults_;
    std::uint64_t position_ = 0;
    std::uint64_t offFrame_ = UINT64_MAX;
    bool failed_ = false;
};

struct SegmentCase {
    const char* name;
    std::uint64_t frames; // in the stream
    unsigned threads;
    std::size_t request; // frames asked for at a time
    Faults faults;
    bool fallsBack;
};

void PrintTo(const SegmentCase& row, std::ostream* out) {
    *out << row.name;
}

class SegmentDecodeTest : public ::testing::TestWithParam<SegmentCase> {};

TEST_P(SegmentDecodeTest, HandsOutTheFramesOfOneDecoder) {
    const SegmentCase& c = GetParam();
    constexpr std::uint64_t start = 1; // the continuous decoder has given the first frame
    StreamDecoder continuous(c.frames, c.faults);
    std::vector<unsigned char> first(frameBytes);
    ASSERT_EQ(continuous.decode(first.data(), 1), 1u);
    SegmentDecode segments(
        [&]() -> std::unique_ptr<FrameDecoder> {
            if (!c.faults.othersOpen) {
                return nullptr;
            }
            return std::make_unique<StreamDecoder>(c.frames, c.faults);
        },
        continuous, start, frameBytes, c.threads, segmentFrames);

    const std::uint64_t expectedEnd = std::min(c.frames, c.faults.failsAt);
    std::vector<unsigned char> got;
    std::vector<unsigned char> piece(c.request * frameBytes);
    for (int calls = 0; calls < 100000; ++calls) {
        const std::size_t n = segments.decode(piece.data(), c.request);
        got.insert(got.end(), piece.begin(),
                   piece.begin() + static_cast<std::ptrdiff_t>(n * frameBytes));
        if (n < c.request) {
            break;
        }
    }
    ASSERT_EQ(got.size() / frameBytes, expectedEnd - start);
    for (std::uint64_t i = 0; i < expectedEnd - start; ++i) {
        std::uint32_t value = 0;
        std::memcpy(&value, got.data() + i * frameBytes, frameBytes);
        ASSERT_EQ(value, frameAt(start + i)) << "frame " << start + i;
    }
    EXPECT_EQ(segments.fellBack(), c.fallsBack);
    EXPECT_EQ(continuous.failed(), c.faults.failsAt < c.frames);
    EXPECT_EQ(segments.decode(piece.data(), c.request), 0u); // and nothing after the end
}

constexpr std::size_t overlap = SegmentDecode::overlapFrames;

INSTANTIATE_TEST_SUITE_P(
    Streams, SegmentDecodeTest,
    ::testing::Values(
        SegmentCase{"shorter_than_a_segment", 5000, 2, 777, {}, false},
        SegmentCase{"ends_at_a_segment_edge", 1 + 3 * segmentFrames, 3, 1000, {}, false},
        SegmentCase{"ends_a_frame_past_an_edge", 2 + 3 * segmentFrames, 2, 999, {}, false},
        SegmentCase{
            "ends_inside_an_overlap", 1 + 4 * segmentFrames + overlap / 2, 4, 4096, {}, false},
        SegmentCase{"ends_as_an_overlap_ends", 1 + 2 * segmentFrames + overlap, 1, 333, {}, false},
        SegmentCase{"many_segments_one_thread", 123457, 1, 10000, {}, false},
        SegmentCase{"many_segments_four_threads_large_requests", 234567, 4, 65536, {}, false},
        SegmentCase{"misplaced_seek", 100000, 3, 1024, Faults{1 + 5 * segmentFrames}, true},
        SegmentCase{"seek_with_other_frames", 100000, 2, 1500,
                    Faults{UINT64_MAX, 1 + 2 * segmentFrames}, true},
        SegmentCase{"decoding_fails", 100000, 3, 2048, Faults{UINT64_MAX, UINT64_MAX, 45678}, true},
        SegmentCase{"no_other_decoder_opens", 50000, 2, 4000,
                    Faults{UINT64_MAX, UINT64_MAX, UINT64_MAX, false}, true}),
    [](const ::testing::TestParamInfo<SegmentCase>& info) { return std::string(info.param.name); });

} // namespace
