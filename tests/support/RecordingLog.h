// A test double for the log object: attached to the global flag table, it records every line
// that passes the gate, so tests can check what a statement wrote and with which numbers.
#pragma once

#include "FastDebugLog.h"

#include <string>
#include <vector>

namespace testsupport {

struct LoggedLine {
    std::string file;
    int line = 0;
    int category = 0;
    int levelMask = 0;
    int traceId = 0;
    std::string text; // the formatted message
};

class RecordingLog final : public DebugLogInterface {
public:
    // Attaches itself to the global table and opens the given masks for every category.
    explicit RecordingLog(std::uint32_t allCategoriesMask = 0xFFFFFFFFu);
    // Clears the global table, so later statements are switched off.
    ~RecordingLog() override;

    void reservedOperation() override {}
    bool isEnabled(int category, int levelMask, int traceId) override;
    void out(const char* file, int line, int category, int levelMask, int traceId,
             const char* format, ...) override __attribute__((format(printf, 7, 8)));
    void writeText(const char* text) override;
    void addFlags(const char*) override {}
    void hexDump(const unsigned char*, int) override {}
    bool isStringPresent(const char*) override { return false; }
    void attach(FastDebugLog* table) override;
    const char* getOutputFileName() override { return ""; }

    const std::vector<LoggedLine>& lines() const { return lines_; }
    // The messages only, in order.
    std::vector<std::string> texts() const;
    // How many messages start with the given text.
    int countStartingWith(const std::string& prefix) const;
    void clear() { lines_.clear(); }

private:
    std::vector<LoggedLine> lines_;
};

} // namespace testsupport
