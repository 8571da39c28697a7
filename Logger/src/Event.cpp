// Events and the waits on one or two of them, on the standard library's mutexes and condition
// variables.
#include "ThreadInterface.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>

// A waiting thread's wake-up slot. It is registered with every event the thread waits on; a
// set() of one of them grants it that event. A waiter is granted at most once, so a set() never
// goes to a thread that another event has already released. Lock order: an event's guard
// before a waiter's guard.
struct EventWaiter {
    std::mutex guard;
    std::condition_variable wake;
    Event* granted = nullptr;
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
    // An automatic-reset event goes to the first waiter that is still waiting and stays unset,
    // as that waiter has consumed it; with nobody waiting it stays set for the next wait. A
    // manual-reset event releases every waiter and stays set.
    for (EventWaiter* waiter : waiters) {
        bool grantedNow = false;
        {
            std::lock_guard<std::mutex> wakeHold(waiter->guard);
            if (waiter->granted == nullptr) {
                waiter->granted = this;
                grantedNow = true;
            }
        }
        // The waiter cannot leave before it has this event's guard, so it is still there.
        if (grantedNow) {
            waiter->wake.notify_one();
            if (!manualReset) {
                return;
            }
        }
    }
    signalled = true;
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
            Event* grantedBy = nullptr;
            {
                std::lock_guard<std::mutex> wakeHold(waiter.guard);
                grantedBy = waiter.granted;
            }
            if (grantedBy != nullptr) {
                result = grantedBy == &first ? WaitResult::first : WaitResult::second;
            } else if (first.signalled) {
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
        }
        std::unique_lock<std::mutex> wakeHold(waiter.guard);
        const auto isGranted = [&waiter] { return waiter.granted != nullptr; };
        if (limited) {
            waiter.wake.wait_until(wakeHold, deadline, isGranted);
        } else {
            waiter.wake.wait(wakeHold, isGranted);
        }
    }
}
