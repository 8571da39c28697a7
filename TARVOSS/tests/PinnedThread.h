// Work run on a thread that may use only some of the cores: the thread narrows its own CPU set
// (as taskset does for a process) before the work starts, and what the work starts inherits it.
#pragma once

#include <sched.h>

#include <functional>
#include <thread>

namespace testsupport {

// Runs work on a new thread whose CPU set is the first `cores` CPUs of the caller's; false,
// without running it, when the caller's set holds fewer or the set cannot be narrowed.
inline bool runPinned(unsigned cores, const std::function<void()>& work) {
    bool ran = false;
    std::thread thread([&] {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
            return;
        }
        cpu_set_t narrowed;
        CPU_ZERO(&narrowed);
        unsigned taken = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu) {
            if (CPU_ISSET(cpu, &allowed)) {
                CPU_SET(cpu, &narrowed);
                ++taken;
            }
        }
        if (taken < cores || ::sched_setaffinity(0, sizeof narrowed, &narrowed) != 0) {
            return;
        }
        work();
        ran = true;
    });
    thread.join();
    return ran;
}

} // namespace testsupport
