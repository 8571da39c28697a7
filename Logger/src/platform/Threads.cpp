// Platform layer: thread start with a stack size, thread and process ids (POSIX, Linux).
#include "platform/Threads.h"

#include <algorithm>
#include <condition_variable>
#include <limits.h>
#include <mutex>
#include <unistd.h>

namespace platform {

namespace {

// Each thread asks the kernel for its id once; a forked child's thread has a new id, so the
// child forgets the value it inherited.
thread_local unsigned cachedThreadId = 0;

void forgetThreadIdInChild() {
    cachedThreadId = 0;
}

// What a starting thread needs until it has told its creator its id. Lives on the creator's
// stack; the new thread stops touching it once `idKnown` is published.
struct StartBlock {
    void (*entry)(void*);
    void* argument;
    std::mutex guard;
    std::condition_variable idReady;
    bool idKnown = false;
    unsigned id = 0;
};

extern "C" void* threadStart(void* raw) {
    auto* block = static_cast<StartBlock*>(raw);
    void (*const entry)(void*) = block->entry;
    void* const argument = block->argument;
    {
        std::lock_guard<std::mutex> hold(block->guard);
        block->id = currentThreadId();
        block->idKnown = true;
        block->idReady.notify_one();
    }
    entry(argument);
    return nullptr;
}

std::size_t platformStackSize(unsigned requested) {
    const long minimum = sysconf(_SC_THREAD_STACK_MIN);
    const long page = sysconf(_SC_PAGESIZE);
    std::size_t size = std::max<std::size_t>(requested, minimum > 0 ? minimum : PTHREAD_STACK_MIN);
    if (page > 0) {
        const auto pageSize = static_cast<std::size_t>(page);
        size = (size + pageSize - 1) / pageSize * pageSize;
    }
    return size;
}

} // namespace

unsigned currentThreadId() {
    if (cachedThreadId == 0) {
        static const bool forkHandlerInstalled =
            pthread_atfork(nullptr, nullptr, forgetThreadIdInChild) == 0;
        (void)forkHandlerInstalled;
        cachedThreadId = static_cast<unsigned>(gettid());
    }
    return cachedThreadId;
}

unsigned currentProcessId() {
    return static_cast<unsigned>(getpid());
}

int startThread(unsigned stackSize, void (*entry)(void*), void* argument, StartedThread& started) {
    pthread_attr_t attributes;
    int result = pthread_attr_init(&attributes);
    if (result != 0) {
        return result;
    }
    if (stackSize != 0) {
        result = pthread_attr_setstacksize(&attributes, platformStackSize(stackSize));
    }
    StartBlock block{entry, argument, {}, {}, false, 0};
    pthread_t handle{};
    if (result == 0) {
        result = pthread_create(&handle, &attributes, threadStart, &block);
    }
    pthread_attr_destroy(&attributes);
    if (result != 0) {
        return result;
    }
    std::unique_lock<std::mutex> hold(block.guard);
    block.idReady.wait(hold, [&block] { return block.idKnown; });
    started.handle = handle;
    started.id = block.id;
    return 0;
}

int joinThread(pthread_t handle) {
    return pthread_join(handle, nullptr);
}

bool isCurrentThread(pthread_t handle) {
    return pthread_equal(handle, pthread_self()) != 0;
}

} // namespace platform
