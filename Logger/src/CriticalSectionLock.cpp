// The re-entrant lock with a time limit.
#include "ThreadInterface.h"

#include <chrono>

void CriticalSectionLock::lock(unsigned timeoutMs) {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> hold(guard);
    if (depth != 0 && owner == self) {
        ++depth;
        return;
    }
    if (depth != 0) {
        // Counted while waiting, so that unlock() notifies only when someone waits.
        struct WaitingCount {
            unsigned& count;
            explicit WaitingCount(unsigned& counter) : count(counter) { ++count; }
            ~WaitingCount() { --count; }
        } counted(waiting);
        const auto isFree = [this] { return depth == 0; };
        if (timeoutMs == 0 || timeoutMs == infiniteWait) {
            released.wait(hold, isFree);
        } else if (!released.wait_for(hold, std::chrono::milliseconds(timeoutMs), isFree)) {
            throw TimeOutException(__FILE__, __LINE__, "Wait on lock timed out");
        }
    }
    owner = self;
    depth = 1;
}

void CriticalSectionLock::unlock() {
    std::lock_guard<std::mutex> hold(guard);
    if (depth == 0 || owner != std::this_thread::get_id()) {
        return;
    }
    if (--depth == 0) {
        owner = std::thread::id();
        if (waiting != 0) {
            released.notify_one();
        }
    }
}
