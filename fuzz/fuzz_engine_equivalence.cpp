// The gain engine's block operations against its per-frame operations, on settings and streams
// taken from the fuzzer's bytes: every setting across its whole range (refused values too),
// changes of settings, delays and drains between calls, every gain curve, linear slopes and
// arbitrary tables, and streams of silence, near-silence, full scale, clips and noise in
// 16-bit, left-justified 32-bit, float and double samples. Two engines receive the same calls,
// one through levelBlock in calls of the fuzzer's sizes (with marks on some calls), the other a
// frame at a time; after every call the frames handed out, what each call returned, every
// observable of the engines (sums, cursors, countdown, multiplier, statistics, ring records),
// the change events, the log lines and where a caller's hook ran (these two as digests) must
// be the same. Any difference traps.
#include "FastDebugLog.h"
#include "GainCurves.h"
#include "GainEngine.h"
#include "LogNames.h"
#include "MultiplierChange.h"
#include "SoundFile.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

using qelvan::GainEngine;

namespace {

constexpr std::uint32_t maxWindow = GainEngine::maxWindowSize;

// The harness's own loops (making streams, levelling a frame at a time, comparing) take no
// coverage: the fuzzer is guided by the engine's block path, and runs many times faster.
#define HARNESS_LOOP __attribute__((no_sanitize("coverage")))

[[noreturn]] void mismatch(const char* what, std::size_t call) {
    std::fprintf(stderr, "block and per-frame levelling differ: %s (call %zu)\n", what, call);
    __builtin_trap();
}

class ChangeList final : public qelvan::MultiplierChangeRecorder {
public:
    void multiplierChanged(const qelvan::MultiplierChange& change) noexcept override {
        changes.push_back(change);
    }
    std::vector<qelvan::MultiplierChange> changes;
};

// A running 64-bit digest of a sequence of values: two sequences that differ anywhere give
// different digests but for a chance of about 2^-64.
struct Digest {
    std::uint64_t value = 0x9E3779B97F4A7C15u;
    std::uint64_t count = 0;
    void add(std::uint64_t x) {
        value = (value ^ x) * 0xBF58476D1CE4E5B9u;
        value ^= value >> 31;
        ++count;
    }
    bool operator==(const Digest&) const = default;
};

// The log: a digest of every line that passes the gate, as its statement (its format) and its
// arguments. The statements of the engine take only integers (%d, %u, %x, %X), whose values
// are taken as they are; any other line is taken as its formatted text.
class DigestLog final : public DebugLogInterface {
public:
    DigestLog() {
        global_TheOneFastDebugLog.resetTable();
        for (int category = 0; category < FastDebugLog::categoryCount; ++category) {
            global_TheOneFastDebugLog.storeMask(category, 0xFFFFFFFFu);
        }
        attach(&global_TheOneFastDebugLog);
    }
    ~DigestLog() override { global_TheOneFastDebugLog.resetTable(); }
    DigestLog(const DigestLog&) = delete;
    DigestLog& operator=(const DigestLog&) = delete;

    void reservedOperation() override {}
    bool isEnabled(int, int, int) override { return true; }
    HARNESS_LOOP void out(const char*, int, int, int, int, const char* format, ...) override
        __attribute__((format(printf, 7, 8))) {
        va_list args;
        va_start(args, format);
        if (integersOnly(format)) {
            lines.add(reinterpret_cast<std::uintptr_t>(format));
            for (const char* at = format; *at != '\0'; ++at) {
                if (at[0] == '%' && at[1] != '%') {
                    lines.add(static_cast<std::uint32_t>(va_arg(args, int)));
                } else if (at[0] == '%') {
                    ++at;
                }
            }
        } else {
            char text[512];
            const int length = std::vsnprintf(text, sizeof text, format, args);
            addText(text, length < 0 ? 0 : std::min<std::size_t>(length, sizeof text - 1));
        }
        va_end(args);
    }
    void writeText(const char* text) override { addText(text, std::strlen(text)); }
    void addFlags(const char*) override {}
    void hexDump(const unsigned char*, int) override {}
    bool isStringPresent(const char*) override { return false; }
    void attach(FastDebugLog* table) override { table->storeAttached(this); }
    const char* getOutputFileName() override { return ""; }

