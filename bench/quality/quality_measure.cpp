// How evenly a leveller levelled a recording, measured against its input and its phrases:
//   quality_measure INPUT OUTPUT PHRASES.csv [--json]
// PHRASES.csv holds "index,first,end,peak_dbfs" rows (frames first..end-1) under a header line.
// Prints, for the output aligned to the input (the lag of the largest cross-correlation within
// +-0.5 s): the standard deviation and max-min of the phrases' integrated loudness (LU), the
// median over phrases of the in-phrase gain range (dB; the least-squares output/input gain of
// 50 ms blocks within 20 dB of the phrase's loudest block), the gain steps of more than 1 dB
// between neighbouring such blocks, the median RMS of the pauses before and after (dBFS),
// clipped samples (at full scale), true peak (dBTP) and integrated loudness (LUFS) of the output,
// the lag (frames), the largest gain jump between neighbouring 20 ms blocks inside a phrase
// (dB), the background swing (a pause's gain, where more than dither plays in it, minus the
// median gain of the nearest phrase; median and the one farthest from 0, dB), the most a pause's
// noise was raised beyond 6 dB or the higher gain of the phrases around it + 3 dB (dB; at most 0 is
// within), the change of the loudness range of phrases of 10 s or more (tracks; median and farthest
// from 0, LU) and the input's length in minutes: tab-separated, or with --json as one object (no
// level is null there).
#include "LoudnessMeter.h"
#include "SoundInput.h"
#include "main/LastResort.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using tarvoss::FrameBlock;
using tarvoss::FrameFormat;
using tarvoss::ReadResult;
using tarvoss::SampleType;
using tarvoss::loudness::LoudnessFigures;
using tarvoss::loudness::LoudnessMeter;

// A whole recording as float samples (full scale +-1), interleaved, with its figures.
struct Recording {
    FrameFormat format;
    std::vector<float> samples;
    std::uint64_t clipped = 0; // integer samples at the most negative or positive value
    LoudnessFigures figures;

    // The channel count is tested first so that a recording without channels has 0 frames instead
    // of dividing by zero.
    std::size_t frames() const {
        return format.channels == 0 ? 0 : samples.size() / format.channels;
    }
};

// Reads the sound file block by block until the source stops reporting ok, keeping the samples as
// floats in memory while a LoudnessMeter sees the same blocks in their own sample type. The
// loudness figures therefore come from the unconverted samples. On failure the reason goes to
// stderr and nothing is returned, so the caller needs no message of its own.
std::optional<Recording> readRecording(const std::string& path) {
    tarvoss::formats::OpenedInput input = tarvoss::formats::openSoundInput(path);
    if (!input.ok()) {
        std::fprintf(stderr, "quality_measure: %s: %s\n", path.c_str(), input.error.c_str());
        return std::nullopt;
    }
    Recording recording;
    recording.format = input.source->format();
    LoudnessMeter meter(recording.format);
    FrameBlock block(recording.format, FrameBlock::defaultFrames);
    ReadResult read;
    // The status is looked at only after the block has been used, because a read may hand out the
    // last frames together with the end status.
    do {
        read = input.source->read(block);
        meter.add(block);
        switch (recording.format.type) {
        case SampleType::int16:
            for (const std::int16_t sample : block.samples<std::int16_t>()) {
                // Dividing by 32768 maps -32768 to exactly -1.0 and 32767 to about 0.99997, so an
                // integer sample never exceeds full scale.
                recording.samples.push_back(static_cast<float>(sample / 32768.0));
                recording.clipped += sample == INT16_MIN || sample == INT16_MAX;
            }
            break;
        case SampleType::int32:
            for (const std::int32_t sample : block.samples<std::int32_t>()) {
                recording.samples.push_back(static_cast<float>(sample / 2147483648.0));
                // The upper bound is 0x7fff0000 and not the exact maximum, so that a narrower
                // sample kept in the top bits counts too: the 24-bit maximum becomes 0x7fffff00.
                // The minimum needs no such margin, as it is 0x80000000 at every width when kept
                // that way.
                recording.clipped += sample == INT32_MIN || sample >= INT32_MAX - 0xffff;
            }
            break;
        case SampleType::float32:
            for (const float sample : block.samples<float>()) {
                recording.samples.push_back(sample);
                // Float samples may go beyond full scale, so everything at or above 1.0 in size
                // counts, not just the exact value.
                recording.clipped += std::abs(sample) >= 1.0f;
            }
            break;
        case SampleType::float64:
            for (const double sample : block.samples<double>()) {
                recording.samples.push_back(static_cast<float>(sample));
                recording.clipped += std::abs(sample) >= 1.0;
            }
            break;
        }
    } while (read.status == ReadResult::Status::ok);
    // The meter's error is looked at once, after the loop. Either failure discards the samples
    // gathered so far, since figures of half a recording would not be comparable.
    if (read.status == ReadResult::Status::failed || !meter.error().empty()) {
        std::fprintf(stderr, "quality_measure: %s: cannot be read to its end %s\n", path.c_str(),
                     meter.error().c_str());
        return std::nullopt;
    }
    recording.figures = meter.figures();
    return recording;
}

