// A stretch of sound as the user gives it on the command line: a number of frames, or a time
// in milliseconds or seconds that becomes frames at each file's own rate (a frame count means
// half the time at 96 kHz that it means at 48 kHz).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvoss::job {

struct FrameSpan {
    enum class Unit { frames, milliseconds, seconds };
    std::uint32_t value = 0;
    Unit unit = Unit::frames;

    // The frames at rate frames per second, to the nearest frame (halves up):
    //   {50, milliseconds} at 44100 -> 2205;  {1, milliseconds} at 22050 -> 22 (22.05)
    //   {2200, frames} at any rate -> 2200
    std::uint64_t framesAt(std::uint32_t rate) const;
    // As the user wrote it: "2200", "50ms", "2s".
    std::string text() const;
};

// "2200" -> frames; "50ms" -> milliseconds; "2s" -> seconds. Unsigned 32-bit decimal digits
// and nothing else besides the unit; nullopt otherwise ("", "ms", "-5ms", "1.5s", "5 ms").
std::optional<FrameSpan> parseFrameSpan(std::string_view text);

} // namespace tarvoss::job