    Digest lines;

private:
    // Every directive of the format is %d, %u, %x, %X or %%.
    HARNESS_LOOP static bool integersOnly(const char* format) {
        for (const char* at = format; *at != '\0'; ++at) {
            if (*at == '%') {
                ++at;
                if (*at != 'd' && *at != 'u' && *at != 'x' && *at != 'X' && *at != '%') {
                    return false;
                }
            }
        }
        return true;
    }
    HARNESS_LOOP void addText(const char* text, std::size_t length) {
        for (std::size_t n = 0; n < length; ++n) {
            lines.add(static_cast<unsigned char>(text[n]));
        }
        lines.add(0x100); // the end of a line
    }
};

// --- Settings across their whole ranges, edges first ---

std::uint32_t pickWindow(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0:
        return in.ConsumeIntegralInRange<std::uint32_t>(1, 3);
    case 1:
        return maxWindow - in.ConsumeIntegralInRange<std::uint32_t>(0, 1);
    case 2:
    case 3:
        return in.ConsumeIntegralInRange<std::uint32_t>(1, 64);
    case 4:
    case 5:
        return in.ConsumeIntegralInRange<std::uint32_t>(1, 4096);
    case 6:
        return in.ConsumeIntegralInRange<std::uint32_t>(1, maxWindow);
    default: // refused: 0, past the largest ring, or far past it
        return in.PickValueInArray<std::uint32_t>({0u, maxWindow + 1, 0xFFFFFFFFu});
    }
}

// 0, all of room, or anything in between; now and then more than room (refused).
std::uint32_t pickSpan(FuzzedDataProvider& in, std::uint32_t room) {
    switch (in.ConsumeIntegralInRange(0, 6)) {
    case 0:
    case 1:
        return 0;
    case 2:
        return room;
    case 3:
        return in.ConsumeIntegralInRange<std::uint32_t>(0, room < 8 ? room : 8);
    case 4:
    case 5:
        return in.ConsumeIntegralInRange<std::uint32_t>(0, room);
    default:
        return room + in.ConsumeIntegralInRange<std::uint32_t>(1, 3);
    }
}

struct Windows {
    std::uint32_t window, adjuster, lookahead;
};

Windows pickWindows(FuzzedDataProvider& in) {
    Windows w{};
    w.window = pickWindow(in);
    const std::uint32_t room = w.window > maxWindow ? maxWindow : w.window;
    if (in.ConsumeBool()) {
        w.lookahead = pickSpan(in, room);
        w.adjuster = pickSpan(in, w.lookahead > room ? 0 : room - w.lookahead);
    } else {
        w.adjuster = pickSpan(in, room);
        w.lookahead = pickSpan(in, w.adjuster > room ? 0 : room - w.adjuster);
    }
    return w;
}

// 1 to the window; now and then 0 or past the window (refused).
std::uint32_t pickHold(FuzzedDataProvider& in, std::uint32_t window) {
    switch (in.ConsumeIntegralInRange(0, 5)) {
    case 0:
        return 1;
    case 1:
        return window;
    case 2:
    case 3:
        return in.ConsumeIntegralInRange<std::uint32_t>(1, window < 16 ? window : 16);
    case 4:
        return in.ConsumeIntegralInRange<std::uint32_t>(1, window);
    default:
        return in.PickValueInArray<std::uint32_t>({0u, window + 1, 0xFFFFFFFFu});
    }
}

// 0 to 100, edges first; now and then any value, which the setter takes too.
std::int32_t pickPercent(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 5)) {
    case 0:
        return 0;
    case 1:
        return 100;
    case 2:
        return 25;
    case 3:
    case 4:
        return in.ConsumeIntegralInRange<std::int32_t>(0, 100);
    default:
        return in.ConsumeIntegral<std::int32_t>();
    }
}

std::uint32_t pickDivisor(FuzzedDataProvider& in) {
    return in.ConsumeIntegralInRange(0, 7) == 0 ? in.PickValueInArray<std::uint32_t>({0u, 3u})
                                                : in.ConsumeIntegralInRange<std::uint32_t>(1, 2);
}

// Entry i = i * m / 256, held at 65535: multiplier m (or just below it) at every level.
HARNESS_LOOP void fillFlat(std::vector<std::uint16_t>& table, std::uint32_t m) {
    for (std::size_t i = 0; i < table.size(); ++i) {
        const std::uint64_t value = static_cast<std::uint64_t>(i) * m / 256u;
        table[i] = static_cast<std::uint16_t>(value > 0xFFFF ? 0xFFFF : value);
    }
}

