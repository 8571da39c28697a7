// The stop request set by the signal handler, and the program's end as the signal's.
#include "Interrupt.h"
#include "output/PartialFile.h"

#include <atomic>
#include <csignal>

namespace tarvoss::cli {

namespace {

std::atomic<bool> stopRequested{false};
volatile std::sig_atomic_t stopSignal = 0;
static_assert(std::atomic<bool>::is_always_lock_free, "read and written in a signal handler");

extern "C" void askToStop(int signalNumber) {
    if (!stopRequested.load()) {
        stopSignal = signalNumber;
        stopRequested.store(true);
        return;
    }
    // The second one ends the program at once, leaving no temporary file behind: with the usual
    // course back, the signal (blocked while the handler runs) is delivered when it returns.
    PartialFile::removeAllUnderWay();
    struct sigaction usual {};
    usual.sa_handler = SIG_DFL;
    sigemptyset(&usual.sa_mask);
    ::sigaction(signalNumber, &usual, nullptr);
    ::raise(signalNumber);
}

} // namespace

void watchForInterrupt() {
    struct sigaction action {};
    action.sa_handler = askToStop;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    for (const int signalNumber : {SIGINT, SIGTERM}) {
        struct sigaction previous {};
        if (::sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
            ::sigaction(signalNumber, &action, nullptr);
        }
    }
}

bool interruptRequested() {
    return stopRequested.load();
}

const std::atomic<bool>& interruptFlag() {
    return stopRequested;
}

void endAsInterruptedIfAsked() {
    if (!stopRequested.load()) {
        return;
    }
    const int signalNumber = stopSignal;
    struct sigaction usual {};
    usual.sa_handler = SIG_DFL;
    sigemptyset(&usual.sa_mask);
    ::sigaction(signalNumber, &usual, nullptr);
    ::raise(signalNumber);
}

} // namespace tarvoss::cli
