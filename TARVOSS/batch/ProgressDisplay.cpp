// Formatting and redrawing the progress line.
#include "ProgressDisplay.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace tarvoss::batch {

namespace {

// Carriage return, the text, and "erase to the end of the line".
constexpr std::string_view eraseLine = "\r\x1b[K";

struct Unit {
    double size;
    const char* name;
};

Unit unitFor(std::uint64_t bytes) {
    if (bytes >= 1000ull * 1000 * 1000) {
        return {1e9, "GB"};
    }
    if (bytes >= 1000ull * 1000) {
        return {1e6, "MB"};
    }
    if (bytes >= 1000) {
        return {1e3, "kB"};
    }
    return {1, "B"};
}

// "0:07", "12:30", "1:02:03".
std::string clockText(double seconds) {
    const auto whole = static_cast<std::uint64_t>(std::llround(seconds));
    char text[48];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64 ":%02" PRIu64, whole / 3600,
                      whole / 60 % 60, whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64, whole / 60, whole % 60);
    }
    return text;
}

} // namespace

std::string progressText(const BatchProgress& progress, double elapsedSeconds) {
    const Unit unit = unitFor(progress.bytesTotal);
    char text[160];
    if (unit.size == 1) {
        std::snprintf(text, sizeof text, "%zu of %zu files, %" PRIu64 " of %" PRIu64 " B",
                      progress.filesDone, progress.filesTotal, progress.bytesDone,
                      progress.bytesTotal);
    } else {
        std::snprintf(text, sizeof text, "%zu of %zu files, %.1f of %.1f %s", progress.filesDone,
                      progress.filesTotal, static_cast<double>(progress.bytesDone) / unit.size,
                      static_cast<double>(progress.bytesTotal) / unit.size, unit.name);
    }
    std::string line = text;
    if (elapsedSeconds > 0 && progress.audioSecondsDone > 0) {
        std::snprintf(text, sizeof text, ", %.1fx real time",
                      progress.audioSecondsDone / elapsedSeconds);
        line += text;
    } else {
        line += ", --x real time";
    }
    if (progress.stopped) {
        line += ", stopped";
    } else if (elapsedSeconds > 0 && progress.bytesDone > 0) {
        const std::uint64_t left =
            progress.bytesTotal > progress.bytesDone ? progress.bytesTotal - progress.bytesDone : 0;
        line += ", " +
                clockText(elapsedSeconds * static_cast<double>(left) /
                          static_cast<double>(progress.bytesDone)) +
                " left";
    } else {
        line += ", --:-- left";
    }
    return line;
}

ProgressDisplay::ProgressDisplay(std::function<void(std::string_view)> write,
                                 std::function<Clock::time_point()> now)
    : write_(std::move(write)), now_(std::move(now)), start_(now_()) {}

void ProgressDisplay::update(const BatchProgress& progress) {
    if (drawn_ && now_() - lastDraw_ < redrawInterval) {
        return;
    }
    draw(progress);
}

void ProgressDisplay::clear() {
    if (shown_) {
        write_(eraseLine);
        shown_ = false;
    }
}

void ProgressDisplay::finish(const BatchProgress& progress) {
    draw(progress);
    write_("\n");
    shown_ = false;
}

void ProgressDisplay::draw(const BatchProgress& progress) {
    lastDraw_ = now_();
    const double elapsed = std::chrono::duration<double>(lastDraw_ - start_).count();
    write_(std::string(eraseLine) + progressText(progress, elapsed));
    shown_ = true;
    drawn_ = true;
}

} // namespace tarvoss::batch
