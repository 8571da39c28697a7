// The JSON report of a levelling or measuring command: the tool, its settings, a summary and
// one record per file, in a shape that stays the same for one "schema" number. README.md shows
// the shape with an example.
#pragma once

#include "BatchRun.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace tarvoss::batch {

// Raised when a key is removed or changes its meaning; keys may be added without it.
inline constexpr int reportSchema = 1;

struct ReportHeader {
    std::string tool;    // "tarvoss-cli"
    std::string version; // "1.0.0"
    std::string command; // "level" or "analyze"
    nlohmann::ordered_json settings = nlohmann::ordered_json::object();
};

// Every file record has every key; what is not known for a file is null (the figures of a
// file that could not be read, the output of a measurement, loudness not measured). Names and
// messages are text::reportText's: a name that is not UTF-8 has its other bytes as \xhh.
nlohmann::ordered_json batchReport(const ReportHeader& header,
                                   const std::vector<PlannedFile>& files,
                                   const BatchOutcome& outcome);

// One file's record of the report (an element of its "files").
nlohmann::ordered_json fileRecord(const PlannedFile& file, const FileResult& result);

// The report as written: indented by two, with a line end. Never throws on text that is not
// UTF-8.
std::string reportJsonText(const nlohmann::ordered_json& report);

// "levelled", "skipped", "failed", "not_started", "cancelled".
const char* statusName(FileStatus status);
// "int16", "int32", "float32", "float64".
const char* sampleTypeName(SampleType type);

} // namespace tarvoss::batch