// A straight line from entry from (value) towards entry to (next).
HARNESS_LOOP void fillSegment(std::vector<std::uint16_t>& table, std::size_t from, std::size_t to,
                              std::uint32_t value, std::uint32_t next) {
    const std::int64_t step = static_cast<std::int64_t>(next) - value;
    for (std::size_t i = from; i < to; ++i) {
        table[i] = static_cast<std::uint16_t>(value + step * static_cast<std::int64_t>(i - from) /
                                                          static_cast<std::int64_t>(to - from));
    }
}

// A transform table: a built-in curve, a linear slope (0 to 32767 first, then any 16-bit
// one), a table of one multiplier throughout, or straight segments between arbitrary points.
std::vector<std::uint16_t> pickTable(FuzzedDataProvider& in) {
    static tarvoss::SoundFile curves("");
    // The built-in curves, built once.
    static const std::vector<std::vector<std::uint16_t>> builtIn = [] {
        std::vector<std::vector<std::uint16_t>> tables;
        for (unsigned kind = 0; kind < tarvoss::curves::curveCount; ++kind) {
            curves.setTarvossTransform(kind);
            tables.emplace_back(curves.transformTable(),
                                curves.transformTable() + GainEngine::transformTableSize);
        }
        return tables;
    }();
    std::vector<std::uint16_t> table(GainEngine::transformTableSize);
    switch (in.ConsumeIntegralInRange(0, 5)) {
    case 0:
        return builtIn[in.ConsumeIntegralInRange<std::size_t>(0, builtIn.size() - 1)];
    case 1:
        curves.setLinearTransform(
            in.PickValueInArray<std::int16_t>({0, 1, 2, 255, 256, 257, 512, 32767}));
        break;
    case 2:
        curves.setLinearTransform(in.ConsumeIntegralInRange<std::int16_t>(0, 32767));
        break;
    case 3:
        curves.setLinearTransform(in.ConsumeIntegral<std::int16_t>());
        break;
    case 4: {
        // One multiplier throughout: unity, the edges of the vector forms' range, and far past
        // them.
        const std::uint32_t m = in.ConsumeBool()
                                    ? in.PickValueInArray<std::uint32_t>(
                                          {0u, 1u, 255u, 256u, 257u, 512u, 32767u, 32768u, 65535u})
                                    : in.ConsumeIntegralInRange<std::uint32_t>(0, 65535);
        fillFlat(table, m);
        return table;
    }
    default: {
        // Up to eight points at fuzzer-chosen levels, values 0..65535 between them.
        std::size_t from = 0;
        std::uint32_t value = in.ConsumeIntegral<std::uint16_t>();
        const int points = in.ConsumeIntegralInRange(1, 8);
        for (int p = 0; p < points; ++p) {
            const std::size_t to =
                p + 1 == points ? table.size()
                                : in.ConsumeIntegralInRange<std::size_t>(from + 1, table.size());
            const std::uint32_t next = in.ConsumeIntegral<std::uint16_t>();
            fillSegment(table, from, to, value, next);
            from = to;
            value = next;
            if (from >= table.size()) {
                break;
            }
        }
        return table;
    }
    }
    std::memcpy(table.data(), curves.transformTable(), table.size() * sizeof(std::uint16_t));
    return table;
}

// --- Streams ---

// A sample of the given kind from a value on the 16-bit scale and the bits below it (for the
// wider kinds): the low bits span one 16-bit step.
template <class Sample>
Sample sampleOf(std::int32_t scale16, std::uint32_t low) {
    const std::int64_t wide = (static_cast<std::int64_t>(scale16) << 16) + (low & 0xFFFF);
    if constexpr (std::is_same_v<Sample, std::int16_t>) {
        return static_cast<std::int16_t>(scale16);
    } else if constexpr (std::is_same_v<Sample, std::int32_t>) {
        return static_cast<std::int32_t>(wide);
    } else {
        return static_cast<Sample>(static_cast<double>(wide) / 2147483648.0);
    }
}

