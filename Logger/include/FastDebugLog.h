// The log gate: the process-wide flag table that every log statement tests inline, the
// interface of the log object behind it, and the call-site macro.
//
// The table is exported as data so that a statement that is switched off costs one pointer
// read, one masked word test and one byte test, with no call, no lock and no evaluation of its
// arguments. Its layout and the slot order of DebugLogInterface are a binary interface between
// the programs and libLogger.so.
#pragma once

#include "LoggerExport.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

struct FastDebugLog;

// The log object as every client sees it. Slot order is fixed: destructor, then the nine
// operations below in this order.
class DebugLogInterface {
public:
    virtual ~DebugLogInterface() = default;
    // Does nothing; keeps its slot.
    virtual void reservedOperation() = 0;
    // The gate test made by the log through its own table: false when it has no table or the
    // table has no log attached; a category outside 0..255 counts as 0, a trace id outside
    // 0..2047 as 0.
    virtual bool isEnabled(int category, int levelMask, int traceId) = 0;
    // Builds and writes one line; never tests the gate again.
    virtual void out(const char* file, int line, int category, int levelMask, int traceId,
                     const char* format, ...) __attribute__((format(printf, 7, 8))) = 0;
    virtual void writeText(const char* text) = 0;
    virtual void addFlags(const char* flags) = 0;
    virtual void hexDump(const unsigned char* data, int length) = 0;
    virtual bool isStringPresent(const char* text) = 0;
    // Points the log at the table and the table at the log; displaces any earlier log.
    virtual void attach(FastDebugLog* table) = 0;
    virtual const char* getOutputFileName() = 0;

protected:
    DebugLogInterface() = default;
    DebugLogInterface(const DebugLogInterface&) = default;
    DebugLogInterface& operator=(const DebugLogInterface&) = default;
};

// The flag table. Plain data: 2048 trace switches, 256 category level masks, the attached log.
// Every thread reads and writes it without a lock; the accessors use relaxed atomic access so
// that this sharing is race-free in C++ terms while compiling to plain loads and stores.
struct FastDebugLog {
    static constexpr int traceIdCount = 2048;
    static constexpr int categoryCount = 256;

    std::uint8_t traceFlags[traceIdCount];      // 0 is off, anything else on
    std::uint32_t categoryMasks[categoryCount]; // a set bit switches that level on
    DebugLogInterface* attachedLog;             // null: nothing is logged

    // Constant-initialised, so the table is clear before any code of the process runs.
    constexpr FastDebugLog() : traceFlags{}, categoryMasks{}, attachedLog{nullptr} {}
    FastDebugLog(const FastDebugLog&) = delete;
    FastDebugLog& operator=(const FastDebugLog&) = delete;

    DebugLogInterface* loadAttached() {
        return std::atomic_ref<DebugLogInterface*>(attachedLog).load(std::memory_order_relaxed);
    }
    void storeAttached(DebugLogInterface* log) {
        std::atomic_ref<DebugLogInterface*>(attachedLog).store(log, std::memory_order_relaxed);
    }
    std::uint32_t loadMask(int category) {
        return std::atomic_ref<std::uint32_t>(categoryMasks[category])
            .load(std::memory_order_relaxed);
    }
    void storeMask(int category, std::uint32_t mask) {
        std::atomic_ref<std::uint32_t>(categoryMasks[category])
            .store(mask, std::memory_order_relaxed);
    }
    std::uint8_t loadTrace(int traceId) {
        return std::atomic_ref<std::uint8_t>(traceFlags[traceId]).load(std::memory_order_relaxed);
    }
    void storeTrace(int traceId, std::uint8_t on) {
        std::atomic_ref<std::uint8_t>(traceFlags[traceId]).store(on, std::memory_order_relaxed);
    }

    // The statement test of the gate, for a category and trace id already in range.
    bool passes(int category, std::uint32_t levelMask, int traceId) {
        return (loadMask(category) & levelMask) != 0 || loadTrace(traceId) != 0;
    }

    // All switches and masks 0, no log attached.
    void resetTable() {
        for (int id = 0; id < traceIdCount; ++id) {
            storeTrace(id, 0);
        }
        for (int category = 0; category < categoryCount; ++category) {
            storeMask(category, 0);
        }
        storeAttached(nullptr);
    }
};

static_assert(offsetof(FastDebugLog, traceFlags) == 0);
static_assert(offsetof(FastDebugLog, categoryMasks) == 2048);
static_assert(offsetof(FastDebugLog, attachedLog) == 3072);
static_assert(sizeof(FastDebugLog) == 3072 + sizeof(void*));
static_assert(std::atomic_ref<DebugLogInterface*>::is_always_lock_free);
static_assert(std::atomic_ref<std::uint32_t>::is_always_lock_free);
static_assert(std::atomic_ref<std::uint8_t>::is_always_lock_free);

// The one table of the process, defined in libLogger.so (unmangled data symbol).
extern LOGGER_API FastDebugLog global_TheOneFastDebugLog;

// LOG_GATE(category, levelMask, traceId, format, args...): one log statement. Category and
// trace id are compile-time constants in range. The format and its arguments are evaluated only
// when a log is attached and the category's mask shares a bit with the level mask or the trace
// switch is on; then the attached log's out() receives the source file and line.
#define LOG_GATE(category, levelMask, traceId, ...)                                                \
    do {                                                                                           \
        static_assert((category) >= 0 && (category) < FastDebugLog::categoryCount,                 \
                      "log category out of range");                                                \
        static_assert((traceId) >= 0 && (traceId) < FastDebugLog::traceIdCount,                    \
                      "trace id out of range");                                                    \
        DebugLogInterface* const gateLog_ = global_TheOneFastDebugLog.loadAttached();              \
        if (gateLog_ != nullptr &&                                                                 \
            global_TheOneFastDebugLog.passes((category), static_cast<std::uint32_t>(levelMask),    \
                                             (traceId))) {                                         \
            gateLog_->out(__FILE__, __LINE__, (category), static_cast<int>(levelMask), (traceId),  \
                          __VA_ARGS__);                                                            \
        }                                                                                          \
    } while (false)
