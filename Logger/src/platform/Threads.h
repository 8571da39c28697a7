// Platform layer: thread start with a stack size, thread and process ids.
#pragma once

#include <pthread.h>

namespace platform {

// The calling thread's kernel thread id (gettid()).
unsigned currentThreadId();

// The process id (getpid()).
unsigned currentProcessId();

struct StartedThread {
    pthread_t handle;
    unsigned id; // the new thread's kernel thread id
};

// Starts a joinable thread that calls entry(argument). stackSize is in bytes, 0 for the default;
// a smaller size than the platform's minimum is raised to it, and any size is rounded up to
// whole pages. Returns 0 and fills `started` once the new thread knows its id, or returns the
// error code when the thread cannot be started.
int startThread(unsigned stackSize, void (*entry)(void*), void* argument, StartedThread& started);

// Waits for a thread started by startThread to end and releases it. Returns 0 or the error code.
int joinThread(pthread_t handle);

// True when the handle is the calling thread's.
bool isCurrentThread(pthread_t handle);

} // namespace platform