// Values a kind can hold that lie at or past full scale, or at the edge of silence.
template <class Sample>
Sample extremeOf(FuzzedDataProvider& in) {
    if constexpr (std::is_same_v<Sample, std::int16_t>) {
        return in.PickValueInArray<std::int16_t>(
            {32767, -32768, -32767, 16383, 16384, -16384, -16385, 1, -1});
    } else if constexpr (std::is_same_v<Sample, std::int32_t>) {
        return in.PickValueInArray<std::int32_t>(
            {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min(),
             65535, 65536, -65535, -65536, 0x3FFFFFFF, 0x40000000, -0x40000000, -0x40000001});
    } else {
        constexpr Sample step = Sample(1) / Sample(32768);
        return in.PickValueInArray<Sample>(
            {Sample(1), Sample(-1), std::nextafter(Sample(1), Sample(0)),
             std::nextafter(Sample(1), Sample(2)), std::nextafter(Sample(-1), Sample(-2)),
             Sample(1.5), Sample(-3), step, -step, std::nextafter(step, Sample(0)),
             -std::nextafter(step, Sample(0)), Sample(0.5), Sample(-0.5), Sample(-0.0),
             std::numeric_limits<Sample>::infinity(), -std::numeric_limits<Sample>::infinity(),
             std::numeric_limits<Sample>::quiet_NaN(), std::numeric_limits<Sample>::max(),
             std::numeric_limits<Sample>::denorm_min()});
    }
}

// A sample that is silent for its kind but, for the wider kinds, mostly not 0.
template <class Sample>
Sample nearSilence(std::uint32_t noise) {
    if constexpr (std::is_same_v<Sample, std::int16_t>) {
        return 0;
    } else {
        return sampleOf<Sample>((noise >> 20) & 1 ? -1 : 0, noise);
    }
}

struct Noise {
    std::uint32_t state;
    std::uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state;
    }
};

// The stream, segment after segment, up to the frames given.
template <class Sample>
HARNESS_LOOP std::vector<Sample> streamOf(FuzzedDataProvider& in, std::uint32_t channels,
                                          std::size_t maxFrames) {
    std::vector<Sample> samples;
    Noise noise{in.ConsumeIntegral<std::uint32_t>()};
    while (samples.size() / channels < maxFrames && in.remaining_bytes() > 0) {
        const int kind = in.ConsumeIntegralInRange(0, 9);
        std::size_t frames;
        switch (in.ConsumeIntegralInRange(0, 4)) {
        case 0:
            frames = in.ConsumeIntegralInRange<std::size_t>(1, 8);
            break;
        case 1:
        case 2:
            frames = in.ConsumeIntegralInRange<std::size_t>(1, 300);
            break;
        case 3:
            frames = in.ConsumeIntegralInRange<std::size_t>(1, 5000);
            break;
        default: // long enough for a hold of the largest ring, or past a scan's part
            frames = in.ConsumeIntegralInRange<std::size_t>(1, kind <= 1 ? 140000 : 40000);
            break;
        }
        frames = std::min(frames, maxFrames - samples.size() / channels);
        const std::int32_t amplitude =
            in.ConsumeBool() ? in.PickValueInArray<std::int32_t>({1, 2, 50, 1000, 16384, 32767})
                             : in.ConsumeIntegralInRange<std::int32_t>(0, 32767);
        const Sample constant[2] = {extremeOf<Sample>(in), extremeOf<Sample>(in)};
        for (std::size_t n = 0; n < frames; ++n) {
            for (std::uint32_t c = 0; c < channels; ++c) {
                const std::uint32_t r = noise.next();
                const auto noisy = [&] {
                    const auto spread = static_cast<std::uint32_t>(2 * amplitude + 1);
                    return sampleOf<Sample>(
                        static_cast<std::int32_t>((r >> 8) % spread) - amplitude, noise.next());
                };
                Sample value{};
                switch (kind) {
                case 0:
                case 1: // digital silence
                    break;
                case 2: // silent for its kind without being 0
                    value = nearSilence<Sample>(r);
                    break;
                case 3: // one channel silent, the other not
                    value = c == 0 ? noisy() : nearSilence<Sample>(r);
                    break;
                case 4: // full scale, clips and the edges of silence
                    value = constant[c];
                    break;
                case 5: // extremes at random
                    value = (r >> 4) % 4 == 0 ? extremeOf<Sample>(in) : noisy();
                    break;
                case 6: // silence broken by single frames
                    value = (r >> 4) % 64 == 0 ? noisy() : Sample{};
                    break;
                default:
                    value = noisy();
                    break;
                }
                samples.push_back(value);
            }
        }
    }
    return samples;
}

// --- The two engines ---

