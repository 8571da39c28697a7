// The true peak of a stream of frames, mono or stereo: the largest magnitude of the signal
// between its samples as well as at them, estimated from the signal oversampled by a
// polyphase interpolation filter (a Kaiser-windowed sinc, exact at the samples themselves).
//
// The oversampling is 4x at 44.1 kHz and above (an inter-sample peak of a sine at 20 kHz at
// 44.1 kHz is then under-read by at most 0.6 dB, as the recommendation allows). Lower rates,
// whose content (speech at 8 or 16 kHz) reaches near their Nyquist frequency, get 16x and a
// filter of 32 taps (16 at 4x), which read a sine of up to 0.45 of the rate within 0.1 dB of its
// peak.
//
// Each interpolated value is a sum in float in one fixed order, the same on every vector
// path, so the figures are the same to the bit on every machine.
#pragma once

#include "frames/FrameBlock.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tarvoss::loudness {

struct PeakDesign {
    unsigned factor; // interpolated points per sample
    unsigned taps;   // input frames each point depends on
};

// The oversampling for a rate.
PeakDesign peakDesignFor(std::uint32_t rate);

class TruePeak {
public:
    // fine: also the finer estimate of finePeak(), for a ceiling that must hold at every rate.
    TruePeak(std::uint32_t channels, std::uint32_t rate, bool fine = false);
    ~TruePeak();
    TruePeak(TruePeak&&) noexcept;
    TruePeak& operator=(TruePeak&&) noexcept;

    // floorTrue, floorFine: values of points of the same recording already found (0: none).
    // Stretches whose points cannot rise above them are passed over, and the last add()'s
    // peaks read at least them.
    void add(SampleType type, const unsigned char* data, std::size_t frames, float floorTrue = 0,
             float floorFine = 0);

    // Linear, 1.0 full scale: the largest sample and the largest interpolated value (taken
    // only once the filter has seen the frames it needs: a point `taps / 2` frames before the
    // latest frame), over every frame added, and over the last add()'s frames alone.
    float samplePeak() const { return samplePeak_; }
    float truePeak() const { return truePeak_; }
    float lastSamplePeak() const { return lastSamplePeak_; }
    float lastTruePeak() const { return lastTruePeak_; }
    // With fine: the true peak at 16x and 32 taps at every rate (at 4x designs the recommended
    // estimate under-reads content near the top of the band by up to 0.6 dB, and clipped or
    // square content by more), the largest of all those points, never below truePeak().
    // Without: truePeak().
    float finePeak() const { return finePeak_; }
    float lastFinePeak() const { return lastFinePeak_; }

    // The interpolator's coefficients, phase by phase (factor rows of taps), for tests.
    std::vector<std::vector<float>> phases() const;

private:
    struct Kernel;

    std::uint32_t channels_;
    PeakDesign design_;
    std::unique_ptr<Kernel> kernel_;
    float samplePeak_ = 0;
    float truePeak_ = 0;
    float lastSamplePeak_ = 0;
    float lastTruePeak_ = 0;
    float finePeak_ = 0;
    float lastFinePeak_ = 0;
};

} // namespace tarvoss::loudness
