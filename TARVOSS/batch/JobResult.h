// A levelling job's result as the batch records it for its summary, progress and report.
#pragma once

#include "FileResult.h"
#include "LevelResult.h"

namespace tarvoss::batch {

// levelled, failed and skipped as they are; a cancelled job did not start as far as the batch
// is concerned (nothing of it is kept). The notes become one note, the summary the line.
FileResult fileResultOf(const job::LevelResult& levelled);

} // namespace tarvoss::batch
