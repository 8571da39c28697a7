// The JSON report: the shape documented in the README, and the figures in their places.
#include "BatchReport.h"
#include "ReportShape.h"

#include <gtest/gtest.h>

namespace {

using namespace tarvoss::batch;
using json = nlohmann::ordered_json;

class BatchReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        example = reportshape::documentedExample(TARVOSS_README);
        ASSERT_TRUE(example.is_object()) << "no report example in " << TARVOSS_README;

        files = {{"rec/talk.wav", "out/talk.wav", PlannedFile::Action::level, false, ""},
                 {"rec/notes.wav", "out/notes.wav", PlannedFile::Action::level, false, ""},
                 {"rec/old.wav", "out/old.wav", PlannedFile::Action::skip, false, "exists"}};
        FileFigures figures;
        figures.format = {tarvoss::SampleType::int16, 2, 44100, 16};
        figures.frames = 132300;
        figures.multiplierChanges = 14;
        figures.clips = 2;
        figures.silentFrames = 41000;
        figures.loudnessBefore = LoudnessFigures{-27.4, 9.1, -3.5, -3.2};
        figures.loudnessAfter = LoudnessFigures{-21.0, 4.3, -0.6, -0.4};
        outcome.results = {
            FileResult{FileStatus::levelled, "", figures, 0.19, "", ""},
            FileResult{FileStatus::failed, "Bad wave file.", std::nullopt, 0.0, "", ""},
            FileResult{FileStatus::skipped, "exists", std::nullopt, 0.0, "", ""}};
        outcome.counts = {1, 1, 1, 0};
        outcome.secondsTaken = 0.21;
        header = {"tarvoss-cli", "1.0.0", "level", example["settings"]};
    }

    json example;
    std::vector<PlannedFile> files;
    BatchOutcome outcome;
    ReportHeader header;
};

TEST_F(BatchReportTest, HasTheDocumentedShape) {
    const json report = batchReport(header, files, outcome);
    for (const char* key : {"schema", "tool", "command", "settings", "summary"}) {
        EXPECT_EQ(reportshape::shapeOf(report[key]), reportshape::shapeOf(example[key])) << key;
    }
    json expectedKeys = json::array();
    for (const auto& [key, value] : example.items()) {
        expectedKeys.push_back(key);
    }
    json keys = json::array();
    for (const auto& [key, value] : report.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, expectedKeys);
    ASSERT_EQ(report["files"].size(), 3u);
    // A levelled file with loudness, and files that were not read, have the example's shapes.
    EXPECT_EQ(reportshape::shapeOf(report["files"][0]), reportshape::shapeOf(example["files"][0]));
    EXPECT_EQ(reportshape::shapeOf(report["files"][1]), reportshape::shapeOf(example["files"][1]));
    EXPECT_EQ(reportshape::shapeOf(report["files"][2]), reportshape::shapeOf(example["files"][1]));
}

TEST_F(BatchReportTest, HoldsTheFiguresOfEachFile) {
    const json report = batchReport(header, files, outcome);
    EXPECT_EQ(report["schema"], reportSchema);
    EXPECT_EQ(report["summary"], json::parse(R"({"levelled": 1, "skipped": 1, "failed": 1,
                                                 "not_started": 0, "cancelled": 0,
                                                 "seconds_taken": 0.21})"));
    const json& talk = report["files"][0];
    EXPECT_EQ(talk["input"], "rec/talk.wav");
    EXPECT_EQ(talk["output"], "out/talk.wav");
    EXPECT_EQ(talk["status"], "levelled");
    EXPECT_EQ(talk["format"], json::parse(R"({"channels": 2, "sample_rate": 44100,
                                              "sample_type": "int16", "bits": 16})"));
    EXPECT_DOUBLE_EQ(talk["duration_seconds"].get<double>(), 3.0);
    EXPECT_EQ(talk["frames"], 132300);
    EXPECT_EQ(talk["multiplier_changes"], 14);
    EXPECT_EQ(talk["clips"], 2);
    EXPECT_EQ(talk["silent_frames"], 41000);
    EXPECT_DOUBLE_EQ(talk["loudness"]["after"]["true_peak_dbtp"].get<double>(), -0.4);
    EXPECT_EQ(report["files"][1]["message"], "Bad wave file.");
    EXPECT_EQ(report["files"][2]["status"], "skipped");
}

TEST_F(BatchReportTest, LevelsOfSilenceAreNull) {
    outcome.results[0].figures->loudnessBefore = LoudnessFigures{};
    const json report = batchReport(header, files, outcome);
    const json& before = report["files"][0]["loudness"]["before"];
    EXPECT_TRUE(before["integrated_lufs"].is_null());
    EXPECT_TRUE(before["true_peak_dbtp"].is_null());
    EXPECT_EQ(before["range_lu"], 0.0);
    EXPECT_NE(report.dump().find("\"sample_peak_dbfs\":null"), std::string::npos);
}

TEST_F(BatchReportTest, LoudnessIsNullWhenNotMeasuredAndAfterIsNullForAMeasurement) {
    outcome.results[0].figures->loudnessAfter.reset();
    files[0].output.clear();
    json report = batchReport(header, files, outcome);
    EXPECT_TRUE(report["files"][0]["output"].is_null());
    EXPECT_TRUE(report["files"][0]["loudness"]["after"].is_null());
    EXPECT_TRUE(report["files"][0]["loudness"]["before"].is_object());

    outcome.results[0].figures->loudnessBefore.reset();
    report = batchReport(header, files, outcome);
    EXPECT_TRUE(report["files"][0]["loudness"].is_null());
}

TEST(ReportNames, NameEveryStatusAndSampleType) {
    EXPECT_STREQ(statusName(FileStatus::notStarted), "not_started");
    EXPECT_STREQ(statusName(FileStatus::failed), "failed");
    EXPECT_STREQ(sampleTypeName(tarvoss::SampleType::int32), "int32");
    EXPECT_STREQ(sampleTypeName(tarvoss::SampleType::float64), "float64");
}

} // namespace
