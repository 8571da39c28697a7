// The blocking queue of the background writer.
#include "MTSTLWrapper.h"

#include <chrono>

namespace {

// What is left of a wait's limit after earlier rounds of waiting, so that the rounds together
// keep to it.
class WaitLimit {
public:
    explicit WaitLimit(unsigned timeoutMs)
        : limited(timeoutMs != infiniteWait),
          end(Clock::now() + std::chrono::milliseconds(limited ? timeoutMs : 0)) {}

    unsigned remainingMs() const {
        if (!limited) {
            return infiniteWait;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
        return left.count() <= 0 ? 0u : static_cast<unsigned>(left.count());
    }

private:
    using Clock = std::chrono::steady_clock;
    bool limited;
    Clock::time_point end;
};

[[noreturn]] void throwForWait(Event::WaitResult result) {
    if (result == Event::WaitResult::second) {
        throw InterruptException(__FILE__, __LINE__, "Wait interrupted");
    }
    throw TimeOutException(__FILE__, __LINE__, "Wait on Events timed out");
}

} // namespace

BlockingQueue::BlockingQueue(int capacity)
    : capacity(capacity), notEmptyEvent(false, false), notFullEvent(false, false),
      interruptEvent(std::make_unique<Event>(false, true)) {}

BlockingQueue::~BlockingQueue() = default;

void BlockingQueue::configure(int newCapacity, const char* eventName) {
    auto replacement = std::make_unique<Event>(false, true, eventName);
    ScopedLock hold(lock);
    capacity = newCapacity;
    interruptEvent = std::move(replacement);
}

void BlockingQueue::push(void* item, unsigned timeoutMs, bool atFront) {
    const WaitLimit limit(timeoutMs);
    for (;;) {
        Event* interrupted = nullptr;
        {
            ScopedLock hold(lock, timeoutMs);
            if (capacity <= 0 || items.size() < static_cast<std::size_t>(capacity)) {
                if (atFront) {
                    items.push_front(item);
                } else {
                    items.push_back(item);
                }
                notEmptyEvent.set();
                return;
            }
            interrupted = interruptEvent.get();
        }
        const Event::WaitResult result =
            Event::waitForEither(notFullEvent, *interrupted, limit.remainingMs());
        if (result != Event::WaitResult::first) {
            throwForWait(result);
        }
    }
}

void* BlockingQueue::pop(unsigned timeoutMs) {
    const WaitLimit limit(timeoutMs);
    for (;;) {
        Event* interrupted = nullptr;
        {
            ScopedLock hold(lock, timeoutMs);
            if (!items.empty()) {
                void* const item = items.front();
                items.pop_front();
                notFullEvent.set();
                return item;
            }
            interrupted = interruptEvent.get();
        }
        // Data before interrupt: the data event is the first of the two.
        const Event::WaitResult result =
            Event::waitForEither(notEmptyEvent, *interrupted, limit.remainingMs());
        if (result != Event::WaitResult::first) {
            throwForWait(result);
        }
    }
}

bool BlockingQueue::tryPop(void*& item) {
    ScopedLock hold(lock);
    if (items.empty()) {
        return false;
    }
    item = items.front();
    items.pop_front();
    notFullEvent.set();
    return true;
}

void BlockingQueue::interrupt() {
    ScopedLock hold(lock);
    interruptEvent->set();
}

int BlockingQueue::size() {
    ScopedLock hold(lock);
    return static_cast<int>(items.size());
}
