// Tests of the gain engine through its public operations: settings and ring links, the level
// and averaged stretch, scaling and clips, the thresholded, hold-timed adjustment.
#include "GainEngine.h"
#include "ChangeList.h"
#include "RecordingLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

using qelvan::GainEngine;
using qelvan::SampleRecord;
using testsupport::ChangeList;

namespace {

// A transform table whose multiplier at level 256 is exactly `multiplier` and unity elsewhere.
std::vector<std::uint16_t> tableWithMultiplierAt256(std::uint16_t multiplier) {
    // The vector has the length SetMultipliers reads, so its data pointer can be passed without a
    // count. Filling it with the level itself gives entry * 256 / level = 256, which is unity, at
    // the levels a test does not care about.
    std::vector<std::uint16_t> table(GainEngine::transformTableSize);
    for (std::size_t i = 0; i < table.size(); ++i) {
        // Entries stop at 32767, so at level 32768 the multiplier comes out as 32767 * 256 / 32768
        // = 255 after truncation. The identity test further down expects exactly that.
        table[i] = static_cast<std::uint16_t>(i > 32767 ? 32767 : i);
    }
    // This must follow the loop, which would otherwise overwrite the chosen entry with 256.
    table[256] = multiplier; // multiplier = entry * 256 / 256
    return table;
}

std::vector<std::uint16_t> identityTable() {
    return tableWithMultiplierAt256(256);
}

// Turns a record pointer into its position in the ring. The record has to belong to the current
// ring of the same engine, because subtracting pointers into different arrays has no defined
// result.
int indexOf(const GainEngine& engine, const SampleRecord* record) {
    return static_cast<int>(record - engine.ring());
}

// One frame of level 256 put, then a get whose incoming frame is silent: the adjustment sees
// the average 256.
bool putLevel256AndGetSilent(GainEngine& engine) {
    // The put comes first so that a frame is pending and the get returns true. The two zeros
    // passed to getSample are the incoming frame, and on return they have been replaced by the
    // outgoing frame. The average is 256 only while the averaged stretch holds nothing but level
    // 256 frames, so tests that mix levels shrink the adjuster window to 1.
    engine.putSample(256, 256);
    std::int16_t left = 0;
    std::int16_t right = 0;
    return engine.getSample(left, right);
}

// Every statement of the engine: category 255, level mask 0x10, trace id 0.
void expectEngineStatement(const testsupport::LoggedLine& line) {
    EXPECT_EQ(line.category, 255) << line.text;
    EXPECT_EQ(line.levelMask, 0x10) << line.text;
    EXPECT_EQ(line.traceId, 0) << line.text;
}

} // namespace

struct WindowCase {
    // Becomes the last part of the test's name, so it must be unique within the suite and use only
    // letters, digits and underscores, as GoogleTest requires.
    const char* name;
    std::uint32_t window, adjuster, lookahead;
    bool accepted;
    // GoogleTest finds this overload by argument-dependent lookup and prints the case name in
    // failures, where it would otherwise dump the bytes of the struct.
    friend void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }
};

class SampleWindowSize : public ::testing::TestWithParam<WindowCase> {};

TEST_P(SampleWindowSize, AcceptsOrRefusesWithoutChangingAnything) {
    const WindowCase& c = GetParam();
    GainEngine engine;
    // The starting sizes differ from the defaults 2200, 2200 and 0, so a refusal that fell back to
    // the defaults would be told apart from one that left the settings alone.
    ASSERT_TRUE(engine.setSampleWindowSize(100, 60, 20));
    const SampleRecord* const ringBefore = engine.ring();

    EXPECT_EQ(engine.setSampleWindowSize(c.window, c.adjuster, c.lookahead), c.accepted);
    if (c.accepted) {
        EXPECT_EQ(engine.sampleWindowSize(), c.window);
        EXPECT_EQ(engine.adjusterWindowSize(), c.adjuster);
        EXPECT_EQ(engine.lookaheadWindowSize(), c.lookahead);
    } else {
        EXPECT_EQ(engine.sampleWindowSize(), 100u);
        EXPECT_EQ(engine.adjusterWindowSize(), 60u);
        EXPECT_EQ(engine.lookaheadWindowSize(), 20u);
        // Comparing the address as well shows that a refused call did not replace the record
        // storage, so record pointers taken earlier still refer to the ring.
        EXPECT_EQ(engine.ring(), ringBefore);
    }
}