// A half-open stretch of input frames: `end` is the first frame after it, so its length is end -
// first. measure() uses the same type for the pauses between phrases.
struct Phrase {
    std::size_t first = 0;
    std::size_t end = 0;
};

// Takes the second and third fields of each row and ignores what follows them. The header line is
// dropped unread, and a row with fewer than three fields is skipped. A file that cannot be opened
// gives an empty list, which main() reports as holding no phrases.
std::vector<Phrase> readPhrases(const std::string& path) {
    std::vector<Phrase> phrases;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string index, first, end;
        if (std::getline(fields, index, ',') && std::getline(fields, first, ',') &&
            std::getline(fields, end, ',')) {
            phrases.push_back({std::stoull(first), std::stoull(end)});
        }
    }
    return phrases;
}

// The first channel in sums of `factor` frames, over the first `frames` frames.
std::vector<float> decimated(const Recording& recording, std::size_t frames, std::size_t factor) {
    // The division drops an incomplete last group: 100 frames with a factor of 16 give 6 sums over
    // the first 96 frames. The loop stops at the same bound, which keeps frame / factor inside
    // `out`. Sums serve as well as means here, because a constant scale does not move the largest
    // correlation.
    std::vector<float> out(frames / factor, 0.0f);
    const std::uint32_t channels = recording.format.channels;
    for (std::size_t frame = 0; frame < out.size() * factor; ++frame) {
        out[frame / factor] += recording.samples[frame * channels];
    }
    return out;
}

double correlation(const float* a, std::size_t aSize, const float* b, std::size_t bSize, long lag) {
    // sum over n of a[n] * b[n + lag]
    double sum = 0;
    // The bounds keep both n and n + lag inside their arrays. With 100 values each, a lag of 10
    // sums n = 0..89 and a lag of -10 sums n = 10..99. If nothing overlaps, the loop does not run
    // and the sum is 0.
    const long begin = std::max<long>(0, -lag);
    const long end = std::min<long>(static_cast<long>(aSize), static_cast<long>(bSize) - lag);
    for (long n = begin; n < end; ++n) {
        sum += static_cast<double>(a[n]) * b[n + lag];
    }
    return sum;
}