template <class Sample>
HARNESS_LOOP bool sameSamples(const Sample* a, const Sample* b, std::size_t count) {
    return std::memcmp(a, b, count * sizeof(Sample)) == 0; // NaNs compared by their bits
}

// Which ring records to compare: count records from index first on, cyclically (all of them
// when count is the window), and their links too when asked (only the window's setter changes
// them).
struct Records {
    std::size_t first;
    std::size_t count;
    bool links;
};

// Every observable of the two engines, and the ring records asked for.
HARNESS_LOOP void compareEngines(const GainEngine& block, const GainEngine& frames,
                                 std::size_t call, const Records& records) {
    if (block.numberOfSamples() != frames.numberOfSamples() ||
        block.framesHandedOut() != frames.framesHandedOut()) {
        mismatch("frames handed out", call);
    }
    if (block.multiplierChanges() != frames.multiplierChanges() ||
        block.numberOfClips() != frames.numberOfClips()) {
        mismatch("statistics", call);
    }
    if (block.currentMultiplier() != frames.currentMultiplier()) {
        mismatch("multiplier", call);
    }
    if (block.switchCountdown() != frames.switchCountdown()) {
        mismatch("countdown", call);
    }
    if (block.levelSum() != frames.levelSum() || block.validCount() != frames.validCount()) {
        mismatch("sums", call);
    }
    if (block.sampleWindowSize() != frames.sampleWindowSize() ||
        block.adjusterWindowSize() != frames.adjusterWindowSize() ||
        block.lookaheadWindowSize() != frames.lookaheadWindowSize() ||
        block.minSamplesToSwitch() != frames.minSamplesToSwitch() ||
        block.pctChangeThreshold() != frames.pctChangeThreshold() ||
        block.numberOfChannels() != frames.numberOfChannels()) {
        mismatch("settings", call);
    }
    if (block.putCursor() - block.ring() != frames.putCursor() - frames.ring() ||
        block.getCursor() - block.ring() != frames.getCursor() - frames.ring()) {
        mismatch("cursors", call);
    }
    const std::size_t window = frames.sampleWindowSize();
    for (std::size_t n = 0, j = records.first % window; n < std::min(records.count, window);
         ++n, j = j + 1 == window ? 0 : j + 1) {
        const qelvan::SampleRecord& a = block.ring()[j];
        const qelvan::SampleRecord& b = frames.ring()[j];
        if (a.left != b.left || a.right != b.right || a.valid != b.valid || a.level != b.level) {
            mismatch("ring record", call);
        }
        if (records.links &&
            ((a.next - block.ring()) != (b.next - frames.ring()) ||
             (a.adjusterBack - block.ring()) != (b.adjusterBack - frames.ring()) ||
             (a.lookaheadBack - block.ring()) != (b.lookaheadBack - frames.ring()))) {
            mismatch("ring links", call);
        }
    }
}

// One of two engines, built once and brought back to the same state for each input, which takes
// a fraction of the time of a new engine: the running state as after construction, a hold of 1
// (which every window takes), the default threshold and divisor. The window and the table are
// what the last input left, until Comparison::configure sets them for this one.
GainEngine& engineForInput(int which) {
    static GainEngine engines[2];
    GainEngine& engine = engines[which];
    engine.setMinSamplesToSwitch(1);
    engine.setNumberOfChannels(2);
    engine.setPctChangeThreshold(GainEngine::defaultPctChangeThreshold);
    engine.reset();
    return engine;
}

// The table that both engines of engineForInput hold, whatever the sample type of the input that
// set it.
std::vector<std::uint16_t>& heldTable() {
    static std::vector<std::uint16_t> held;
    return held;
}

template <class Sample>
class Comparison {
public:
    Comparison(FuzzedDataProvider& in, std::uint32_t channels)
        : in_(in), channels_(channels), block_(&engineForInput(0)), frames_(&engineForInput(1)) {
        block_->setChangeRecorder(&blockChanges_);
        frames_->setChangeRecorder(&frameChanges_);
        last_.assign(channels, Sample{});
    }
    ~Comparison() {
        block_->setChangeRecorder(nullptr);
        frames_->setChangeRecorder(nullptr);
    }
    Comparison(const Comparison&) = delete;
    Comparison& operator=(const Comparison&) = delete;

