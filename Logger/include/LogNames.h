// The log categories, level masks and trace ids of the whole system, by name: what a log
// statement passes to LOG_GATE and what a flag string such as "3:0x10" or "1:0xB" switches on.
// Logger's own thread class, the gain engine and the application all take their numbers from
// here, so that one category means one part of the system.
#pragma once

#include <cstdint>

namespace logs {

// Categories (0..255): one per part of the system.
namespace category {
inline constexpr int workerThread = 1; // Logger's thread class
inline constexpr int sound = 3;        // sound files, the levelling run and the gain curves
inline constexpr int dialog = 4;       // the main dialog and its Transform command
inline constexpr int engine = 255;     // the gain engine
} // namespace category

// Level masks: a statement passes when its category's mask shares a bit with its level.
namespace level {
inline constexpr std::uint32_t error = 0x1;   // the thread class: a thread failed
inline constexpr std::uint32_t warning = 0x2; // the thread class: misuse, or a late thread
inline constexpr std::uint32_t thread = 0x8;  // the thread class: a thread starts or ends
inline constexpr std::uint32_t info = 0x10;   // every statement of the engine and application
} // namespace level

// Trace ids (0..2047): a statement also passes when its trace switch is on.
namespace trace {
inline constexpr int none = 0;            // no switch of its own (trace switch 0)
inline constexpr int threadStarted = 1;   // a thread starts
inline constexpr int threadEnding = 2;    // a thread ends, or did not end when asked
inline constexpr int threadException = 3; // an exception ended a thread's run
} // namespace trace

} // namespace logs
