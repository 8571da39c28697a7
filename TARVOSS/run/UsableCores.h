// How many cores the calling thread's work may use: the CPU set it is allowed (as taskset, a
// container's cpuset or a batch scheduler leave it), not the number the machine has, and on a
// worker of a pool that shares the set among its workers, that worker's share. Threads started
// from a thread inherit its set, so every pool of worker threads sizes itself from this count.
#pragma once

#include <sched.h>

#include <cerrno>
#include <memory>
#include <thread>
#include <utility>

namespace tarvoss {

// The CPUs in the calling thread's set; at least 1.
inline unsigned coresInCpuSet() {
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

namespace detail {
inline thread_local unsigned coreShare = 0; // 0: the whole set
} // namespace detail

// The cores of the calling thread's set, or its share of them while a CoreShare lives on it;
// at least 1.
inline unsigned usableCores() {
    const unsigned set = coresInCpuSet();
    return detail::coreShare != 0 && detail::coreShare < set ? detail::coreShare : set;
}

// While it lives, the work of the thread that made it may use `cores` of its set (at least one):
// a pool's worker takes its share of the cores, so that what a job starts (a levelling run's
// reader and writer, a meter's threads) fits beside the other workers' jobs. Threads started
// from the worker see their whole set again.
class CoreShare {
public:
    explicit CoreShare(unsigned cores)
        : previous_(std::exchange(detail::coreShare, cores == 0 ? 1 : cores)) {}
    ~CoreShare() { detail::coreShare = previous_; }
    CoreShare(const CoreShare&) = delete;
    CoreShare& operator=(const CoreShare&) = delete;

private:
    unsigned previous_;
};

} // namespace tarvoss
