// Tests of the lines a DebugLog writes: header, prefix, message, line end, cutting, hex dumps
// and the direct path.
#include "DebugLog.h"
#include "LogTestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using logtest::messageOf;
using logtest::readLines;

// The id field as the header prints it: upper-case hexadecimal, four columns, one blank.
std::string idField(unsigned id) {
    // Left-aligned and padded to four digits, then a blank: 0x1A gives "1A" and three blanks. A
    // longer id is not cut, so 0x12345 gives "12345" and one blank.
    char text[16];
    std::snprintf(text, sizeof text, "%-4X ", id);
    return text;
}

unsigned callingThreadId() {
    return static_cast<unsigned>(::gettid());
}

// A log writing directly (no writer) into a file of its own.
class DebugLogLineTest : public ::testing::Test {
protected:
    // A fatal failure here makes the framework skip the test body, so the tests can rely on an
    // open file.
    void SetUp() override { ASSERT_TRUE(log.openOutputFile(path.c_str())); }

    std::vector<std::string> lines() const { return readLines(path); }
    std::string onlyLine() const {
        const std::vector<std::string> all = lines();
        // EXPECT and not ASSERT, as a fatal assertion cannot be used in a function that returns a
        // value. The fallback below keeps front() off an empty vector.
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? "" : all.front();
    }

    logtest::TempFolder folder;
    std::string path = folder.file("line.log");
    // Declared last and so destroyed first: the destructor writes a closing line, and the folder
    // object has to outlive that.
    DebugLog log;
};

// Seconds since the epoch of a local time given by its fields.
std::time_t realTimeSeconds() {
    timespec now{};
    // Only the whole seconds are returned, so the value is rounded down just like a stamp without
    // milliseconds.
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
}

// tm counts years from 1900 and months from 0, so March 2024 becomes 124 and 2. With tm_isdst at
// -1, mktime works out itself whether daylight saving time applies; a fixed 0 would shift summer
// stamps by an hour.
std::time_t localSeconds(int year, int month, int day, int hour, int minute, int second) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1;
    return std::mktime(&fields);
}

TEST_F(DebugLogLineTest, BriefLineHasLocalTimeThreadIdBaseNameAndLine) {
    // The log reads the precise real-time clock; std::time may read a coarser one that lags
    // it by a tick, which puts a line stamped just after a second boundary "after" the end.
    const std::time_t before = realTimeSeconds();
    log.out("C:\\src\\Main.cpp", 12, 4, 0x10, 0, "hello %d", 42);
    const std::time_t after = realTimeSeconds();

    const std::string line = onlyLine();
    std::smatch parts;
    // The id field is caught with its padding and compared as a whole, so a change of the column
    // width fails too.
    const std::regex shape(R"(^\[(\d\d)/(\d\d) (\d\d):(\d\d):(\d\d)\] (.*)Main\.cpp:12 hello 42$)");
    ASSERT_TRUE(std::regex_match(line, parts, shape)) << line;
    EXPECT_EQ(parts[6].str(), idField(callingThreadId()));

    std::tm beforeFields{};
    localtime_r(&before, &beforeFields);
    // The brief stamp has no year, so the year is taken from the time read before the call.
    const std::time_t stamp =
        localSeconds(beforeFields.tm_year + 1900, std::stoi(parts[1]), std::stoi(parts[2]),
                     std::stoi(parts[3]), std::stoi(parts[4]), std::stoi(parts[5]));
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
}

