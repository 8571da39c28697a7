// The levelling run's block loop: the same frames and log lines for every block size and read
// size as the engine fed frame by frame, the prefill across blocks, short and empty inputs,
// mono, the observer's view and its cancel, and what a refusing sink or a wrong format does.
#include "run/LevellingRun.h"
#include "FrameByFrame.h"
#include "GainEngine.h"
#include "MemoryFrames.h"
#include "PinnedThread.h"
#include "RecordingLog.h"
#include "SoundFile.h"
#include "SoundTestFiles.h"
#include "run/BlockPipeline.h"
#include "run/GainEngineLeveller.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <thread>

#include <optional>

namespace {

using namespace soundtest;
using tarvoss::FrameBlock;
using tarvoss::ReadResult;
using tarvoss::RunOutcome;
using testsupport::MemorySink;
using testsupport::MemorySource;

constexpr std::uint32_t rate = 1000; // a progress line every 1000 frames

// An engine with curve 4 and windows small enough for the multiplier to move often.
void setUp(qelvan::GainEngine& engine) {
    tarvoss::SoundFile curve("unused.wav");
    ASSERT_TRUE(curve.setTarvossTransform(4));
    engine.reset();
    engine.SetMultipliers(curve.transformTable());
    ASSERT_TRUE(engine.setMinSamplesToSwitch(100));
    ASSERT_TRUE(engine.setSampleWindowSize(600, 400, 50));
}

std::vector<std::int16_t> levelFrameByFrame(const std::vector<std::int16_t>& samples,
                                            unsigned channels, std::uint32_t putGetDelay) {
    qelvan::GainEngine engine;
    setUp(engine);
    return testsupport::levelFrameByFrame(engine, samples, channels, putGetDelay, rate);
}

// An engine, a source of the samples and a sink, for one run.
struct RunParts {
    RunParts(std::vector<std::int16_t> samples, unsigned channels,
             std::size_t framesPerRead = SIZE_MAX,
             ReadResult::Status last = ReadResult::Status::end)
        : source(std::move(samples), channels, rate, framesPerRead, last), sink(source.format()),
          leveller(engine) {
        setUp(engine);
    }
    RunOutcome run(std::uint32_t putGetDelay, tarvoss::RunObserver* observer = nullptr,
                   std::size_t blockFrames = FrameBlock::defaultFrames,
                   tarvoss::RunThreads threads = tarvoss::RunThreads::automatic) {
        return tarvoss::runLevelling(source, leveller, sink, putGetDelay, observer, blockFrames,
                                     threads);
    }