// The rule is a window of 1 to 32767 with adjuster + lookahead no larger than the window: 2000 +
// 200 fits 2200, 2000 + 201 does not. In the wrapping case 0xFFFFFFFF + 11 becomes 10 in 32 bits,
// which equals the window, so a check on a plain 32-bit sum would wrongly accept it.
INSTANTIATE_TEST_SUITE_P(
    Cases, SampleWindowSize,
    ::testing::Values(WindowCase{"largest_window", 32767, 32767, 0, true},
                      WindowCase{"window_above_limit", 32768, 0, 0, false},
                      WindowCase{"adjuster_plus_lookahead_fill_it", 2200, 2000, 200, true},
                      WindowCase{"adjuster_plus_lookahead_one_too_many", 2200, 2000, 201, false},
                      WindowCase{"empty_ring", 0, 0, 0, false},
                      WindowCase{"sum_that_wraps_around", 10, 0xFFFFFFFFu, 11, false},
                      WindowCase{"one_record", 1, 1, 0, true}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

// With an adjuster of 2200 in a ring of 2200, going back the full adjuster length arrives at the
// starting record, and a lookahead of 0 does not move at all. Both back links therefore point at
// their own record.
TEST(GainEngineRing, DefaultLinksPointAtTheRecordItself) {
    GainEngine engine;
    ASSERT_EQ(engine.sampleWindowSize(), 2200u);
    const SampleRecord* ring = engine.ring();
    for (int j = 0; j < 2200; ++j) {
        ASSERT_EQ(ring[j].adjusterBack, &ring[j]) << j;
        ASSERT_EQ(ring[j].lookaheadBack, &ring[j]) << j;
        ASSERT_EQ(ring[j].next, &ring[(j + 1) % 2200]) << j;
    }
}

// A back link leads to (j + window - distance) % window. From record 0 in a ring of 10, four back
// is 6 and two back is 8; from record 5 they are 1 and 3, with no wrap.
TEST(GainEngineRing, BackLinksAreCyclic) {
    GainEngine engine;
    ASSERT_TRUE(engine.setSampleWindowSize(10, 4, 2));
    const SampleRecord* ring = engine.ring();
    EXPECT_EQ(indexOf(engine, ring[0].adjusterBack), 6);
    EXPECT_EQ(indexOf(engine, ring[0].lookaheadBack), 8);
    EXPECT_EQ(indexOf(engine, ring[5].adjusterBack), 1);
    EXPECT_EQ(indexOf(engine, ring[5].lookaheadBack), 3);
    EXPECT_EQ(indexOf(engine, ring[9].next), 0);
}

// After seven puts the sum is 140 over 4 frames, and both figures survive the call although the
// records are emptied. The sums are thus not recomputed from the ring here; reset is the operation
// that clears them. With the adjuster now 3, record 0 links back to record 7.
TEST(GainEngineRing, SameWindowSizeReusesRecordsButEmptiesThemAndKeepsTheSums) {
    GainEngine engine;
    ASSERT_TRUE(engine.setSampleWindowSize(10, 4, 2));
    for (int n = 1; n <= 7; ++n) {
        engine.putSample(static_cast<std::int16_t>(10 * n), static_cast<std::int16_t>(10 * n));
    }
    const SampleRecord* const ring = engine.ring();
    const std::uint32_t sum = engine.levelSum();
    const std::uint32_t count = engine.validCount();

    ASSERT_TRUE(engine.setSampleWindowSize(10, 3, 0));
    EXPECT_EQ(engine.ring(), ring);
    EXPECT_EQ(engine.putCursor(), ring);
    EXPECT_EQ(engine.getCursor(), ring);
    for (int j = 0; j < 10; ++j) {
        EXPECT_EQ(ring[j].valid, 0u);
        EXPECT_EQ(ring[j].level, 0);
    }
    EXPECT_EQ(indexOf(engine, ring[0].adjusterBack), 7);
    EXPECT_EQ(engine.levelSum(), sum);
    EXPECT_EQ(engine.validCount(), count);
}

// A new window size, or the same one again, empties the ring but leaves the multiplier in
// force, the countdown and the statistics as they were.
TEST(GainEngineRing, WindowChangeKeepsMultiplierCountdownAndStatistics) {
    // 2200 is the size already in use and 500 is a new one, so the loop takes both the reuse path
    // and the resize path.
    for (const std::uint32_t window : {2200u, 500u}) {
        SCOPED_TRACE(window);
        GainEngine engine;
        engine.SetMultipliers(tableWithMultiplierAt256(512).data());
        // The step from 256 to 512 passes the 25 percent threshold of 64, which makes this the
        // first of the two changes counted below.
        ASSERT_TRUE(putLevel256AndGetSilent(engine));
        // 30000 at 2x is 60000, beyond 16 bits. The engine then takes the multiplier of level
        // 30000, which is unity in this table, and restarts the countdown at 1100. The next get
        // lowers it to 1099, still above 0, so the silent frame there adjusts nothing.
        engine.putSample(30000, 30000); // clips at 2x
        std::int16_t left = 1;
        std::int16_t right = 1;
        ASSERT_TRUE(engine.getSample(left, right));
        ASSERT_TRUE(putLevel256AndGetSilent(engine)); // held: countdown 1099

        ASSERT_TRUE(engine.setSampleWindowSize(window, 100, 0));
        EXPECT_EQ(engine.currentMultiplier(), 256);
        EXPECT_EQ(engine.switchCountdown(), 1099);
        EXPECT_EQ(engine.numberOfSamples(), 3u);
        EXPECT_EQ(engine.multiplierChanges(), 2u);
        EXPECT_EQ(engine.numberOfClips(), 1u);
        EXPECT_EQ(engine.multiplier(256), 512);
    }
}

TEST(GainEngineLifetime, ConstructionGivesTheDefaults) {
    GainEngine engine;
    EXPECT_EQ(engine.sampleWindowSize(), 2200u);
    EXPECT_EQ(engine.adjusterWindowSize(), 2200u);
    EXPECT_EQ(engine.lookaheadWindowSize(), 0u);
    EXPECT_EQ(engine.minSamplesToSwitch(), 1100u);
    EXPECT_EQ(engine.pctChangeThreshold(), 25);
    EXPECT_EQ(engine.numberOfChannels(), 2u);
    EXPECT_EQ(engine.currentMultiplier(), 256);
    EXPECT_EQ(engine.switchCountdown(), 0);
    EXPECT_EQ(engine.levelSum(), 0u);
    EXPECT_EQ(engine.validCount(), 0u);
    EXPECT_EQ(engine.putCursor(), engine.ring());
    EXPECT_EQ(engine.getCursor(), engine.ring());
    // Before a table has been supplied the multipliers are already unity, so an engine without
    // SetMultipliers passes frames through unscaled.
    for (int level = 0; level < GainEngine::multiplierCount; ++level) {
        ASSERT_EQ(engine.multiplier(level), 256) << level;
    }
}

TEST(GainEngineSettings, HoldTimeIsOneToTheWindowSize) {
    GainEngine engine;
    EXPECT_FALSE(engine.setMinSamplesToSwitch(0));
    EXPECT_FALSE(engine.setMinSamplesToSwitch(2201));
    EXPECT_EQ(engine.minSamplesToSwitch(), 1100u);

    // Make a change so the countdown is running, then a successful call clears it.
    engine.SetMultipliers(tableWithMultiplierAt256(512).data());
    ASSERT_TRUE(putLevel256AndGetSilent(engine));
    // Guards the last check of this test: without a running countdown, reading 0 after the
    // successful call would prove nothing.
    ASSERT_GT(engine.switchCountdown(), 0);
    // A refused call leaves the running countdown alone.
    EXPECT_FALSE(engine.setMinSamplesToSwitch(0));
    EXPECT_FALSE(engine.setMinSamplesToSwitch(2201));
    EXPECT_EQ(engine.switchCountdown(), 1100);
    // 2200 equals the window size and is the largest value accepted. Success also clears the
    // countdown, so the next silent frame may adjust at once, a property later tests use to end a
    // hold early.
    EXPECT_TRUE(engine.setMinSamplesToSwitch(2200));
    EXPECT_EQ(engine.minSamplesToSwitch(), 2200u);
    EXPECT_EQ(engine.switchCountdown(), 0);
}

TEST(GainEngineSettings, LevelDivisorIsOneOrTwo) {
    GainEngine engine;
    EXPECT_FALSE(engine.setNumberOfChannels(3));
    EXPECT_FALSE(engine.setNumberOfChannels(0));
    EXPECT_EQ(engine.numberOfChannels(), 2u);
    EXPECT_TRUE(engine.setNumberOfChannels(1));
    EXPECT_EQ(engine.numberOfChannels(), 1u);
}

TEST(GainEngineMultipliers, IdentityTableGivesUnityBelowTheTopLevel) {
    GainEngine engine;
    engine.SetMultipliers(identityTable().data());
    for (int level = 0; level <= 32767; ++level) {
        ASSERT_EQ(engine.multiplier(level), 256) << level;
    }
    EXPECT_EQ(engine.multiplier(32768), 255);
}

TEST(GainEngineMultipliers, EntriesAreReadAsUnsigned) {
    GainEngine engine;
    std::vector<std::uint16_t> table = identityTable();
    // Read as a signed 16-bit value this entry would be -1 and the multiplier -256. Read as
    // unsigned it gives 65535 * 256 = 16776960, so a multiplier needs more than 16 bits.
    table[1] = 0xFFFF;
    engine.SetMultipliers(table.data());
    EXPECT_EQ(engine.multiplier(1), 0xFFFF * 256);
    // Level 0 cannot be divided by, so it shares the multiplier of level 1; its own table entry, 0
    // here, has no effect.
    EXPECT_EQ(engine.multiplier(0), 0xFFFF * 256);
}

TEST(GainEngineMultipliers, LogsEveryThousandthLevel) {
    // The log is declared before the engine in these tests, so it is destroyed after it and still
    // exists when the engine's destructor writes its statements.
    testsupport::RecordingLog log;
    GainEngine engine;
    log.clear();
    engine.SetMultipliers(identityTable().data());
    // Levels 1000, 2000 and so on up to 32000 make 32 statements.
    ASSERT_EQ(log.countStartingWith("SetMultipliers at sample "), 32);
    EXPECT_EQ(log.texts().front(), "SetMultipliers at sample 1000, =256 (0x100)\n");
    EXPECT_EQ(log.lines().front().category, 255);
    EXPECT_EQ(log.lines().front().levelMask, 0x10);
    EXPECT_EQ(log.lines().front().traceId, 0);
}

struct LevelCase {
    const char* name;
    std::int16_t left, right;
    // Set through setNumberOfChannels, but it acts purely as a divisor: with 1, the magnitudes of
    // both samples are still added, as 100 and -50 giving 150 shows.
    std::uint32_t divisor;
    std::int32_t level;
    friend void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }
};

class FrameLevel : public ::testing::TestWithParam<LevelCase> {};

TEST_P(FrameLevel, IsTheMeanMagnitudeLimitedTo32767) {
    const LevelCase& c = GetParam();
    GainEngine engine;
    ASSERT_TRUE(engine.setNumberOfChannels(c.divisor));
    engine.putSample(c.left, c.right);
    EXPECT_EQ(engine.ring()[0].level, c.level);
}

// The level is (|left| + |right|) / divisor, cut off at 32767. Two samples of -32768 give 65536 /
// 2 = 32768 and are limited by one; 3 and -4 give 7 / 2 = 3; 20000 twice with divisor 1 gives
// 40000 and is limited. The magnitudes need more than 16 bits, since 32768 does not fit an
// int16_t.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameLevel,
    ::testing::Values(LevelCase{"both_most_negative", -32768, -32768, 2, 32767},
                      LevelCase{"truncates", 3, -4, 2, 3},
                      LevelCase{"divisor_one_limited", 20000, 20000, 1, 32767},
                      LevelCase{"divisor_one", 100, -50, 1, 150}, LevelCase{"silence", 0, 0, 2, 0}),
    [](const ::testing::TestParamInfo<LevelCase>& info) { return std::string(info.param.name); });

