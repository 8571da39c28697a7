// The program's log object from the Logger library's factory.
#include "ProgramLog.h"

#include "LoggerFactories.h"

namespace tarvoss {

std::unique_ptr<DebugLogInterface> makeProgramLog() {
    return std::unique_ptr<DebugLogInterface>(makeDebugLog("Tarvoss.log", "*:*"));
}

} // namespace tarvoss
