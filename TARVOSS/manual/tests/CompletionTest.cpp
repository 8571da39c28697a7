// The bash completion of tarvoss-cli, run in bash against the built program: commands, the
// options of the command being typed, and file names where a value or an argument is one.
#include "RunCommand.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct CompletionCase {
    const char* name;
    std::vector<std::string> words; // after the program; the last is the word being completed
    std::vector<std::string> offered;
    std::vector<std::string> notOffered;
    bool exactly; // nothing but `offered`
};

// What the completion offers for the words, in a folder holding take.log, in.wav and outdir/.
std::vector<std::string> complete(const std::vector<std::string>& words,
                                  const std::string& folder) {
    std::string command = "cd '" + folder + "' && bash -c 'source \"$0\"; COMP_WORDS=(\"$@\"); " +
                          "COMP_CWORD=$(($# - 1)); _tarvoss_cli; printf \"%s\\n\" " +
                          "\"${COMPREPLY[@]}\"' '" + TARVOSS_COMPLETION + "' '" + TARVOSS_CLI + "'";
    for (const std::string& word : words) {
        command += " '" + word + "'";
    }
    const std::string output = testfiles::runCommand(command).output;
    std::vector<std::string> offered;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) {
            offered.push_back(line);
        }
    }
    std::sort(offered.begin(), offered.end());
    return offered;
}

class CompletionTest : public ::testing::TestWithParam<CompletionCase> {
protected:
    void SetUp() override {
        testfiles::writeFile(folder.file("take.log"), "");
        testfiles::writeFile(folder.file("in.wav"), "");
        std::filesystem::create_directory(folder.file("outdir"));
    }
    testfiles::TempFolder folder{"tarvoss-completion"};
};

TEST_P(CompletionTest, OffersWhatTheCommandLineTakesThere) {
    const CompletionCase& c = GetParam();
    const std::vector<std::string> offered = complete(c.words, folder.path().string());
    for (const std::string& word : c.offered) {
        EXPECT_NE(std::find(offered.begin(), offered.end(), word), offered.end())
            << word << " is not offered";
    }
    for (const std::string& word : c.notOffered) {
        EXPECT_EQ(std::find(offered.begin(), offered.end(), word), offered.end())
            << word << " is offered";
    }
    if (c.exactly) {
        std::vector<std::string> expected = c.offered;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(offered, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Words, CompletionTest,
    ::testing::Values(
        CompletionCase{"commands", {""}, {"level", "analyze", "dump"}, {}, true},
        CompletionCase{"command_prefix", {"an"}, {"analyze"}, {}, true},
        CompletionCase{"option_of_the_command", {"level", "--cur"}, {"--curve"}, {}, true},
        CompletionCase{"options_of_another_command_left_out",
                       {"dump", "--s"},
                       {"--second"},
                       {"--sample-window", "--suffix"},
                       false},
        CompletionCase{"option_on_the_usage_line", {"dump", "--o"}, {"--output"}, {}, true},
        CompletionCase{"file_for_a_file_value",
                       {"level", "--log", ""},
                       {"take.log", "in.wav", "outdir"},
                       {},
                       false},
        CompletionCase{
            "path_for_a_short_option", {"level", "in.wav", "-o", "out"}, {"outdir"}, {}, true},
        CompletionCase{"nothing_for_a_number", {"level", "--sample-window", ""}, {}, {}, true},
        CompletionCase{"curves", {"level", "--curve", ""}, {"0", "1", "2", "3", "4"}, {}, true},
        CompletionCase{"depths", {"level", "--bits", ""}, {"16", "24", "32", "float"}, {}, true},
        CompletionCase{"depth_prefix", {"level", "--bits", "f"}, {"float"}, {}, true},
        CompletionCase{"presets", {"level", "--preset", ""}, {"speech"}, {}, true},
        CompletionCase{"files_as_arguments", {"level", "in"}, {"in.wav"}, {}, true}),
    [](const ::testing::TestParamInfo<CompletionCase>& info) {
        return std::string(info.param.name);
    });

} // namespace
