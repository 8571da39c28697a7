// Tests of the flag-string parser: what each string does to the flag table, the options and the
// string flags, and which lines it writes.
#include "DebugLog.h"
#include "FlagString.h"
#include "LogTestFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using logtest::readMessages;

constexpr std::uint32_t allBits = 0xFFFFFFFFu;
const std::string badToken = "<<< DebugLog: addFlags bad single character token >>>";

std::string badSyntax(const std::string& rest) {
    return "<<< DebugLog: addFlags bad syntax: " + rest + " >>>";
}
std::string present(const std::string& text) {
    return "<<< String present: " + text + " >>>";
}

struct FlagCase {
    const char* name = "";
    std::string flags = {};
    std::map<int, std::uint32_t> masks = {};      // categories whose mask differs from otherMasks
    std::uint32_t otherMasks = 0;                 // every other category's mask
    std::vector<std::pair<int, int>> traces = {}; // inclusive ranges of trace ids left on
    std::string options = "DQB";                  // the option letters on afterwards
    std::vector<std::string> strings = {};        // the string flags afterwards
    std::vector<std::string> messages = {};       // lines after the "Adding log flags" line
    friend void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.name; }
};

// Each string is applied to a fresh log attached to a table of its own, writing directly.
class FlagStringTest : public ::testing::TestWithParam<FlagCase> {
protected:
    logtest::TempFolder folder;
    std::string path = folder.file("flags.log");
    std::unique_ptr<FastDebugLog> table = std::make_unique<FastDebugLog>();
    DebugLog log;
};

TEST_P(FlagStringTest, ChangesTableOptionsAndStringsAndReportsBadTokens) {
    const FlagCase& c = GetParam();
    log.attach(table.get());
    ASSERT_TRUE(log.openOutputFile(path.c_str()));
    log.addFlags(c.flags.c_str());

    for (int category = 0; category < FastDebugLog::categoryCount; ++category) {
        const auto listed = c.masks.find(category);
        const std::uint32_t expected = listed != c.masks.end() ? listed->second : c.otherMasks;
        ASSERT_EQ(table->loadMask(category), expected) << "category " << category;
    }
    for (int id = 0; id < FastDebugLog::traceIdCount; ++id) {
        bool on = false;
        for (const auto& [first, last] : c.traces) {
            on = on || (id >= first && id <= last);
        }
        ASSERT_EQ(table->loadTrace(id), on ? 1 : 0) << "trace id " << id;
    }
    std::string options;
    for (char letter : std::string("DQFB")) {
        if (log.isOptionOn(letter)) {
            options += letter;
        }
    }
    EXPECT_EQ(options, c.options);
    EXPECT_EQ(log.stringFlags(), c.strings);

    std::vector<std::string> expected{"<<< Adding log flags >>> " + c.flags};
    expected.insert(expected.end(), c.messages.begin(), c.messages.end());
    EXPECT_EQ(readMessages(path), expected);
}

const std::string longText(300, 's');
const std::string longTextKept(259, 's');

