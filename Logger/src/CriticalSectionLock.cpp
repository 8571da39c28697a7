// The re-entrant lock with a time limit, on a POSIX mutex.
#include "ThreadInterface.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>

namespace {

// pthread_mutex_timedlock takes a real-time-clock deadline; a limited wait is cut into slices
// of at most this length and measured on the steady clock, so that setting the system clock
// moves its end by at most one slice.
constexpr std::chrono::milliseconds longestSlice(50);

timespec realTimeAfter(std::chrono::nanoseconds wait) {
    timespec when{};
    clock_gettime(CLOCK_REALTIME, &when);
    const long long total = static_cast<long long>(when.tv_nsec) + wait.count();
    when.tv_sec += static_cast<std::time_t>(total / 1000000000LL);
    when.tv_nsec = static_cast<long>(total % 1000000000LL);
    return when;
}

} // namespace

CriticalSectionLock::CriticalSectionLock() {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // Spins a little on a contended lock before sleeping: the lock is only ever held briefly.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
    pthread_mutex_init(&mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

CriticalSectionLock::~CriticalSectionLock() {
    pthread_mutex_destroy(&mutex);
}

void CriticalSectionLock::lock(unsigned timeoutMs) {
    const std::thread::id self = std::this_thread::get_id();
    // Only this thread stores its own id, so it reads it back only while it holds the lock.
    if (owner.load(std::memory_order_relaxed) == self) {
        ++depth;
        return;
    }
    if (pthread_mutex_trylock(&mutex) != 0) {
        if (timeoutMs == 0 || timeoutMs == infiniteWait) {
            pthread_mutex_lock(&mutex);
        } else {
            using Clock = std::chrono::steady_clock;
            const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
            for (;;) {
                const Clock::duration left = deadline - Clock::now();
                if (left <= Clock::duration::zero()) {
                    throw TimeOutException(__FILE__, __LINE__, "Wait on lock timed out");
                }
                const timespec until =
                    realTimeAfter(std::min<std::chrono::nanoseconds>(left, longestSlice));
                const int result = pthread_mutex_timedlock(&mutex, &until);
                if (result == 0) {
                    break;
                }
                if (result != ETIMEDOUT) {
                    throw TimeOutException(__FILE__, __LINE__, "Wait on lock failed");
                }
            }
        }
    }
    owner.store(self, std::memory_order_relaxed);
    depth = 1;
}

void CriticalSectionLock::unlock() {
    if (owner.load(std::memory_order_relaxed) != std::this_thread::get_id()) {
        return;
    }
    if (--depth == 0) {
        owner.store(std::thread::id(), std::memory_order_relaxed);
        pthread_mutex_unlock(&mutex);
    }
}
