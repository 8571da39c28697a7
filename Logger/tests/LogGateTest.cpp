// Tests of the call-site gate against the exported flag table, with a recording log double.
#include "FastDebugLog.h"
#include "RecordingLog.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// Shared by the tests of this program, so a test sets it to 0 just before the gate it measures.
int evaluations = 0;

int counted(int value) {
    ++evaluations;
    return value;
}

} // namespace

// The expected result follows one rule: the gate opens when categoryMask & 0x10 is not zero or the
// trace switch is on.
struct GateCase {
    const char* name;
    std::uint32_t categoryMask; // mask of category 7
    bool traceOn;               // switch of trace id 9
    bool passes;                // for a statement with level mask 0x10
    // GoogleTest finds this by argument-dependent lookup and prints the case name in messages
    // instead of the raw bytes of the struct.
    friend void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }
};

class LogGate : public ::testing::TestWithParam<GateCase> {};

TEST_P(LogGate, PassesOnSharedLevelBitOrTraceSwitch) {
    const GateCase& c = GetParam();
    testsupport::RecordingLog log(0);
    // Stored after the log is built, because building a RecordingLog sets the category masks
    // itself and would overwrite these values.
    global_TheOneFastDebugLog.storeMask(7, c.categoryMask);
    global_TheOneFastDebugLog.storeTrace(9, c.traceOn ? 1 : 0);
    evaluations = 0;
    LOG_GATE(7, 0x10, 9, "value %d", counted(42));
    EXPECT_EQ(log.lines().size(), c.passes ? 1u : 0u);
    // An open gate must give exactly 1: a count of 2 would mean the macro evaluates its arguments
    // twice.
    EXPECT_EQ(evaluations, c.passes ? 1 : 0) << "arguments evaluated only when the gate opens";
}

// 0x30 & 0x10 is 0x10, so shared_bit passes, while 0x0F & 0x10 is 0, so no_shared_bit needs the
// trace switch and stays shut.
INSTANTIATE_TEST_SUITE_P(Cases, LogGate,
                         ::testing::Values(GateCase{"shared_bit", 0x30, false, true},
                                           GateCase{"no_shared_bit", 0x0F, false, false},
                                           GateCase{"trace_switch_alone", 0, true, true},
                                           GateCase{"everything_shut", 0, false, false},
                                           GateCase{"all_levels", 0xFFFFFFFF, false, true}),
                         [](const ::testing::TestParamInfo<GateCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(LogGateStatement, PassesFileLineNumbersAndFormattedText) {
    testsupport::RecordingLog log;
    // The LOG_GATE statement must stay on the very next line. A line put between them makes the
    // expected number wrong.
    const int line = __LINE__ + 1;
    LOG_GATE(3, 0x10, 0, "Time is %d seconds, samples = %d\n", 2, 88200);
    ASSERT_EQ(log.lines().size(), 1u);
    const testsupport::LoggedLine& entry = log.lines()[0];
    EXPECT_EQ(entry.file, __FILE__);
    EXPECT_EQ(entry.line, line);
    EXPECT_EQ(entry.category, 3);
    EXPECT_EQ(entry.levelMask, 0x10);
    EXPECT_EQ(entry.traceId, 0);
    EXPECT_EQ(entry.text, "Time is 2 seconds, samples = 88200\n");
}

TEST(LogGateStatement, LevelMaskZeroPassesOnlyThroughItsTraceSwitch) {
    testsupport::RecordingLog log; // every category mask 0xFFFFFFFF
    // 0xFFFFFFFF & 0 is 0, so even a full category mask cannot open this gate, and trace switch 3
    // is still off.
    LOG_GATE(1, 0, 3, "off");
    EXPECT_TRUE(log.lines().empty());
    global_TheOneFastDebugLog.storeTrace(3, 1);
    LOG_GATE(1, 0, 3, "on");
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].text, "on");
}

TEST(LogGateStatement, NothingPassesWithoutAttachedLog) {
    { testsupport::RecordingLog log; } // its destruction clears the table
    // Opens every mask, and trace switch 0 below, so that the missing log is the only thing left
    // that can hold the gate shut.
    for (int category = 0; category < FastDebugLog::categoryCount; ++category) {
        global_TheOneFastDebugLog.storeMask(category, 0xFFFFFFFF);
    }
    global_TheOneFastDebugLog.storeTrace(0, 1);
    evaluations = 0;
    LOG_GATE(255, 0x10, 0, "%d", counted(1));
    EXPECT_EQ(evaluations, 0);
    // The table is global and outlives the test, so the masks and the switch set here must not
    // reach the next one.
    global_TheOneFastDebugLog.resetTable();
}

TEST(FlagTable, ResetClearsEverySwitchMaskAndTheLog) {
    testsupport::RecordingLog log;
    global_TheOneFastDebugLog.storeTrace(2047, 1);
    global_TheOneFastDebugLog.resetTable();
    // The reset detaches the log while the object is still alive. Its destructor then runs on a
    // table that no longer points to it.
    EXPECT_EQ(global_TheOneFastDebugLog.loadAttached(), nullptr);
    for (int id = 0; id < FastDebugLog::traceIdCount; ++id) {
        // ASSERT stops at the first switch still set, so a broken reset gives one message rather
        // than one per id.
        ASSERT_EQ(global_TheOneFastDebugLog.loadTrace(id), 0) << id;
    }
    for (int category = 0; category < FastDebugLog::categoryCount; ++category) {
        ASSERT_EQ(global_TheOneFastDebugLog.loadMask(category), 0u) << category;
    }
}
