// A flag string checked with the log's own reading of it.
#include "LogFlagsCheck.h"
#include "FlagString.h"

namespace tarvoss::cli {

std::string logFlagsProblem(std::string_view flags) {
    return logflags::parseFlagString(flags).problem;
}

} // namespace tarvoss::cli
