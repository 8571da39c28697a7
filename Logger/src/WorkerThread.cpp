// The thread base class: thread start, the thread procedure with its log statements, and the
// waits for the thread's end.
#include "WorkerThread.h"

#include "FastDebugLog.h"
#include "LogNames.h"
#include "platform/Threads.h"

#include <cstdio>
#include <new>
#include <string>

// Runs run() on a platform thread of its own and lets the owner ask it to stop and wait for its
// end. createAndRunThread() starts threadProcedure(), which calls run() through runGuarded(), then
// stores the exit code and signals exited. Stopping is cooperative: stopRequested is only a flag,
// and run() has to look at it. The owner waits for exited and then joins; joined keeps the handle
// from being joined twice.
WorkerThread::WorkerThread() : exited(false, true) {}

WorkerThread::~WorkerThread() {
    stopRequested.store(true);
    if (threadHandle) {
        requestStop();
        // A thread that misses the 500 ms is logged and then joined without a time limit, so
        // destruction can last as long as run() does.
        if (!waitForExit(500)) {
            LOG_GATE(logs::category::workerThread, logs::level::warning, logs::trace::threadEnding,
                     "Thread [%X] did not exit, object being destroyed! Derived class info [%s]",
                     threadId(), WorkerThread::getDerivedClassInfo());
            // The thread still uses this object: it must end before the object is gone.
            joinThread();
        }
        // Inside this destructor the derived part is already gone, so the base version runs.
        onThreadExit();
    }
    threadHandle.reset();
    threadId_.store(0);
}

bool WorkerThread::createAndRunThread(unsigned stackSize, int argument) {
    // The handle stays set after run() has returned, so a finished thread is refused here too;
    // after a failed start another try is possible.
    if (threadHandle) {
        LOG_GATE(logs::category::workerThread, logs::level::warning, logs::trace::none,
                 "createAndRunThread called on already running thread [%X]", threadId());
        return false;
    }
    // Must be set before the start, because the new thread reads it in runGuarded().
    runArgument = argument;
    platform::StartedThread started{};
    const int error =
        platform::startThread(stackSize, &WorkerThread::threadProcedure, this, started);
    if (error != 0) {
        LOG_GATE(logs::category::workerThread, logs::level::error, logs::trace::none,
                 "_beginthreadex failed: %d", error);
        return false;
    }
    threadHandle = started.handle;
    threadId_.store(started.id);
    return true;
}

bool WorkerThread::isRunning() {
    return running.load();
}

void WorkerThread::requestStop() {
    stopRequested.store(true);
}

bool WorkerThread::isStopRequested() {
    return stopRequested.load();
}

void WorkerThread::onRunException(const char*) {}

const char* WorkerThread::getDerivedClassInfo() {
    static const std::string text("WorkerThread base class");
    return text.c_str();
}

void WorkerThread::onThreadExit() {
    running.store(false);
}

bool WorkerThread::waitForExit(unsigned timeoutMs) {
    if (!threadHandle || joined) {
        return true;
    }
    if (!exited.wait(timeoutMs)) {
        return false;
    }
    // The signal comes shortly before the thread really ends; the join covers that rest.
    joinThread();
    return true;
}

void WorkerThread::joinThread() {
    // A thread cannot wait for itself, and a pthread handle may be joined only once.
    if (!threadHandle || joined || platform::isCurrentThread(*threadHandle)) {
        return;
    }
    platform::joinThread(*threadHandle);
    joined = true;
}

void WorkerThread::threadProcedure(void* self) {
    auto* const worker = static_cast<WorkerThread*>(self);
    // The pointer is used again after run() has thrown, so an override must return text that lives
    // that long.
    const char* const derivedClassInfo = worker->getDerivedClassInfo();
    worker->running.store(true);
    // The creator may not have stored threadId_ yet, so the thread asks the platform.
    const unsigned id = platform::currentThreadId();
    LOG_GATE(logs::category::workerThread, logs::level::thread, logs::trace::threadStarted,
             "Thread [%X] Started", id);
    const int exitCode = worker->runGuarded(id, derivedClassInfo);
    LOG_GATE(logs::category::workerThread, logs::level::thread, logs::trace::threadEnding,
             "Thread [%X] Going Down", id);
    worker->onThreadExit();
    worker->threadExitCode.store(exitCode, std::memory_order_release);
    // The last touch of the object by this thread before it ends.
    worker->exited.set();
}

int WorkerThread::runGuarded(unsigned id, const char* derivedClassInfo) {
    try {
        run(runArgument);
        return 0;
    } catch (const Exception& caught) {
        // The longest prefix is 72 characters (8 hex digits, 11 for the type) plus the terminator.
        char text[96];
        std::snprintf(text, sizeof text,
                      "WorkerThread [%X]: Caught exception : type = %d, error = ", id, caught.type);
        LOG_GATE(logs::category::workerThread, logs::level::error, logs::trace::threadException,
                 "%s%s", text, caught.message.c_str());
        std::string fullText;
        try {
            fullText = std::string(text) + caught.message;
        } catch (const std::bad_alloc&) {
            fullText.clear();
        }
        // The prefix is never empty, so an empty fullText means memory ran out and the hook gets
        // the prefix alone.
        onRunException(fullText.empty() ? text : fullText.c_str());
        return 1;
    } catch (...) {
        char text[96];
        std::snprintf(text, sizeof text, "WorkerThread [%X]: Caught C++ exception from run()", id);
        onRunException(text);
        LOG_GATE(logs::category::workerThread, logs::level::error, logs::trace::threadException,
                 "%s, Derived class info [%s]", text, derivedClassInfo);
        // Not ours to handle: it ends the thread, and with it the process.
        throw;
    }
}
