// Platform layer: the local time of day with milliseconds (POSIX real-time clock).
#include "platform/Clock.h"

#include <ctime>

namespace platform {

namespace {

// The broken-down time of the last whole second this thread converted: time-zone and
// daylight-saving changes fall on whole seconds, so calls within one second share it.
thread_local std::time_t cachedSecond = -1;
thread_local std::tm cachedTime{};

} // namespace

LocalTime localTimeNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec != cachedSecond) {
        std::tm converted{};
        if (localtime_r(&now.tv_sec, &converted) == nullptr) {
            gmtime_r(&now.tv_sec, &converted);
        }
        cachedTime = converted;
        cachedSecond = now.tv_sec;
    }
    return LocalTime{cachedTime.tm_year + 1900,
                     cachedTime.tm_mon + 1,
                     cachedTime.tm_mday,
                     cachedTime.tm_hour,
                     cachedTime.tm_min,
                     cachedTime.tm_sec,
                     static_cast<int>(now.tv_nsec / 1000000)};
}

} // namespace platform
