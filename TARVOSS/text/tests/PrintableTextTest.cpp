// Names made safe for the terminal and for a JSON report: what stays, what is escaped, and
// that a report holding any name can be written and read back.
#include "text/PrintableText.h"
#include "text/DisplayWidth.h"
#include "text/ReportText.h"
#include "text/Utf8.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <ostream>
#include <string>

namespace {

using namespace tarvoss::text;

struct NameCase {
    const char* name;
    std::string text;
    std::string printable; // what the terminal is given
    std::string report;    // what a JSON report holds
    std::size_t columns;   // what the printable text takes on a terminal
};

void PrintTo(const NameCase& row, std::ostream* out) {
    *out << row.name;
}

class NameTextTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameTextTest, TerminalAndReportTexts) {
    const NameCase& row = GetParam();
    EXPECT_EQ(printable(row.text), row.printable);
    EXPECT_EQ(printable(printable(row.text)), row.printable) << "escaped twice";
    EXPECT_EQ(reportText(row.text), row.report);
    EXPECT_EQ(displayWidth(row.text), row.columns);
    EXPECT_EQ(displayWidth(row.printable), row.columns) << "measured once printable";
    EXPECT_TRUE(isUtf8(row.report));
    // The report's text is what a JSON writer takes, and what a reader gets back.
    const nlohmann::json value = row.report;
    std::string dumped;
    ASSERT_NO_THROW(dumped = value.dump());
    EXPECT_EQ(nlohmann::json::parse(dumped).get<std::string>(), row.report);
}

INSTANTIATE_TEST_SUITE_P(
    Names, NameTextTest,
    ::testing::Values(
        NameCase{"plain", "rec/a b.wav", "rec/a b.wav", "rec/a b.wav", 11},
        NameCase{"utf8_kept", "caf\xC3\xA9 \xE6\x97\xA5\xF0\x9F\x8E\xB5.wav",
                 "caf\xC3\xA9 \xE6\x97\xA5\xF0\x9F\x8E\xB5.wav",
                 "caf\xC3\xA9 \xE6\x97\xA5\xF0\x9F\x8E\xB5.wav", 13},
        NameCase{"latin1_byte", "caf\xE9.wav", "caf\\xe9.wav", "caf\\xe9.wav", 11},
        NameCase{"escape_sequence", "a\x1B[2Jb.wav", "a\\x1b[2Jb.wav", "a\x1B[2Jb.wav", 13},
        NameCase{"bell_tab_newline_return", "\a\t\n\r.wav", "\\x07\\x09\\x0a\\x0d.wav",
                 "\a\t\n\r.wav", 20},
        NameCase{"delete", "a\x7F.wav", "a\\x7f.wav", "a\x7F.wav", 9},
        // U+009B is the terminal's one-byte CSI; U+202E turns the text after it around.
        NameCase{"c1_control",
                 "a\xC2\x9B"
                 "31m.wav",
                 "a\\xc2\\x9b31m.wav",
                 "a\xC2\x9B"
                 "31m.wav",
                 16},
        NameCase{"direction_override", "evil\xE2\x80\xAEvaw.exe", "evil\\xe2\\x80\\xaevaw.exe",
                 "evil\xE2\x80\xAEvaw.exe", 23},
        NameCase{"cut_sequence", "a\xE6\x97", "a\\xe6\\x97", "a\\xe6\\x97", 9},
        NameCase{"overlong_slash", "\xC0\xAF", "\\xc0\\xaf", "\\xc0\\xaf", 8},
        NameCase{"surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80", 12},
        NameCase{"past_unicode", "\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", "\\xf4\\x90\\x80\\x80",
                 16},
        NameCase{"lone_continuation", "\x80z", "\\x80z", "\\x80z", 5},
        NameCase{"backslash_kept", "a\\x1b.wav", "a\\x1b.wav", "a\\x1b.wav", 9},
        NameCase{"combining_mark", "cafe\xCC\x81.wav", "cafe\xCC\x81.wav", "cafe\xCC\x81.wav", 8},
        NameCase{"cjk_wide", "\xE9\x8C\xB2\xE9\x9F\xB3.wav", "\xE9\x8C\xB2\xE9\x9F\xB3.wav",
                 "\xE9\x8C\xB2\xE9\x9F\xB3.wav", 8},
        NameCase{"hangul_and_fullwidth", "\xED\x95\x9C\xEF\xBC\xA1", "\xED\x95\x9C\xEF\xBC\xA1",
                 "\xED\x95\x9C\xEF\xBC\xA1", 4},
        NameCase{"zero_width_joiner",
                 "a\xE2\x80\x8D"
                 "b",
                 "a\xE2\x80\x8D"
                 "b",
                 "a\xE2\x80\x8D"
                 "b",
                 2},
        NameCase{"nul", std::string("a\0b", 3), "a\\x00b", std::string("a\0b", 3), 6}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

TEST(PrintLinesTest, EachLineGetsThePrefixAndNoNameReachesTheTerminalRaw) {
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    printLines(stream, "tool: ", "first 'a\x1B]0;title\a'\nsecond\n");
    printLines(stream, "", "");
    std::rewind(stream);
    std::string written;
    for (int c; (c = std::fgetc(stream)) != EOF;) {
        written += static_cast<char>(c);
    }
    std::fclose(stream);
    EXPECT_EQ(written, "tool: first 'a\\x1b]0;title\\x07'\ntool: second\ntool: \n\n");
}

TEST(QuotedNameTest, QuotesThePrintableName) {
    EXPECT_EQ(quotedName("rec/\x1B.wav"), "'rec/\\x1b.wav'");
}

} // namespace
