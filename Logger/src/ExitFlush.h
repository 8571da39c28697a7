// Logs whose writer is running when the process exits (or the library is unloaded) without
// deleting them: their queued lines still reach the file.
#pragma once

class DebugLog;

namespace exitflush {

// From the start of the log's writer until the log's destruction, the log is flushed at exit.
void enroll(DebugLog& log);
// Ends that; waits while the log is being flushed. Either may be called at any time, also while
// the process exits.
void withdraw(DebugLog& log);

} // namespace exitflush
