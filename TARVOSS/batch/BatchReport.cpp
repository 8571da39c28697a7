// Building the JSON report from the plan and the results.
#include "BatchReport.h"
#include "text/ReportText.h"

#include <cmath>

namespace tarvoss::batch {

namespace {

using json = nlohmann::ordered_json;

json loudnessRecord(const std::optional<LoudnessFigures>& figures) {
    if (!figures) {
        return nullptr;
    }
    // A level that a recording does not have (silence: -infinity) is null.
    const auto level = [](double value) { return std::isfinite(value) ? json(value) : json(); };
    return json{{"integrated_lufs", level(figures->integratedLufs)},
                {"range_lu", figures->rangeLu},
                {"sample_peak_dbfs", level(figures->samplePeakDbfs)},
                {"true_peak_dbtp", level(figures->truePeakDbtp)}};
}

} // namespace

nlohmann::ordered_json fileRecord(const PlannedFile& file, const FileResult& result) {
    json record;
    record["input"] = text::reportText(file.input.native());
    record["output"] =
        file.output.empty() ? json(nullptr) : json(text::reportText(file.output.native()));
    record["status"] = statusName(result.status);
    record["message"] =
        result.message.empty() ? json(nullptr) : json(text::reportText(result.message));
    record["seconds_taken"] = result.secondsTaken;
    const std::optional<FileFigures>& figures = result.figures;
    if (figures) {
        record["format"] = json{{"channels", figures->format.channels},
                                {"sample_rate", figures->format.sampleRate},
                                {"sample_type", sampleTypeName(figures->format.type)},
                                {"bits", figures->format.validBits}};
        record["duration_seconds"] = figures->durationSeconds();
        record["frames"] = figures->frames;
        record["multiplier_changes"] =
            figures->engineCounted ? json(figures->multiplierChanges) : json(nullptr);
        record["clips"] = figures->engineCounted ? json(figures->clips) : json(nullptr);
        record["silent_frames"] = figures->silentFrames;
    } else {
        for (const char* key : {"format", "duration_seconds", "frames", "multiplier_changes",
                                "clips", "silent_frames"}) {
            record[key] = nullptr;
        }
    }
    if (figures && (figures->loudnessBefore || figures->loudnessAfter)) {
        record["loudness"] = json{{"before", loudnessRecord(figures->loudnessBefore)},
                                  {"after", loudnessRecord(figures->loudnessAfter)}};
    } else {
        record["loudness"] = nullptr;
    }
    return record;
}

const char* statusName(FileStatus status) {
    switch (status) {
    case FileStatus::levelled:
        return "levelled";
    case FileStatus::skipped:
        return "skipped";
    case FileStatus::failed:
        return "failed";
    case FileStatus::notStarted:
        return "not_started";
    case FileStatus::cancelled:
        return "cancelled";
    }
    return "failed";
}

const char* sampleTypeName(SampleType type) {
    switch (type) {
    case SampleType::int16:
        return "int16";
    case SampleType::int32:
        return "int32";
    case SampleType::float32:
        return "float32";
    case SampleType::float64:
        return "float64";
    }
    return "int16";
}

json batchReport(const ReportHeader& header, const std::vector<PlannedFile>& files,
                 const BatchOutcome& outcome) {
    json report;
    report["schema"] = reportSchema;
    report["tool"] = json{{"name", header.tool}, {"version", header.version}};
    report["command"] = header.command;
    report["settings"] = header.settings;
    report["summary"] =
        json{{"levelled", outcome.counts.levelled},   {"skipped", outcome.counts.skipped},
             {"failed", outcome.counts.failed},       {"not_started", outcome.counts.notStarted},
             {"cancelled", outcome.counts.cancelled}, {"seconds_taken", outcome.secondsTaken}};
    json records = json::array();
    for (std::size_t index = 0; index < files.size() && index < outcome.results.size(); ++index) {
        records.push_back(fileRecord(files[index], outcome.results[index]));
    }
    report["files"] = std::move(records);
    return report;
}

std::string reportJsonText(const nlohmann::ordered_json& report) {
    // Every name and message went in through text::reportText; a text that came in otherwise
    // and is not UTF-8 shows U+FFFD where its bytes were, instead of losing the report.
    return report.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

} // namespace tarvoss::batch
