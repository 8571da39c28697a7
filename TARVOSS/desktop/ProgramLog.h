// The program's log object: where the main dialog gets it from.
#pragma once

#include "FastDebugLog.h"

#include <functional>
#include <iosfwd>
#include <memory>

namespace tarvoss {

// Makes the log the main dialog keeps, or null; deleting it detaches it from the log gate.
using LogFactory = std::function<std::unique_ptr<DebugLogInterface>()>;

// The program's log: "Tarvoss.log" in the current folder, every category open ("*:*"); an
// uncreatable file is reported on standard error.
std::unique_ptr<DebugLogInterface> makeProgramLog();

// A log on the named file with every category open. A file that cannot be created is reported
// once on `report` (the library itself stays quiet); the program then runs with a log that
// writes nothing.
std::unique_ptr<DebugLogInterface> openProgramLog(const char* fileName, std::ostream& report);

} // namespace tarvoss
