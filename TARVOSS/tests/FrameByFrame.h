// The gain engine driven one frame at a time, the way a levelling run drives it: the first
// putGetDelay frames put, then one put and one get per frame with the pair carrying the incoming
// frame into getSample, then the drain. The reference that block-wise levelling must match.
#pragma once

#include "FastDebugLog.h"
#include "GainEngine.h"
#include "LogNames.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace testsupport {

// The frames handed back. With framesPerSecond set, the progress line is logged at every whole
// second of frames put in the main phase, prefill counted, between the put and the get.
inline std::vector<std::int16_t> levelFrameByFrame(qelvan::GainEngine& engine,
                                                   const std::vector<std::int16_t>& samples,
                                                   unsigned channels, std::uint32_t putGetDelay,
                                                   std::uint32_t framesPerSecond = 0) {
    const std::size_t frames = samples.size() / channels;
    std::size_t next = 0;
    std::int16_t left = 0;
    std::int16_t right = 0;
    const auto read = [&] {
        left = samples[next * channels];
        right = channels == 2 ? samples[next * channels + 1] : std::int16_t{0};
        ++next;
    };
    std::vector<std::int16_t> levelled;
    const auto write = [&] {
        levelled.push_back(left);
        if (channels == 2) {
            levelled.push_back(right);
        }
    };
    for (std::uint32_t put = 0; put < putGetDelay && next < frames; ++put) {
        read();
        engine.putSample(left, right);
    }
    auto count = static_cast<std::uint32_t>(next);
    while (next < frames) {
        read();
        engine.putSample(left, right);
        ++count;
        if (framesPerSecond != 0 && count % framesPerSecond == 0) {
            LOG_GATE(logs::category::sound, logs::level::info, logs::trace::none,
                     "Time is %d seconds, samples = %d\n",
                     static_cast<int>(count / framesPerSecond), static_cast<int>(count));
        }
        EXPECT_TRUE(engine.getSample(left, right));
        write();
    }
    while (engine.getSample(left, right)) {
        write();
    }
    return levelled;
}

} // namespace testsupport
