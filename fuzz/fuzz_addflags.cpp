// Arbitrary text as a flag string, applied by a log that has no file and is attached to the flag
// table. Afterwards every trace switch must read 0 or 1.
#include "DebugLog.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The parser sees the text as C code does: up to the first NUL.
    const std::string flags(reinterpret_cast<const char*>(data), size);
    DebugLog log;
    log.attach(&global_TheOneFastDebugLog);
    log.addFlags(flags.c_str());
    log.addFlags(flags.c_str());
    log.isStringPresent(flags.c_str());
    for (int id = 0; id < FastDebugLog::traceIdCount; ++id) {
        if (global_TheOneFastDebugLog.loadTrace(id) > 1) {
            __builtin_trap();
        }
    }
    return 0;
}