TEST(GainEngineStretch, FollowsAdjusterAndLookahead) {
    GainEngine engine;
    ASSERT_TRUE(engine.setSampleWindowSize(10, 4, 2));
    // The newest two frames are the lookahead and stay out of the sum, so after put n it covers
    // frames n - 5 to n - 2, as far as they exist. Puts 1 and 2 give nothing, put 3 brings in
    // frame 1 with level 10, and after put 7 frames 2 to 5 give 20 + 30 + 40 + 50 = 140.
    const std::array<std::pair<std::uint32_t, std::uint32_t>, 7> expected = {
        {{0, 0}, {0, 0}, {10, 1}, {30, 2}, {60, 3}, {100, 4}, {140, 4}}};
    for (int n = 1; n <= 7; ++n) {
        // Level 10 * n for frame n.
        engine.putSample(static_cast<std::int16_t>(10 * n), static_cast<std::int16_t>(10 * n));
        EXPECT_EQ(engine.levelSum(), expected[n - 1].first) << "after put " << n;
        EXPECT_EQ(engine.validCount(), expected[n - 1].second) << "after put " << n;
    }
}

TEST(GainEngineStretch, WithoutLookaheadIsTheLastWindowOfFramesPut) {
    // Since the adjuster spans the whole ring, the record a put is about to fill is also the one
    // leaving the stretch. Its old level has to come off the sum before the new level is stored.
    GainEngine engine; // window 2200, adjuster 2200, lookahead 0
    std::uint32_t expected = 0;
    for (int n = 1; n <= 5000; ++n) {
        const std::int16_t sample = static_cast<std::int16_t>(n % 300);
        engine.putSample(sample, sample);
        expected += static_cast<std::uint32_t>(n % 300);
        // The first frame leaves at put 2201. The test keeps its own running sum this way, so any
        // drift in the engine's incremental sum over more than two turns of the ring shows up at
        // the end.
        if (n > 2200) {
            expected -= static_cast<std::uint32_t>((n - 2200) % 300);
        }
        std::int16_t left = 1;
        std::int16_t right = 1;
        // Getting after each put keeps one frame pending at most, so the put cursor does not run
        // round onto the get cursor. The sum itself moves with the puts.
        engine.getSample(left, right);
    }
    EXPECT_EQ(engine.levelSum(), expected);
    EXPECT_EQ(engine.validCount(), 2200u);
}

