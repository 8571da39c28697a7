// The outermost frame of every program's main: an exception that nothing else caught ends the
// program with a message that says so and a failure status, never with std::terminate's abort
// and a lost report.
#pragma once

#include <functional>

namespace tarvoss {

// Runs body and returns its status. An exception that leaves it is told on standard error as
//   "<program>: stopped by an unexpected error: <what>"
// and failureStatus is returned. An exception that leaves one of the program's other threads
// while body runs is told the same way before the program aborts.
int runMain(const char* program, int failureStatus, const std::function<int()>& body) noexcept;

} // namespace tarvoss