INSTANTIATE_TEST_SUITE_P(
    Grammar, FlagStringTest,
    ::testing::Values(
        // Categories and masks
        FlagCase{.name = "all_categories", .flags = "*:*", .otherMasks = allBits},
        FlagCase{.name = "category_bit", .flags = "4:0x10", .masks = {{4, 0x10}}},
        FlagCase{.name = "dot_and_decimal", .flags = "4.16", .masks = {{4, 0x10}}},
        FlagCase{.name = "blanks_around_colon", .flags = "4 : 0x10", .masks = {{4, 0x10}}},
        FlagCase{.name = "bang_before_category", .flags = "4:0x30 !4:0x10", .masks = {{4, 0x20}}},
        FlagCase{.name = "bang_before_mask", .flags = "4:0x30 4:!0x10", .masks = {{4, 0x20}}},
        FlagCase{.name = "worker_levels", .flags = "1:0xB", .masks = {{1, 0xB}}},
        FlagCase{.name = "all_but_one_level",
                 .flags = "*:* !4:0x10",
                 .masks = {{4, 0xFFFFFFEF}},
                 .otherMasks = allBits},
        FlagCase{.name = "all_cleared", .flags = "*:* !*:*"},
        FlagCase{.name = "star_mask", .flags = "4:*", .masks = {{4, allBits}}},
        FlagCase{.name = "category_range_uses_low", .flags = "3-5:0x10", .masks = {{3, 0x10}}},
        FlagCase{.name = "mask_range_uses_low", .flags = "3:1-4", .masks = {{3, 1}}},
        FlagCase{.name = "mask_saturates", .flags = "2:0xFFFFFFFF", .masks = {{2, 0x7FFFFFFF}}},
        FlagCase{.name = "category_out_of_range", .flags = "300:1 256:1"},
        // A quoted string leaves the token's values as the category left them: the mask is the
        // category number.
        FlagCase{.name = "quoted_mask_is_the_category", .flags = "6:'x'", .masks = {{6, 6}}},
        FlagCase{.name = "quoted_mask_clears_the_category_bits",
                 .flags = "4:7 !4:'x'",
                 .masks = {{4, 3}}},
        FlagCase{.name = "quoted_mask_of_all_categories", .flags = "*:'x'", .otherMasks = allBits},
        // Trace ids
        FlagCase{
            .name = "range_with_hole", .flags = "100-199,!150", .traces = {{100, 149}, {151, 199}}},
        FlagCase{.name = "all_traces", .flags = "*", .traces = {{0, 2047}}},
        FlagCase{.name = "all_traces_off", .flags = "* !*"},
        FlagCase{.name = "range_cut_at_last_id", .flags = "1000-3000", .traces = {{1000, 2047}}},
        FlagCase{.name = "range_reversed", .flags = "10-5"},
        FlagCase{.name = "range_negative_low", .flags = "-5-10"},
        FlagCase{.name = "range_with_blanks", .flags = "5 - 9", .traces = {{5, 9}}},
        FlagCase{
            .name = "hex_and_leading_zero", .flags = "0X1F 010", .traces = {{10, 10}, {31, 31}}},
        // Options
        FlagCase{.name = "direct_and_flushed", .flags = "!Q F", .options = "DFB"},
        FlagCase{.name = "long_lines", .flags = "!B", .options = "DQ"},
        FlagCase{.name = "lower_case_letters", .flags = "qf", .options = "DQFB"},
        FlagCase{.name = "d_off", .flags = "!d", .options = "QB"},
        FlagCase{.name = "other_letter", .flags = "Z", .messages = {badToken}},
        FlagCase{.name = "bang_blank_star", .flags = "! *", .messages = {badToken}},
        FlagCase{.name = "empty_quote", .flags = "''", .messages = {badToken}},
        FlagCase{.name = "minus_one", .flags = "-1", .messages = {badToken}},
        // String flags
        FlagCase{.name = "strings_added_and_removed",
                 .flags = "'net' 'disk';!'net'",
                 .strings = {"disk"},
                 .messages = {present("disk")}},
        FlagCase{.name = "duplicates_kept",
                 .flags = "'a' 'a'",
                 .strings = {"a", "a"},
                 .messages = {present("a"), present("a")}},
        FlagCase{.name = "removal_takes_all", .flags = "'a' 'a' !'a'"},
        FlagCase{.name = "long_string_cut",
                 .flags = "'" + longText + "'",
                 .strings = {longTextKept},
                 .messages = {present(longTextKept)}},
        // Tokens the reader fails on are skipped up to the next comma
        FlagCase{.name = "unclosed_quote", .flags = "'abc, 7", .traces = {{7, 7}}},
        FlagCase{.name = "dangling_bang", .flags = "7,!", .traces = {{7, 7}}},
        FlagCase{.name = "dangling_hyphen", .flags = "5-"},
        FlagCase{.name = "category_without_mask", .flags = "4: !"},
        // Unreadable text ends the parse
        FlagCase{.name = "digitless_number",
                 .flags = "#5",
                 .traces = {{0, 0}},
                 .messages = {badSyntax("#5")}},
        FlagCase{.name = "stops_at_unreadable",
                 .flags = "7 # 9 'late'",
                 .traces = {{0, 0}, {7, 7}},
                 .messages = {badSyntax("# 9 'late'")}},
        FlagCase{.name = "separators_only", .flags = ",; \t\n ;"}),
    [](const auto& info) { return std::string(info.param.name); });

class FlagParserTest : public ::testing::Test {
protected:
    void TearDown() override { global_TheOneFastDebugLog.resetTable(); }

    logtest::TempFolder folder;
    std::string path = folder.file("flags.log");
};