TEST(GainEngineFlow, NothingPendingChangesNothing) {
    GainEngine engine;
    std::int16_t left = 7;
    std::int16_t right = -7;
    EXPECT_FALSE(engine.getSample(left, right));
    EXPECT_EQ(left, 7);
    EXPECT_EQ(right, -7);
    // A get with nothing pending does not count as a call for the hold time: the countdown stays
    // at 0, where a get that returns a frame would lower it to -1.
    EXPECT_EQ(engine.switchCountdown(), 0);
    EXPECT_EQ(engine.numberOfSamples(), 0u);
}

// Equal put and get cursors mean an empty ring, so one record must stay unused to tell full from
// empty. A ring of 8 holds 7 pending frames; the eighth put brings the cursors together and the
// pending frames can no longer be read.
TEST(GainEngineFlow, RingHoldsOneFrameLessThanItsSize) {
    GainEngine engine;
    ASSERT_TRUE(engine.setSampleWindowSize(8, 4, 0));
    for (int n = 1; n <= 7; ++n) {
        engine.putSample(static_cast<std::int16_t>(n), 0);
    }
    for (int n = 1; n <= 7; ++n) {
        std::int16_t left = 1;
        std::int16_t right = 1;
        ASSERT_TRUE(engine.getSample(left, right)) << n;
        EXPECT_EQ(left, n);
    }
    std::int16_t left = 1;
    std::int16_t right = 1;
    EXPECT_FALSE(engine.getSample(left, right));

    // One more put than the ring holds leaves it reading as empty.
    for (int n = 1; n <= 8; ++n) {
        engine.putSample(static_cast<std::int16_t>(n), 0);
    }
    EXPECT_FALSE(engine.getSample(left, right));
}

struct ScaleCase {
    const char* name;
    std::uint16_t multiplier; // put in force through the level-256 entry
    std::int16_t sample;
    std::int16_t expected;
    bool clips;
    friend void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.name; }
};

class Scaling : public ::testing::TestWithParam<ScaleCase> {};

// The result is sample * multiplier >> 8 in wider arithmetic. -3 * 200 = -600, and the shift gives
// -3 where a division would truncate to -2.
TEST_P(Scaling, ShiftsTowardMinusInfinityAndClipsOutOfRange) {
    const ScaleCase& c = GetParam();
    GainEngine engine;
    // With the default 25 percent the case with multiplier 200 would be refused, as its difference
    // of 56 from unity is below 64.
    engine.setPctChangeThreshold(0); // any multiplier may be put in force
    engine.SetMultipliers(tableWithMultiplierAt256(c.multiplier).data());
    ASSERT_TRUE(putLevel256AndGetSilent(engine));
    ASSERT_EQ(engine.currentMultiplier(), c.multiplier);
    const std::uint32_t clipsBefore = engine.numberOfClips();

    engine.putSample(c.sample, 0);
    std::int16_t left = 1; // not silent: no adjustment
    std::int16_t right = 1;
    ASSERT_TRUE(engine.getSample(left, right));
    // Taking the difference leaves the setup frame out of the count.
    EXPECT_EQ(engine.numberOfClips() - clipsBefore, c.clips ? 1u : 0u);
    // The expected value applies to unclipped frames; a clipped one goes out by way of its own
    // level's multiplier, which the clip tests cover.
    if (!c.clips) {
        EXPECT_EQ(left, c.expected);
        EXPECT_EQ(right, 0);
    }
}

// The edges of 16 bits are tested from both sides at 2x: 16383 gives 32766 and -16384 gives
// exactly -32768, both of which fit, while 16384 gives 32768 and clips. 500 * 32768 >> 8 = 64000
// clips as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, Scaling,
    ::testing::Values(ScaleCase{"doubles", 512, 1000, 2000, false},
                      ScaleCase{"negative_rounds_down", 200, -3, -3, false},
                      ScaleCase{"largest_that_fits", 512, 16383, 32766, false},
                      ScaleCase{"most_negative_fits", 512, -16384, -32768, false},
                      ScaleCase{"just_above_fits", 512, 16384, 0, true},
                      ScaleCase{"huge_multiplier_clips", 32768, 500, 0, true}),
    [](const ::testing::TestParamInfo<ScaleCase>& info) { return std::string(info.param.name); });

TEST(GainEngineClip, TakesTheMultiplierOfTheFramesOwnLevel) {
    testsupport::RecordingLog log;
    GainEngine engine;
    std::vector<std::uint16_t> table = tableWithMultiplierAt256(4096); // 16x at level 256
    // 2500 * 256 / 5000 = 128, half volume, so the clipped frame goes out as 5000 * 128 >> 8 =
    // 2500.
    table[5000] = 2500;                                                // multiplier 128 at 5000
    engine.SetMultipliers(table.data());
    ASSERT_TRUE(putLevel256AndGetSilent(engine));
    ASSERT_EQ(engine.currentMultiplier(), 4096);
    log.clear();

    engine.putSample(5000, 5000); // 5000 * 16 clips
    std::int16_t left = 1;
    std::int16_t right = 1;
    ASSERT_TRUE(engine.getSample(left, right));
    EXPECT_EQ(engine.currentMultiplier(), 128);
    // A clip changes the multiplier without waiting for the hold time, which was still running,
    // and starts it again at its full length.
    EXPECT_EQ(engine.switchCountdown(), 1100);
    EXPECT_EQ(engine.numberOfClips(), 1u);
    EXPECT_EQ(engine.multiplierChanges(), 2u);
    EXPECT_EQ(left, 2500);
    EXPECT_EQ(right, 2500);
    ASSERT_EQ(log.texts().size(), 1u);
    // The log counts frames from 1, so this is the second frame taken out. Unlike the adjustment
    // statements, the clip statement has no line break at its end.
    EXPECT_EQ(log.texts()[0], "Clip multiplier change, sample = 2, now = 128");
    expectEngineStatement(log.lines()[0]);
}

