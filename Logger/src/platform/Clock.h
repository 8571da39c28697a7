// Platform layer: the local time of day with milliseconds.
#pragma once

namespace platform {

struct LocalTime {
    int year;        // e.g. 2024
    int month;       // 1..12
    int day;         // 1..31
    int hour;        // 0..23
    int minute;      // 0..59
    int second;      // 0..60 (60 only in a leap second)
    int millisecond; // 0..999
};

// The current local time (the process's time zone), read from the real-time clock.
LocalTime localTimeNow();

} // namespace platform
