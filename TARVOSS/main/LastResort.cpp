// The last-resort catch of the programs' main functions.
#include "main/LastResort.h"
#include "text/PrintableText.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace tarvoss {

namespace {

const char* programName = "tarvoss";

// What the exception in flight says, made printable.
std::string whatIsInFlight() {
    try {
        throw;
    } catch (const std::exception& exception) {
        return text::printable(exception.what());
    } catch (...) {
        return "an exception of unknown type";
    }
}

void tell(const std::string& what) {
    std::fprintf(stderr, "%s: stopped by an unexpected error: %s\n", programName, what.c_str());
    std::fflush(stderr);
}

[[noreturn]] void onTerminate() {
    tell(std::current_exception() ? whatIsInFlight() : std::string("std::terminate was called"));
    std::abort();
}

} // namespace

int runMain(const char* program, int failureStatus, const std::function<int()>& body) noexcept {
    programName = program;
    std::set_terminate(onTerminate);
    try {
        return body();
    } catch (...) {
        try {
            tell(whatIsInFlight());
        } catch (...) {
            // Not even the message could be made: the status says it all.
        }
        return failureStatus;
    }
}

} // namespace tarvoss