    // The same call on both engines; what they say and leave must agree. A setter's log
    // lines come from code that both engines share, so the log is detached for it.
    template <class Call>
    void both(Call call) {
        global_TheOneFastDebugLog.storeAttached(nullptr);
        const auto a = call(*frames_);
        const auto b = call(*block_);
        log_.attach(&global_TheOneFastDebugLog);
        if (a != b) {
            mismatch("a setter's verdict", calls_);
        }
        log_.lines = Digest{};
        check({}, allRecords(true));
    }

    // The settings of an input: none of them depends on the last input's.
    void configure() {
        const Windows w = pickWindows(in_);
        both([&](GainEngine& e) {
            // A refused window leaves the default ring in force.
            return e.setSampleWindowSize(w.window, w.adjuster, w.lookahead) ||
                   !e.setSampleWindowSize(GainEngine::defaultSampleWindow,
                                          GainEngine::defaultAdjusterWindow,
                                          GainEngine::defaultLookaheadWindow);
        });
        const std::uint32_t hold = pickHold(in_, frames_->sampleWindowSize());
        both([&](GainEngine& e) { return e.setMinSamplesToSwitch(hold); });
        const std::uint32_t divisor = pickDivisor(in_);
        both([&](GainEngine& e) { return e.setNumberOfChannels(divisor); });
        const std::int32_t percent = pickPercent(in_);
        both([&](GainEngine& e) {
            e.setPctChangeThreshold(percent);
            return true;
        });
        // The table the engines hold already is not set again (the reset has forgotten what
        // the block scan learnt from it).
        setTable(pickTable(in_), true);
    }

    void setTable(const std::vector<std::uint16_t>& table, bool unlessHeld) {
        std::vector<std::uint16_t>& held = heldTable();
        if (unlessHeld && table == held) {
            return;
        }
        both([&](GainEngine& e) {
            e.SetMultipliers(table.data());
            return true;
        });
        held = table;
    }

    // What a caller may do between two block calls.
    void between(const std::vector<Sample>& stream, std::size_t& done) {
        switch (in_.ConsumeIntegralInRange(0, 15)) {
        case 0: {
            const std::int32_t percent = pickPercent(in_);
            both([&](GainEngine& e) {
                e.setPctChangeThreshold(percent);
                return true;
            });
            break;
        }
        case 1:
            setTable(pickTable(in_), false);
            break;
        case 2: {
            const std::uint32_t hold = pickHold(in_, frames_->sampleWindowSize());
            both([&](GainEngine& e) { return e.setMinSamplesToSwitch(hold); });
            break;
        }
        case 3: {
            Windows w = pickWindows(in_);
            if (in_.ConsumeBool()) { // the same ring: relinked and emptied
                w.window = frames_->sampleWindowSize();
            }
            both([&](GainEngine& e) {
                return e.setSampleWindowSize(w.window, w.adjuster, w.lookahead);
            });
            break;
        }
        case 4:
            both([](GainEngine& e) {
                e.reset();
                return true;
            });
            break;
        case 5:
            both([](GainEngine& e) {
                e.clearSampleRing();
                return true;
            });
            break;
        case 6: {
            const std::uint32_t divisor = pickDivisor(in_);
            both([&](GainEngine& e) { return e.setNumberOfChannels(divisor); });
            break;
        }
        case 7:
        case 8: { // a delay: frames put before they are taken back, up to a whole ring and past
            const std::size_t left = stream.size() / channels_ - done;
            const std::size_t count = std::min<std::size_t>(
                left, in_.ConsumeIntegralInRange<std::size_t>(0, frames_->sampleWindowSize() + 1));
            const std::span<const Sample> put(stream.data() + done * channels_, count * channels_);
            both([&](GainEngine& e) { return e.putBlock(put, channels_); });
            if (count > 0) {
                last_.assign(put.end() - channels_, put.end());
            }
            done += count;
            break;
        }
        case 9:
            drain(in_.ConsumeIntegralInRange<std::size_t>(0, frames_->sampleWindowSize() + 1));
            break;
        default:
            break;
        }
    }

