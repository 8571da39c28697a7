// The speech mode's block path against its frame-by-frame path, on settings and streams taken
// from the fuzzer's bytes: rates from 8 to 192 kHz (the ceiling's fine estimate below 44.1 kHz
// and its four-tap one above), mono and stereo, every rule on or off, the slew rate, the gate,
// the pause, the lookahead, the ceiling and a target offset across their ranges (refused values
// too), and streams of silence, quiet noise, loud bursts and full scale. One engine levels in
// blocks of the fuzzer's sizes with the vector kernels, with a change recorder; the other a
// frame at a time with the plain ones, without. The frames, the statistics and, with the
// ceiling on, no sample above the ceiling must hold; any difference traps.
#include "BlockScan.h"
#include "LevelMath.h"
#include "MultiplierChange.h"
#include "SpeechEngine.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using qelvan::speech::SpeechEngine;
using qelvan::speech::SpeechSettings;

namespace {

constexpr std::uint32_t rates[] = {8000,  11025, 16000, 22050, 24000,
                                   32000, 44100, 48000, 96000, 192000};

struct Count final : qelvan::MultiplierChangeRecorder {
    std::uint64_t changes = 0;
    std::uint64_t lastFrame = 0;
    void multiplierChanged(const qelvan::MultiplierChange& change) noexcept override {
        // Changes come in the order of the frames they start at.
        if (changes != 0 && change.frame <= lastFrame) {
            std::abort();
        }
        lastFrame = change.frame;
        ++changes;
    }
};

SpeechSettings settingsFrom(FuzzedDataProvider& data) {
    SpeechSettings settings = qelvan::speech::speechPreset();
    if (data.ConsumeBool()) {
        settings.lookaheadMs = data.ConsumeIntegralInRange<std::uint32_t>(0, 1600);
        settings.pauseMs = data.ConsumeIntegralInRange<std::uint32_t>(0, 1600);
        if (data.ConsumeBool()) {
            settings.gateDb10.reset();
        } else {
            settings.gateDb10 = data.ConsumeIntegralInRange<std::int32_t>(0, 200);
        }
        settings.slewDb10PerSecond = data.ConsumeIntegralInRange<std::uint32_t>(0, 7000);
        settings.phraseMemoryMs = data.ConsumeIntegralInRange<std::uint32_t>(10, 20000);
        settings.rampMs = data.ConsumeIntegralInRange<std::uint32_t>(0, 1100);
        if (data.ConsumeBool()) {
            settings.ceilingDb10.reset();
        } else {
            settings.ceilingDb10 = data.ConsumeIntegralInRange<std::int32_t>(-650, 10);
        }
    }
    return settings;
}

// A stream of stretches: silence, quiet noise, loud bursts, full scale.
std::vector<std::int16_t> streamFrom(FuzzedDataProvider& data, std::uint32_t channels,
                                     std::uint32_t rate) {
    std::vector<std::int16_t> samples;
    std::uint32_t state = data.ConsumeIntegral<std::uint32_t>();
    const std::size_t most = std::size_t{rate} * 4 * channels;
    while (data.remaining_bytes() > 2 && samples.size() < most) {
        const std::uint8_t kind = data.ConsumeIntegralInRange<std::uint8_t>(0, 3);
        const std::size_t frames =
            std::size_t{data.ConsumeIntegralInRange<std::uint32_t>(1, rate / 2)};
        const std::int32_t amplitude =
            kind == 0   ? 0
            : kind == 1 ? data.ConsumeIntegralInRange<std::int32_t>(1, 300)
            : kind == 2 ? data.ConsumeIntegralInRange<std::int32_t>(300, 30000)
                        : 32767;
        for (std::size_t i = 0; i < frames * channels && samples.size() < most; ++i) {
            state = state * 1664525u + 1013904223u;
            const std::int32_t value =
                amplitude == 0
                    ? 0
                    : static_cast<std::int32_t>((state >> 8) %
                                                (2u * static_cast<std::uint32_t>(amplitude) + 1u)) -
                          amplitude;
            samples.push_back(static_cast<std::int16_t>(std::clamp(value, -32768, 32767)));
        }
    }
    return samples;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    const std::uint32_t rate = rates[data.ConsumeIntegralInRange<std::size_t>(0, 9)];
    const std::uint32_t channels = data.ConsumeBool() ? 2 : 1;
    const SpeechSettings settings = settingsFrom(data);
    const std::int32_t offset = data.ConsumeIntegralInRange<std::int32_t>(-300, 300);
    std::vector<std::size_t> sizes;
    for (int i = 0; i < 8; ++i) {
        sizes.push_back(data.ConsumeIntegralInRange<std::size_t>(1, 5000));
    }
    const std::vector<std::int16_t> in = streamFrom(data, channels, rate);
    const std::size_t frames = in.size() / channels;

    SpeechEngine blocks;
    SpeechEngine single;
    blocks.setTargetOffset(offset);
    single.setTargetOffset(offset);
    const bool configured = blocks.configure(settings, rate, channels);
    if (single.configure(settings, rate, channels) != configured) {
        std::abort();
    }
    if (!configured) {
        return 0;
    }
    Count count;
    blocks.setChangeRecorder(&count);

    // Blocks, with the vector kernels.
    qelvan::setScanUnits(qelvan::ScanUnits::widest);
    std::vector<std::int16_t> a(in.size());
    const std::size_t prefill = std::min<std::size_t>(blocks.latency(), frames);
    if (blocks.prefill({in.data(), prefill * channels}) != prefill) {
        std::abort();
    }
    std::copy(in.begin() + static_cast<std::ptrdiff_t>(prefill * channels), in.end(), a.begin());
    std::size_t done = 0;
    for (std::size_t call = 0; done < frames - prefill; ++call) {
        const std::size_t n = std::min(sizes[call % sizes.size()], frames - prefill - done);
        if (blocks.levelBlock({a.data() + done * channels, n * channels}) != n) {
            std::abort();
        }
        done += n;
    }
    if (blocks.drain({a.data() + done * channels, prefill * channels}) != prefill) {
        std::abort();
    }

    // A frame at a time, with the plain kernels.
    qelvan::setScanUnits(qelvan::ScanUnits::sse2);
    std::vector<std::int16_t> b;
    for (std::size_t f = 0; f < frames; ++f) {
        if (!single.put(in[f * channels], channels == 2 ? in[f * channels + 1] : 0)) {
            std::abort();
        }
        std::int16_t left = 0;
        std::int16_t right = 0;
        if (single.get(left, right)) {
            b.push_back(left);
            if (channels == 2) {
                b.push_back(right);
            }
        }
    }
    single.endOfInput();
    for (std::int16_t left = 0, right = 0; single.get(left, right);) {
        b.push_back(left);
        if (channels == 2) {
            b.push_back(right);
        }
    }
    qelvan::setScanUnits(qelvan::ScanUnits::widest);

    if (a != b || blocks.framesLimited() != single.framesLimited() ||
        blocks.phrases() != single.phrases() || blocks.pauses() != single.pauses() ||
        blocks.samplesSaturated() != single.samplesSaturated()) {
        std::abort();
    }
    if (settings.ceilingDb10) {
        // The ceiling holds every sample (the points between them are the unit tests' to check).
        const std::int64_t ceiling =
            (qelvan::speech::amplitudeQ16(qelvan::speech::decibelsToSteps(*settings.ceilingDb10)) *
             32768) >>
            16;
        for (const std::int16_t sample : a) {
            if (std::abs(std::int32_t{sample}) > std::max<std::int64_t>(ceiling, 1) + 1) {
                std::abort();
            }
        }
    }
    return 0;
}
