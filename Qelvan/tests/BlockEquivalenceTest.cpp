// The block operations against the per-frame operations: on fixtures that reach every rule of
// the engine, levelBlock must hand out the same frames and leave the same observable state
// (ring records, sums, cursors, countdown, multiplier, statistics, log lines, change events)
// after every call. Wide samples holding exact 16-bit values must decide as 16-bit ones do.
#include "BlockScan.h"
#include "ChangeList.h"
#include "FastDebugLog.h"
#include "GainEngine.h"
#include "LogNames.h"
#include "RecordingLog.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

using qelvan::GainEngine;
using testsupport::ChangeList;

namespace {

// A stretch of a fixture's stream.
struct Segment {
    enum Kind { silence, noise, constant } kind;
    int frames;
    int amplitude; // noise: samples in -amplitude..amplitude; constant: the left sample
    int right = 0; // constant: the right sample
};

std::vector<std::int16_t> streamOf(const std::vector<Segment>& segments, std::uint32_t channels) {
    std::vector<std::int16_t> samples;
    std::uint32_t seed = 12345;
    for (const Segment& segment : segments) {
        for (int n = 0; n < segment.frames; ++n) {
            for (std::uint32_t c = 0; c < channels; ++c) {
                int value = 0;
                if (segment.kind == Segment::noise) {
                    seed = seed * 1664525u + 1013904223u;
                    value = static_cast<int>((seed >> 8) % (2u * segment.amplitude + 1u)) -
                            segment.amplitude;
                } else if (segment.kind == Segment::constant) {
                    value = c == 0 ? segment.amplitude : segment.right;
                }
                samples.push_back(static_cast<std::int16_t>(value));
            }
        }
    }
    return samples;
}

// Gain curves as transform tables.
enum class Curve { linear, compressive, steps };

std::vector<std::uint16_t> tableOf(Curve curve, int factor) {
    std::vector<std::uint16_t> table(GainEngine::transformTableSize);
    for (std::size_t i = 0; i < table.size(); ++i) {
        long value = 0;
        switch (curve) {
        case Curve::linear:
            value = static_cast<long>(i) * factor;
            break;
        case Curve::compressive:
            value = i * 4 < 3500 ? static_cast<long>(i) * 4
                                 : 3500 + (static_cast<long>(i) * 4 - 3500) / 8;
            break;
        case Curve::steps: // multipliers jump between 1x, 3x and a huge gain that still clips
            value = i < 300 ? static_cast<long>(i) * 3 : i < 9000 ? static_cast<long>(i) : 0xFFFF;
            break;
        }
        table[i] = static_cast<std::uint16_t>(value > 0xFFFF ? 0xFFFF : value);
    }
    return table;
}

struct Fixture {
    const char* name;
    std::uint32_t channels;
    std::uint32_t window, adjuster, lookahead, hold;
    std::int32_t percent;
    std::uint32_t divisor;
    Curve curve;
    int factor;
    std::vector<Segment> segments;
    std::vector<std::size_t> calls;          // frames per levelBlock call, repeated to the end
    bool clearBetweenCalls = false;          // empty the ring (sums kept) between calls
    std::int32_t percentAfterFirstCall = -1; // a threshold set after the first call, if >= 0
    int factorAfterFirstCall = 0; // a table of the curve with this factor after it, if > 0
    friend void PrintTo(const Fixture& f, std::ostream* os) { *os << f.name; }
};

void configure(GainEngine& engine, const Fixture& f, const std::vector<std::uint16_t>& table) {
    ASSERT_TRUE(engine.setSampleWindowSize(f.window, f.adjuster, f.lookahead));
    ASSERT_TRUE(engine.setMinSamplesToSwitch(f.hold));
    ASSERT_TRUE(engine.setNumberOfChannels(f.divisor));
    engine.setPctChangeThreshold(f.percent);
    engine.SetMultipliers(table.data());
}

void expectSameState(const GainEngine& block, const GainEngine& frames) {
    ASSERT_EQ(block.numberOfSamples(), frames.numberOfSamples());
    EXPECT_EQ(block.framesHandedOut(), frames.framesHandedOut());
    EXPECT_EQ(block.multiplierChanges(), frames.multiplierChanges());
    EXPECT_EQ(block.numberOfClips(), frames.numberOfClips());
    EXPECT_EQ(block.currentMultiplier(), frames.currentMultiplier());
    EXPECT_EQ(block.switchCountdown(), frames.switchCountdown());
    EXPECT_EQ(block.levelSum(), frames.levelSum());
    EXPECT_EQ(block.validCount(), frames.validCount());
    EXPECT_EQ(block.putCursor() - block.ring(), frames.putCursor() - frames.ring());
    EXPECT_EQ(block.getCursor() - block.ring(), frames.getCursor() - frames.ring());
    for (std::uint32_t j = 0; j < frames.sampleWindowSize(); ++j) {
        const qelvan::SampleRecord& a = block.ring()[j];
        const qelvan::SampleRecord& b = frames.ring()[j];
        ASSERT_TRUE(a.left == b.left && a.right == b.right && a.valid == b.valid &&
                    a.level == b.level)
            << "record " << j;
    }
}

} // namespace