    // levelBlock on one engine, a frame at a time on the other.
    void level(std::vector<Sample>& expected, std::vector<Sample>& actual, std::size_t first,
               std::size_t count) {
        qelvan::FrameMarks marks;
        const bool marked = in_.ConsumeIntegralInRange(0, 3) == 0;
        if (marked) {
            marks.first = in_.ConsumeIntegralInRange<std::size_t>(0, count);
            marks.every = in_.ConsumeBool() ? in_.ConsumeIntegralInRange<std::size_t>(1, 8)
                                            : in_.ConsumeIntegralInRange<std::size_t>(1, 70000);
            marks.hook = [this](std::size_t frame) {
                blockMarks_.add(frame);
                blockMarks_.add(blockChanges_.changes.size());
            };
        }
        Sample* const want = expected.data() + first * channels_;
        Sample* const got = actual.data() + first * channels_;
        const std::size_t putFrom =
            static_cast<std::size_t>(frames_->putCursor() - frames_->ring());
        log_.lines = Digest{};
        const std::size_t handed = levelEach(want, count, marked ? &marks : nullptr);
        const Digest frameLog = log_.lines;
        log_.lines = Digest{};
        const std::size_t blockHanded = block_->levelBlock(std::span(got, count * channels_),
                                                           channels_, marked ? &marks : nullptr);
        if (blockHanded != handed) {
            mismatch("frames a block call handed out", calls_);
        }
        if (!sameSamples(want, got, count * channels_)) {
            mismatch("frames out", calls_);
        }
        if (count > 0) {
            const std::size_t lastFrame = handed < count ? handed : count - 1;
            last_.assign(want + lastFrame * channels_, want + (lastFrame + 1) * channels_);
        }
        // The records of the frames put (the one that found none pending too); the whole ring
        // when it is small, and at the end of the input.
        const std::size_t put = handed < count ? handed + 1 : count;
        check(frameLog, frames_->sampleWindowSize() <= 1024 ? allRecords(false)
                                                            : Records{putFrom, put, false});
    }

    // drainBlock on one engine, a get at a time on the other, each starting from the last
    // frame read or handed out.
    void drain(std::size_t count) {
        if (count == 0) {
            return;
        }
        std::vector<Sample> want(count * channels_);
        std::vector<Sample> got(count * channels_);
        std::copy(last_.begin(), last_.end(), want.begin());
        std::copy(last_.begin(), last_.end(), got.begin());
        log_.lines = Digest{};
        std::vector<Sample> carried = last_;
        const std::size_t handed = getEach(want.data(), count, carried.data());
        const Digest frameLog = log_.lines;
        log_.lines = Digest{};
        const std::size_t blockHanded = block_->drainBlock(std::span(got), channels_);
        if (blockHanded != handed) {
            mismatch("frames a drain handed out", calls_);
        }
        if (!sameSamples(want.data(), got.data(), handed * channels_)) {
            mismatch("frames drained", calls_);
        }
        if (handed > 0) {
            last_ = carried;
        }
        // Gets change no record; the whole ring is compared when it is small, and at the end.
        check(frameLog,
              frames_->sampleWindowSize() <= 1024 ? allRecords(false) : Records{0, 0, false});
    }

    // The last comparison of an input: every record and link.
    void finish() {
        log_.lines = Digest{};
        check({}, allRecords(true));
    }

    std::size_t calls() const { return calls_; }
    // The frames pending.
    std::size_t pending() const {
        const std::ptrdiff_t ahead = frames_->putCursor() - frames_->getCursor();
        return static_cast<std::size_t>(ahead < 0 ? ahead + frames_->sampleWindowSize() : ahead);
    }

private:
    // A frame at a time on the per-frame engine: as levelBlock, it stops at the first frame
    // that finds no frame pending. Returns the frames handed out.
    HARNESS_LOOP std::size_t levelEach(Sample* frames, std::size_t count,
                                       const qelvan::FrameMarks* marks) {
        std::size_t handed = 0;
        for (; handed < count; ++handed) {
            const bool mark = marks != nullptr && handed >= marks->first &&
                              (handed - marks->first) % marks->every == 0;
            if (!levelOne(*frames_, frames + handed * channels_, mark ? handed : SIZE_MAX)) {
                break;
            }
        }
        return handed;
    }

    // Gets into the carried frame until count frames are handed out or none is pending, each
    // frame handed out copied into frames. Returns the frames handed out.
    HARNESS_LOOP std::size_t getEach(Sample* frames, std::size_t count, Sample* carried) {
        std::size_t handed = 0;
        for (; handed < count; ++handed) {
            if (!getOne(*frames_, carried)) {
                break;
            }
            std::copy(carried, carried + channels_, frames + handed * channels_);
        }
        return handed;
    }

