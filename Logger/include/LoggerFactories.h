// The two exported factories through which programs get their DebugLog objects.
#pragma once

#include "DebugLog.h"
#include "LoggerExport.h"

extern "C" {

// A set-up log: the older generations of fileName rotated and the file created, attached to
// global_TheOneFastDebugLog, flags applied and, unless the flags turn Q off, the writer running.
// With a null or empty fileName or flags: a log that is neither attached nor has a file. When the
// file cannot be created: a log that is attached but has no file and no flags (check
// getOutputFileName(), which is then empty). Null when the log cannot be made. Delete the result
// with delete.
LOGGER_API DebugLog* makeDebugLog(const char* fileName, const char* flags);

// A log with the initial values only: not attached, no file, no writer. Null when it cannot be
// made.
LOGGER_API DebugLog* makeCleanDebugLog();
}