namespace {

// Wide samples from a 16-bit stream: its values with low bits that cycle through 0, all ones,
// a half step and noise, and in place of its 0 samples values around one 16-bit step
// (+-65535, +-65536, 0, noise), so that silent frames hold small values that are not 0;
// samples whose doubling reaches full scale stay exact.
template <class Sample>
std::vector<Sample> widened(const std::vector<std::int16_t>& input) {
    std::vector<Sample> wide;
    std::uint32_t seed = 777;
    for (std::size_t n = 0; n < input.size(); ++n) {
        seed = seed * 1664525u + 1013904223u;
        const auto noise = static_cast<std::int32_t>((seed >> 8) % 65536u);
        constexpr std::int32_t lows[] = {0, 65535, 32768, -1};
        constexpr std::int32_t nearSilence[] = {-65535, 65535, -65536, 65536, 0, -1};
        std::int64_t value;
        if (input[n] == 0) {
            value = nearSilence[n % 6] == -1 ? noise - 32768 : nearSilence[n % 6];
        } else if (input[n] >= 16383 || input[n] <= -16384) {
            value = static_cast<std::int64_t>(input[n]) << 16; // exact full-scale products
        } else {
            value = (static_cast<std::int64_t>(input[n]) << 16) +
                    (lows[n % 4] == -1 ? noise : lows[n % 4]);
        }
        if constexpr (std::is_same_v<Sample, std::int32_t>) {
            wide.push_back(static_cast<std::int32_t>(value));
        } else {
            wide.push_back(static_cast<Sample>(static_cast<double>(value) / 2147483648.0));
        }
    }
    return wide;
}

// Marks of a block call, for the marked runs: frames 3, 10, 17, ... of each call. Their hook
// logs a line among the engine's own.
constexpr std::size_t firstMark = 3;
constexpr std::size_t markEvery = 7;
void logMark(std::size_t frame) {
    LOG_GATE(logs::category::engine, logs::level::info, logs::trace::none, "mark at %d\n",
             static_cast<int>(frame));
}

// One frame at a time: for 16-bit samples putSample then getSample into the same frame, for
// wider ones putBlock and then drainBlock of the frame just put; with marked set, the mark's
// line between them.
template <class Sample>
void levelFrameByFrame(GainEngine& engine, std::span<Sample> samples, std::uint32_t channels,
                       bool marked) {
    for (std::size_t n = 0; n < samples.size() / channels; ++n) {
        const std::span<Sample> frame = samples.subspan(n * channels, channels);
        const bool mark = marked && n >= firstMark && (n - firstMark) % markEvery == 0;
        if constexpr (std::is_same_v<Sample, std::int16_t>) {
            std::int16_t left = frame[0];
            std::int16_t right = channels == 2 ? frame[1] : std::int16_t{0};
            engine.putSample(left, right);
            if (mark) {
                logMark(n);
            }
            ASSERT_TRUE(engine.getSample(left, right));
            frame[0] = left;
            frame[channels - 1] = channels == 2 ? right : left;
        } else {
            ASSERT_EQ(engine.putBlock(std::span<const Sample>(frame), channels), 1u);
            if (mark) {
                logMark(n);
            }
            ASSERT_EQ(engine.drainBlock(frame, channels), 1u);
        }
    }
}

// levelBlock against the frame-by-frame operations, compared after every call; marked, with
// marks in every call.
template <class Sample>
void expectEquivalence(const Fixture& f, const std::vector<Sample>& input, bool marked = false) {
    qelvan::FrameMarks marks;
    marks.first = firstMark;
    marks.every = markEvery;
    marks.hook = logMark;
    const std::vector<std::uint16_t> table = tableOf(f.curve, f.factor);
    const std::size_t total = input.size() / f.channels;
    testsupport::RecordingLog log;
    GainEngine frames;
    GainEngine block;
    configure(frames, f, table);
    configure(block, f, table);
    ChangeList frameChanges;
    ChangeList blockChanges;
    frames.setChangeRecorder(&frameChanges);
    block.setChangeRecorder(&blockChanges);
    std::vector<Sample> expected = input;
    std::vector<Sample> actual = input;
    std::size_t done = 0;
    for (std::size_t call = 0; done < total; ++call) {
        const std::size_t take = std::min(f.calls[call % f.calls.size()], total - done);
        const std::size_t first = done * f.channels;
        const std::size_t count = take * f.channels;
        SCOPED_TRACE("call " + std::to_string(call) + " at frame " + std::to_string(done));
        log.clear();
        levelFrameByFrame(frames, std::span(expected).subspan(first, count), f.channels, marked);
        const std::vector<std::string> frameLog = log.texts();
        log.clear();
        ASSERT_EQ(block.levelBlock(std::span(actual).subspan(first, count), f.channels,
                                   marked ? &marks : nullptr),
                  take);
        EXPECT_EQ(log.texts(), frameLog);
        for (std::size_t n = first; n < first + count; ++n) {
            ASSERT_EQ(actual[n], expected[n]) << "sample " << n;
        }
        expectSameState(block, frames);
        ASSERT_EQ(blockChanges.changes, frameChanges.changes);
        if (f.clearBetweenCalls) {
            ASSERT_TRUE(frames.setSampleWindowSize(f.window, f.adjuster, f.lookahead));
            ASSERT_TRUE(block.setSampleWindowSize(f.window, f.adjuster, f.lookahead));
        }
        if (call == 0 && f.percentAfterFirstCall >= 0) {
            frames.setPctChangeThreshold(f.percentAfterFirstCall);
            block.setPctChangeThreshold(f.percentAfterFirstCall);
        }
        if (call == 0 && f.factorAfterFirstCall > 0) {
            const std::vector<std::uint16_t> later = tableOf(f.curve, f.factorAfterFirstCall);
            frames.SetMultipliers(later.data());
            block.SetMultipliers(later.data());
        }
        done += take;
    }
    // A fixture that reaches no rule proves nothing.
    EXPECT_GT(frames.multiplierChanges(), 0u);
}

// Puts the scan back to its widest units when it ends.
class Sse2Scan {
public:
    Sse2Scan() { qelvan::setScanUnits(qelvan::ScanUnits::sse2); }
    ~Sse2Scan() { qelvan::setScanUnits(qelvan::ScanUnits::widest); }
    Sse2Scan(const Sse2Scan&) = delete;
    Sse2Scan& operator=(const Sse2Scan&) = delete;
};

} // namespace

