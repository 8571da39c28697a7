// The recording test double of the log object.
#include "RecordingLog.h"

#include <cstdarg>
#include <cstdio>

namespace testsupport {

// The earlier table contents are cleared before the masks go in, and attaching comes last, once
// each category has its mask.
RecordingLog::RecordingLog(std::uint32_t allCategoriesMask) {
    global_TheOneFastDebugLog.resetTable();
    for (int category = 0; category < FastDebugLog::categoryCount; ++category) {
        global_TheOneFastDebugLog.storeMask(category, allCategoriesMask);
    }
    attach(&global_TheOneFastDebugLog);
}

// Recorders share one global table, so destroying one resets it for any other still alive; their
// lifetimes must not overlap.
RecordingLog::~RecordingLog() {
    global_TheOneFastDebugLog.resetTable();
}

// An out-of-range number is judged as slot 0 instead of being refused: category -1 uses category
// 0's mask.
bool RecordingLog::isEnabled(int category, int levelMask, int traceId) {
    if (category < 0 || category >= FastDebugLog::categoryCount) {
        category = 0;
    }
    if (traceId < 0 || traceId >= FastDebugLog::traceIdCount) {
        traceId = 0;
    }
    return global_TheOneFastDebugLog.loadAttached() != nullptr &&
           global_TheOneFastDebugLog.passes(category, static_cast<std::uint32_t>(levelMask),
                                            traceId);
}

// Records without asking isEnabled, so gating is up to the caller, and the numbers are kept as
// passed, even out of range.
void RecordingLog::out(const char* file, int line, int category, int levelMask, int traceId,
                       const char* format, ...) {
    LoggedLine entry{file != nullptr ? file : "", line, category, levelMask, traceId, {}};
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        // Formatting uses up a va_list, so the measuring pass gets a copy and args stays fresh for
        // the real one.
        va_list copy;
        va_copy(copy, args);
        const int length = std::vsnprintf(nullptr, 0, format, copy);
        va_end(copy);
        // An empty message or a formatting error leaves the text empty, but the line is still
        // recorded.
        if (length > 0) {
            // The extra byte holds the terminator: "abc" needs 4, then is trimmed to 3.
            entry.text.resize(static_cast<std::size_t>(length) + 1);
            std::vsnprintf(entry.text.data(), entry.text.size(), format, args);
            entry.text.resize(static_cast<std::size_t>(length));
        }
        va_end(args);
    }
    lines_.push_back(std::move(entry));
}

void RecordingLog::writeText(const char* text) {
    lines_.push_back(LoggedLine{"", 0, 0, 0, 0, text != nullptr ? text : ""});
}

void RecordingLog::attach(FastDebugLog* table) {
    table->storeAttached(this);
}

std::vector<std::string> RecordingLog::texts() const {
    std::vector<std::string> result;
    result.reserve(lines_.size());
    for (const LoggedLine& entry : lines_) {
        result.push_back(entry.text);
    }
    return result;
}

int RecordingLog::countStartingWith(const std::string& prefix) const {
    int count = 0;
    for (const LoggedLine& entry : lines_) {
        // Searching backwards from position 0 can match only at the start; an empty prefix counts
        // every line.
        if (entry.text.rfind(prefix, 0) == 0) {
            ++count;
        }
    }
    return count;
}

} // namespace testsupport
