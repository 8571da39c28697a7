// Ctrl-C and SIGTERM during a levelling command: the first asks the command to stop (no file
// is started any more, running runs are cancelled and leave no partial output), so that the
// summary and the report still say what was done; a second one ends the program at once.
#pragma once

#include <atomic>

namespace tarvoss::cli {

// Takes over SIGINT and SIGTERM unless they are ignored. Call it before any output is created:
// the temporary files' handler then hands the signal on here, and leaves the files to their
// writers, which commit the complete ones and discard the cancelled ones.
void watchForInterrupt();

// Whether a signal asked the command to stop.
bool interruptRequested();
const std::atomic<bool>& interruptFlag();

// When a signal asked the command to stop, ends the program as that signal would have;
// returns otherwise.
void endAsInterruptedIfAsked();

} // namespace tarvoss::cli
