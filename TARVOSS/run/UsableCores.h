// How many cores the calling thread may run on: the CPU set it is allowed (as taskset, a
// container's cpuset or a batch scheduler leave it), not the number the machine has. Threads
// started from it inherit the set, so every pool of worker threads sizes itself from this count.
#pragma once

#include <sched.h>

#include <cerrno>
#include <memory>
#include <thread>

namespace tarvoss {

// At least 1.
inline unsigned usableCores() {
    struct Free {
        void operator()(cpu_set_t* set) const { CPU_FREE(set); }
    };
    // The kernel refuses a set smaller than its own (EINVAL), which a machine of more CPUs than
    // the default set's 1024 has: the set doubles until it is taken.
    for (int cpus = CPU_SETSIZE; cpus <= (1 << 22); cpus *= 2) {
        const std::unique_ptr<cpu_set_t, Free> set(CPU_ALLOC(cpus));
        if (!set) {
            break;
        }
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set.get());
        if (::sched_getaffinity(0, size, set.get()) == 0) {
            const int count = CPU_COUNT_S(size, set.get());
            if (count > 0) {
                return static_cast<unsigned>(count);
            }
            break;
        }
        if (errno != EINVAL) {
            break;
        }
    }
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware == 0 ? 1 : hardware;
}

} // namespace tarvoss
