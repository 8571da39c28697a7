// Running a shell command from a test: its exit status and what it wrote on standard output.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <sys/wait.h>

namespace testfiles {

struct CommandResult {
    int status = -1; // the exit status; -1 when it could not be run or was killed
    std::string output;
};

// Runs the command through /bin/sh; standard error goes where the command sends it (the test's
// own unless the command redirects it).
inline CommandResult runCommand(const std::string& command) {
    CommandResult result;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (pipe == nullptr) {
        return result;
    }
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) {
        result.output.append(buffer, got);
    }
    const int status = ::pclose(pipe.release());
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace testfiles
