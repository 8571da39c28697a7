// The manual page and the bash completion of tarvoss-cli: every option of the table in both,
// the page readable by groff without warnings, and the completion completing in bash.
#include "CliDocs.h"
#include "CliOptions.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace {

using namespace tarvoss::cli;

// Runs a shell command; its standard output, and its exit status in status.
std::string capture(const std::string& command, int& status) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    // A pipe that cannot be opened and a command ended by a signal both give -1, so neither can be
    // taken for an exit status of 0.
    if (pipe == nullptr) {
        status = -1;
        return out;
    }
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        out.append(buffer, got);
    }
    // pclose waits for the shell and gives a wait status, from which the exit code has to be taken
    // out.
    const int raw = ::pclose(pipe);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

bool have(const char* tool) {
    int status = 0;
    capture(std::string("command -v ") + tool + " >/dev/null 2>&1", status);
    return status == 0;
}

// "--curve" as roff writes it: "\-\-curve".
std::string roffName(std::string_view name) {
    std::string out;
    for (const char c : name) {
        // The name is taken one character at a time, since each dash grows to two characters:
        // "--put-get-delay" becomes "\-\-put\-get\-delay".
        out += c == '-' ? std::string("\\-") : std::string(1, c);
    }
    return out;
}

TEST(ManPage, HasTheSectionsAndEveryOptionWithItsValue) {
    const std::string page = manPage();
    EXPECT_EQ(page.rfind(".TH TARVOSS\\-CLI 1 ", 0), 0u);
    for (const char* section : {".SH NAME\n", ".SH SYNOPSIS\n", ".SH DESCRIPTION\n",
                                ".SH OPTIONS\n", ".SH \"EXIT STATUS\"\n", ".SH EXAMPLES\n"}) {
        EXPECT_NE(page.find(section), std::string::npos) << section;
    }
    // Builds the heading the page must have for each row. An option with a short name and a value,
    // such as -o, gives "\fB\-o\fR, \fB\-\-output\fR \fIPATH\fR".
    for (const OptionRow& option : optionTable()) {
        std::string entry = "\\fB" + roffName(option.name) + "\\fR";
        if (!option.valueName.empty()) {
            entry += " \\fI" + std::string(option.valueName) + "\\fR";
        }
        if (option.shortName != 0) {
            entry = std::string("\\fB\\-") + option.shortName + "\\fR, " + entry;
        }
        // The line breaks on both sides make the entry match a whole line, so a longer name that
        // merely starts the same way does not count.
        EXPECT_NE(page.find(".TP\n" + entry + "\n"), std::string::npos) << entry;
    }
    EXPECT_EQ(page.find('{'), std::string::npos) << "a placeholder was left in the page";
}

TEST(ManPage, GroffReadsItWithoutWarnings) {
    if (!have("groff")) {
        GTEST_SKIP() << "no groff";
    }
    testfiles::TempFolder dir("tarvoss-man");
    testfiles::writeFile(dir.path() / "tarvoss-cli.1", manPage());
    int status = 0;
    // -z keeps the formatted page out of the output and 2>&1 brings the warnings in, so an empty
    // string means that groff had nothing to say.
    const std::string warnings =
        capture("groff -man -Tutf8 -ww -z " + dir.file("tarvoss-cli.1") + " 2>&1", status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(warnings, "");
    // The -P options go to the terminal driver and turn off colours, overstriking and underlining,
    // which would otherwise put extra characters inside the option names searched for.
    const std::string text =
        capture("groff -man -Tascii -P-cbou " + dir.file("tarvoss-cli.1") + " 2>/dev/null", status);
    EXPECT_NE(text.find("--samples-between-switches"), std::string::npos);
    EXPECT_NE(text.find("-o, --output PATH"), std::string::npos);
}

struct CompletionCase {
    const char* name;
    std::vector<std::string> words;   // after the program's name; the last is being completed
    std::vector<std::string> offered; // among the completions
    bool nothingElse;                 // the completions are exactly these
};

// GoogleTest calls this to show a row in its messages; without it the row would appear as raw
// bytes.
void PrintTo(const CompletionCase& row, std::ostream* out) {
    *out << row.name;
}

class CompletionTest : public ::testing::TestWithParam<CompletionCase> {};

// Plays the part of bash at a Tab press: a script sets the words and the cursor's index, calls the
// completion function and prints its answers one to a line.
TEST_P(CompletionTest, OffersWhatFitsTheWord) {
    if (!have("bash")) {
        GTEST_SKIP() << "no bash";
    }
    testfiles::TempFolder dir("tarvoss-completion");
    testfiles::writeFile(dir.path() / "completion", bashCompletion());
    // Among the files here only run.json starts with "r" and only talk.wav with "t", so the rows
    // that complete a file name have one right answer.
    testfiles::writeFile(dir.path() / "run.json", "{}");
    testfiles::writeFile(dir.path() / "talk.wav", "");
    std::string words = "tarvoss-cli";
    for (const std::string& word : GetParam().words) {
        // The quotes keep an empty word as an element of its own, which is how bash presents a
        // cursor after a space. A word holding a single quote would break the script.
        words += " '" + word + "'";
    }
    // Element 0 of COMP_WORDS is the program, so the last word's index equals the number of words:
    // "level", "-o", "t" gives 3.
    const std::string script = "cd '" + dir.path().string() + "'\nsource ./completion\n" +
                               "COMP_WORDS=(" + words +
                               ")\nCOMP_CWORD=" + std::to_string(GetParam().words.size()) +
                               "\n_tarvoss_cli\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
    testfiles::writeFile(dir.path() / ".try.sh", script);
    int status = 0;
    const std::string out = capture("bash " + dir.file(".try.sh"), status);
    ASSERT_EQ(status, 0) << out;
    std::vector<std::string> offered;
    for (std::size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos;
         start = end + 1) {
        // With no completions printf still prints one empty line, which must not count as an
        // offer.
        if (end > start) {
            offered.push_back(out.substr(start, end - start));
        }
    }
    for (const std::string& expected : GetParam().offered) {
        EXPECT_NE(std::find(offered.begin(), offered.end(), expected), offered.end())
            << expected << " in: " << out;
    }
    // This compares the order and the number of the offers too; with an empty list in the row it
    // demands that nothing is offered.
    if (GetParam().nothingElse) {
        EXPECT_EQ(offered, GetParam().offered);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Words, CompletionTest,
    ::testing::Values(
        CompletionCase{"command", {"an"}, {"analyze"}, true},
        CompletionCase{"every_command", {""}, {"level", "analyze", "dump"}, true},
        CompletionCase{
            "long_option", {"level", "--samples-b"}, {"--samples-between-switches"}, true},
        CompletionCase{
            "short_options", {"level", "-"}, {"-o", "-j", "-f", "-n", "-q", "-r"}, false},
        CompletionCase{"file_after_report", {"level", "--report", "r"}, {"run.json"}, true},
        CompletionCase{"file_after_short_output", {"level", "-o", "t"}, {"talk.wav"}, true},
        CompletionCase{"nothing_after_a_number", {"level", "-j", ""}, {}, true},
        CompletionCase{"input_files", {"level", "ta"}, {"talk.wav"}, true}),
    [](const ::testing::TestParamInfo<CompletionCase>& info) {
        // GoogleTest allows only letters, digits and underscores in these names and wants them
        // distinct, so a new row's name must keep to that.
        return std::string(info.param.name);
    });

} // namespace