// An adjustment and a clip, each reported once with the frame it took effect at.
TEST(GainEngineChanges, RecorderReceivesAdjustmentsAndClips) {
    GainEngine engine;
    ChangeList list;
    ASSERT_TRUE(engine.setSampleWindowSize(10, 1, 0)); // the average is the last frame's level
    std::vector<std::uint16_t> table = tableWithMultiplierAt256(4096);
    table[5000] = 2500;
    engine.SetMultipliers(table.data());
    ASSERT_TRUE(putLevel256AndGetSilent(engine)); // without a recorder: not reported
    // The engine is given the address of the list, so the list must exist for as long as it is
    // set. Passing nullptr below ends the reporting while the engine goes on counting its changes
    // and clips.
    engine.setChangeRecorder(&list);
    ASSERT_TRUE(engine.setMinSamplesToSwitch(2)); // the countdown restarts at 0
    ASSERT_TRUE(putLevel256AndGetSilent(engine)); // unchanged 4096: no change
    engine.putSample(5000, 5000);
    std::int16_t left = 5000;
    std::int16_t right = 5000;
    ASSERT_TRUE(engine.getSample(left, right)); // frame 2 clips
    engine.setPctChangeThreshold(0);
    ASSERT_TRUE(putLevel256AndGetSilent(engine)); // frame 3: countdown 1, no try
    ASSERT_TRUE(putLevel256AndGetSilent(engine)); // frame 4: back to the average
    // The frame number counts frames taken out, starting at 0: the first two gets are frames 0 and
    // 1, the clipping one is frame 2. The clip restarts the hold time at 2, so frame 3 is skipped
    // and frame 4 adjusts. The multiplier then climbs from 128 back to 4096 because an adjuster of
    // 1 sees just the newest level, 256.
    const std::vector<qelvan::MultiplierChange> expected = {
        {2, 4096, 128, qelvan::ChangeReason::clip}, {4, 128, 4096, qelvan::ChangeReason::silence}};
    EXPECT_EQ(list.changes, expected);
    EXPECT_EQ(engine.multiplierChanges(), 3u);

    engine.setChangeRecorder(nullptr);
    engine.putSample(5000, 5000);
    left = right = 1;
    ASSERT_TRUE(engine.getSample(left, right));
    EXPECT_EQ(list.changes.size(), 2u);
    EXPECT_EQ(engine.numberOfClips(), 2u);
}

TEST(GainEngineClip, FrameThatStillClipsGoesOutUnscaled) {
    GainEngine engine;
    std::vector<std::uint16_t> table = tableWithMultiplierAt256(4096);
    // 65535 * 256 / 20000 = 838, and 20000 * 838 >> 8 = 65468 is still out of range. There is no
    // third attempt: the samples go out as they came in, yet 838 stays in force and a single clip
    // is counted.
    table[20000] = 0xFFFF; // multiplier 838 at level 20000: still clips
    engine.SetMultipliers(table.data());
    ASSERT_TRUE(putLevel256AndGetSilent(engine));

    engine.putSample(20000, -20000);
    std::int16_t left = 1;
    std::int16_t right = 1;
    ASSERT_TRUE(engine.getSample(left, right));
    EXPECT_EQ(left, 20000);
    EXPECT_EQ(right, -20000);
    EXPECT_EQ(engine.currentMultiplier(), 0xFFFF * 256 / 20000);
    EXPECT_EQ(engine.numberOfClips(), 1u);
}

struct ThresholdCase {
    const char* name;
    std::uint16_t next;
    bool changes;
    const char* logLine;
    friend void PrintTo(const ThresholdCase& c, std::ostream* os) { *os << c.name; }
};

class Threshold : public ::testing::TestWithParam<ThresholdCase> {};

