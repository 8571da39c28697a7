// Events and the waits on one or two of them, on the standard library's mutexes and condition
// variables.
#include "ThreadInterface.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>

// A waiting thread's wake-up slot. It is registered with every event the thread waits on; a
// set() of any of them marks it woken. Lock order: an event's guard before a waiter's guard.
struct EventWaiter {
    std::mutex guard;
    std::condition_variable wake;
    bool woken = false;
};

namespace {

// Holds the guards of one or two events, taken in address order so that two waits on the same
// pair in opposite roles cannot deadlock.
class GuardsHeld {
public:
    GuardsHeld(std::mutex& one, std::mutex* other) {
        if (other == nullptr || other == &one) {
            first = &one;
        } else if (std::less<std::mutex*>{}(&one, other)) {
            first = &one;
            second = other;
        } else {
            first = other;
            second = &one;
        }
        first->lock();
        if (second != nullptr) {
            second->lock();
        }
    }
    ~GuardsHeld() {
        if (second != nullptr) {
            second->unlock();
        }
        first->unlock();
    }
    GuardsHeld(const GuardsHeld&) = delete;
    GuardsHeld& operator=(const GuardsHeld&) = delete;

private:
    std::mutex* first = nullptr;
    std::mutex* second = nullptr;
};

void removeWaiter(std::vector<EventWaiter*>& waiters, EventWaiter* waiter) {
    const auto found = std::find(waiters.begin(), waiters.end(), waiter);
    if (found != waiters.end()) {
        waiters.erase(found);
    }
}

} // namespace

Event::Event(bool initiallySet, bool manualReset, const char* name) try
    : signalled(initiallySet), manualReset(manualReset), label(name != nullptr ? name : "") {
    // Room for the usual one or two waiters, so that a wait rarely allocates.
    waiters.reserve(2);
} catch (const std::exception&) {
    throw InternalErrorException(__FILE__, __LINE__, "CreateEvent failed");
}

Event::~Event() = default;

void Event::set() {
    std::lock_guard<std::mutex> hold(guard);
    signalled = true;
    for (EventWaiter* waiter : waiters) {
        // The waiter cannot leave (it needs this event's guard to deregister), so it may be
        // notified after its own guard is released.
        {
            std::lock_guard<std::mutex> wakeHold(waiter->guard);
            waiter->woken = true;
        }
        waiter->wake.notify_one();
    }
}

void Event::reset() {
    std::lock_guard<std::mutex> hold(guard);
    signalled = false;
}

bool Event::wait(unsigned timeoutMs) {
    return waitForAny(*this, nullptr, timeoutMs) == WaitResult::first;
}

Event::WaitResult Event::waitForEither(Event& first, Event& second, unsigned timeoutMs) {
    return waitForAny(first, &second == &first ? nullptr : &second, timeoutMs);
}

Event::WaitResult Event::waitForAny(Event& first, Event* second, unsigned timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const bool limited = timeoutMs != infiniteWait;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(limited ? timeoutMs : 0);

    EventWaiter waiter;
    bool registered = false;
    for (;;) {
        {
            GuardsHeld hold(first.guard, second != nullptr ? &second->guard : nullptr);
            WaitResult result = WaitResult::timedOut;
            if (first.signalled) {
                first.signalled = first.manualReset;
                result = WaitResult::first;
            } else if (second != nullptr && second->signalled) {
                second->signalled = second->manualReset;
                result = WaitResult::second;
            }
            if (result != WaitResult::timedOut || (limited && Clock::now() >= deadline)) {
                if (registered) {
                    removeWaiter(first.waiters, &waiter);
                    if (second != nullptr) {
                        removeWaiter(second->waiters, &waiter);
                    }
                }
                return result;
            }
            if (!registered) {
                first.waiters.push_back(&waiter);
                if (second != nullptr) {
                    try {
                        second->waiters.push_back(&waiter);
                    } catch (...) {
                        first.waiters.pop_back();
                        throw;
                    }
                }
                registered = true;
            }
            // Cleared under the events' guards: a set() from now on marks it again.
            std::lock_guard<std::mutex> wakeHold(waiter.guard);
            waiter.woken = false;
        }
        std::unique_lock<std::mutex> wakeHold(waiter.guard);
        const auto isWoken = [&waiter] { return waiter.woken; };
        if (limited) {
            waiter.wake.wait_until(wakeHold, deadline, isWoken);
        } else {
            waiter.wake.wait(wakeHold, isWoken);
        }
    }
}
