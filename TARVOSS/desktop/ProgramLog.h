// The program's log object: where the main dialog gets it from.
#pragma once

#include "FastDebugLog.h"

#include <functional>
#include <memory>

namespace tarvoss {

// Makes the log the main dialog keeps, or null; deleting it detaches it from the log gate.
using LogFactory = std::function<std::unique_ptr<DebugLogInterface>()>;

// The program's log: "Tarvoss.log" in the current folder, every category open ("*:*").
std::unique_ptr<DebugLogInterface> makeProgramLog();

} // namespace tarvoss
