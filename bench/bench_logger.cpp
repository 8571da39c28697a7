// Logger throughput: lines per second through the queued path (1 and 4 producing threads) and
// the direct path, and the time a producing thread spends per line, each beside spdlog's
// asynchronous logger (basic file sink, blocking queue policy) writing the same message to a
// file of the same folder.
//
// Throughput figures cover making the lines and writing all of them: the clock runs until the
// log has been destroyed (DebugLog) or the thread pool has been joined (spdlog), both of which
// happen only once every line is in the file.
#include "LoggerFactories.h"

#include <benchmark/benchmark.h>
#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/details/thread_pool.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Lines made in one measured batch, shared among the producing threads.
constexpr int linesPerBatch = 200000;
// spdlog's queue slots: its usual default.
constexpr std::size_t spdlogQueueSize = 8192;
// The same look as a brief DebugLog line: time of day, thread id, source position, message.
const char* const spdlogPattern = "[%m/%d %H:%M:%S] %-4t %s:%# %v";

class BenchFolder {
public:
    BenchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarvoss-bench-XXXXXX");
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a temporary folder");
        }
        folder = pattern;
    }
    ~BenchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string file(const char* name) const { return (folder / name).string(); }

private:
    std::filesystem::path folder;
};

BenchFolder& benchFolder() {
    static BenchFolder folder;
    return folder;
}

// Runs `produce(threadIndex, lineCount)` on `threads` threads at once, dividing the batch.
template <typename Produce>
void runProducers(int threads, Produce produce) {
    std::vector<std::thread> producers;
    for (int t = 0; t < threads; ++t) {
        producers.emplace_back(produce, t, linesPerBatch / threads);
    }
    for (std::thread& producer : producers) {
        producer.join();
    }
}

void tarvossBatch(benchmark::State& state, const char* flags) {
    const int threads = static_cast<int>(state.range(0));
    const std::string path = benchFolder().file("tarvoss.log");
    for (auto _ : state) {
        state.PauseTiming();
        DebugLog* log = makeDebugLog(path.c_str(), flags);
        if (log == nullptr || *log->getOutputFileName() == '\0') {
            state.SkipWithError("log not set up");
            delete log;
            break;
        }
        state.ResumeTiming();
        runProducers(threads, [](int t, int count) {
            for (int i = 0; i < count; ++i) {
                LOG_GATE(3, 0x10, 0, "line %d of thread %d: levelled frames written", i, t);
            }
        });
        delete log; // returns once every line is in the file
    }
    state.SetItemsProcessed(state.iterations() * (linesPerBatch / threads) * threads);
}

std::shared_ptr<spdlog::sinks::basic_file_sink_mt> spdlogSink(const std::string& path) {
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path, true);
    sink->set_formatter(std::make_unique<spdlog::pattern_formatter>(
        spdlogPattern, spdlog::pattern_time_type::local, "\r\n"));
    return sink;
}

void spdlogProduce(spdlog::logger& logger, int t, int count) {
    for (int i = 0; i < count; ++i) {
        SPDLOG_LOGGER_INFO(&logger, "line {} of thread {}: levelled frames written", i, t);
    }
}

void BM_QueuedTarvoss(benchmark::State& state) {
    tarvossBatch(state, "*:*");
}

void BM_QueuedSpdlogAsync(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    const std::string path = benchFolder().file("spdlog-async.log");
    for (auto _ : state) {
        state.PauseTiming();
        auto pool = std::make_shared<spdlog::details::thread_pool>(spdlogQueueSize, 1);
        auto logger = std::make_shared<spdlog::async_logger>("async", spdlogSink(path), pool,
                                                             spdlog::async_overflow_policy::block);
        state.ResumeTiming();
        runProducers(threads, [&logger](int t, int count) { spdlogProduce(*logger, t, count); });
        logger.reset();
        pool.reset(); // joins the worker once it has written every queued line
    }
    state.SetItemsProcessed(state.iterations() * (linesPerBatch / threads) * threads);
}

void BM_DirectTarvoss(benchmark::State& state) {
    tarvossBatch(state, "*:* !Q");
}

// spdlog's counterpart of the direct path: the synchronous logger on the same sink.
void BM_DirectSpdlogSync(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    const std::string path = benchFolder().file("spdlog-sync.log");
    for (auto _ : state) {
        state.PauseTiming();
        auto logger = std::make_shared<spdlog::logger>("sync", spdlogSink(path));
        state.ResumeTiming();
        runProducers(threads, [&logger](int t, int count) { spdlogProduce(*logger, t, count); });
        logger.reset(); // flushes and closes the file
    }
    state.SetItemsProcessed(state.iterations() * (linesPerBatch / threads) * threads);
}

// The time one call takes in the producing thread while the writer works in the background.
// The queue is never full here: DebugLog's is unbounded, spdlog's is given room for every line,
// so neither figure includes waiting for the writer.
constexpr int producerLines = 200000;

void BM_ProducerCostTarvoss(benchmark::State& state) {
    DebugLog* log = makeDebugLog(benchFolder().file("tarvoss-producer.log").c_str(), "*:*");
    int i = 0;
    for (auto _ : state) {
        LOG_GATE(3, 0x10, 0, "line %d of thread %d: levelled frames written", ++i, 0);
    }
    delete log; // after the loop: not measured
}

void BM_ProducerCostSpdlogAsync(benchmark::State& state) {
    auto pool = std::make_shared<spdlog::details::thread_pool>(producerLines + 1024, 1);
    auto logger = std::make_shared<spdlog::async_logger>(
        "producer", spdlogSink(benchFolder().file("spdlog-producer.log")), pool,
        spdlog::async_overflow_policy::block);
    int i = 0;
    for (auto _ : state) {
        SPDLOG_LOGGER_INFO(logger, "line {} of thread {}: levelled frames written", ++i, 0);
    }
    logger.reset(); // after the loop: not measured
    pool.reset();
}

BENCHMARK(BM_QueuedTarvoss)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(4)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueuedSpdlogAsync)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(4)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectTarvoss)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(4)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectSpdlogSync)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(4)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProducerCostTarvoss)->Iterations(producerLines);
BENCHMARK(BM_ProducerCostSpdlogAsync)->Iterations(producerLines);

} // namespace

BENCHMARK_MAIN();
