// The progress line of a levelling command on a terminal: files done of total, bytes, the rate
// as a multiple of real time and the time left, redrawn in place at most ten times a second.
#pragma once

#include "BatchRun.h"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace tarvoss::batch {

// The line's text for the progress after elapsedSeconds:
//   "3 of 12 files, 41.2 of 180.0 MB, 85.3x real time, 1:05 left"
// The rate and the time left read "--" until something has been levelled. After an
// interruption the line ends in "stopped" instead of the time left, and its files and bytes
// are those that were done:
//   "3 of 12 files, 41.2 of 180.0 MB, 85.3x real time, stopped"
std::string progressText(const BatchProgress& progress, double elapsedSeconds);

class ProgressDisplay {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds redrawInterval{100};

    // write takes the bytes for the terminal; now is the clock (a test's own, or the system's).
    explicit ProgressDisplay(std::function<void(std::string_view)> write,
                             std::function<Clock::time_point()> now = Clock::now);

    // Draws the line unless it was drawn less than redrawInterval ago.
    void update(const BatchProgress& progress);
    // Takes the line off the screen, so that other text can be written; a later update draws
    // it again.
    void clear();
    // Draws the final state and ends the line.
    void finish(const BatchProgress& progress);

private:
    void draw(const BatchProgress& progress);

    std::function<void(std::string_view)> write_;
    std::function<Clock::time_point()> now_;
    Clock::time_point start_;
    Clock::time_point lastDraw_;
    bool shown_ = false; // the line is on the screen
    bool drawn_ = false; // the line was drawn at least once
};

} // namespace tarvoss::batch
