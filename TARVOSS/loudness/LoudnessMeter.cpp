// The loudness meter over libebur128. Its histogram mode keeps the gating in constant memory
// (0.1 dB bins), whatever the recording's length.
#include "LoudnessMeter.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>

namespace tarvoss::loudness {

namespace {

constexpr int loudnessMode = EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_HISTOGRAM;
constexpr int peakMode = EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_TRUE_PEAK;

int modeOf(Measures measures) {
    switch (measures) {
    case Measures::loudness:
        return loudnessMode;
    case Measures::peaks:
        return peakMode;
    case Measures::everything:
        break;
    }
    return loudnessMode | peakMode;
}

std::string formatError(const FrameFormat& format) {
    if (format.channels != 1 && format.channels != 2) {
        return std::to_string(format.channels) +
               " channels; loudness is measured for mono and stereo recordings only";
    }
    if (format.sampleRate == 0) {
        return "a sample rate of 0 Hz; loudness needs the recording's real rate";
    }
    return {};
}

// The frames start on a sample of their type, as every block's do.
int addFrames(ebur128_state* state, SampleType type, const unsigned char* data,
              std::size_t frames) {
    switch (type) {
    case SampleType::int16:
        return ebur128_add_frames_short(state, reinterpret_cast<const std::int16_t*>(data), frames);
    case SampleType::int32:
        // Left-justified samples are fractions of 2^31, which is how the library reads int.
        return ebur128_add_frames_int(state, reinterpret_cast<const std::int32_t*>(data), frames);
    case SampleType::float32:
        return ebur128_add_frames_float(state, reinterpret_cast<const float*>(data), frames);
    case SampleType::float64:
        return ebur128_add_frames_double(state, reinterpret_cast<const double*>(data), frames);
    }
    return EBUR128_ERROR_INVALID_MODE;
}

} // namespace

struct LoudnessMeter::State {
    explicit State(ebur128_state* library) : library(library) {}
    ~State() { ebur128_destroy(&library); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    ebur128_state* library;
};

LoudnessMeter::LoudnessMeter(const FrameFormat& format, Measures measures) : format_(format) {
    error_ = formatError(format);
    if (!error_.empty()) {
        return;
    }
    ebur128_state* library = ebur128_init(format.channels, format.sampleRate, modeOf(measures));
    if (library != nullptr) {
        state_ = std::make_unique<State>(library);
    } else {
        error_ = "the loudness meter could not be set up for " + std::to_string(format.sampleRate) +
                 " Hz";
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

bool LoudnessMeter::add(const unsigned char* data, std::size_t frames) {
    if (!error_.empty()) {
        return false;
    }
    if (frames == 0) {
        return true;
    }
    if (addFrames(state_->library, format_.type, data, frames) != EBUR128_SUCCESS) {
        error_ = "the loudness meter ran out of memory";
        return false;
    }
    return true;
}

LinearPeaks LoudnessMeter::lastPeaks() const {
    LinearPeaks peaks;
    if (!state_) {
        return peaks;
    }
    double value = 0;
    for (unsigned channel = 0; channel < format_.channels; ++channel) {
        if (ebur128_prev_sample_peak(state_->library, channel, &value) == EBUR128_SUCCESS) {
            peaks.sample = std::max(peaks.sample, value);
        }
        if (ebur128_prev_true_peak(state_->library, channel, &value) == EBUR128_SUCCESS) {
            peaks.truePeak = std::max(peaks.truePeak, value);
        }
    }
    return peaks;
}

LoudnessFigures LoudnessMeter::figures() const {
    LoudnessFigures figures;
    if (!state_) {
        return figures;
    }
    ebur128_state* state = state_->library;
    double value = 0;
    if (ebur128_loudness_global(state, &value) == EBUR128_SUCCESS && std::isfinite(value)) {
        figures.integratedLufs = value;
    }
    if (ebur128_loudness_range(state, &value) == EBUR128_SUCCESS && std::isfinite(value)) {
        figures.rangeLu = value;
    }
    LinearPeaks peaks;
    for (unsigned channel = 0; channel < format_.channels; ++channel) {
        if (ebur128_sample_peak(state, channel, &value) == EBUR128_SUCCESS) {
            peaks.sample = std::max(peaks.sample, value);
        }
        if (ebur128_true_peak(state, channel, &value) == EBUR128_SUCCESS) {
            peaks.truePeak = std::max(peaks.truePeak, value);
        }
    }
    setPeaks(figures, peaks);
    return figures;
}

void setPeaks(LoudnessFigures& figures, const LinearPeaks& peaks) {
    figures.samplePeakDbfs = decibels(peaks.sample);
    // The interpolated peak never reads below the largest sample itself.
    figures.truePeakDbtp = decibels(std::max(peaks.truePeak, peaks.sample));
}

double decibels(double linear) {
    return linear > 0 ? 20.0 * std::log10(linear) : noLevel;
}

} // namespace tarvoss::loudness