class BlockEquivalence : public ::testing::TestWithParam<Fixture> {};

TEST_P(BlockEquivalence, SameFramesAndStateAfterEveryCall) {
    expectEquivalence(GetParam(), streamOf(GetParam().segments, GetParam().channels));
}

TEST_P(BlockEquivalence, SameWithTheSse2Scan) {
    const Sse2Scan sse2;
    expectEquivalence(GetParam(), streamOf(GetParam().segments, GetParam().channels));
}

// A caller's marks come between the same put and get as in frame-by-frame levelling, among
// clips, changes and runs of refused tries alike.
TEST_P(BlockEquivalence, MarksFallBetweenTheSamePutAndGet) {
    const std::vector<std::int16_t> stream = streamOf(GetParam().segments, GetParam().channels);
    expectEquivalence(GetParam(), stream, true);
    SCOPED_TRACE("float");
    expectEquivalence(GetParam(), widened<float>(stream), true);
}

TEST_P(BlockEquivalence, SameFor32BitAndFloatSamples) {
    const std::vector<std::int16_t> stream = streamOf(GetParam().segments, GetParam().channels);
    {
        SCOPED_TRACE("32-bit");
        expectEquivalence(GetParam(), widened<std::int32_t>(stream));
    }
    {
        SCOPED_TRACE("float");
        expectEquivalence(GetParam(), widened<float>(stream));
    }
    {
        SCOPED_TRACE("double");
        expectEquivalence(GetParam(), widened<double>(stream));
    }
}

