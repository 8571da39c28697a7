// Measures integrated loudness, loudness range, sample peak and true peak of a stream of frame
// blocks, mono or stereo, 16-bit, left-justified 32-bit or float. Blocks are measured as they
// come, in constant memory, so a recording of any length can be measured in one pass.
#pragma once

#include "LoudnessFigures.h"
#include "frames/FrameBlock.h"

#include <cstddef>
#include <memory>
#include <string>

namespace tarvoss::loudness {

// What a meter measures: everything, or a part of it that another meter on another thread
// measures beside it (the true peak costs more than the rest together).
enum class Measures {
    everything,
    loudness, // integrated loudness and loudness range; the peaks read as no level
    peaks,    // sample and true peak; the loudness reads as no level
};

// The largest sample and the largest oversampled peak over every channel, linear (1.0 is full
// scale); 0 for nothing measured.
struct LinearPeaks {
    double sample = 0;
    double truePeak = 0;
    double finePeak = 0; // TruePeak::finePeak()
};

class LoudnessMeter {
public:
    // A meter for blocks of this format; error() says why when the format cannot be measured
    // (not mono or stereo, no sample rate).
    // finePeaks: the figures' finePeakDbtp is worked out (TruePeak's fine estimate).
    explicit LoudnessMeter(const FrameFormat& format, Measures measures = Measures::everything,
                           bool finePeaks = false);
    ~LoudnessMeter();
    LoudnessMeter(LoudnessMeter&&) noexcept;
    LoudnessMeter& operator=(LoudnessMeter&&) noexcept;

    const FrameFormat& format() const { return format_; }
    // Empty while the meter measures; once set, add() refuses every block.
    const std::string& error() const { return error_; }

    // Measures the block's frames. False, with error() set, when the block is not of format().
    bool add(const FrameBlock& block);
    // Measures `frames` interleaved frames of format() that start at `data`. floor: peaks of the
    // same recording already found elsewhere, which the peaks of these frames need not be
    // worked out below (TruePeak::add); lastPeaks() then reads at least them.
    bool add(const unsigned char* data, std::size_t frames, const LinearPeaks& floor = {});
    // The peaks of the frames of the last add() alone (of a meter that measures peaks), so that
    // a meter first fed the frames before a stretch of a recording gives that stretch's peaks.
    LinearPeaks lastPeaks() const;
    // The figures of every frame added so far.
    LoudnessFigures figures() const;
    // The loudness of the latest 400 ms and 3 s, as far as whole 100 ms have ended (of a meter
    // that measures the loudness); -infinity before the first such block.
    double momentaryLufs() const;
    double shortTermLufs() const;

private:
    struct State; // what the meter measures

    FrameFormat format_;
    std::unique_ptr<State> state_;
    std::string error_;
};

// Why a meter cannot measure blocks of this format (not mono or stereo, no sample rate); empty
// when it can.
std::string meterFormatError(const FrameFormat& format);

// The figures' sample and true peak in dB from linear peaks.
void setPeaks(LoudnessFigures& figures, const LinearPeaks& peaks);

// The figures of the same frames after a constant gain of `decibels`: every block's energy and
// every peak scale alike, so the gated loudness and the peaks move by the gain and the range
// stays. (Blocks that the gain would carry across the absolute gate at -70 LUFS are not
// counted; they are far below any relative gate but that of a recording near -60 LUFS.)
LoudnessFigures withGain(const LoudnessFigures& figures, double decibels);

// 20 log10(linear), -infinity for 0.
double decibels(double linear);

} // namespace tarvoss::loudness