    // putSample then getSample into the same frame (for wider samples putBlock and drainBlock
    // of the one frame), with the caller's hook between them when frame is marked.
    HARNESS_LOOP bool levelOne(GainEngine& engine, Sample* frame, std::size_t mark) {
        if constexpr (std::is_same_v<Sample, std::int16_t>) {
            engine.putSample(frame[0], channels_ == 2 ? frame[1] : std::int16_t{0});
        } else {
            engine.putBlock(std::span<const Sample>(frame, channels_), channels_);
        }
        if (mark != SIZE_MAX) {
            frameMarks_.add(mark);
            frameMarks_.add(frameChanges_.changes.size());
        }
        return getOne(engine, frame);
    }

    HARNESS_LOOP bool getOne(GainEngine& engine, Sample* frame) {
        if constexpr (std::is_same_v<Sample, std::int16_t>) {
            std::int16_t left = frame[0];
            std::int16_t right = channels_ == 2 ? frame[1] : std::int16_t{0};
            if (!engine.getSample(left, right)) {
                return false;
            }
            frame[0] = left;
            if (channels_ == 2) {
                frame[1] = right;
            }
            return true;
        } else {
            return engine.drainBlock(std::span<Sample>(frame, channels_), channels_) == 1;
        }
    }

    // The block engine's log lines (in log_) against the per-frame engine's, the change
    // events of the call, and the engines.
    Records allRecords(bool links) const { return {0, frames_->sampleWindowSize(), links}; }

    void check(const Digest& frameLog, const Records& records) {
        if (!(log_.lines == frameLog)) {
            mismatch("log lines", calls_);
        }
        if (blockChanges_.changes != frameChanges_.changes) {
            mismatch("change events", calls_);
        }
        if (!(blockMarks_ == frameMarks_)) {
            mismatch("where the caller's hook ran", calls_);
        }
        blockChanges_.changes.clear();
        frameChanges_.changes.clear();
        blockMarks_ = Digest{};
        frameMarks_ = Digest{};
        compareEngines(*block_, *frames_, calls_, records);
        ++calls_;
    }

    FuzzedDataProvider& in_;
    std::uint32_t channels_;
    DigestLog log_;
    ChangeList blockChanges_;
    ChangeList frameChanges_;
    // Where the caller's hook ran: the marked frame and how many change events came before it.
    Digest blockMarks_;
    Digest frameMarks_;
    GainEngine* block_;
    GainEngine* frames_;
    std::vector<Sample> last_; // the last frame read or handed out
    std::size_t calls_ = 0;
};

template <class Sample>
void run(FuzzedDataProvider& in) {
    const std::uint32_t channels = in.ConsumeBool() ? 2 : 1;
    Comparison<Sample> comparison(in, channels);
    comparison.configure();
    // Most streams are short; a few are long enough for the largest ring and a scan's parts.
    const int length = in.ConsumeIntegralInRange(0, 63);
    const std::size_t maxFrames = length == 0 ? 300000 : length < 4 ? 40000 : 2000;
    const std::vector<Sample> stream = streamOf<Sample>(in, channels, maxFrames);
    std::vector<Sample> expected = stream;
    std::vector<Sample> actual = stream;
    const std::size_t total = stream.size() / channels;
    std::size_t done = 0;
    while (done < total && comparison.calls() < 64) {
        if (in.ConsumeIntegralInRange(0, 3) == 0) {
            comparison.between(stream, done); // a delay takes frames of the stream
        }
        std::size_t count;
        switch (in.remaining_bytes() == 0 ? 4 : in.ConsumeIntegralInRange(0, 4)) {
        case 0:
            count = in.ConsumeIntegralInRange<std::size_t>(0, 3);
            break;
        case 1:
            count = in.ConsumeIntegralInRange<std::size_t>(1, 70);
            break;
        case 2:
            count = in.ConsumeIntegralInRange<std::size_t>(1, 5000);
            break;
        case 3:
            count = in.ConsumeIntegralInRange<std::size_t>(1, 200000);
            break;
        default:
            count = total;
            break;
        }
        count = std::min(count, total - done);
        comparison.level(expected, actual, done, count);
        done += count;
    }
    // Every frame pending, and one get more that finds none.
    comparison.drain(comparison.pending() + 1);
    comparison.finish();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
        run<std::int16_t>(in);
        break;
    case 1:
        run<std::int32_t>(in);
        break;
    case 2:
        run<float>(in);
        break;
    default:
        run<double>(in);
        break;
    }
    return 0;
}
