// The manual page made from help text: each part of a small help text lands in its section with
// the markup it needs, and the page made from tarvoss-cli's own help at build time has every
// option of that help and renders cleanly.
#include "ManPage.h"
#include "RunCommand.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using tarvoss::manual::manPageFromHelp;
using tarvoss::manual::PageInfo;

// A help text with one of each thing the page is made of.
constexpr const char* sampleHelp = R"(Usage: tool run INPUT [OPTION]...
  or:  tool show FILE
Do things to INPUT; show FILE.
A backslash \ here, and a hyphenated word.

Options of run:
  -r, --rate N         frames a second (default 8000)
      --very-long-option-name N
                       its text on the next line
      --mode-name MODE the term reaches the text
                         and goes on here

Other options:
  -h, --help           display this help

.leading dot

Exit status:
 0  done
 1  failed, or
    partly
)";

const std::string& samplePage() {
    static const std::string page = manPageFromHelp(
        sampleHelp, PageInfo{"tool", 1, "does things", "Tool 2.0", {"other(1)", "more(5)"}});
    return page;
}

struct Fragment {
    const char* name;
    const char* text;
};

class ManPageFragment : public ::testing::TestWithParam<Fragment> {};

TEST_P(ManPageFragment, IsInThePage) {
    EXPECT_NE(samplePage().find(GetParam().text), std::string::npos) << "missing:\n"
                                                                     << GetParam().text << "\nin:\n"
                                                                     << samplePage();
}

INSTANTIATE_TEST_SUITE_P(
    SampleHelp, ManPageFragment,
    ::testing::Values(
        Fragment{"title_and_name", ".TH \"TOOL\" \"1\" \"\" \"Tool 2.0\" \"User Commands\"\n"
                                   ".SH NAME\ntool \\- does things\n"},
        Fragment{"usage_lines", ".SH SYNOPSIS\ntool run \\fIINPUT\\fR [\\fIOPTION\\fR]...\n.br\n"
                                "tool show \\fIFILE\\fR\n"},
        Fragment{"prose_escaped", ".SH DESCRIPTION\n.PP\nDo things to INPUT; show FILE.\n"
                                  "A backslash \\e here, and a hyphenated word.\n"},
        Fragment{"titled_options", ".SH OPTIONS\n.SS \"Options of run\"\n"},
        Fragment{"short_and_long", ".TP\n\\fB\\-r\\fR, \\fB\\-\\-rate\\fR \\fIN\\fR\n"
                                   "frames a second (default 8000)\n"},
        Fragment{"term_alone_on_its_line",
                 ".TP\n\\fB\\-\\-very\\-long\\-option\\-name\\fR \\fIN\\fR\n"
                 "its text on the next line\n"},
        Fragment{"term_reaching_the_text", ".TP\n\\fB\\-\\-mode\\-name\\fR \\fIMODE\\fR\n"
                                           "the term reaches the text and goes on here\n"},
        Fragment{"second_title", ".SS \"Other options\"\n.TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\n"},
        Fragment{"exit_statuses", ".SH \"EXIT STATUS\"\n.TP\n\\fB0\\fR\ndone\n.TP\n\\fB1\\fR\n"
                                  "failed, or partly\n"},
        Fragment{"prose_after_options", ".SH NOTES\n.PP\n\\&.leading dot\n"},
        Fragment{"see_also", ".SH \"SEE ALSO\"\n.BR other (1) ,\n.BR more (5)\n"}),
    [](const ::testing::TestParamInfo<Fragment>& info) { return std::string(info.param.name); });

TEST(ManPage, SectionsComeInTheOrderOfManualPages) {
    const std::string& page = samplePage();
    std::size_t previous = 0;
    for (const char* section : {".SH NAME", ".SH SYNOPSIS", ".SH DESCRIPTION", ".SH OPTIONS",
                                ".SH \"EXIT STATUS\"", ".SH NOTES", ".SH \"SEE ALSO\""}) {
        const std::size_t at = page.find(section);
        ASSERT_NE(at, std::string::npos) << section;
        EXPECT_GT(at, previous) << section;
        previous = at;
    }
}

// Standard output of a shell command, or nothing when it cannot be run.
std::string outputOf(const std::string& command) {
    return testfiles::runCommand(command).output;
}

// The term lines of a page: each line that follows a ".TP".
std::vector<std::string> termsOf(const std::string& page) {
    std::vector<std::string> terms;
    std::size_t at = 0;
    while ((at = page.find(".TP\n", at)) != std::string::npos) {
        at += 4;
        terms.push_back(page.substr(at, page.find('\n', at) - at));
    }
    return terms;
}

// The long options that begin the help's option lines: a line of blanks, then "-x, " or
// nothing, then "--name" (a lower-case letter, then letters, digits and hyphens).
std::vector<std::string> longOptionsOf(const std::string& help) {
    const auto isNameCharacter = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    };
    std::vector<std::string> names;
    std::size_t start = 0;
    while ((start = help.find('\n', start)) != std::string::npos) {
        std::size_t at = ++start;
        while (at < help.size() && help[at] == ' ') {
            ++at;
        }
        if (at == start) {
            continue;
        }
        if (help.compare(at, 1, "-") == 0 && at + 3 < help.size() && help[at + 1] != '-' &&
            help.compare(at + 2, 2, ", ") == 0) {
            at += 4;
        }
        if (help.compare(at, 2, "--") != 0 || at + 2 >= help.size() || help[at + 2] < 'a' ||
            help[at + 2] > 'z') {
            continue;
        }
        std::size_t end = at + 2;
        while (end < help.size() && isNameCharacter(help[end])) {
            ++end;
        }
        names.push_back(help.substr(at + 2, end - at - 2));
    }
    return names;
}

TEST(CommandLineManPage, HasEveryLongOptionOfTheHelpAsATerm) {
    const std::string help = outputOf(std::string("'") + TARVOSS_CLI + "' --help");
    const std::vector<std::string> terms = termsOf(testfiles::readFile(TARVOSS_CLI_MAN_PAGE));
    int options = 0;
    for (const std::string& name : longOptionsOf(help)) {
        ++options;
        std::string bold = "\\fB\\-\\-";
        for (const char c : name) {
            bold += c == '-' ? std::string("\\-") : std::string(1, c);
        }
        bold += "\\fR";
        const bool found =
            std::any_of(terms.begin(), terms.end(), [&bold](const std::string& term) {
                return term.find(bold) != std::string::npos;
            });
        EXPECT_TRUE(found) << "--" << name << " is not a term of the page";
    }
    EXPECT_GT(options, 0) << "no option lines in the help:\n" << help;
}

TEST(CommandLineManPage, RendersWithoutWarnings) {
    if (outputOf("command -v groff").empty()) {
        GTEST_SKIP() << "groff is not installed";
    }
    const std::string warnings =
        outputOf(std::string("groff -man -Tutf8 -ww -z '") + TARVOSS_CLI_MAN_PAGE + "' 2>&1");
    EXPECT_EQ(warnings, "");
}

} // namespace
