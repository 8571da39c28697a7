// The exported factories of the Logger library. No exception leaves them.
#include "LoggerFactories.h"

#include <memory>

extern "C" LOGGER_API DebugLog* makeDebugLog(const char* fileName, const char* flags) {
    try {
        std::unique_ptr<DebugLog> log(new DebugLog());
        if (fileName != nullptr && *fileName != '\0' && flags != nullptr && *flags != '\0') {
            // A file that cannot be created still gives a log: attached, without file or flags.
            log->setUp(fileName, flags);
        }
        return log.release();
    } catch (...) {
        // The log, if it was made, is deleted by now; its destructor clears the table.
        return nullptr;
    }
}

extern "C" LOGGER_API DebugLog* makeCleanDebugLog() {
    try {
        return new DebugLog();
    } catch (...) {
        return nullptr;
    }
}
