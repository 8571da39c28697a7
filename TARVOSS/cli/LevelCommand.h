// The level and analyze commands of tarvoss-cli over one or many inputs: the plan, the jobs,
// what is told on the terminal, the table of figures, the JSON report and the gain trace.
#pragma once

#include "BatchPlan.h"
#include "CliOptions.h"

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

} // namespace tarvoss::cli
