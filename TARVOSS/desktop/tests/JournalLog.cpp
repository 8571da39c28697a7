// The journal log for deletion-order tests.
#include "JournalLog.h"

#include <cstdarg>
#include <cstdio>

namespace testsupport {

// Sets all mask bits for each category of the global log gate, attaches itself there, and adds
// formatted messages to the caller's journal until destruction.
JournalLog::JournalLog(std::vector<std::string>& journal) : journal_(journal) {
    global_TheOneFastDebugLog.resetTable();
    for (int category = 0; category < FastDebugLog::categoryCount; ++category) {
        global_TheOneFastDebugLog.storeMask(category, 0xFFFFFFFFu);
    }
    attach(&global_TheOneFastDebugLog);
}

JournalLog::~JournalLog() {
    global_TheOneFastDebugLog.resetTable();
    journal_.emplace_back(deletedEntry);
}

void JournalLog::out(const char*, int, int, int, int, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    // At most 1023 characters and the terminator are kept, so longer messages are cut.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    journal_.emplace_back(text);
}

} // namespace testsupport