// The lag of output against input (output frame n + lag holds input frame n): coarse on sums of
// 16 frames of the first channel over the first 30 s, then to the frame.
long alignment(const Recording& input, const Recording& output) {
    const std::uint32_t rate = input.format.sampleRate;
    const std::size_t span = std::min({input.frames(), output.frames(), std::size_t{30} * rate});
    constexpr std::size_t factor = 16;
    // Half a second either way. At 44100 Hz this is 22050 frames, which the coarse search covers
    // as lags -1378..1378 in steps of 16 frames.
    const long reach = static_cast<long>(rate / 2);
    const std::vector<float> a = decimated(input, span, factor);
    const std::vector<float> b = decimated(output, span, factor);
    long coarse = 0;
    // Starts below any real sum, so that the first lag is taken even when its correlation is
    // negative. Among equal sums the smallest lag stays, as only a larger value replaces it.
    double best = -1e300;
    for (long lag = -reach / static_cast<long>(factor); lag <= reach / static_cast<long>(factor);
         ++lag) {
        const double value = correlation(a.data(), a.size(), b.data(), b.size(), lag);
        if (value > best) {
            best = value;
            coarse = lag;
        }
    }
    // The first channel at full rate, copied out so that correlation() can walk plain arrays
    // without a channel stride.
    std::vector<float> x(span), y(span);
    for (std::size_t frame = 0; frame < span; ++frame) {
        x[frame] = input.samples[frame * input.format.channels];
        y[frame] = output.samples[frame * output.format.channels];
    }
    long fine = coarse * static_cast<long>(factor);
    best = -1e300;
    // Searches two coarse steps to each side, because the coarse maximum may lie a step off the
    // true one. A coarse lag of 10 stands for 160 frames, so lags 128..192 are tried.
    for (long lag = coarse * static_cast<long>(factor) - 2 * static_cast<long>(factor);
         lag <= coarse * static_cast<long>(factor) + 2 * static_cast<long>(factor); ++lag) {
        const double value = correlation(x.data(), x.size(), y.data(), y.size(), lag);
        if (value > best) {
            best = value;
            fine = lag;
        }
    }
    return fine;
}

// The output's sample of input frame `frame` and `channel`; 0 outside the output.
float aligned(const Recording& output, long lag, std::size_t frame, std::uint32_t channel) {
    // The position is computed signed so that one before the output's start shows as negative:
    // frame 5 with a lag of -10 gives -5 and reads as silence.
    const long at = static_cast<long>(frame) + lag;
    if (at < 0 || static_cast<std::size_t>(at) >= output.frames()) {
        return 0.0f;
    }
    return output.samples[static_cast<std::size_t>(at) * output.format.channels + channel];
}

