// The blocking queue between the threads that make log lines and the writer thread.
#pragma once

#include "ThreadInterface.h"

#include <deque>
#include <memory>

// A first-in first-out queue of pointers that it does not own, for any number of producers and
// consumers.
//
// - push waits while a bounded queue is full (capacity 0: unbounded, push never waits).
// - pop waits while the queue is empty.
// - A wait that outlasts its limit (milliseconds; 0 = do not wait, infiniteWait = no limit)
//   throws TimeOutException "Wait on Events timed out"; nothing was queued or taken.
// - While the interrupt event is set, a push or pop that has to wait throws InterruptException
//   "Wait interrupted" instead. Queued items are still handed out first: pop throws only once
//   the queue is empty.
// - No wake-up is lost: a push between a pop's test of the queue and its wait leaves the data
//   event set, and the pop finds it.
// - Items still queued when the queue is destroyed are dropped, not freed.
class BlockingQueue {
public:
    explicit BlockingQueue(int capacity = 0);
    ~BlockingQueue();
    BlockingQueue(const BlockingQueue&) = delete;
    BlockingQueue& operator=(const BlockingQueue&) = delete;

    // Sets the capacity (0 or less: unbounded) and replaces the interrupt event by a new, unset
    // one labelled eventName (null: unlabelled). Call it before any thread waits on the queue.
    void configure(int capacity, const char* eventName);

    // Queues the item at the back, or at the front when atFront.
    void push(void* item, unsigned timeoutMs = infiniteWait, bool atFront = false);
    // Takes the oldest item.
    void* pop(unsigned timeoutMs = infiniteWait);
    // Takes the oldest item if there is one; never waits and ignores the interrupt event.
    bool tryPop(void*& item);

    // Sets the interrupt event: waiting and later waits end with InterruptException. It stays
    // set.
    void interrupt();

    int size();

private:
    std::deque<void*> items;               // oldest first
    int capacity;                          // the most items held; 0 or less: unbounded
    CriticalSectionLock lock;              // guards items and capacity; never held while waiting
    Event notEmptyEvent;                   // automatic reset; set after every push
    Event notFullEvent;                    // automatic reset; set after every pop
    std::unique_ptr<Event> interruptEvent; // manual reset
};
