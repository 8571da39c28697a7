// Planning a levelling command on a small folder tree: which inputs are found, where their
// outputs go, and which commands are refused before any work.
#include "BatchPlan.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using tarvoss::batch::Plan;
using tarvoss::batch::PlannedFile;
using tarvoss::batch::PlanRequest;

// rec/a.wav, rec/B.WAV, rec/notes.txt, rec/.hidden.wav, rec/sub/c.wav, rec/sub/deep/d.wave,
// rec/.cache/e.wav, other/a.wav, empty/
class BatchPlanTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(dir.valid());
        for (const char* name :
             {"rec/a.wav", "rec/B.WAV", "rec/notes.txt", "rec/.hidden.wav", "rec/sub/c.wav",
              "rec/sub/deep/d.wave", "rec/.cache/e.wav", "other/a.wav"}) {
            make(name);
        }
        fs::create_directories(dir.path() / "empty");
    }

    void make(const std::string& relative) const {
        fs::create_directories((dir.path() / relative).parent_path());
        testfiles::writeFile(dir.path() / relative, "x");
    }
    std::string at(const std::string& relative) const { return (dir.path() / relative).string(); }

    // The plan as lines "action input -> output" with paths relative to the test's folder.
    std::vector<std::string> lines(const Plan& plan) const {
        std::vector<std::string> result;
        for (const PlannedFile& file : plan.files) {
            const char* action = file.action == PlannedFile::Action::skip   ? "skip "
                                 : file.action == PlannedFile::Action::fail ? "fail "
                                 : file.replaces                            ? "replace "
                                                                            : "level ";
            result.push_back(action + shown(file.input) +
                             (file.output.empty() ? "" : " -> " + shown(file.output)));
        }
        return result;
    }
    std::string shown(const fs::path& path) const {
        return path.lexically_relative(dir.path()).generic_string();
    }

    testfiles::TempFolder dir{"tarvoss-plan"};
};

struct PlanCase {
    const char* name;
    std::function<PlanRequest(const BatchPlanTest&)> request;
    std::vector<std::string> expected;
};

void PrintTo(const PlanCase& row, std::ostream* out) {
    *out << row.name;
}

class PlanCases : public BatchPlanTest, public ::testing::WithParamInterface<PlanCase> {};