namespace {

using S = Segment;
const std::vector<std::size_t> wholeCalls = {1u << 20};
const std::vector<std::size_t> oddCalls = {1, 2, 3, 5, 61, 1000, 4097, 3, 2};

// Speech-like bursts and pauses.
const std::vector<Segment> speech = {
    {S::silence, 300, 0},        {S::noise, 5000, 2000},     {S::silence, 2600, 0},
    {S::noise, 3000, 300},       {S::silence, 4000, 0},      {S::noise, 7000, 9000},
    {S::silence, 1500, 0},       {S::noise, 2000, 600},      {S::silence, 3000, 0},
    {S::constant, 3, -32768, 2}, {S::constant, 3, 32767, 1}, {S::silence, 100, 0}};

// The speech-like stream six times over: longer than the part of a block that one scan takes.
std::vector<Segment> repeated(const std::vector<Segment>& segments, int times) {
    std::vector<Segment> all;
    for (int i = 0; i < times; ++i) {
        all.insert(all.end(), segments.begin(), segments.end());
    }
    return all;
}
const std::vector<Segment> longSpeech = repeated(speech, 6);

// Loud, silent, quiet, silent: with a 0 % threshold each silent frame after the hold changes
// the multiplier, so the countdown runs out over and over.
const std::vector<Segment> holdStream = {
    {S::noise, 37, 3000}, {S::silence, 101, 0}, {S::noise, 9, 100}, {S::silence, 40, 0}};

} // namespace

