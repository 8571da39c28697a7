// The level and analyze commands of tarvoss-cli over one or many inputs: the plan, the jobs,
// what is told on the terminal, the table of figures, the JSON report and the gain trace.
#pragma once

#include "BatchPlan.h"
#include "CliOptions.h"
#include "LevelSettings.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarvoss::cli {

// What is decided before any work and before the log is made: the settings are checked (when
// no time needs a file's rate), the inputs found and the outputs named.
struct PreparedLevel {
    batch::Plan plan;
    // Set when the command ends here: refused (2), nothing to level (1), a dry run (0).
    std::optional<int> status;
};

PreparedLevel prepareLevel(const CliOptions& options);

// Why the file that option names cannot be written (empty when it can): standard output, or
// one of the files the command reads or writes (used), under any spelling.
std::string sideFileRefusal(const char* option, const std::string& path,
                            const std::vector<std::filesystem::path>& used);

// Levels (or, for analyze, measures) the planned files; the exit status.
int runLevel(const CliOptions& options, const PreparedLevel& prepared);

// The "settings" object of the JSON report. A window or hold time given as a time is its text
// ("50ms"), since its frames differ from file to file; decibels are numbers with one decimal,
// a rule switched off null.
nlohmann::ordered_json settingsJson(const job::LevelSettings& settings);

} // namespace tarvoss::cli