// Works on its own copy, so sorting leaves the caller's order alone. An even count gives the mean
// of the middle two: 1, 2, 4, 9 gives 3. An empty list gives nan, which number() prints as nan or
// null.
double median(std::vector<double> values) {
    if (values.empty()) {
        return std::nan("");
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Takes a mean square, hence the factor 10 and not 20: 0.01 gives -20 dB. Zero power is answered
// with -infinity.
double toDb(double power) {
    return power > 0 ? 10.0 * std::log10(power) : -INFINITY;
}

struct Figures {
    double phraseStd = 0;
    double phraseRange = 0;
    double gainRangeMedian = 0;
    std::uint64_t gainSteps = 0;
    std::optional<double> pausesBefore;
    std::optional<double> pausesAfter;
    std::uint64_t clipped = 0;
    double truePeak = 0;
    double integrated = 0;
    long lag = 0;
    double largestJump = 0; // the largest gain change between neighbouring 20 ms blocks (dB)
    std::optional<double> swingMedian; // a background's gain in a pause minus the phrase's
    std::optional<double> swingWorst;
    std::optional<double> pauseExcess;       // the most a pause was raised beyond what is allowed
    std::optional<double> rangeChangeMedian; // the change of a track's loudness range (LU)
    std::optional<double> rangeChangeWorst;
    double minutes = 0;
};

// The least-squares output/input gain (dB) of blocks of blockFrames inside the phrase, for the
// blocks within 20 dB of its loudest block; none for the others.
std::vector<std::optional<double>> blockGains(const Recording& input, const Recording& output,
                                              long lag, const Phrase& phrase,
                                              std::size_t blockFrames) {
    const std::uint32_t channels = input.format.channels;
    const std::size_t blocks = (phrase.end - phrase.first) / blockFrames;
    std::vector<double> energy(blocks, 0.0), product(blocks, 0.0);
    for (std::size_t index = 0; index < blocks; ++index) {
        for (std::size_t frame = phrase.first + index * blockFrames;
             frame < phrase.first + (index + 1) * blockFrames; ++frame) {
            for (std::uint32_t channel = 0; channel < channels; ++channel) {
                const double x = input.samples[frame * channels + channel];
                energy[index] += x * x;
                product[index] += x * aligned(output, lag, frame, channel);
            }
        }
    }
    std::vector<std::optional<double>> gain(blocks);
    if (blocks < 2) {
        return gain;
    }
    const double loudest = *std::max_element(energy.begin(), energy.end());
    for (std::size_t index = 0; index < blocks; ++index) {
        if (energy[index] > loudest * 0.01 && product[index] > 0) {
            gain[index] = 20.0 * std::log10(product[index] / energy[index]);
        }
    }
    return gain;
}

// The loudness figures of a stretch of a recording (frames of the input's count, lag applied).
LoudnessFigures stretchFigures(const Recording& recording, long lag, const Phrase& stretch) {
    const FrameFormat floats{SampleType::float32, recording.format.channels,
                             recording.format.sampleRate, 32};
    FrameBlock block(floats, stretch.end - stretch.first);
    block.setFrames(stretch.end - stretch.first);
    const std::span<float> samples = block.samples<float>();
    for (std::size_t frame = stretch.first; frame < stretch.end; ++frame) {
        for (std::uint32_t channel = 0; channel < floats.channels; ++channel) {
            samples[(frame - stretch.first) * floats.channels + channel] =
                aligned(recording, lag, frame, channel);
        }
    }
    LoudnessMeter meter(floats);
    meter.add(block);
    return meter.figures();
}

// Each phrase's loudness, measured on the aligned output: its spread.
void measurePhraseLoudness(const Recording& output, const std::vector<Phrase>& phrases,
                           Figures& figures) {
    std::vector<double> loudness;
    for (const Phrase& phrase : phrases) {
        const double lufs = stretchFigures(output, figures.lag, phrase).integratedLufs;
        if (std::isfinite(lufs)) {
            loudness.push_back(lufs);
        }
    }
    if (!loudness.empty()) {
        const double mean = std::accumulate(loudness.begin(), loudness.end(), 0.0) /
                            static_cast<double>(loudness.size());
        double square = 0;
        for (const double value : loudness) {
            square += (value - mean) * (value - mean);
        }
        figures.phraseStd = std::sqrt(square / static_cast<double>(loudness.size()));
        const auto [low, high] = std::minmax_element(loudness.begin(), loudness.end());
        figures.phraseRange = *high - *low;
    }
}

// The gain of 50 ms blocks inside each phrase, and the largest jump between 20 ms ones. Gives
// each phrase's median block gain (dB), nan without one.
std::vector<double> measurePhraseGains(const Recording& input, const Recording& output,
                                       const std::vector<Phrase>& phrases, Figures& figures) {
    std::vector<double> ranges;
    std::vector<double> phraseGains;
    for (const Phrase& phrase : phrases) {
        const std::vector<std::optional<double>> gain =
            blockGains(input, output, figures.lag, phrase, input.format.sampleRate / 20);
        std::vector<double> active;
        for (const std::optional<double>& value : gain) {
            if (value) {
                active.push_back(*value);
            }
        }
        phraseGains.push_back(median(active));
        if (active.size() >= 2) {
            const auto [low, high] = std::minmax_element(active.begin(), active.end());
            ranges.push_back(*high - *low);
        }
        for (std::size_t index = 1; index < gain.size(); ++index) {
            figures.gainSteps +=
                gain[index] && gain[index - 1] && std::abs(*gain[index] - *gain[index - 1]) > 1.0;
        }
        const std::vector<std::optional<double>> fine =
            blockGains(input, output, figures.lag, phrase, input.format.sampleRate / 50);
        for (std::size_t index = 1; index < fine.size(); ++index) {
            if (fine[index] && fine[index - 1]) {
                figures.largestJump =
                    std::max(figures.largestJump, std::abs(*fine[index] - *fine[index - 1]));
            }
        }
    }
    figures.gainRangeMedian = median(ranges);
    return phraseGains;
}

// What lies outside the phrases.
std::vector<Phrase> pausesBetween(const std::vector<Phrase>& phrases, std::size_t frames) {
    std::size_t start = 0;
    std::vector<Phrase> pauses;
    for (const Phrase& phrase : phrases) {
        if (phrase.first > start) {
            pauses.push_back({start, phrase.first});
        }
        start = std::max(start, phrase.end);
    }
    if (frames > start) {
        pauses.push_back({start, frames});
    }
    return pauses;
}

// The gain of the phrase nearest to the pause, and the higher gain of the phrases on either
// side; nan where there is none.
std::pair<double, double> gainsAroundPause(const std::vector<Phrase>& phrases,
                                           const std::vector<double>& phraseGains,
                                           const Phrase& pause) {
    double nearestGain = std::nan("");
    double aroundGain = std::nan("");
    std::size_t distance = SIZE_MAX;
    for (std::size_t index = 0; index < phrases.size(); ++index) {
        const Phrase& phrase = phrases[index];
        if (!std::isfinite(phraseGains[index])) {
            continue;
        }
        const std::size_t away = phrase.end <= pause.first   ? pause.first - phrase.end
                                 : phrase.first >= pause.end ? phrase.first - pause.end
                                                             : 0;
        if (away < distance) {
            distance = away;
            nearestGain = phraseGains[index];
        }
        const bool before = phrase.end <= pause.first &&
                            (index + 1 == phrases.size() || phrases[index + 1].first >= pause.end);
        const bool after =
            phrase.first >= pause.end && (index == 0 || phrases[index - 1].end <= pause.first);
        if (before || after) {
            aroundGain = std::isfinite(aroundGain) ? std::max(aroundGain, phraseGains[index])
                                                   : phraseGains[index];
        }
    }
    return {nearestGain, aroundGain};
}

// The pauses of more than 100 ms: their level before and after, the background's swing and how
// far their noise was raised.
void measurePauses(const Recording& input, const Recording& output,
                   const std::vector<Phrase>& phrases, const std::vector<double>& phraseGains,
                   Figures& figures) {
    const std::uint32_t channels = input.format.channels;
    std::vector<double> before, after;
    std::vector<double> swings;
    for (const Phrase& pause : pausesBetween(phrases, input.frames())) {
        if (pause.end - pause.first <= input.format.sampleRate / 10) {
            continue;
        }
        double in = 0, out = 0, product = 0;
        for (std::size_t frame = pause.first; frame < pause.end; ++frame) {
            for (std::uint32_t channel = 0; channel < channels; ++channel) {
                const double x = input.samples[frame * channels + channel];
                const double y = aligned(output, figures.lag, frame, channel);
                in += x * x;
                out += y * y;
                product += x * y;
            }
        }
        const double count = static_cast<double>((pause.end - pause.first) * channels);
        before.push_back(toDb(in / count));
        after.push_back(toDb(out / count));
        const auto [nearestGain, aroundGain] = gainsAroundPause(phrases, phraseGains, pause);
        // A background (more than dither) under the pause: its gain there against the phrase's.
        if (toDb(in / count) > -85.0 && product > 0 && std::isfinite(nearestGain)) {
            swings.push_back(20.0 * std::log10(product / in) - nearestGain);
        }
        // How far the pause's noise was raised beyond what is allowed: 6 dB, or the higher gain
        // of the phrases around it and 3 dB where that is more.
        if (in > 0 && std::isfinite(aroundGain)) {
            const double raise = toDb(out / count) - toDb(in / count);
            const double excess = raise - std::max(6.0, aroundGain + 3.0);
            figures.pauseExcess =
                figures.pauseExcess ? std::max(*figures.pauseExcess, excess) : excess;
        }
    }
    if (!swings.empty()) {
        figures.swingMedian = median(swings);
        figures.swingWorst =
            *std::max_element(swings.begin(), swings.end(),
                              [](double a, double b) { return std::abs(a) < std::abs(b); });
    }
    if (!before.empty()) {
        figures.pausesBefore = median(before);
        figures.pausesAfter = median(after);
    }
}

// Long phrases (tracks): how much their own short-term loudness range changed.
void measureRangeChanges(const Recording& input, const Recording& output,
                         const std::vector<Phrase>& phrases, Figures& figures) {
    std::vector<double> changes;
    for (const Phrase& phrase : phrases) {
        if (phrase.end - phrase.first < std::size_t{10} * input.format.sampleRate) {
            continue;
        }
        const double inRange = stretchFigures(input, 0, phrase).rangeLu;
        const double outRange = stretchFigures(output, figures.lag, phrase).rangeLu;
        changes.push_back(outRange - inRange);
    }
    if (!changes.empty()) {
        figures.rangeChangeMedian = median(changes);
        figures.rangeChangeWorst =
            *std::max_element(changes.begin(), changes.end(),
                              [](double a, double b) { return std::abs(a) < std::abs(b); });
    }
}

Figures measure(const Recording& input, const Recording& output,
                const std::vector<Phrase>& phrases) {
    Figures figures;
    figures.lag = alignment(input, output);
    figures.clipped = output.clipped;
    figures.truePeak = output.figures.truePeakDbtp;
    figures.integrated = output.figures.integratedLufs;
    figures.minutes = static_cast<double>(input.frames()) / input.format.sampleRate / 60.0;
    measurePhraseLoudness(output, phrases, figures);
    const std::vector<double> phraseGains = measurePhraseGains(input, output, phrases, figures);
    measurePauses(input, output, phrases, phraseGains, figures);
    measureRangeChanges(input, output, phrases, figures);
    return figures;
}

// Two decimals; no level (-inf) and no figure (nan) are null in JSON.
std::string number(double value, bool json = false) {
    char text[32];
    // Handled before formatting because JSON has no way to write infinity or nan as a number.
    if (!std::isfinite(value)) {
        return json ? "null" : std::isnan(value) ? "nan" : value < 0 ? "-inf" : "inf";
    }
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// Plain output shows a missing figure as "-", distinct from "-inf" for silence; in JSON both
// become null.
std::string optionalNumber(const std::optional<double>& value, bool json) {
    return value ? number(*value, json) : (json ? "null" : "-");
}

int measure(int argc, char** argv) {
    if (argc < 4 || argc > 5 || (argc == 5 && std::string(argv[4]) != "--json")) {
        std::fprintf(stderr, "usage: quality_measure INPUT OUTPUT PHRASES.csv [--json]\n");
        return 2;
    }
    const std::optional<Recording> input = readRecording(argv[1]);
    const std::optional<Recording> output = readRecording(argv[2]);
    if (!input || !output) {
        return 1;
    }
    if (input->format.channels != output->format.channels ||
        input->format.sampleRate != output->format.sampleRate) {
        std::fprintf(stderr, "quality_measure: %s has other channels or another rate than %s\n",
                     argv[2], argv[1]);
        return 1;
    }
    const std::vector<Phrase> phrases = readPhrases(argv[3]);
    if (phrases.empty()) {
        std::fprintf(stderr, "quality_measure: %s holds no phrases\n", argv[3]);
        return 1;
    }
    const Figures f = measure(*input, *output, phrases);
    const bool json = argc == 5;
    const std::string fields[][2] = {
        {"phrase_std", number(f.phraseStd, json)},
        {"phrase_range", number(f.phraseRange, json)},
        {"gain_range_median", number(f.gainRangeMedian, json)},
        {"gain_steps", std::to_string(f.gainSteps)},
        {"pauses_before", optionalNumber(f.pausesBefore, json)},
        {"pauses_after", optionalNumber(f.pausesAfter, json)},
        {"clipped", std::to_string(f.clipped)},
        {"true_peak", number(f.truePeak, json)},
        {"integrated", number(f.integrated, json)},
        {"lag", std::to_string(f.lag)},
        {"largest_jump", number(f.largestJump, json)},
        {"swing_median", optionalNumber(f.swingMedian, json)},
        {"swing_worst", optionalNumber(f.swingWorst, json)},
        {"pause_excess", optionalNumber(f.pauseExcess, json)},
        {"range_change_median", optionalNumber(f.rangeChangeMedian, json)},
        {"range_change_worst", optionalNumber(f.rangeChangeWorst, json)},
        {"minutes", number(f.minutes, json)},
    };
    std::string line = json ? "{" : "";
    for (const auto& [key, value] : fields) {
        if (json) {
            line += (line.size() > 1 ? ", \"" : "\"") + key + "\": " + value;
        } else {
            line += (line.empty() ? "" : "\t") + value;
        }
    }
    std::printf("%s%s\n", line.c_str(), json ? "}" : "");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return tarvoss::runMain("quality_measure", 1, [&] { return measure(argc, argv); });
}
