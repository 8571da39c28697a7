// The logs to flush at exit. The list's destruction is the flush: it runs when the process exits
// normally (exit() or a return from main) or when the library is unloaded, after the program's
// own static objects, since the library's statics are made before them.
#include "ExitFlush.h"

#include "DebugLog.h"
#include "platform/Threads.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <type_traits>
#include <vector>

namespace exitflush {
namespace {

// A log deleted after the list is gone still takes the lock, so it must outlive the list.
static_assert(std::is_trivially_destructible_v<std::mutex>);

class WritingLogs {
public:
    constexpr WritingLogs() = default;
    WritingLogs(const WritingLogs&) = delete;
    WritingLogs& operator=(const WritingLogs&) = delete;

    // Flushes every enrolled log under the lock, so that a log being deleted meanwhile waits in
    // withdraw until its flush is over. A child process made by fork() inherits the list but not
    // the writers: it leaves its parent's logs alone (waiting for their writers would only stall
    // its exit for the writer's shutdown time; the parent's writer writes their lines).
    ~WritingLogs() {
        std::lock_guard<std::mutex> hold(guard);
        const unsigned process = platform::currentProcessId();
        for (const Enrolled& enrolled : logs) {
            if (enrolled.process == process) {
                enrolled.log->flushAtExit();
            }
        }
        gone.store(true);
    }

    void enroll(DebugLog& log) {
        std::lock_guard<std::mutex> hold(guard);
        if (!gone.load()) {
            logs.push_back({&log, platform::currentProcessId()});
        }
    }

    void withdraw(DebugLog& log) {
        if (gone.load()) {
            return;
        }
        std::lock_guard<std::mutex> hold(guard);
        if (!gone.load()) {
            logs.erase(
                std::remove_if(logs.begin(), logs.end(),
                               [&log](const Enrolled& enrolled) { return enrolled.log == &log; }),
                logs.end());
        }
    }

private:
    struct Enrolled {
        DebugLog* log;
        unsigned process; // the process whose writer runs for it
    };

    std::mutex guard;
    std::vector<Enrolled> logs;
    // Set once the flush has run; the list is not touched after that.
    std::atomic<bool> gone{false};
};

constinit WritingLogs writingLogs;

} // namespace

void enroll(DebugLog& log) {
    writingLogs.enroll(log);
}

void withdraw(DebugLog& log) {
    writingLogs.withdraw(log);
}

} // namespace exitflush