TEST_F(DebugLogLineTest, LongLineHasYearMillisecondsAndTheStatementNumbers) {
    // The call writes a flag line of its own, which is why the test looks at the last line of the
    // file and not at the only one.
    log.addFlags("!B");
    timespec before{};
    clock_gettime(CLOCK_REALTIME, &before);
    log.out("/src/Main.cpp", 12, 4, 0x10, 7, "hello");
    timespec after{};
    clock_gettime(CLOCK_REALTIME, &after);

    const std::string line = lines().back();
    std::smatch parts;
    // The long form adds category, level and trace id in decimal, so level 0x10 appears as L=16.
    // The brief line of the test above carries none of them.
    const std::regex shape(R"(^\[(\d{4})/(\d\d)/(\d\d) (\d\d):(\d\d):(\d\d)\.(\d{3})\] )"
                           R"((.*)Main\.cpp:12 C=4:L=16:U=7 hello$)");
    ASSERT_TRUE(std::regex_match(line, parts, shape)) << line;
    EXPECT_EQ(parts[8].str(), idField(callingThreadId()));

    // Puts the stamp on one scale of milliseconds since the epoch: the seconds times 1000 plus the
    // three digits after the point.
    const long long stampMs = static_cast<long long>(localSeconds(
                                  std::stoi(parts[1]), std::stoi(parts[2]), std::stoi(parts[3]),
                                  std::stoi(parts[4]), std::stoi(parts[5]), std::stoi(parts[6]))) *
                                  1000 +
                              std::stoi(parts[7]);
    // Dividing the nanoseconds by 1000000 drops the rest, so the bounds are whole milliseconds
    // like the stamp; an uncut lower bound could lie above a correct stamp.
    EXPECT_GE(stampMs, before.tv_sec * 1000LL + before.tv_nsec / 1000000);
    EXPECT_LE(stampMs, after.tv_sec * 1000LL + after.tv_nsec / 1000000);
}

struct PrefixCase {
    const char* name;
    const char* file;
    int line;
    const char* expectedMessage; // message part of the line for out(file, line, ..., "m")
    friend void PrintTo(const PrefixCase& c, std::ostream* os) { *os << c.name; }
};

class PrefixTest : public DebugLogLineTest, public ::testing::WithParamInterface<PrefixCase> {};

TEST_P(PrefixTest, SourcePositionIsTheBaseNameAndLine) {
    log.out(GetParam().file, GetParam().line, 3, 0x10, 0, "m");
    EXPECT_EQ(messageOf(onlyLine()), GetParam().expectedMessage);
}

// A backslash decides where the base name starts whenever there is one, so "C:\\a\\b/c.cpp" keeps
// "b/c.cpp"; a slash counts only in a path without backslashes. A null file leaves the name empty
// but keeps the line number. The smallest line is written as a subtraction because 2147483648 does
// not fit an int literal.
INSTANTIATE_TEST_SUITE_P(
    Paths, PrefixTest,
    ::testing::Values(PrefixCase{"null_file", nullptr, 12, ":12 m"},
                      PrefixCase{"backslash_then_slash", "C:\\a\\b/c.cpp", 12, "b/c.cpp:12 m"},
                      PrefixCase{"slash_only", "/x/y/z.cpp", 12, "z.cpp:12 m"},
                      PrefixCase{"bare_name", "z.cpp", 12, "z.cpp:12 m"},
                      PrefixCase{"ends_in_backslash", "dir\\", 12, ":12 m"},
                      PrefixCase{"line_zero", "z.cpp", 0, "z.cpp:0 m"},
                      PrefixCase{"negative_line", "z.cpp", -7, "z.cpp:-7 m"},
                      PrefixCase{"largest_line", "z.cpp", 2147483647, "z.cpp:2147483647 m"},
                      PrefixCase{"smallest_line", "z.cpp", -2147483647 - 1, "z.cpp:-2147483648 m"}),
    [](const auto& info) { return std::string(info.param.name); });

struct LineEndCase {
    const char* name;
    const char* message;
    const char* expected;
    friend void PrintTo(const LineEndCase& c, std::ostream* os) { *os << c.name; }
};

class LineEndTest : public DebugLogLineTest, public ::testing::WithParamInterface<LineEndCase> {};