    qelvan::GainEngine engine;
    MemorySource source;
    MemorySink sink;
    tarvoss::GainEngineLeveller leveller;
};

struct LevelledRun {
    RunOutcome outcome;
    std::vector<std::int16_t> samples;
};

LevelledRun levelInBlocks(const std::vector<std::int16_t>& samples, unsigned channels,
                          std::uint32_t putGetDelay, std::size_t blockFrames,
                          std::size_t framesPerRead, tarvoss::RunObserver* observer = nullptr,
                          tarvoss::RunThreads threads = tarvoss::RunThreads::automatic) {
    RunParts parts(samples, channels, framesPerRead);
    LevelledRun run;
    run.outcome = parts.run(putGetDelay, observer, blockFrames, threads);
    run.samples = parts.sink.samples();
    EXPECT_EQ(parts.sink.finishes(), 1);
    return run;
}

struct BlockCase {
    const char* name;
    unsigned channels;
    std::size_t frames;
    std::uint32_t putGetDelay;
    std::size_t blockFrames;
    std::size_t framesPerRead; // the most a read of the source gives
};

void PrintTo(const BlockCase& row, std::ostream* out) {
    *out << row.name;
}

class BlockLoopTest : public ::testing::TestWithParam<BlockCase> {};

TEST_P(BlockLoopTest, GivesTheFramesOfFrameByFrameLevelling) {
    const BlockCase& c = GetParam();
    const std::vector<std::int16_t> samples = burstSignal(c.channels, c.frames, 7);
    // Longer inputs than a block go through the reader and writer threads on their own; every
    // case is also run on the caller's thread alone.
    for (const tarvoss::RunThreads threads :
         {tarvoss::RunThreads::automatic, tarvoss::RunThreads::none}) {
        SCOPED_TRACE(threads == tarvoss::RunThreads::none ? "on one thread" : "automatic");
        const LevelledRun run = levelInBlocks(samples, c.channels, c.putGetDelay, c.blockFrames,
                                              c.framesPerRead, nullptr, threads);
        EXPECT_EQ(run.outcome.stop, RunOutcome::Stop::completed);
        EXPECT_EQ(run.outcome.inputEnd, ReadResult::Status::end);
        EXPECT_EQ(run.outcome.framesRead, c.frames);
        EXPECT_EQ(run.outcome.framesWritten, c.frames);
        EXPECT_EQ(run.samples, levelFrameByFrame(samples, c.channels, c.putGetDelay));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, BlockLoopTest,
    ::testing::Values(BlockCase{"one_block", 2, 5000, 0, FrameBlock::defaultFrames, SIZE_MAX},
                      BlockCase{"short_final_block", 2, 5000, 0, 768, SIZE_MAX},
                      BlockCase{"one_frame_blocks", 2, 5000, 3, 1, SIZE_MAX},
                      BlockCase{"prefill_across_blocks", 2, 5000, 500, 64, SIZE_MAX},
                      BlockCase{"prefill_ends_at_a_block_edge", 2, 5000, 128, 64, SIZE_MAX},
                      BlockCase{"short_reads", 2, 5000, 40, 1024, 97},
                      BlockCase{"mono", 1, 5000, 25, 333, SIZE_MAX},
                      BlockCase{"input_shorter_than_the_delay", 2, 300, 500, 64, SIZE_MAX},
                      BlockCase{"empty_input", 2, 0, 10, 64, SIZE_MAX}),
    [](const ::testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

// The progress line comes between a frame's put and its get, so it sits at the same place among
// the engine's own lines whatever the blocks; seconds passed in the prefill log nothing.
struct LogCase {
    const char* name;
    std::uint32_t putGetDelay;
    std::size_t blockFrames;
    int progressLines;
};

void PrintTo(const LogCase& row, std::ostream* out) {
    *out << row.name;
}

class LevellingRunLog : public ::testing::TestWithParam<LogCase> {};

TEST_P(LevellingRunLog, LinesAreThoseOfFrameByFrameLevelling) {
    const LogCase& c = GetParam();
    const std::vector<std::int16_t> samples = burstSignal(2, 5000, 3);
    testsupport::RecordingLog log;
    levelFrameByFrame(samples, 2, c.putGetDelay);
    const std::vector<std::string> expected = log.texts();
    log.clear();
    levelInBlocks(samples, 2, c.putGetDelay, c.blockFrames, SIZE_MAX);
    EXPECT_EQ(log.texts(), expected);
    EXPECT_EQ(log.countStartingWith("Time is "), c.progressLines);
}

INSTANTIATE_TEST_SUITE_P(Logs, LevellingRunLog,
                         ::testing::Values(LogCase{"one_frame_blocks", 120, 1, 5},
                                           LogCase{"blocks_across_seconds", 120, 250, 5},
                                           LogCase{"one_block", 120, 8192, 5},
                                           LogCase{"prefill_past_a_second", 1030, 300, 4}),
                         [](const ::testing::TestParamInfo<LogCase>& info) {
                             return std::string(info.param.name);
                         });

// Sees every frame in and out, and stops the run when asked to.
class CountingObserver final : public tarvoss::RunObserver {
public:
    void inputBlock(const FrameBlock& block) override { framesIn += block.frames(); }
    void outputBlock(const FrameBlock& block) override { framesOut += block.frames(); }
    bool goOn() override { return ++blocks != stopAfterBlocks; }

    std::uint64_t framesIn = 0;
    std::uint64_t framesOut = 0;
    int blocks = 0;
    int stopAfterBlocks = -1;
};

TEST(LevellingRunObserver, SeesEveryFrameInAndOut) {
    CountingObserver observer;
    const LevelledRun run = levelInBlocks(burstSignal(2, 2000, 1), 2, 50, 300, SIZE_MAX, &observer);
    EXPECT_TRUE(run.outcome.ok());
    EXPECT_EQ(observer.framesIn, 2000u);
    EXPECT_EQ(observer.framesOut, 2000u);
}

// Keeps the samples of the blocks its reader and writer hooks see, and the threads they come on.
class TappingObserver final : public tarvoss::RunObserver {
public:
    void blockRead(const FrameBlock& block) override { take(block, read, readThreads); }
    void blockWriting(const FrameBlock& block) override {
        unpaired += writingBlock != nullptr;
        writingBlock = &block;
        take(block, writing, writerThreads);
    }
    void blockWritten(const FrameBlock& block) override {
        unpaired += writingBlock != &block;
        writingBlock = nullptr;
        written += block.frames();
    }

    const FrameBlock* writingBlock = nullptr; // between its blockWriting and its blockWritten
    int unpaired = 0;
    std::size_t written = 0;
    std::vector<std::int16_t> read;
    std::vector<std::int16_t> writing;
    std::vector<std::thread::id> readThreads;
    std::vector<std::thread::id> writerThreads;

private:
    static void take(const FrameBlock& block, std::vector<std::int16_t>& samples,
                     std::vector<std::thread::id>& threads) {
        const auto* first = reinterpret_cast<const std::int16_t*>(block.data());
        samples.insert(samples.end(), first, first + block.frames() * block.format().channels);
        threads.push_back(std::this_thread::get_id());
    }
};

// The reader's hook sees the input as read, before any of it is levelled, and the writer's the
// levelled frames the sink gets, the drain's included, each in order, and each block written
// once the sink has it; on the reader's and the writer's threads when the run has them, else on
// the caller's.
TEST(LevellingRunObserver, ReaderAndWriterShowTheFramesInAndOut) {
    const std::vector<std::int16_t> samples = burstSignal(2, 3000, 5);
    for (const tarvoss::RunThreads threads :
         {tarvoss::RunThreads::readerAndWriter, tarvoss::RunThreads::none}) {
        const bool threaded = threads == tarvoss::RunThreads::readerAndWriter;
        SCOPED_TRACE(threaded ? "reader and writer" : "on one thread");
        TappingObserver observer;
        const LevelledRun run = levelInBlocks(samples, 2, 700, 256, 97, &observer, threads);
        EXPECT_TRUE(run.outcome.ok());
        EXPECT_EQ(observer.read, samples);
        EXPECT_EQ(observer.writing, run.samples);
        EXPECT_EQ(observer.written * 2, run.samples.size());
        EXPECT_EQ(observer.unpaired, 0);
        EXPECT_EQ(observer.writingBlock, nullptr);
        EXPECT_EQ(run.samples, levelFrameByFrame(samples, 2, 700));
        for (const auto* ids : {&observer.readThreads, &observer.writerThreads}) {
            ASSERT_FALSE(ids->empty());
            for (const std::thread::id id : *ids) {
                EXPECT_EQ(id == std::this_thread::get_id(), !threaded);
            }
        }
    }
}

TEST(LevellingRunObserver, CancelStopsBeforeTheSinkIsFinished) {
    RunParts parts(burstSignal(2, 2000, 1), 2);
    CountingObserver observer;
    observer.stopAfterBlocks = 2;
    const RunOutcome outcome = parts.run(0, &observer, 300);
    EXPECT_EQ(outcome.stop, RunOutcome::Stop::cancelled);
    EXPECT_EQ(outcome.framesWritten, 600u);
    // The reader may have gone ahead by the blocks in circulation; the sink holds exactly the
    // two blocks handed on before the cancel.
    EXPECT_GE(parts.source.reads(), 2);
    EXPECT_LE(parts.source.reads(), 2 + static_cast<int>(tarvoss::BlockPipeline::blockCount));
    EXPECT_EQ(parts.sink.samples().size(), 2u * 600);
    EXPECT_EQ(parts.sink.finishes(), 0);
}

TEST(LevellingRunSink, RefusedBlockFailsTheRunAndTheSinkIsStillFinished) {
    RunParts parts(burstSignal(2, 2000, 1), 2);
    parts.sink.refuseAfterBlocks = 1;
    EXPECT_EQ(parts.run(10, nullptr, 300).stop, RunOutcome::Stop::writeFailed);
    EXPECT_EQ(parts.sink.samples().size(), 2u * 290);
    EXPECT_EQ(parts.sink.finishes(), 1);
    EXPECT_EQ(parts.sink.writes(), 2); // nothing is offered to the sink after its refusal
}

TEST(LevellingRunSink, ReadingStopsSoonAfterARefusedBlock) {
    RunParts parts(burstSignal(2, 2000, 1), 2);
    parts.sink.refuseAfterBlocks = 1;
    EXPECT_EQ(parts.run(0, nullptr, 50).stop, RunOutcome::Stop::writeFailed);
    // Of the 40 blocks, the two written and those the reader and the leveller had in hand.
    EXPECT_LE(parts.source.reads(), 2 + 2 * static_cast<int>(tarvoss::BlockPipeline::blockCount));
    EXPECT_EQ(parts.sink.writes(), 2);
}

TEST(LevellingRunSink, UnfinishedSinkFailsTheRun) {
    RunParts parts(burstSignal(1, 500, 1), 1);
    parts.sink.finishResult = false;
    EXPECT_EQ(parts.run(0).stop, RunOutcome::Stop::finishFailed);
    EXPECT_EQ(parts.sink.samples().size(), 500u);
}

TEST(LevellingRunSource, InputThatEndsEarlyIsLevelledAndSaysSo) {
    const std::vector<std::int16_t> samples = burstSignal(2, 700, 2);
    RunParts parts(samples, 2, SIZE_MAX, ReadResult::Status::truncated);
    const RunOutcome outcome = parts.run(5, nullptr, 256);
    EXPECT_TRUE(outcome.ok());
    EXPECT_EQ(outcome.inputEnd, ReadResult::Status::truncated);
    EXPECT_EQ(parts.sink.samples(), levelFrameByFrame(samples, 2, 5));
}

TEST(LevellingRunFormat, SinkOfAnotherFormatIsRefusedBeforeAnythingIsRead) {
    qelvan::GainEngine engine;
    setUp(engine);
    MemorySource source(burstSignal(2, 100, 1), 2, rate);
    tarvoss::FrameFormat mono = source.format();
    mono.channels = 1;
    MemorySink sink(mono);
    tarvoss::GainEngineLeveller leveller(engine);
    EXPECT_EQ(tarvoss::runLevelling(source, leveller, sink, 0).stop,
              RunOutcome::Stop::formatRefused);
    EXPECT_EQ(source.reads(), 0);
    EXPECT_EQ(sink.finishes(), 0);
}

TEST(LevellingRunFormat, EngineTakesMonoAndStereoOfEverySampleType) {
    qelvan::GainEngine engine;
    const tarvoss::GainEngineLeveller leveller(engine);
    tarvoss::FrameFormat format;
    format.sampleRate = 8000;
    for (const auto type : {tarvoss::SampleType::int16, tarvoss::SampleType::int32,
                            tarvoss::SampleType::float32, tarvoss::SampleType::float64}) {
        format.type = type;
        for (const std::uint32_t channels : {0u, 1u, 2u, 3u}) {
            format.channels = channels;
            EXPECT_EQ(leveller.accepts(format), channels == 1 || channels == 2)
                << channels << " channels of type " << static_cast<int>(type);
        }
    }
}

// Wide samples through the engine's block operations: the same frames whatever the blocks,
// the prefill and the drain included.
template <class Sample>
std::vector<Sample> levelWide(const std::vector<Sample>& samples, tarvoss::SampleType type,
                              std::size_t blockFrames) {
    qelvan::GainEngine engine;
    setUp(engine);
    tarvoss::GainEngineLeveller leveller(engine);
    tarvoss::FrameFormat format;
    format.type = type;
    format.channels = 2;
    format.sampleRate = rate;
    // A source and a sink of the wide samples, through blocks of their own type.
    class Source final : public tarvoss::FrameSource {
    public:
        Source(const std::vector<Sample>& s, const tarvoss::FrameFormat& f) : s_(s), f_(f) {}
        const tarvoss::FrameFormat& format() const override { return f_; }
        std::optional<std::uint64_t> declaredFrames() const override { return s_.size() / 2; }
        ReadResult read(FrameBlock& block) override {
            const std::size_t frames = std::min(block.capacity(), s_.size() / 2 - next_);
            std::copy_n(s_.begin() + 2 * next_, 2 * frames,
                        reinterpret_cast<Sample*>(block.data()));
            block.setFrames(frames);
            next_ += frames;
            ReadResult result;
            result.frames = frames;
            result.status =
                next_ == s_.size() / 2 ? ReadResult::Status::end : ReadResult::Status::ok;
            return result;
        }

    private:
        const std::vector<Sample>& s_;
        tarvoss::FrameFormat f_;
        std::size_t next_ = 0;
    } source(samples, format);
    class Sink final : public tarvoss::FrameSink {
    public:
        explicit Sink(const tarvoss::FrameFormat& f) : f_(f) {}
        const tarvoss::FrameFormat& format() const override { return f_; }
        bool write(const FrameBlock& block) override {
            const auto got = block.samples<Sample>();
            out.insert(out.end(), got.begin(), got.end());
            return true;
        }
        bool finish() override { return true; }
        std::uint64_t framesWritten() const override { return out.size() / 2; }
        std::vector<Sample> out;

    private:
        tarvoss::FrameFormat f_;
    } sink(format);
    EXPECT_TRUE(tarvoss::runLevelling(source, leveller, sink, 37, nullptr, blockFrames).ok());
    return sink.out;
}

TEST(LevellingRunWide, BlocksOfAnySizeGiveTheSameFrames) {
    const std::vector<std::int16_t> narrow = burstSignal(2, 5000, 3);
    std::vector<std::int32_t> pcm;
    std::vector<float> floats;
    for (const std::int16_t sample : narrow) {
        pcm.push_back(static_cast<std::int32_t>(sample) * 65536 + (sample != 0 ? 123 : 0));
        floats.push_back(static_cast<float>(sample) / 32768.0f);
    }
    const std::vector<std::int32_t> pcmWhole =
        levelWide(pcm, tarvoss::SampleType::int32, FrameBlock::defaultFrames);
    EXPECT_EQ(pcmWhole.size(), pcm.size());
    EXPECT_NE(pcmWhole, pcm);
    EXPECT_EQ(levelWide(pcm, tarvoss::SampleType::int32, 1), pcmWhole);
    EXPECT_EQ(levelWide(pcm, tarvoss::SampleType::int32, 250), pcmWhole);
    const std::vector<float> floatWhole =
        levelWide(floats, tarvoss::SampleType::float32, FrameBlock::defaultFrames);
    EXPECT_EQ(floatWhole.size(), floats.size());
    EXPECT_EQ(levelWide(floats, tarvoss::SampleType::float32, 7), floatWhole);
}

} // namespace

namespace {

// A leveller without a marked form of its own: it notes each call and hands back up to
// `room` frames in all.
class NotingLeveller final : public tarvoss::Leveller {
public:
    bool accepts(const tarvoss::FrameFormat&) const override { return true; }
    void prefill(const FrameBlock&, std::size_t, std::size_t) override {}
    std::size_t level(FrameBlock&, std::size_t first, std::size_t count,
                      const std::function<void()>* beforeLastGet) override {
        const std::size_t handed = std::min(count, room);
        room -= handed;
        events.push_back("level " + std::to_string(first) + "+" + std::to_string(count));
        if (beforeLastGet != nullptr && handed == count) {
            (*beforeLastGet)();
        }
        return handed;
    }
    std::size_t drain(FrameBlock&) override { return 0; }

    std::size_t room = SIZE_MAX;
    std::vector<std::string> events;
};

} // namespace

// The plain marked form levels in stretches that end at the marked frames, each mark's hook
// after its frame's stretch, and stops where the leveller hands back fewer.
TEST(LevellerMarks, PlainFormLevelsInStretchesEndingAtTheMarks) {
    FrameBlock block(tarvoss::FrameFormat{tarvoss::SampleType::int16, 1, 8000, 16}, 20);
    qelvan::FrameMarks marks;
    marks.first = 2;
    marks.every = 3;
    NotingLeveller leveller;
    marks.hook = [&leveller](std::size_t frame) {
        leveller.events.push_back("mark " + std::to_string(frame));
    };
    EXPECT_EQ(leveller.levelMarked(block, 4, 10, marks), 10u);
    EXPECT_EQ(leveller.events,
              (std::vector<std::string>{"level 4+3", "mark 2", "level 7+3", "mark 5", "level 10+3",
                                        "mark 8", "level 13+1"}));

    NotingLeveller short_;
    short_.room = 4;
    marks.hook = [&short_](std::size_t frame) {
        short_.events.push_back("mark " + std::to_string(frame));
    };
    EXPECT_EQ(short_.levelMarked(block, 0, 10, marks), 4u);
    EXPECT_EQ(short_.events, (std::vector<std::string>{"level 0+3", "mark 2", "level 3+3"}));
}

namespace {

// A source that throws on its second read, and a sink that throws on its first write.
class ThrowingSource final : public tarvoss::FrameSource {
public:
    explicit ThrowingSource(tarvoss::FrameSource& inner) : inner_(inner) {}
    const tarvoss::FrameFormat& format() const override { return inner_.format(); }
    std::optional<std::uint64_t> declaredFrames() const override { return inner_.declaredFrames(); }
    ReadResult read(FrameBlock& block) override {
        if (++reads_ == 2) {
            throw std::runtime_error("read");
        }
        return inner_.read(block);
    }

private:
    tarvoss::FrameSource& inner_;
    int reads_ = 0;
};

class ThrowingSink final : public tarvoss::FrameSink {
public:
    explicit ThrowingSink(const tarvoss::FrameFormat& format) : format_(format) {}
    const tarvoss::FrameFormat& format() const override { return format_; }
    bool write(const FrameBlock&) override { throw std::runtime_error("write"); }
    bool finish() override { return true; }
    std::uint64_t framesWritten() const override { return 0; }

private:
    tarvoss::FrameFormat format_;
};

} // namespace

// What a source or sink throws on the reader's or writer's thread ends the input or fails the
// run, as a failed read or a refused block would, on either kind of run.
TEST(LevellingRunThrows, ThrowingSourceOrSinkFailsTheRunInsteadOfTheProgram) {
    for (const tarvoss::RunThreads threads :
         {tarvoss::RunThreads::readerAndWriter, tarvoss::RunThreads::none}) {
        RunParts parts(burstSignal(2, 2000, 1), 2);
        ThrowingSource source(parts.source);
        const RunOutcome read =
            tarvoss::runLevelling(source, parts.leveller, parts.sink, 0, nullptr, 300, threads);
        EXPECT_EQ(read.inputEnd, ReadResult::Status::failed);
        EXPECT_EQ(read.framesRead, 300u);
        EXPECT_EQ(parts.sink.samples().size(), 2u * 300);

        RunParts again(burstSignal(2, 2000, 1), 2);
        ThrowingSink sink(again.source.format());
        EXPECT_EQ(
            tarvoss::runLevelling(again.source, again.leveller, sink, 0, nullptr, 300, threads)
                .stop,
            RunOutcome::Stop::writeFailed);
    }
}

namespace {

// A source that notes the threads it is read on.
class ThreadNotingSource final : public tarvoss::FrameSource {
public:
    explicit ThreadNotingSource(tarvoss::FrameSource& inner) : inner_(inner) {}
    const tarvoss::FrameFormat& format() const override { return inner_.format(); }
    std::optional<std::uint64_t> declaredFrames() const override { return inner_.declaredFrames(); }
    ReadResult read(FrameBlock& block) override {
        readers.push_back(std::this_thread::get_id());
        return inner_.read(block);
    }

    std::vector<std::thread::id> readers;

private:
    tarvoss::FrameSource& inner_;
};

struct CoresCase {
    const char* name;
    unsigned cores;   // the CPUs the run may use
    bool callerReads; // every read is made on the caller's thread
};

void PrintTo(const CoresCase& row, std::ostream* out) {
    *out << row.name;
}

class LevellingRunCores : public ::testing::TestWithParam<CoresCase> {};

// A run of many blocks that may use one core reads, levels and writes on the caller's thread; on
// more it reads on a thread of its own. Either way the frames are those of frame-by-frame
// levelling.
TEST_P(LevellingRunCores, OneCoreRunsOnTheCallersThreadWithTheSameFrames) {
    const CoresCase& c = GetParam();
    const std::vector<std::int16_t> samples = burstSignal(2, 6000, 5);
    RunParts parts(samples, 2);
    ThreadNotingSource source(parts.source);
    RunOutcome outcome;
    std::thread::id caller;
    const bool ran = testsupport::runPinned(c.cores, [&] {
        caller = std::this_thread::get_id();
        outcome = tarvoss::runLevelling(source, parts.leveller, parts.sink, 40, nullptr, 512);
    });
    if (!ran) {
        GTEST_SKIP() << "this machine lets the test use fewer than " << c.cores << " cores";
    }
    EXPECT_TRUE(outcome.ok());
    EXPECT_EQ(outcome.framesWritten, 6000u);
    ASSERT_GT(source.readers.size(), 6000u / 512);
    for (const std::thread::id reader : source.readers) {
        EXPECT_EQ(reader == caller, c.callerReads);
    }
    EXPECT_EQ(parts.sink.samples(), levelFrameByFrame(samples, 2, 40));
}

INSTANTIATE_TEST_SUITE_P(Cores, LevellingRunCores,
                         ::testing::Values(CoresCase{"one_core", 1, true},
                                           CoresCase{"two_cores", 2, false}),
                         [](const ::testing::TestParamInfo<CoresCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
