// The loudness meter: the gated loudness and the true peak, each measured where asked.
#include "LoudnessMeter.h"

#include "GatedLoudness.h"
#include "TruePeak.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace tarvoss::loudness {

std::string meterFormatError(const FrameFormat& format) {
    if (format.channels != 1 && format.channels != 2) {
        return std::to_string(format.channels) +
               " channels; loudness is measured for mono and stereo recordings only";
    }
    if (format.sampleRate == 0) {
        return "a sample rate of 0 Hz; loudness needs the recording's real rate";
    }
    return {};
}

struct LoudnessMeter::State {
    std::optional<GatedLoudness> loudness;
    std::optional<TruePeak> peaks;
};

LoudnessMeter::LoudnessMeter(const FrameFormat& format, Measures measures, bool finePeaks)
    : format_(format) {
    error_ = meterFormatError(format);
    if (!error_.empty()) {
        return;
    }
    state_ = std::make_unique<State>();
    if (measures != Measures::peaks) {
        state_->loudness.emplace(format.channels, format.sampleRate);
    }
    if (measures != Measures::loudness) {
        state_->peaks.emplace(format.channels, format.sampleRate, finePeaks);
    }
}

LoudnessMeter::~LoudnessMeter() = default;
LoudnessMeter::LoudnessMeter(LoudnessMeter&&) noexcept = default;
LoudnessMeter& LoudnessMeter::operator=(LoudnessMeter&&) noexcept = default;

bool LoudnessMeter::add(const FrameBlock& block) {
    if (!error_.empty()) {
        return false;
    }
    if (!(block.format() == format_)) {
        error_ = "a block of another sample format reached the loudness meter";
        return false;
    }
    return add(block.data(), block.frames());
}

bool LoudnessMeter::add(const unsigned char* data, std::size_t frames, const LinearPeaks& floor) {
    if (!error_.empty()) {
        return false;
    }
    if (state_->loudness) {
        state_->loudness->add(format_.type, data, frames);
    }
    if (state_->peaks) {
        state_->peaks->add(format_.type, data, frames, static_cast<float>(floor.truePeak),
                           static_cast<float>(floor.finePeak));
    }
    return true;
}

LinearPeaks LoudnessMeter::lastPeaks() const {
    if (!state_ || !state_->peaks) {
        return {};
    }
    return LinearPeaks{state_->peaks->lastSamplePeak(), state_->peaks->lastTruePeak(),
                       state_->peaks->lastFinePeak()};
}

double LoudnessMeter::momentaryLufs() const {
    return state_ && state_->loudness ? state_->loudness->momentaryLufs() : noLevel;
}

double LoudnessMeter::shortTermLufs() const {
    return state_ && state_->loudness ? state_->loudness->shortTermLufs() : noLevel;
}

LoudnessFigures LoudnessMeter::figures() const {
    LoudnessFigures figures;
    if (!state_) {
        return figures;
    }
    if (state_->loudness) {
        figures.integratedLufs = state_->loudness->integratedLufs();
        figures.rangeLu = state_->loudness->rangeLu();
    }
    if (state_->peaks) {
        setPeaks(figures, LinearPeaks{state_->peaks->samplePeak(), state_->peaks->truePeak(),
                                      state_->peaks->finePeak()});
    }
    return figures;
}
void setPeaks(LoudnessFigures& figures, const LinearPeaks& peaks) {
    figures.samplePeakDbfs = decibels(peaks.sample);
    // The interpolated peak never reads below the largest sample itself.
    figures.truePeakDbtp = decibels(std::max(peaks.truePeak, peaks.sample));
    figures.finePeakDbtp = decibels(std::max({peaks.finePeak, peaks.truePeak, peaks.sample}));
}

LoudnessFigures withGain(const LoudnessFigures& figures, double gainDb) {
    LoudnessFigures gained = figures;
    for (double* level : {&gained.integratedLufs, &gained.samplePeakDbfs, &gained.truePeakDbtp,
                          &gained.finePeakDbtp}) {
        if (std::isfinite(*level)) {
            *level += gainDb;
        }
    }
    return gained;
}

double decibels(double linear) {
    return linear > 0 ? 20.0 * std::log10(linear) : noLevel;
}

} // namespace tarvoss::loudness
