// One pass over the segments of a recording's loudness.
#include "GatedLoudness.h"

#include <algorithm>
#include <utility>

namespace tarvoss::loudness {

GatedLoudness::GatedLoudness(std::uint32_t channels, std::uint32_t rate)
    : channels_(channels), current_(channels, rate),
      next_(channels, rate), segments_{current_.partFrames()}, gating_(current_.partFrames()) {}

void GatedLoudness::add(SampleType type, const unsigned char* data, std::size_t frames) {
    const std::size_t frameBytes = sampleBytes(type) * channels_;
    const std::uint64_t segmentFrames = segments_.segmentFrames();
    while (frames > 0) {
        const std::uint64_t segmentEnd = (frames_ / segmentFrames + 1) * segmentFrames;
        const std::uint64_t warmUpStart = segmentEnd - segments_.warmUpFrames();
        // In a segment's last second, the next segment's filter warms up on the same frames.
        const bool warming = frames_ >= warmUpStart;
        const auto count = static_cast<std::size_t>(
            std::min<std::uint64_t>(frames, (warming ? segmentEnd : warmUpStart) - frames_));
        current_.add(type, data, count, ended_);
        if (warming) {
            next_.add(type, data, count, warmUpEnded_);
            warmUpEnded_.clear();
        }
        for (const double energy : ended_) {
            gating_.addPart(energy);
        }
        ended_.clear();
        frames_ += count;
        data += count * frameBytes;
        frames -= count;
        if (frames_ == segmentEnd) {
            std::swap(current_, next_);
            next_.restart();
        }
    }
}

} // namespace tarvoss::loudness