// The threshold is 256 * 25 / 100 = 64, and reaching it exactly is enough in both directions: 320
// and 192 are taken, 300 with difference 44 and 193 with -63 are refused.
TEST_P(Threshold, ChangeMustReachThePercentageOfTheOldMultiplier) {
    const ThresholdCase& c = GetParam();
    testsupport::RecordingLog log;
    GainEngine engine; // threshold 25 %, old multiplier 256: 64
    engine.SetMultipliers(tableWithMultiplierAt256(c.next).data());
    log.clear();
    ASSERT_TRUE(putLevel256AndGetSilent(engine));
    EXPECT_EQ(engine.currentMultiplier(), c.changes ? c.next : 256);
    EXPECT_EQ(engine.multiplierChanges(), c.changes ? 1u : 0u);
    // A change restarts the countdown at 1100. A refusal leaves it at -1, one below its start, so
    // the next silent frame tries again; the refusal itself writes nothing to the log.
    EXPECT_EQ(engine.switchCountdown(), c.changes ? 1100 : -1);
    if (c.changes) {
        ASSERT_EQ(log.texts().size(), 1u);
        EXPECT_EQ(log.texts()[0], c.logLine);
        expectEngineStatement(log.lines()[0]);
    } else {
        EXPECT_TRUE(log.texts().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Threshold,
    ::testing::Values(ThresholdCase{"small_rise", 300, false, ""},
                      ThresholdCase{"rise", 320, true,
                                    "Multiplier UP   old=256, new=320, diff=64, threshold=64\n"},
                      ThresholdCase{"fall", 192, true,
                                    "Multiplier DOWN old=256, new=192, diff=-64, threshold=64\n"},
                      ThresholdCase{"small_fall", 193, false, ""}),
    [](const ::testing::TestParamInfo<ThresholdCase>& info) {
        return std::string(info.param.name);
    });

TEST(GainEngineAdjust, BackToUnityNeedsNoThresholdAndLogsUp) {
    testsupport::RecordingLog log;
    GainEngine engine;
    ASSERT_TRUE(engine.setMinSamplesToSwitch(1));
    engine.SetMultipliers(tableWithMultiplierAt256(896).data());
    ASSERT_TRUE(putLevel256AndGetSilent(engine));
    ASSERT_EQ(engine.currentMultiplier(), 896);
    engine.SetMultipliers(identityTable().data());
    log.clear();
    ASSERT_TRUE(putLevel256AndGetSilent(engine));
    EXPECT_EQ(engine.currentMultiplier(), 256);
    ASSERT_EQ(log.texts().size(), 1u);
    // For a return to 256 the difference itself serves as the threshold, hence -640 twice rather
    // than the 224 that 25 percent of 896 would give. The upward comparison, difference at least
    // threshold, is then met, so the text reads UP although the multiplier falls.
    EXPECT_EQ(log.texts()[0], "Multiplier UP   old=896, new=256, diff=-640, threshold=-640\n");
}

// With threshold 0 a difference of 0 is enough, so going from 256 to 256 counts as a change and
// restarts the hold time. With a hold of 1 the countdown is back at 0 on the next call, which may
// adjust again.
TEST(GainEngineAdjust, ZeroThresholdChangesEveryTimeEvenWithoutDifference) {
    GainEngine engine;
    engine.setPctChangeThreshold(0);
    ASSERT_TRUE(engine.setMinSamplesToSwitch(1));
    for (int n = 1; n <= 3; ++n) {
        ASSERT_TRUE(putLevel256AndGetSilent(engine));
        EXPECT_EQ(engine.multiplierChanges(), static_cast<std::uint32_t>(n));
        EXPECT_EQ(engine.switchCountdown(), 1);
    }
}

TEST(GainEngineAdjust, HugePercentageWrapsLikeA32BitProduct) {
    testsupport::RecordingLog log;
    GainEngine engine;
    engine.setPctChangeThreshold(0x7FFFFFFF); // x 256 wraps to -256; / 100 gives -2
    engine.SetMultipliers(tableWithMultiplierAt256(255).data());
    log.clear();
    ASSERT_TRUE(putLevel256AndGetSilent(engine));
    EXPECT_EQ(engine.currentMultiplier(), 255);
    ASSERT_EQ(log.texts().size(), 1u);
    // The difference -1 is not below the negative threshold -2, so the upward comparison is met
    // first and a falling multiplier is logged as UP. Signed overflow is undefined in C++, so the
    // product has to be wrapped deliberately for this result to hold.
    EXPECT_EQ(log.texts()[0], "Multiplier UP   old=256, new=255, diff=-1, threshold=-2\n");
}

TEST(GainEngineAdjust, HoldTimeSkipsTheNextCallsAfterAChange) {
    GainEngine engine;
    ASSERT_TRUE(engine.setMinSamplesToSwitch(3));
    engine.setPctChangeThreshold(0);
    ASSERT_TRUE(putLevel256AndGetSilent(engine)); // change 1, countdown 3
    ASSERT_EQ(engine.multiplierChanges(), 1u);
    ASSERT_TRUE(putLevel256AndGetSilent(engine)); // countdown 2: skipped
    ASSERT_TRUE(putLevel256AndGetSilent(engine)); // countdown 1: skipped
    EXPECT_EQ(engine.multiplierChanges(), 1u);
    ASSERT_TRUE(putLevel256AndGetSilent(engine)); // countdown 0: may adjust
    EXPECT_EQ(engine.multiplierChanges(), 2u);
}

TEST(GainEngineAdjust, IncomingFrameThatIsNotSilentNeverAdjusts) {
    GainEngine engine;
    engine.setPctChangeThreshold(0);
    for (int n = 0; n < 5000; ++n) {
        engine.putSample(256, 256);
        std::int16_t left = 0;
        std::int16_t right = 1; // silent in one channel only
        ASSERT_TRUE(engine.getSample(left, right));
    }
    EXPECT_EQ(engine.multiplierChanges(), 0u);
    // The countdown drops with each frame taken out, silent or not, and runs on below zero;
    // reaching 0 permits an adjustment but does not cause one.
    EXPECT_EQ(engine.switchCountdown(), -5000);
}

TEST(GainEngineReset, ClearsRunningStateAndKeepsSettingsAndTable) {
    GainEngine engine;
    ASSERT_TRUE(engine.setSampleWindowSize(100, 50, 10));
    ASSERT_TRUE(engine.setMinSamplesToSwitch(40));
    engine.setPctChangeThreshold(10);
    engine.SetMultipliers(tableWithMultiplierAt256(512).data());
    ASSERT_TRUE(putLevel256AndGetSilent(engine));
    ASSERT_TRUE(putLevel256AndGetSilent(engine));

    engine.reset();
    EXPECT_EQ(engine.levelSum(), 0u);
    EXPECT_EQ(engine.validCount(), 0u);
    EXPECT_EQ(engine.currentMultiplier(), 256);
    EXPECT_EQ(engine.switchCountdown(), 0);
    EXPECT_EQ(engine.numberOfSamples(), 0u);
    EXPECT_EQ(engine.multiplierChanges(), 0u);
    EXPECT_EQ(engine.numberOfClips(), 0u);
    // Equal cursors mean that no frame is pending after the reset.
    EXPECT_EQ(engine.putCursor(), engine.getCursor());
    EXPECT_EQ(engine.sampleWindowSize(), 100u);
    EXPECT_EQ(engine.minSamplesToSwitch(), 40u);
    EXPECT_EQ(engine.pctChangeThreshold(), 10);
    EXPECT_EQ(engine.multiplier(256), 512);
}

TEST(GainEngineLifetime, DestructionLogsSettingsAndStatistics) {
    testsupport::RecordingLog log;
    {
        GainEngine engine;
        std::vector<std::uint16_t> table = tableWithMultiplierAt256(4096);
        engine.SetMultipliers(table.data());
        ASSERT_TRUE(putLevel256AndGetSilent(engine));
        engine.putSample(5000, 5000);
        std::int16_t left = 1;
        std::int16_t right = 1;
        ASSERT_TRUE(engine.getSample(left, right));
        // Drops the table, adjustment and clip statements, so that what follows comes from the
        // destructor, which runs at the closing brace while the log still exists.
        log.clear();
    }
    // Settings come first, then statistics. The two multiplier changes are the adjustment to 4096
    // and the clip, so a clip counts in both of the last two figures.
    const std::vector<std::string> expected = {
        "Sample Window Size    2200\n", "Adjuster Window Size  2200\n",
        "Min Samples to Switch 1100\n", "Pct Change threshold  25\n",
        "Number of Samples   = 2\n",    "Multiplier changes  = 2\n",
        "Number of clips     = 1\n"};
    EXPECT_EQ(log.texts(), expected);
    for (const testsupport::LoggedLine& line : log.lines()) {
        expectEngineStatement(line);
    }
}

struct BatchCase {
    const char* name;
    std::uint32_t window, adjuster, lookahead, hold;
    std::int32_t percent;
    // These frames stay pending, so each later get returns a frame put this many places earlier.
    // The number must stay below the window size, or the ring would read as empty.
    std::size_t delay;      // frames put before the first batch
    std::uint32_t channels; // 1: mono frames, right sample 0, level divisor 1
    friend void PrintTo(const BatchCase& c, std::ostream* os) { *os << c.name; }
};

class Batch : public ::testing::TestWithParam<BatchCase> {};

namespace {

// The observable state of an engine after a run.
void expectSameState(const GainEngine& actual, const GainEngine& expected) {
    EXPECT_EQ(actual.numberOfSamples(), expected.numberOfSamples());
    EXPECT_EQ(actual.multiplierChanges(), expected.multiplierChanges());
    EXPECT_EQ(actual.numberOfClips(), expected.numberOfClips());
    EXPECT_EQ(actual.currentMultiplier(), expected.currentMultiplier());
    EXPECT_EQ(actual.switchCountdown(), expected.switchCountdown());
    EXPECT_EQ(actual.levelSum(), expected.levelSum());
    EXPECT_EQ(actual.validCount(), expected.validCount());
    // Each engine owns its own ring, so cursors are compared by position and not by address.
    EXPECT_EQ(indexOf(actual, actual.putCursor()), indexOf(expected, expected.putCursor()));
    EXPECT_EQ(indexOf(actual, actual.getCursor()), indexOf(expected, expected.getCursor()));
}

// Uneven batch sizes 1, 4, 13, 40, ..., so that batch edges fall everywhere.
template <typename Level>
void inUnevenBatches(std::size_t total, Level level) {
    std::size_t done = 0;
    for (std::size_t size = 1; done < total; size = size * 3 + 1) {
        const std::size_t take = std::min(size, total - done);
        // A failed assertion returns from this helper alone; the calling test carries on with its
        // comparisons.
        ASSERT_EQ(level(done, take), take);
        done += take;
    }
}

} // namespace

// A loop of putSample and getSample, putAndGetFrames and levelBlock give the same frames, the
// same state and the same log lines, through clips, adjustments and refused adjustments.
TEST_P(Batch, MatchesOneFrameAtATime) {
    const BatchCase& c = GetParam();
    std::vector<std::uint16_t> table(GainEngine::transformTableSize);
    for (std::size_t i = 0; i < table.size(); ++i) {
        // Levels up to 10909 get a multiplier of 768, which is 3x; above that the entry is capped
        // at 32767 and the multiplier shrinks. A quiet passage therefore leaves a high multiplier
        // in force, and the loud samples after it clip.
        table[i] = static_cast<std::uint16_t>(3 * i <= 32727 ? 3 * i : 32767);
    }
    std::vector<qelvan::Frame> input;
    std::uint32_t seed = 99;
    for (int n = 0; n < 60000; ++n) {
        // A fixed seed and unsigned wraparound, which C++ defines, give the same input on each
        // run.
        seed = seed * 1664525u + 1013904223u;
        // The first 700 of every 2100 frames are silent except for about one in sixteen, so
        // adjustments are tried in runs broken by sounding frames.
        const bool silent = (n / 700) % 3 == 0 && (seed >> 28) != 0;
        const int loudness = 200 + (n / 1300) % 7 * 3000;
        // Samples lie from -loudness to loudness - 1, with loudness stepping from 200 to 18200.
        // The remainder is unsigned and is cast to int before the subtraction, which would
        // otherwise wrap for negative results.
        const int sample = silent ? 0 : static_cast<int>((seed >> 8) % (2 * loudness)) - loudness;
        const int right = c.channels == 1 ? 0 : -sample / 3;
        input.push_back({static_cast<std::int16_t>(sample), static_cast<std::int16_t>(right)});
    }

    const auto configure = [&](GainEngine& engine) {
        ASSERT_TRUE(engine.setMinSamplesToSwitch(c.hold));
        // The window has to be set before the delay frames are put, because setting it empties the
        // ring.
        ASSERT_TRUE(engine.setSampleWindowSize(c.window, c.adjuster, c.lookahead));
        ASSERT_TRUE(engine.setNumberOfChannels(c.channels));
        engine.setPctChangeThreshold(c.percent);
        engine.SetMultipliers(table.data());
        for (std::size_t n = 0; n < c.delay; ++n) {
            engine.putSample(input[n].left, input[n].right);
        }
    };

    testsupport::RecordingLog log;
    GainEngine one;
    configure(one);
    ChangeList oneChanges;
    one.setChangeRecorder(&oneChanges);
    std::vector<qelvan::Frame> expected;
    for (std::size_t n = c.delay; n < input.size(); ++n) {
        qelvan::Frame frame = input[n];
        one.putSample(frame.left, frame.right);
        ASSERT_TRUE(one.getSample(frame.left, frame.right));
        expected.push_back(frame);
    }
    // Copied here because the log is cleared for the two runs below. It includes the statements of
    // configure, which those runs produce again after clearing.
    const std::vector<std::string> expectedLog = log.texts();
    // Makes sure the input really causes both clips and adjustments; otherwise the comparisons
    // below could pass without exercising either.
    EXPECT_GT(one.numberOfClips(), 0u);
    EXPECT_GT(one.multiplierChanges(), one.numberOfClips());
    EXPECT_EQ(oneChanges.changes.size(), one.multiplierChanges());
    EXPECT_EQ(std::count_if(oneChanges.changes.begin(), oneChanges.changes.end(),
                            [](const qelvan::MultiplierChange& change) {
                                return change.reason == qelvan::ChangeReason::clip;
                            }),
              one.numberOfClips());

    {
        SCOPED_TRACE("putAndGetFrames");
        log.clear();
        GainEngine batch;
        configure(batch);
        ChangeList changes;
        batch.setChangeRecorder(&changes);
        // The first delay frames were already put by configure, so the batch starts behind them.
        // The frames are replaced in place by the outgoing ones.
        std::vector<qelvan::Frame> frames(input.begin() + static_cast<std::ptrdiff_t>(c.delay),
                                          input.end());
        inUnevenBatches(frames.size(), [&](std::size_t at, std::size_t take) {
            return batch.putAndGetFrames(frames.data() + at, take);
        });
        ASSERT_EQ(frames.size(), expected.size());
        for (std::size_t n = 0; n < frames.size(); ++n) {
            ASSERT_EQ(frames[n].left, expected[n].left) << n;
            ASSERT_EQ(frames[n].right, expected[n].right) << n;
        }
        EXPECT_EQ(log.texts(), expectedLog);
        EXPECT_EQ(changes.changes, oneChanges.changes);
        expectSameState(batch, one);
    }
    {
        SCOPED_TRACE("levelBlock");
        // Must come after the previous engine's scope has closed, since its destructor has just
        // written its statistics to the same log.
        log.clear();
        GainEngine block;
        configure(block);
        ChangeList changes;
        block.setChangeRecorder(&changes);
        std::vector<std::int16_t> samples;
        for (std::size_t n = c.delay; n < input.size(); ++n) {
            samples.push_back(input[n].left);
            if (c.channels == 2) {
                samples.push_back(input[n].right);
            }
        }
        inUnevenBatches(expected.size(), [&](std::size_t at, std::size_t take) {
            // Offsets and lengths of the span count samples, while the helper and the return value
            // count frames, hence the factor. Frames 5 to 17 of a stereo block, for example, start
            // at sample 10 and take 26 samples.
            return block.levelBlock(std::span(samples).subspan(at * c.channels, take * c.channels),
                                    c.channels);
        });
        for (std::size_t n = 0; n < expected.size(); ++n) {
            ASSERT_EQ(samples[n * c.channels], expected[n].left) << n;
            if (c.channels == 2) {
                ASSERT_EQ(samples[n * 2 + 1], expected[n].right) << n;
            }
        }
        EXPECT_EQ(log.texts(), expectedLog);
        EXPECT_EQ(changes.changes, oneChanges.changes);
        expectSameState(block, one);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Batch,
    ::testing::Values(BatchCase{"defaults", 2200, 2200, 0, 1100, 25, 0, 2},
                      BatchCase{"lookahead_and_delay", 3000, 2000, 500, 300, 10, 400, 2},
                      BatchCase{"short_hold_no_threshold", 64, 40, 8, 1, 0, 20, 2},
                      BatchCase{"mono", 2200, 2200, 0, 1100, 25, 0, 1},
                      BatchCase{"mono_lookahead_and_delay", 3000, 2000, 500, 300, 10, 400, 1}),
    [](const ::testing::TestParamInfo<BatchCase>& info) { return std::string(info.param.name); });

// With 3 frames pending in a ring of 4, the next put brings the cursors together and the get finds
// nothing. Both batch calls then report 0 frames done, so a caller must check the returned count,
// and levelBlock leaves the samples as they were.
TEST(GainEngineBatch, StopsWhereTheRingReadsAsEmpty) {
    const auto fullRing = [](GainEngine& engine) {
        ASSERT_TRUE(engine.setSampleWindowSize(4, 2, 0));
        for (int n = 0; n < 3; ++n) {
            engine.putSample(1, 1); // the ring is full: 3 frames pending
        }
    };
    GainEngine engine;
    fullRing(engine);
    std::vector<qelvan::Frame> frames(2, qelvan::Frame{5, 5});
    EXPECT_EQ(engine.putAndGetFrames(frames.data(), frames.size()), 0u);
    EXPECT_EQ(engine.numberOfSamples(), 0u);

    GainEngine block;
    fullRing(block);
    std::vector<std::int16_t> samples(4, 5);
    EXPECT_EQ(block.levelBlock(samples, 2), 0u);
    EXPECT_EQ(block.numberOfSamples(), 0u);
    EXPECT_EQ(samples, std::vector<std::int16_t>(4, 5));
}

// Only mono and stereo frames are taken; of an odd stereo block, the last sample is no frame.
TEST(GainEngineBatch, LevelBlockTakesWholeMonoOrStereoFrames) {
    GainEngine engine;
    std::vector<std::int16_t> samples = {7, 8, 9};
    EXPECT_EQ(engine.levelBlock(samples, 0), 0u);
    EXPECT_EQ(engine.levelBlock(samples, 3), 0u);
    EXPECT_EQ(engine.numberOfSamples(), 0u);
    // Three samples hold one stereo frame, so the 9 is left alone. The channel argument describes
    // the layout of the block and is separate from the level divisor, which is still 2 when the
    // mono call below takes 3 frames.
    EXPECT_EQ(engine.levelBlock(samples, 2), 1u);
    EXPECT_EQ(engine.numberOfSamples(), 1u);
    EXPECT_EQ(samples[2], 9);
    EXPECT_EQ(engine.levelBlock(samples, 1), 3u);
    EXPECT_EQ(engine.numberOfSamples(), 4u);
    EXPECT_EQ(engine.levelBlock(std::span<std::int16_t>(), 2), 0u);
}

// A refused adjustment is retried at the next silent frame; a new table or threshold in
// between must be seen even though the sums and the multiplier have not moved.
TEST(GainEngineAdjust, RetryAfterRefusalSeesNewTableAndThreshold) {
    GainEngine engine;
    // With an adjuster of 1 the sum is 256 over one frame at each try, so an engine that skips a
    // retry because its inputs look unchanged would fail here.
    ASSERT_TRUE(engine.setSampleWindowSize(10, 1, 0));
    engine.SetMultipliers(tableWithMultiplierAt256(300).data()); // diff 44 < threshold 64
    ASSERT_TRUE(putLevel256AndGetSilent(engine));
    ASSERT_EQ(engine.currentMultiplier(), 256);

    engine.setPctChangeThreshold(10); // threshold 25 now: the same average goes up
    ASSERT_TRUE(putLevel256AndGetSilent(engine));
    EXPECT_EQ(engine.currentMultiplier(), 300);

    // Besides shortening the hold to 1, this clears the countdown of 1100 left by the change to
    // 300. Without it the tries below would be held back and not refused by the threshold.
    ASSERT_TRUE(engine.setMinSamplesToSwitch(1));
    engine.SetMultipliers(tableWithMultiplierAt256(310).data()); // diff 10 < threshold 30
    ASSERT_TRUE(putLevel256AndGetSilent(engine));
    ASSERT_EQ(engine.currentMultiplier(), 300);
    // The difference is now 400 - 300 = 100 against a threshold of 30. The refused try before it
    // did not restart the hold time, so this one is allowed immediately.
    engine.SetMultipliers(tableWithMultiplierAt256(400).data()); // same sums, new table
    ASSERT_TRUE(putLevel256AndGetSilent(engine));
    EXPECT_EQ(engine.currentMultiplier(), 400);
}
