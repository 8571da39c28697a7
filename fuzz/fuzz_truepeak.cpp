// The true peak meter against a plain evaluation of every interpolated point, on samples, forms
// and calls taken from the fuzzer's bytes: every sample type, mono and stereo, the 4x and 16x
// designs with and without the finer estimate, samples scaled down to near silence and below
// the normal range of floats (float samples are the fuzzer's raw bits: infinities and values
// that are not numbers too), blocks of the fuzzer's sizes with floors from nothing to above the
// signal's points. The meter's figures after every call, on SSE2 and on AVX2, must be the plain
// evaluation's to the bit. Any difference traps.
#include "MeterUnits.h"
#include "PlainPeaks.h"
#include "TruePeak.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

using tarvoss::SampleType;
using tarvoss::loudness::MeterUnits;
using tarvoss::loudness::setMeterUnits;
using tarvoss::loudness::TruePeak;

namespace {

// The harness's own loops (the plain evaluation, scaling, comparing) take no coverage: the
// fuzzer is guided by the meter's paths.
#define HARNESS_LOOP __attribute__((no_sanitize("coverage")))

[[noreturn]] void mismatch(const char* what, std::size_t call, bool sse2) {
    std::fprintf(stderr, "true peak differs from the plain evaluation: %s (call %zu, %s)\n", what,
                 call, sse2 ? "SSE2" : "AVX2");
    __builtin_trap();
}

// Same value, bit for bit (a value that is not a number equals one that is not either).
bool same(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

// Integer samples shifted right by `shift` bits (towards silence); float samples as given.
HARNESS_LOOP void scaleDown(std::vector<unsigned char>& bytes, SampleType type, unsigned shift) {
    if (type == SampleType::int16) {
        for (std::size_t at = 0; at + 2 <= bytes.size(); at += 2) {
            std::int16_t sample;
            std::memcpy(&sample, &bytes[at], 2);
            sample = static_cast<std::int16_t>(sample >> std::min(shift, 15u));
            std::memcpy(&bytes[at], &sample, 2);
        }
    } else if (type == SampleType::int32) {
        for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
            std::int32_t sample;
            std::memcpy(&sample, &bytes[at], 4);
            sample >>= std::min(shift, 31u);
            std::memcpy(&bytes[at], &sample, 4);
        }
    }
}

struct Call {
    std::size_t first;
    std::size_t count;
    float floorTrue;
    float floorFine;
};

HARNESS_LOOP void check(const TruePeak& meter, const std::vector<float>& truePoints,
                        const std::vector<float>& finePoints, float samplePeak, bool fine,
                        const std::vector<Call>& calls, std::size_t index, bool sse2) {
    const Call& call = calls[index];
    const std::size_t end = call.first + call.count;
    float lastTrue = std::max(call.floorTrue, plainpeaks::largestOf(truePoints, call.first, end));
    float lastFine =
        std::max({lastTrue, call.floorFine, plainpeaks::largestOf(finePoints, call.first, end)});
    if (!fine) {
        lastFine = lastTrue;
    }
    float allTrue = 0;
    float allFine = 0;
    for (std::size_t i = 0; i <= index; ++i) {
        const std::size_t until = calls[i].first + calls[i].count;
        const float callTrue =
            std::max(calls[i].floorTrue, plainpeaks::largestOf(truePoints, calls[i].first, until));
        allTrue = std::max(allTrue, callTrue);
        allFine = std::max(
            allFine, fine ? std::max({callTrue, calls[i].floorFine,
                                      plainpeaks::largestOf(finePoints, calls[i].first, until)})
                          : callTrue);
    }
    if (!same(meter.lastTruePeak(), lastTrue)) {
        mismatch("the last call's true peak", index, sse2);
    }
    if (!same(meter.lastFinePeak(), lastFine)) {
        mismatch("the last call's fine peak", index, sse2);
    }
    if (!same(meter.truePeak(), allTrue)) {
        mismatch("the true peak", index, sse2);
    }
    if (!same(meter.finePeak(), allFine)) {
        mismatch("the fine peak", index, sse2);
    }
    if (index + 1 == calls.size() && !same(meter.samplePeak(), samplePeak)) {
        mismatch("the sample peak", index, sse2);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    constexpr SampleType types[] = {SampleType::int16, SampleType::int32, SampleType::float32,
                                    SampleType::float64};
    const SampleType type = types[input.ConsumeIntegralInRange<unsigned>(0, 3)];
    const std::uint32_t channels = input.ConsumeBool() ? 2 : 1;
    // Below 44.1 kHz the 16x design, from there the 4x one with the 16x finer estimate.
    const std::uint32_t rate = input.ConsumeBool() ? 32000 : 48000;
    // (The 16x design is its own finer estimate.)
    const bool fine = input.ConsumeBool() && rate >= 44100;
    const unsigned shift = input.ConsumeIntegralInRange<unsigned>(0, 31);
    // Floors as shares of the largest point (4 bits each: 0 to 1.875).
    const std::uint8_t floors = input.ConsumeIntegral<std::uint8_t>();
    std::vector<std::size_t> sizes;
    for (int i = 0; i < 4; ++i) {
        sizes.push_back(input.ConsumeIntegralInRange<std::size_t>(1, 2100));
    }
    const std::size_t frameBytes = tarvoss::sampleBytes(type) * channels;
    std::vector<unsigned char> bytes = input.ConsumeRemainingBytes<unsigned char>();
    const std::size_t frames = std::min<std::size_t>(bytes.size() / frameBytes, 3000);
    if (frames == 0) {
        return 0;
    }
    bytes.resize(frames * frameBytes);
    scaleDown(bytes, type, shift);

    const auto planes = plainpeaks::channelsOf(type, bytes.data(), frames, channels);
    const std::vector<float> truePoints =
        plainpeaks::pointPeaks(planes, TruePeak(channels, rate).phases());
    const std::vector<float> finePoints =
        fine ? plainpeaks::pointPeaks(planes, TruePeak(channels, 8000).phases()) : truePoints;
    const float largest = plainpeaks::largestOf(truePoints, 0, frames);
    const float scale = std::isfinite(largest) && largest > 0 ? largest : 1.0f;
    const float floorTrue = static_cast<float>(floors & 15) / 8 * scale;
    const float floorFine = static_cast<float>(floors >> 4) / 8 * scale;

    std::vector<Call> calls;
    for (std::size_t first = 0; first < frames;) {
        const std::size_t count = std::min(sizes[calls.size() % sizes.size()], frames - first);
        // Floors on every other call only.
        const bool floored = calls.size() % 2 == 1;
        calls.push_back({first, count, floored ? floorTrue : 0.0f, floored ? floorFine : 0.0f});
        first += count;
    }
    const float samplePeak = plainpeaks::samplePeakOf(planes);
    for (const bool sse2 : {true, false}) {
        setMeterUnits(sse2 ? MeterUnits::sse2 : MeterUnits::best);
        TruePeak meter(channels, rate, fine);
        for (std::size_t index = 0; index < calls.size(); ++index) {
            const Call& call = calls[index];
            meter.add(type, bytes.data() + call.first * frameBytes, call.count, call.floorTrue,
                      call.floorFine);
            check(meter, truePoints, finePoints, samplePeak, fine, calls, index, sse2);
        }
    }
    setMeterUnits(MeterUnits::best);
    return 0;
}