// At most two line-end characters at the very end turn into blanks, so three LFs leave the first
// in place: "a\n\n\n" gives "a\n" and two blanks. Line ends inside the message stay.
TEST_P(LineEndTest, MessageLineEndsBecomeBlanksBeforeTheOwnCrLf) {
    log.writeText(GetParam().message);
    // Reads the raw file, because the line reader used for the other check hands out lines without
    // their CR LF.
    const std::string content = logtest::readFile(path);
    // With fewer than two characters, size() - 2 would wrap around and substr would throw.
    ASSERT_GE(content.size(), 2u);
    EXPECT_EQ(content.substr(content.size() - 2), "\r\n");
    EXPECT_EQ(messageOf(onlyLine()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, LineEndTest,
    ::testing::Values(LineEndCase{"lf", "a\n", "a "}, LineEndCase{"cr_lf", "a\r\n", "a  "},
                      LineEndCase{"lf_cr", "a\n\r", "a  "}, LineEndCase{"cr", "a\r", "a "},
                      LineEndCase{"three_lf", "a\n\n\n", "a\n  "},
                      LineEndCase{"inner_lf", "a\nb", "a\nb"}, LineEndCase{"plain", "ab", "ab"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DebugLogLineTest, TextIsNotAFormatAndNullTextGivesTheHeaderAlone) {
    // Used as a format, this text would make %s and %n fetch arguments that were not passed. It
    // has to reach the file character by character.
    log.writeText("100% %s %n");
    log.writeText(nullptr);
    const std::vector<std::string> all = lines();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(messageOf(all[0]), "100% %s %n");
    EXPECT_EQ(messageOf(all[1]), "");
    EXPECT_TRUE(
        std::regex_match(all[1], std::regex(R"(^\[\d\d/\d\d \d\d:\d\d:\d\d\] [0-9A-F]+ +$)")))
        << all[1];
}

TEST_F(DebugLogLineTest, MessagesAreCutAtTheLargestBufferAndWrittenWholeBelowIt) {
    // The header and prefix of out(nullptr, 1, ...) have a fixed length for this thread.
    log.out(nullptr, 1, 0, 1, 0, "%s", "");
    // The message is empty, so this is the length of everything in front of it; it is later also
    // the position where each message starts.
    const std::size_t used = lines().front().size();
    // The text of a line that stays whole may have 4092 characters, 4094 with CR LF. What the
    // header and prefix leave of that is the longest message that fits.
    const std::size_t longestWhole = 4096 - 4 - used;

    log.out(nullptr, 1, 0, 1, 0, "%s", std::string(900, 'g').c_str());
    log.out(nullptr, 1, 0, 1, 0, "%s", std::string(longestWhole, 'w').c_str());
    // One character over the limit must already be cut, just like the far longer message after it.
    log.out(nullptr, 1, 0, 1, 0, "%s", std::string(longestWhole + 1, 'c').c_str());
    log.out(nullptr, 1, 0, 1, 0, "%s", std::string(5000, 'x').c_str());

    const std::vector<std::string> all = lines();
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[1].size(), used + 900);
    EXPECT_EQ(all[1].substr(used), std::string(900, 'g'));
    EXPECT_EQ(all[2].size() + 2, 4094u);
    EXPECT_EQ(all[2].substr(used), std::string(longestWhole, 'w'));
    for (std::size_t i : {3u, 4u}) {
        // 4095 characters with CR LF; " (truncated)" ends at position 4092.
        EXPECT_EQ(all[i].size() + 2, 4095u);
        EXPECT_EQ(all[i].substr(all[i].size() - 12), " (truncated)");
        // Looks for the first character that is not part of the message. It must be the blank that
        // opens the 12-character mark, so the filler runs right up to the mark with nothing in
        // between.
        EXPECT_EQ(all[i].find_first_not_of(i == 3 ? 'c' : 'x', used), all[i].size() - 12);
    }
}

TEST_F(DebugLogLineTest, OverlongSourceNamesAndTextsAreCutInsideTheBuffers) {
    // The base name alone has 704 characters, so a line shorter than 600 can only come from
    // cutting the name.
    const std::string longName = "/src/" + std::string(700, 'n') + ".cpp";
    log.out(longName.c_str(), 7, 1, 1, 0, "msg");
    log.writeText(std::string(10000, 't').c_str());

    const std::vector<std::string> all = lines();
    ASSERT_EQ(all.size(), 2u);
    // The name gives way; the position and the message stay whole.
    EXPECT_LT(all[0].size(), 600u);
    EXPECT_EQ(all[0].substr(all[0].size() - 6), ":7 msg");
    EXPECT_EQ(all[1].size() + 2, 4095u);
    EXPECT_EQ(all[1].substr(all[1].size() - 12), " (truncated)");
}

TEST_F(DebugLogLineTest, HexDumpWritesSixteenBytesALineWithHexOffsets) {
    // 4097 bytes make 256 full lines and one with a single byte, which takes the offset from three
    // hex digits to four.
    std::vector<unsigned char> bytes(0x1001);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The cast keeps the low eight bits, so the values do not simply repeat on every line:
        // byte 0xFF0 is 4080 * 7 = 28560, which leaves 0x90.
        bytes[i] = static_cast<unsigned char>(i * 7);
    }
    log.hexDump(bytes.data(), 20);
    // A length of zero or below writes no line at all. The total of 2 + 257 lines shows it.
    log.hexDump(bytes.data(), 0);
    log.hexDump(bytes.data(), -5);
    log.hexDump(bytes.data(), static_cast<int>(bytes.size()));

    const std::vector<std::string> all = lines();
    ASSERT_EQ(all.size(), 2u + 257u);
    EXPECT_EQ(messageOf(all[0]), "  0: 00 07 0E 15 1C 23 2A 31 38 3F 46 4D 54 5B 62 69 ");
    EXPECT_EQ(messageOf(all[1]), " 10: 70 77 7E 85 ");
    EXPECT_EQ(messageOf(all[2 + 0xFF]), "FF0: 90 97 9E A5 AC B3 BA C1 C8 CF D6 DD E4 EB F2 F9 ");
    EXPECT_EQ(messageOf(all.back()), "1000: 00 ");
}

TEST_F(DebugLogLineTest, WithoutWriterEachThreadWritesItsOwnWholeLinesInOrder) {
    constexpr int threadCount = 4;
    constexpr int linesPerThread = 300;
    std::vector<unsigned> ids(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([this, t, &ids] {
            ids[t] = callingThreadId();
            for (int i = 0; i < linesPerThread; ++i) {
                // The thread number also serves as source line, and its letter fills the tail:
                // thread 2 writes 100 times 'c'. If two threads' lines ran into each other, the
                // shape or the tail would no longer match.
                log.out("Worker.cpp", t, 1, 1, 0, "thread %d line %d %s", t, i,
                        std::string(100, static_cast<char>('a' + t)).c_str());
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_FALSE(log.isRunning());

    std::vector<int> next(threadCount, 0);
    const std::regex shape(R"(^\[[^\]]+\] (.*)Worker\.cpp:(\d) thread (\d) line (\d+) ([a-d]+)$)");
    const std::vector<std::string> all = lines();
    ASSERT_EQ(all.size(), static_cast<std::size_t>(threadCount * linesPerThread));
    for (const std::string& line : all) {
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(line, parts, shape)) << line;
        const int t = std::stoi(parts[3]);
        EXPECT_EQ(parts[1].str(), idField(ids[t]));
        // Each thread's numbers must rise by one from 0. Together with the total of 1200 lines
        // this leaves no room for a lost, repeated or swapped line.
        EXPECT_EQ(std::stoi(parts[4]), next[t]++);
        EXPECT_EQ(parts[5].str(), std::string(100, static_cast<char>('a' + t)));
    }
}

} // namespace