TEST_F(FlagParserTest, WithoutTableOnlyOptionsAndStringsChange) {
    global_TheOneFastDebugLog.resetTable();
    DebugLog log;
    log.addFlags("*:* * 100 !Q 'x'");
    for (int category = 0; category < FastDebugLog::categoryCount; ++category) {
        ASSERT_EQ(global_TheOneFastDebugLog.loadMask(category), 0u);
    }
    for (int id = 0; id < FastDebugLog::traceIdCount; ++id) {
        ASSERT_EQ(global_TheOneFastDebugLog.loadTrace(id), 0);
    }
    EXPECT_FALSE(log.isOptionOn('Q'));
    EXPECT_TRUE(log.isStringPresent("x"));
}

TEST_F(FlagParserTest, NullAndEmptyStringsWriteTheFlagLineAndTheList) {
    DebugLog log;
    ASSERT_TRUE(log.openOutputFile(path.c_str()));
    log.addFlags("'kept'");
    log.addFlags(nullptr);
    log.addFlags("");
    EXPECT_EQ(readMessages(path),
              (std::vector<std::string>{"<<< Adding log flags >>> 'kept'", present("kept"),
                                        "<<< Adding log flags >>> ", present("kept"),
                                        "<<< Adding log flags >>> ", present("kept")}));
}

TEST_F(FlagParserTest, StringPresenceIsExactAndCaseSensitive) {
    DebugLog log;
    log.addFlags("'Net' 'a b'");
    EXPECT_TRUE(log.isStringPresent("Net"));
    EXPECT_TRUE(log.isStringPresent("a b"));
    EXPECT_FALSE(log.isStringPresent("net"));
    EXPECT_FALSE(log.isStringPresent("Ne"));
    EXPECT_FALSE(log.isStringPresent(""));
    EXPECT_FALSE(log.isStringPresent(nullptr));
}

TEST_F(FlagParserTest, LineFormatChangeAppliesToTheClosingListOfTheSameCall) {
    DebugLog log;
    ASSERT_TRUE(log.openOutputFile(path.c_str()));
    log.addFlags("'s' !B");
    const std::vector<std::string> lines = logtest::readLines(path);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("[", 0), 0u);
    EXPECT_EQ(lines[0][6], ' ') << "brief: [MM/DD HH:..." << lines[0];
    EXPECT_EQ(lines[1][5], '/') << "long: [YYYY/MM/DD ..." << lines[1];
    EXPECT_EQ(logtest::messageOf(lines[1]), present("s"));
}

} // namespace

namespace {

// A flag string that the check finds nothing wrong with is one the log applies without a bad
// token or bad syntax line: over strings put together from every kind of piece, a program's
// check (parseFlagString's problem) and the log's own reading never disagree that way, and a
// string the log complains of is one the check names.
TEST(FlagStringCheck, PassesOnlyStringsTheLogTakesWithoutComplaint) {
    const char* const pieces[] = {"*",   "!*", "*:*", "4:0x10", "!4:0x10", "4.16", "3-5:1", "100",
                                  "5-9", "!",  "5-",  "4:",     "'net'",   "'a",   "''",    "q",
                                  "x",   "#",  "-1",  "! *",    "300:1",   "3000", " ",     ",",
                                  ";",   "!Q", "0",   "4:x",    "*:",      "10-5", "3:1-"};
    std::uint32_t state = 12345;
    for (int round = 0; round < 400; ++round) {
        std::string flags;
        const int count = 1 + round % 4;
        for (int i = 0; i < count; ++i) {
            state = state * 1664525u + 1013904223u;
            flags += pieces[(state >> 8) % std::size(pieces)];
            flags += (state >> 20) % 3 == 0 ? "," : " ";
        }
        logtest::TempFolder folder;
        const std::string path = folder.file("check.log");
        auto table = std::make_unique<FastDebugLog>();
        DebugLog log;
        log.attach(table.get());
        ASSERT_TRUE(log.openOutputFile(path.c_str()));
        log.addFlags(flags.c_str());
        bool complained = false;
        for (const std::string& line : readMessages(path)) {
            complained = complained || line == badToken || line.rfind(badSyntax(""), 0) == 0 ||
                         line.find("addFlags bad") != std::string::npos;
        }
        const std::string problem = logflags::parseFlagString(flags).problem;
        EXPECT_TRUE(!complained || !problem.empty()) << "'" << flags << "'";
    }
}

} // namespace
