// A planned file as a levelling job's request, and the job's result as the batch records it for
// its summary, progress and report.
#pragma once

#include "BatchPlan.h"
#include "FileResult.h"
#include "LevelRequest.h"
#include "LevelResult.h"

namespace tarvoss::batch {

// The file's input into its output with the settings, or measured when it has no output. The
// plan has already skipped an output that may not be replaced, so the job may replace it.
job::LevelRequest requestFor(const PlannedFile& file, const job::LevelSettings& settings);

// levelled, failed and skipped as they are; a cancelled job did not start as far as the batch
// is concerned (nothing of it is kept). The notes become one note, the summary the line.
FileResult fileResultOf(const job::LevelResult& levelled);

} // namespace tarvoss::batch
