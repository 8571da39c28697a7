// The thread base class: owns one thread that runs the derived class's run(), and logs its start,
// its end and the exceptions that escape run().
#pragma once

#include "ThreadInterface.h"

#include <atomic>
#include <optional>
#include <pthread.h>

// Life of the thread: not started -> started (createAndRunThread succeeded) -> running (run() is
// about to be called) -> ended (onThreadExit cleared `running`) -> joined. A thread is started at
// most once per object; a stop request is never withdrawn.
//
// The virtual operations keep this slot order: destructor, createAndRunThread, run, isRunning,
// requestStop, isStopRequested, onRunException, getDerivedClassInfo, onThreadExit.
//
// A derived class whose run() uses the derived object (its members or its virtual operations,
// isStopRequested() included) must make the thread end and call joinThread() in its own
// destructor: this base destructor runs after the derived part is gone, so waiting here is too
// late for such a run().
class WorkerThread {
public:
    WorkerThread();
    // Requests a stop and, if a thread was started, waits up to 500 ms for it to end. A thread
    // that has not ended by then is logged and then waited for without limit, so that it never
    // runs on a destroyed object.
    virtual ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Starts the thread (stack size in bytes, 0 for the default; a size below the platform's
    // minimum is raised to it) and has it call run(runArgument). False, and logged, when a thread
    // was already started on this object or the thread cannot be started.
    virtual bool createAndRunThread(unsigned stackSize, int runArgument);
    // The thread's work; runs on the started thread.
    virtual void run(int runArgument) = 0;
    // True from just before run() is called until the thread procedure ends.
    virtual bool isRunning();
    virtual void requestStop();
    virtual bool isStopRequested();
    // Called on the thread when an exception ends run(), with the logged text.
    virtual void onRunException(const char* text);
    // "WorkerThread base class": one text made once and shared by all calls.
    virtual const char* getDerivedClassInfo();
    // Called on the thread as its last step (and by the destructor); clears `running`.
    virtual void onThreadExit();

    // Waits at most timeoutMs (infiniteWait: no limit) for the started thread to end; true when
    // it has ended (or none was started), and the thread is then joined.
    bool waitForExit(unsigned timeoutMs);
    // Waits without limit for the started thread to end and joins it; does nothing when none
    // was started, it was already joined, or it is the calling thread.
    void joinThread();
    // Id of the started thread (gettid()), 0 while none was started.
    unsigned threadId() const { return threadId_.load(std::memory_order_relaxed); }
    // 0 when run() returned, 1 when an Exception ended it. Meaningful once the thread has ended.
    int exitCode() const { return threadExitCode.load(std::memory_order_acquire); }

private:
    static void threadProcedure(void* self);
    int runGuarded(unsigned currentThreadId, const char* derivedClassInfo);

    int runArgument = 0;
    std::atomic<bool> running{false};
    std::optional<pthread_t> threadHandle; // empty while no thread was started
    std::atomic<unsigned> threadId_{0};    // the started thread's id (see threadId())
    std::atomic<bool> stopRequested{false};

    Event exited;        // manual reset; set as the thread procedure's last step
    bool joined = false; // the thread has been joined
    std::atomic<int> threadExitCode{0};
};