INSTANTIATE_TEST_SUITE_P(
    Fixtures, BlockEquivalence,
    ::testing::Values(
        Fixture{"speech_stereo", 2, 2200, 2200, 0, 1100, 25, 2, Curve::compressive, 0, speech,
                wholeCalls},
        Fixture{"speech_mono_odd_calls", 1, 2200, 2200, 0, 1100, 25, 2, Curve::compressive, 0,
                speech, oddCalls},
        Fixture{"speech_past_a_scan_part", 2, 2200, 2200, 0, 1100, 25, 2, Curve::compressive, 0,
                longSpeech, wholeCalls},
        Fixture{"lookahead_divisor_1", 2, 3000, 2000, 500, 300, 10, 1, Curve::compressive, 0,
                speech, oddCalls},
        // The hold countdown runs out at every position of a register: silent frames all the
        // way, a change at each try, holds of 1 to 9 frames.
        Fixture{
            "hold_1_every_frame_changes",
            2,
            64,
            8,
            0,
            1,
            0,
            2,
            Curve::linear,
            2,
            {{S::noise, 40, 3000}, {S::silence, 100, 0}, {S::noise, 50, 100}, {S::silence, 33, 0}},
            oddCalls},
        Fixture{"hold_3", 2, 64, 8, 0, 3, 0, 2, Curve::linear, 2, holdStream, wholeCalls},
        Fixture{"hold_5_mono", 1, 64, 8, 0, 5, 0, 2, Curve::linear, 3, holdStream, wholeCalls},
        Fixture{"hold_7", 2, 64, 8, 0, 7, 0, 2, Curve::linear, 2, holdStream, {3, 7, 100}},
        Fixture{"hold_9_mono", 1, 64, 8, 0, 9, 0, 2, Curve::linear, 2, holdStream, wholeCalls},
        // Multiplier 512 from the first silent frame, then samples that scale to exactly
        // 32767, 32768 (clips), -32768 (fits) and -32770 (clips), amid quiet frames and amid
        // silence.
        Fixture{"multiplier_512_meets_full_scale",
                2,
                100,
                10,
                0,
                50,
                25,
                2,
                Curve::linear,
                2,
                {{S::silence, 2, 0},
                 {S::constant, 3, 16383, -16384},
                 {S::constant, 2, 16384, 0},
                 {S::noise, 20, 50},
                 {S::constant, 1, 40, -16385},
                 {S::noise, 20, 50},
                 {S::silence, 60, 0},
                 {S::constant, 1, -16384, 0},
                 {S::constant, 1, 0, -16385},
                 {S::silence, 70, 0},
                 {S::constant, 5, 0, 16384}},
                wholeCalls},
        Fixture{"multiplier_512_meets_full_scale_mono",
                1,
                100,
                10,
                0,
                50,
                25,
                2,
                Curve::linear,
                2,
                {{S::silence, 2, 0},
                 {S::constant, 3, 16383},
                 {S::constant, 2, 16384},
                 {S::noise, 20, 50},
                 {S::constant, 1, -16385},
                 {S::noise, 20, 50},
                 {S::silence, 60, 0},
                 {S::constant, 1, -16384},
                 {S::constant, 1, -16385},
                 {S::silence, 70, 0},
                 {S::constant, 5, 16384}},
                {1, 2, 3}},
        // Level 32768 (held as 32767), clips that still clip at the new multiplier and go out
        // unscaled, and a multiplier beyond the vector form's range.
        Fixture{"full_scale_and_still_clipping",
                2,
                500,
                100,
                0,
                20,
                25,
                2,
                Curve::steps,
                0,
                {{S::constant, 10, -32768, -32768},
                 {S::silence, 30, 0},
                 {S::noise, 200, 150},
                 {S::silence, 40, 0},
                 {S::noise, 300, 32767},
                 {S::silence, 200, 0},
                 {S::constant, 3, 1, 0},
                 {S::silence, 200, 0},
                 {S::noise, 100, 20000},
                 {S::constant, 5, -32768, 2}},
                oddCalls},
        Fixture{"mono_full_scale_divisor_1",
                1,
                500,
                100,
                0,
                20,
                25,
                1,
                Curve::steps,
                0,
                {{S::noise, 300, 32767},
                 {S::silence, 40, 0},
                 {S::constant, 30, -32768},
                 {S::silence, 40, 0},
                 {S::constant, 9, -32768}},
                oddCalls},
        Fixture{"large_linear_factor",
                2,
                400,
                100,
                0,
                10,
                25,
                2,
                Curve::linear,
                200,
                {{S::silence, 5, 0},
                 {S::noise, 100, 100},
                 {S::silence, 150, 0},
                 {S::noise, 300, 5},
                 {S::silence, 50, 0}},
                oddCalls},
        // Long silences whose tries the threshold refuses, then one it takes.
        Fixture{"refused_tries",
                2,
                3000,
                2500,
                0,
                100,
                90,
                2,
                Curve::compressive,
                0,
                {{S::noise, 3000, 800},
                 {S::silence, 6000, 0},
                 {S::noise, 500, 20},
                 {S::silence, 3000, 0}},
                {4096, 77}},
        // Tries refused through a silence, then a threshold that takes them: the next call
        // judges by the new threshold, not by what the refusals of the last one showed.
        Fixture{"threshold_lowered_between_calls",
                2,
                3000,
                2500,
                0,
                100,
                90,
                2,
                Curve::compressive,
                0,
                {{S::noise, 3000, 800}, {S::silence, 3000, 0}, {S::noise, 500, 20}},
                {4096, 77},
                false,
                0},
        // The same with a steeper table in place of the new threshold.
        Fixture{"table_changed_between_calls",
                2,
                3000,
                2500,
                0,
                100,
                90,
                2,
                Curve::linear,
                2,
                {{S::noise, 3000, 800}, {S::silence, 3000, 0}, {S::noise, 500, 20}},
                {4096, 77},
                false,
                -1,
                40},
        Fixture{"ring_emptied_between_calls",
                2,
                1000,
                700,
                100,
                200,
                20,
                2,
                Curve::compressive,
                0,
                speech,
                {2500, 1, 999},
                true},
        Fixture{"tiny_ring",
                2,
                2,
                1,
                0,
                1,
                0,
                2,
                Curve::linear,
                3,
                {{S::noise, 20, 9000}, {S::silence, 7, 0}, {S::noise, 20, 900}},
                oddCalls},
        // An adjuster window of 0 links the record that leaves the averaged stretch to the one
        // that enters it. With no lookahead, or a lookahead of the whole ring, that is the
        // record being filled: its old frame leaves as the new one enters, so the sums cover
        // the whole ring, empty records included. With a lookahead inside the ring nothing
        // enters or leaves and the sums stay where they were.
        Fixture{"adjuster_0_whole_ring", 2, 2200, 0, 0, 1100, 25, 2, Curve::compressive, 0, speech,
                oddCalls},
        Fixture{"adjuster_0_whole_ring_mono_past_a_scan_part", 1, 2200, 0, 0, 1100, 25, 2,
                Curve::compressive, 0, longSpeech, wholeCalls},
        Fixture{"adjuster_0_linear_512", 2, 2200, 0, 0, 1100, 25, 2, Curve::linear, 512, speech,
                wholeCalls},
        Fixture{"adjuster_0_lookahead_of_the_ring", 2, 1500, 0, 1500, 300, 10, 1, Curve::steps, 0,
                speech, oddCalls},
        Fixture{"adjuster_0_lookahead_inside_the_ring", 2, 500, 0, 200, 50, 0, 2, Curve::linear, 2,
                speech, oddCalls},
        Fixture{"adjuster_0_ring_emptied_between_calls",
                2,
                1000,
                0,
                0,
                200,
                20,
                2,
                Curve::compressive,
                0,
                speech,
                {2500, 1, 999},
                true},
        Fixture{"adjuster_0_largest_ring",
                2,
                GainEngine::maxWindowSize,
                0,
                0,
                1100,
                25,
                2,
                Curve::compressive,
                0,
                longSpeech,
                {25000, 7, 4099}},
        // The adjuster window and the lookahead together span the whole ring, the largest
        // lookahead for the adjuster; a hold of the whole ring and the highest threshold.
        Fixture{"adjuster_and_lookahead_span_the_ring", 2, 1000, 600, 400, 1000, 100, 2,
                Curve::compressive, 0, speech, oddCalls}),
    [](const ::testing::TestParamInfo<Fixture>& info) { return std::string(info.param.name); });
