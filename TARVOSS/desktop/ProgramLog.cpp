// The program's log object from the Logger library's factory.
#include "ProgramLog.h"

#include "LoggerFactories.h"

#include <iostream>

namespace tarvoss {

std::unique_ptr<DebugLogInterface> makeProgramLog() {
    return openProgramLog("Tarvoss.log", std::cerr);
}

std::unique_ptr<DebugLogInterface> openProgramLog(const char* fileName, std::ostream& report) {
    std::unique_ptr<DebugLogInterface> log(makeDebugLog(fileName, "*:*"));
    const char* created = log ? log->getOutputFileName() : nullptr;
    if (created == nullptr || created[0] == '\0') {
        report << "tarvoss: could not create the log file '" << fileName << "'\n";
    }
    return log;
}

} // namespace tarvoss
