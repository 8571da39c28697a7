// The thread machinery's basic pieces: the exception family, the event object with its waits,
// and the locks.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

// A time limit in milliseconds that never passes.
constexpr unsigned infiniteWait = 0xFFFFFFFFu;

// Failures of the thread and queue machinery. Thrown by value, caught by reference; all of them
// are caught inside the library.
class Exception {
public:
    // `file` is the raising source file's path; only its base name is kept (see the field).
    Exception(const char* file, int line, const char* message, int type);
    Exception(const Exception&) = default;
    Exception& operator=(const Exception&) = default;
    virtual ~Exception() = default;

    // Base name of the raising source file: the part after its last '\' or '/', pointing into
    // the path given to the constructor (not copied, so give it a path that outlives the
    // exception, as __FILE__ does); "" when no path was given.
    const char* file;
    int line;
    // Copy of the message text ("" for none); copying the exception copies it.
    std::string message;
    // Kind code: 2 internal error, 4 time-out, 5 interrupted wait.
    int type;
};

// An event could not be made.
class InternalErrorException : public Exception {
public:
    static constexpr int typeCode = 2;
    InternalErrorException(const char* file, int line, const char* message)
        : Exception(file, line, message, typeCode) {}
};

// A wait's time limit passed.
class TimeOutException : public Exception {
public:
    static constexpr int typeCode = 4;
    TimeOutException(const char* file, int line, const char* message)
        : Exception(file, line, message, typeCode) {}
};

// A wait ended because its interrupt event was set.
class InterruptException : public Exception {
public:
    static constexpr int typeCode = 5;
    InterruptException(const char* file, int line, const char* message)
        : Exception(file, line, message, typeCode) {}
};

// One thread's wake-up slot while it waits on events (internal to the events).
struct EventWaiter;

// A set/unset flag that threads wait on. A set() of an automatic-reset event releases one waiting
// thread and leaves the event unset, or, with nobody waiting, leaves it set until one wait
// reports and so consumes it; two set() calls with nobody waiting count once. A manual-reset
// event releases every waiter and stays set until reset(). A set() when nobody waits costs no
// system call.
//
// Time limits of the waits are in milliseconds: 0 tests the events without waiting,
// infiniteWait waits as long as it takes.
class Event {
public:
    enum class WaitResult {
        timedOut, // the limit passed with neither event set
        first,    // the first (or only) event was set
        second,   // the second event was set and the first was not
    };

    // The name is a label only (kept for diagnostics); events are not shared between processes.
    // Throws InternalErrorException "CreateEvent failed" when the event cannot be made.
    Event(bool initiallySet, bool manualReset, const char* name = nullptr);
    // No thread may be waiting on the event any more.
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void set();
    void reset();

    // Waits until the event is set; true when it was (consuming an automatic-reset event),
    // false when the limit passed.
    bool wait(unsigned timeoutMs);

    // Waits until either event is set. When both are, the first wins; only the event reported is
    // consumed. Passing one event twice waits for it alone.
    static WaitResult waitForEither(Event& first, Event& second, unsigned timeoutMs);

    const char* name() const { return label.c_str(); }

private:
    static WaitResult waitForAny(Event& first, Event* second, unsigned timeoutMs);

    std::mutex guard; // guards signalled and waiters
    bool signalled;
    const bool manualReset;
    std::string label;
    std::vector<EventWaiter*> waiters; // threads waiting on this event now
};

// A lock with a time limit.
class Lockable {
public:
    virtual ~Lockable() = default;
    // Takes the lock. A limit of 0 or infiniteWait waits as long as it takes; any other limit
    // waits at most that many milliseconds and then throws TimeOutException, not holding the
    // lock.
    virtual void lock(unsigned timeoutMs) = 0;
    // Releases one lock() of the calling thread.
    virtual void unlock() = 0;

protected:
    Lockable() = default;
    Lockable(const Lockable&) = default;
    Lockable& operator=(const Lockable&) = default;
};

// A re-entrant lock: the owning thread may take it again, each lock() matched by one unlock().
// An unlock() by a thread that does not hold it changes nothing. A free lock is taken without a
// system call, and a contended one spins briefly before it sleeps.
class CriticalSectionLock final : public Lockable {
public:
    CriticalSectionLock();
    ~CriticalSectionLock() override;
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

    void lock(unsigned timeoutMs) override;
    void unlock() override;

private:
    pthread_mutex_t mutex;              // held while some thread owns the lock
    std::atomic<std::thread::id> owner; // the holding thread; none when free
    unsigned depth = 0;                 // how many times the owner holds it; the owner's alone
};

// Holds a Lockable for its scope. The constructor throws what lock() throws, and then holds
// nothing.
class ScopedLock {
public:
    explicit ScopedLock(Lockable& lockable, unsigned timeoutMs = infiniteWait) : held(lockable) {
        held.lock(timeoutMs);
    }
    ~ScopedLock() { held.unlock(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    Lockable& held;
};