TEST_P(PlanCases, FindsTheInputsAndNamesTheirOutputs) {
    const Plan plan = tarvoss::batch::planBatch(GetParam().request(*this));
    ASSERT_FALSE(plan.refused()) << plan.refusal;
    EXPECT_EQ(lines(plan), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Plans, PlanCases,
    ::testing::Values(
        PlanCase{"folder_takes_its_own_sound_files",
                 [](const BatchPlanTest& t) {
                     return PlanRequest{{t.at("rec")}, t.at("out"), "", false, false};
                 },
                 {"level rec/B.WAV -> out/B.WAV", "level rec/a.wav -> out/a.wav"}},
        PlanCase{"recursive_keeps_relative_paths_and_passes_over_hidden_ones",
                 [](const BatchPlanTest& t) {
                     return PlanRequest{{t.at("rec")}, t.at("out"), "", true, false};
                 },
                 {"level rec/B.WAV -> out/B.WAV", "level rec/a.wav -> out/a.wav",
                  "level rec/sub/c.wav -> out/sub/c.wav",
                  "level rec/sub/deep/d.wave -> out/sub/deep/d.wave"}},
        PlanCase{"suffix_writes_beside_the_inputs",
                 [](const BatchPlanTest& t) {
                     return PlanRequest{{t.at("rec/sub")}, "", "-lev", true, false};
                 },
                 {"level rec/sub/c.wav -> rec/sub/c-lev.wav",
                  "level rec/sub/deep/d.wave -> rec/sub/deep/d-lev.wave"}},
        PlanCase{"suffix_beside_passes_over_earlier_outputs_and_skips_their_inputs",
                 [](const BatchPlanTest& t) {
                     t.make("rec/a-lev.wav");
                     return PlanRequest{{t.at("rec")}, "", "-lev", false, false};
                 },
                 {"level rec/B.WAV -> rec/B-lev.WAV", "skip rec/a.wav -> rec/a-lev.wav"}},
        PlanCase{"suffix_into_a_folder",
                 [](const BatchPlanTest& t) {
                     return PlanRequest{{t.at("rec/a.wav")}, t.at("out"), "-lev", false, false};
                 },
                 {"level rec/a.wav -> out/a-lev.wav"}},
        PlanCase{
            "one_file_and_one_output",
            [](const BatchPlanTest& t) {
                return PlanRequest{{t.at("rec/a.wav")}, t.at("levelled.wav"), "", false, false};
            },
            {"level rec/a.wav -> levelled.wav"}},
        PlanCase{"one_file_into_an_existing_folder",
                 [](const BatchPlanTest& t) {
                     return PlanRequest{{t.at("rec/a.wav")}, t.at("empty"), "", false, false};
                 },
                 {"level rec/a.wav -> empty/a.wav"}},
        PlanCase{"trailing_slash_names_a_new_folder",
                 [](const BatchPlanTest& t) {
                     return PlanRequest{{t.at("rec/a.wav")}, t.at("new") + "/", "", false, false};
                 },
                 {"level rec/a.wav -> new/a.wav"}},
        PlanCase{"output_folder_inside_the_input_folder_is_passed_over",
                 [](const BatchPlanTest& t) {
                     t.make("rec/out/a.wav");
                     return PlanRequest{{t.at("rec/sub")}, t.at("rec/sub/out"), "", true, false};
                 },
                 {"level rec/sub/c.wav -> rec/sub/out/c.wav",
                  "level rec/sub/deep/d.wave -> rec/sub/out/deep/d.wave"}},
        PlanCase{"an_input_given_twice_is_levelled_once",
                 [](const BatchPlanTest& t) {
                     return PlanRequest{{t.at("rec/a.wav"), t.at("rec"), t.at("rec/../rec/a.wav")},
                                        t.at("out"),
                                        "",
                                        false,
                                        false};
                 },
                 {"level rec/a.wav -> out/a.wav", "level rec/B.WAV -> out/B.WAV"}},
        PlanCase{"existing_output_is_skipped",
                 [](const BatchPlanTest& t) {
                     t.make("out/a.wav");
                     return PlanRequest{{t.at("rec")}, t.at("out"), "", false, false};
                 },
                 {"level rec/B.WAV -> out/B.WAV", "skip rec/a.wav -> out/a.wav"}},
        PlanCase{"existing_output_is_replaced_with_force",
                 [](const BatchPlanTest& t) {
                     t.make("out/a.wav");
                     return PlanRequest{{t.at("rec")}, t.at("out"), "", false, true};
                 },
                 {"level rec/B.WAV -> out/B.WAV", "replace rec/a.wav -> out/a.wav"}},
        // Not skipped as an existing output: its job refuses to write a folder, saying so.
        PlanCase{"output_that_is_a_folder_is_left_to_its_job",
                 [](const BatchPlanTest& t) {
                     fs::create_directories(t.at("out/a.wav"));
                     return PlanRequest{{t.at("rec/a.wav")}, t.at("out/"), "", false, false};
                 },
                 {"level rec/a.wav -> out/a.wav"}},
        PlanCase{"fifo_as_output_is_left_to_its_job",
                 [](const BatchPlanTest& t) {
                     ::mkfifo(t.at("pipe.wav").c_str(), 0600);
                     return PlanRequest{{t.at("rec/a.wav")}, t.at("pipe.wav"), "", false, false};
                 },
                 {"level rec/a.wav -> pipe.wav"}},
        PlanCase{"missing_input_is_planned_for_its_job_to_report",
                 [](const BatchPlanTest& t) {
                     return PlanRequest{
                         {t.at("none.wav"), t.at("other/a.wav")}, t.at("out"), "", false, false};
                 },
                 {"level none.wav -> out/none.wav", "level other/a.wav -> out/a.wav"}}),
    [](const ::testing::TestParamInfo<PlanCase>& info) { return std::string(info.param.name); });

struct RefusalCase {
    const char* name;
    std::function<PlanRequest(const BatchPlanTest&)> request;
    const char* found; // in the refusal
};

void PrintTo(const RefusalCase& row, std::ostream* out) {
    *out << row.name;
}

class RefusalCases : public BatchPlanTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalCases, RefusesTheWholeCommand) {
    const Plan plan = tarvoss::batch::planBatch(GetParam().request(*this));
    ASSERT_TRUE(plan.refused());
    EXPECT_TRUE(plan.files.empty());
    EXPECT_NE(plan.refusal.find(GetParam().found), std::string::npos) << plan.refusal;
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusalCases,
    ::testing::Values(
        RefusalCase{"outputs_that_collide",
                    [](const BatchPlanTest& t) {
                        return PlanRequest{{t.at("rec/a.wav"), t.at("other/a.wav")},
                                           t.at("out"),
                                           "",
                                           false,
                                           false};
                    },
                    "would both be levelled into"},
        RefusalCase{"output_names_an_input",
                    [](const BatchPlanTest& t) {
                        return PlanRequest{{t.at("rec/a.wav")}, t.at("rec"), "", false, true};
                    },
                    "which is an input"},
        RefusalCase{"output_names_another_input",
                    [](const BatchPlanTest& t) {
                        return PlanRequest{
                            {t.at("other/a.wav"), t.at("rec/B.WAV")}, t.at("rec"), "", false, true};
                    },
                    "which is an input"},
        RefusalCase{"output_is_a_hard_link_to_the_input",
                    [](const BatchPlanTest& t) {
                        fs::create_directories(t.at("out"));
                        fs::create_hard_link(t.at("rec/a.wav"), t.at("out/a.wav"));
                        return PlanRequest{{t.at("rec/a.wav")}, t.at("out"), "", false, true};
                    },
                    "which is an input"},
        RefusalCase{"empty_suffix_beside_the_input",
                    [](const BatchPlanTest& t) {
                        return PlanRequest{{t.at("rec/a.wav")}, "", "", false, true};
                    },
                    "no OUTPUT given"},
        RefusalCase{"standard_input",
                    [](const BatchPlanTest& t) {
                        return PlanRequest{{"-"}, t.at("out.wav"), "", false, false};
                    },
                    "cannot be read from standard input"},
        RefusalCase{"standard_output",
                    [](const BatchPlanTest& t) {
                        return PlanRequest{{t.at("rec/a.wav")}, "-", "", false, false};
                    },
                    "cannot be written to standard output"},
        RefusalCase{"fifo_as_input",
                    [](const BatchPlanTest& t) {
                        ::mkfifo(t.at("pipe.wav").c_str(), 0600);
                        return PlanRequest{{t.at("pipe.wav")}, t.at("out.wav"), "", false, false};
                    },
                    "is a FIFO"},
        RefusalCase{"output_folder_is_a_file",
                    [](const BatchPlanTest& t) {
                        return PlanRequest{{t.at("rec")}, t.at("other/a.wav"), "", false, false};
                    },
                    "is not a folder"},
        RefusalCase{"folder_into_a_recording_name",
                    [](const BatchPlanTest& t) {
                        return PlanRequest{{t.at("rec")}, t.at("out/x.wav"), "", false, false};
                    },
                    "names a recording"},
        RefusalCase{"several_files_into_a_recording_name",
                    [](const BatchPlanTest& t) {
                        return PlanRequest{{t.at("rec/a.wav"), t.at("other/a.wav")},
                                           t.at("x.flac"),
                                           "",
                                           false,
                                           false};
                    },
                    "names a recording"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// Links in a folder to one recording: it is levelled once, and the plan says which names were
// passed over for it. An input given twice under one name needs no word.
TEST_F(BatchPlanTest, NamesLinkedToOneRecordingAreLevelledOnceAndNamedForAWarning) {
    fs::create_symlink("a.wav", at("rec/link.wav"));
    fs::create_symlink("../a.wav", at("rec/sub/also.wav"));
    const Plan plan = tarvoss::batch::planBatch(
        PlanRequest{{at("rec"), at("rec/a.wav")}, at("out"), "", true, false});
    ASSERT_FALSE(plan.refused()) << plan.refusal;
    EXPECT_EQ(lines(plan), (std::vector<std::string>{"level rec/B.WAV -> out/B.WAV",
                                                     "level rec/a.wav -> out/a.wav",
                                                     "level rec/sub/c.wav -> out/sub/c.wav",
                                                     "level rec/sub/deep/d.wave -> "
                                                     "out/sub/deep/d.wave"}));
    const auto passedOver = [&](const std::string& link) {
        return "'" + at(link) + "' is '" + at("rec/a.wav") +
               "' under another name (a symbolic link leads from one to the other); the "
               "recording is levelled once, as '" +
               at("rec/a.wav") + "'";
    };
    EXPECT_EQ(plan.sameRecordings, (std::vector<std::string>{passedOver("rec/link.wav"),
                                                             passedOver("rec/sub/also.wav")}));
}

TEST_F(BatchPlanTest, FolderWithoutSoundFilesIsNamedForAWarning) {
    const Plan plan = tarvoss::batch::planBatch(
        PlanRequest{{at("empty"), at("rec/a.wav")}, at("out"), "", false, false});
    ASSERT_FALSE(plan.refused()) << plan.refusal;
    EXPECT_EQ(plan.emptyFolders, std::vector<std::string>{at("empty")});
    EXPECT_EQ(lines(plan), std::vector<std::string>{"level rec/a.wav -> out/a.wav"});
}

TEST_F(BatchPlanTest, FailuresAndSkipsSayWhatWasFoundAndWhatToDo) {
    make("out/a.wav");
    const Plan plan = tarvoss::batch::planBatch(
        PlanRequest{{at("rec"), at("none.wav")}, at("out"), "", false, false});
    ASSERT_EQ(plan.files.size(), 3u);
    EXPECT_EQ(plan.files[0].message, "");
    EXPECT_EQ(plan.files[1].message, "'" + at("out/a.wav") +
                                         "' exists; give -f/--force to "
                                         "replace it");
    EXPECT_FALSE(plan.files[1].inputMissing);
    EXPECT_TRUE(plan.files[2].inputMissing);
    EXPECT_EQ(tarvoss::batch::dryRunLine(plan.files[2]),
              "would fail: '" + at("none.wav") + "' is not there");
}

TEST_F(BatchPlanTest, MeasuringNamesNoOutputsAndChecksNone) {
    make("out/a.wav");
    PlanRequest request{{at("rec")}, "", "", true, false};
    request.measureOnly = true;
    const Plan plan = tarvoss::batch::planBatch(request);
    ASSERT_FALSE(plan.refused()) << plan.refusal;
    EXPECT_EQ(lines(plan),
              (std::vector<std::string>{"level rec/B.WAV", "level rec/a.wav", "level rec/sub/c.wav",
                                        "level rec/sub/deep/d.wave"}));
    EXPECT_FALSE(plan.makesFolders);
}

TEST_F(BatchPlanTest, OnlyOutputsInAFolderOfTheirOwnMakeFolders) {
    EXPECT_TRUE(tarvoss::batch::planBatch(PlanRequest{{at("rec")}, at("out"), "", true, false})
                    .makesFolders);
    EXPECT_FALSE(
        tarvoss::batch::planBatch(PlanRequest{{at("rec/a.wav")}, at("x.wav"), "", false, false})
            .makesFolders);
    EXPECT_FALSE(
        tarvoss::batch::planBatch(PlanRequest{{at("rec")}, "", "-lev", false, false}).makesFolders);
}

TEST(DryRunLine, SaysWhatWouldHappenToEachFile) {
    PlannedFile file{"in/a.wav", "out/a.wav", PlannedFile::Action::level, false, ""};
    EXPECT_EQ(tarvoss::batch::dryRunLine(file), "would level 'in/a.wav' into 'out/a.wav'");
    file.replaces = true;
    EXPECT_EQ(tarvoss::batch::dryRunLine(file),
              "would replace 'out/a.wav' with 'in/a.wav' levelled");
    file.action = PlannedFile::Action::skip;
    file.message = "'out/a.wav' exists; give -f/--force to replace it";
    EXPECT_EQ(tarvoss::batch::dryRunLine(file),
              "would skip 'in/a.wav': 'out/a.wav' exists; give -f/--force to replace it");
}

TEST(SoundFileName, KnowsTheWaveExtensionsInAnyCase) {
    for (const char* name : {"a.wav", "a.WAV", "b.Wave", "dir.x/c.wav"}) {
        EXPECT_TRUE(tarvoss::batch::isSoundFileName(name)) << name;
    }
    for (const char* name : {"a.txt", "wav", "a.wav.bak", "a.wa"}) {
        EXPECT_FALSE(tarvoss::batch::isSoundFileName(name)) << name;
    }
}

} // namespace
