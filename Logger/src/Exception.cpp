// The exception family of the thread machinery.
#include "ThreadInterface.h"

namespace {

// The part of a path after its last '\' or '/', pointing into the path; "" for no path.
const char* baseNameOf(const char* path) {
    if (path == nullptr) {
        return "";
    }
    const char* base = path;
    for (const char* at = path; *at != '\0'; ++at) {
        if (*at == '\\' || *at == '/') {
            base = at + 1;
        }
    }
    return base;
}

} // namespace

Exception::Exception(const char* file, int line, const char* message, int type)
    : file(baseNameOf(file)), line(line), message(message != nullptr ? message : ""), type(type) {}
