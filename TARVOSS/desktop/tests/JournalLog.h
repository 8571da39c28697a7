// A log object for tests of who is deleted when: attached to the log gate with every category
// open, it writes each message into a journal that outlives it, and its own deletion as the
// entry "<log deleted>".
#pragma once

#include "FastDebugLog.h"

#include <string>
#include <vector>

namespace testsupport {

class JournalLog final : public DebugLogInterface {
public:
    static constexpr const char* deletedEntry = "<log deleted>";

    explicit JournalLog(std::vector<std::string>& journal);
    ~JournalLog() override;

    void reservedOperation() override {}
    bool isEnabled(int, int, int) override { return true; }
    void out(const char* file, int line, int category, int levelMask, int traceId,
             const char* format, ...) override __attribute__((format(printf, 7, 8)));
    void writeText(const char* text) override { journal_.emplace_back(text); }
    void addFlags(const char*) override {}
    void hexDump(const unsigned char*, int) override {}
    bool isStringPresent(const char*) override { return false; }
    void attach(FastDebugLog* table) override { table->storeAttached(this); }
    const char* getOutputFileName() override { return ""; }

private:
    std::vector<std::string>& journal_;
};

} // namespace testsupport
