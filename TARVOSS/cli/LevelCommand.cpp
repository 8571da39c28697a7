// The level command: planning, one job per file on a thread pool, progress on a terminal, the
// lines for each file and the summary, the report, the gain trace and the plot.
#include "LevelCommand.h"
#include "BatchReport.h"
#include "BatchRun.h"
#include "GainTrace.h"
#include "Interrupt.h"
#include "JobResult.h"
#include "LevelJob.h"
#include "PlotFile.h"
#include "PlotRecorder.h"
#include "PlotScene.h"
#include "ProgressDisplay.h"
#include "ResultText.h"
#include "SettingsCheck.h"
#include "TarvossVersion.h"
#include "output/WholeFile.h"
#include "run/UsableCores.h"
#include "text/DisplayWidth.h"
#include "text/PrintableText.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#include <unistd.h>

namespace tarvoss::cli {

using namespace tarvoss::job;

namespace {

namespace fs = std::filesystem;
using batch::FileFigures;
using batch::FileResult;
using batch::FileStatus;
using batch::PlannedFile;

void complain(const std::string& lines) {
    // One line per line of the text, each after the program's name.
    text::printLines(stderr, std::string(programName) + ": ", lines);
}

// One INPUT file, whatever names its output: the lines are the ones that "level INPUT OUTPUT"
// has always printed.
bool isSingleForm(const CliOptions& options, const batch::Plan& plan) {
    std::error_code ignored;
    return options.inputs.size() == 1 && plan.files.size() == 1 &&
           !fs::is_directory(options.inputs.front(), ignored);
}

// A path without a trailing separator, absolute, with links resolved as far as it exists.
fs::path comparablePath(const fs::path& path) {
    std::error_code ignored;
    fs::path resolved = fs::weakly_canonical(fs::absolute(path), ignored).lexically_normal();
    if (resolved.has_relative_path() && resolved.filename().empty()) {
        resolved = resolved.parent_path();
    }
    return resolved;
}

// Whether folder is the folder of the outputs that the run makes as it writes them, or lies
// inside it.
bool madeByTheRun(const fs::path& folder, const CliOptions& options, const batch::Plan& plan) {
    if (!plan.makesFolders || options.output.empty()) {
        return false;
    }
    const fs::path root = comparablePath(options.output);
    const fs::path inside = comparablePath(folder);
    return std::mismatch(root.begin(), root.end(), inside.begin(), inside.end()).first ==
           root.end();
}

// Why the folder of a file that the command writes when the work is done cannot take it
// ("option '--report' names 'no/run.json', whose folder 'no' does not exist; ..."), found
// before the work; empty when it can.
std::string sideFolderRefusal(const char* option, const std::string& path,
                              const CliOptions& options, const batch::Plan& plan) {
    const fs::path folder = fs::path(path).parent_path();
    std::error_code ignored;
    const fs::file_status status = fs::status(folder, ignored);
    if (folder.empty() || fs::is_directory(status) || madeByTheRun(folder, options, plan)) {
        return "";
    }
    const std::string named = std::string("option '") + option + "' names " +
                              batch::quotedPath(path) + ", whose folder " +
                              batch::quotedPath(folder);
    if (fs::exists(status)) {
        return named + " is a file, not a folder; give a file in a folder that exists";
    }
    return named + " does not exist; make the folder first, or give a file in a folder that "
                   "exists";
}

} // namespace

nlohmann::ordered_json settingsJson(const job::LevelSettings& options) {
    using json = nlohmann::ordered_json;
    const GainSettings& gain = options.gain;
    const TimedGainSettings& timed = options.timed;
    const bool linear = gain.transformKind == GainSettings::linearKind;
    const auto frames = [](std::uint32_t value, const std::optional<FrameSpan>& span) {
        return span ? json(span->text()) : json(value);
    };
    const auto decibels = [](const std::optional<std::int32_t>& tenths) {
        return tenths ? json(*tenths / 10.0) : json(nullptr);
    };
    const qelvan::speech::SpeechSettings& speech = options.speech;
    json speechJson = nullptr;
    if (speech.anyRuleOn()) {
        speechJson = {
            {"lookahead_ms", speech.lookaheadMs},
            {"noise_gate_db", decibels(speech.gateDb10)},
            {"pause_ms", speech.pauseMs},
            {"phrase_level_dbfs", decibels(speech.targetLevelDb10)},
            {"strength_percent", speech.strengthPercent},
            {"max_gain_db", speech.maxGainDb10 / 10.0},
            {"min_gain_db", speech.minGainDb10 / 10.0},
            {"ceiling_dbtp", decibels(speech.ceilingDb10)},
            {"ramp_ms", speech.rampMs},
            {"phrase_memory_ms", speech.phraseMemoryMs},
        };
    }
    return {
        {"transform", linear ? "linear" : "tarvoss"},
        {"curve", linear ? json(nullptr) : json(gain.curve)},
        {"multiply_factor", linear ? json(gain.multiplyFactor) : json(nullptr)},
        {"sample_window", frames(gain.sampleWindow, timed.sampleWindow)},
        {"adjuster_window", frames(gain.adjusterWindow, timed.adjusterWindow)},
        {"lookahead_window", frames(gain.lookaheadWindow, timed.lookaheadWindow)},
        {"samples_between_switches",
         frames(gain.samplesBetweenSwitches, timed.samplesBetweenSwitches)},
        {"put_get_delay", gain.putGetDelay},
        {"change_threshold", gain.pctChange},
        {"speech", speechJson},
        {"target_lufs", decibels(options.targetLufsDb10)},
    };
}

std::string sideFileRefusal(const char* option, const std::string& path,
                            const std::vector<fs::path>& used) {
    if (path.empty()) {
        return "";
    }
    if (path == "-") {
        return std::string("option '") + option +
               "' writes a file, not standard output; give a file name";
    }
    std::error_code ignored;
    const fs::path key = fs::weakly_canonical(fs::absolute(path), ignored);
    for (const fs::path& other : used) {
        if (!other.empty() && fs::weakly_canonical(fs::absolute(other), ignored) == key) {
            return std::string("option '") + option + "' names " + batch::quotedPath(path) +
                   ", which the command reads or writes; give another file";
        }
    }
    return "";
}

namespace {

// The figures of analyze as a table, one row per file measured, the loudness of the input and
// of its levelled frames last:
//   FILE       SECONDS  FRAMES  CHANGES  CLIPS  SILENT   LUFS  LRA    TP  LEVELLED LUFS
//   rec/a.wav    3.000  132300       14      2   41000  -27.4  9.1  -3.2          -21.0
// Nothing when no file was measured: the errors say why.
std::string figuresTable(const batch::Plan& plan, const batch::BatchOutcome& outcome) {
    const auto level = [](const std::optional<batch::LoudnessFigures>& figures,
                          double batch::LoudnessFigures::*field) {
        if (!figures || !std::isfinite((*figures).*field)) {
            return std::string(figures ? "-inf" : "-");
        }
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", (*figures).*field);
        return std::string(text);
    };
    std::vector<std::array<std::string, 10>> rows = {{"FILE", "SECONDS", "FRAMES", "CHANGES",
                                                      "CLIPS", "SILENT", "LUFS", "LRA", "TP",
                                                      "LEVELLED LUFS"}};
    for (std::size_t index = 0; index < plan.files.size(); ++index) {
        const std::optional<FileFigures>& figures = outcome.results[index].figures;
        if (outcome.results[index].status != FileStatus::levelled || !figures) {
            continue;
        }
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.3f", figures->durationSeconds());
        using Figures = batch::LoudnessFigures;
        rows.push_back({text::printable(plan.files[index].input.native()), seconds,
                        std::to_string(figures->frames), std::to_string(figures->multiplierChanges),
                        std::to_string(figures->clips), std::to_string(figures->silentFrames),
                        level(figures->loudnessBefore, &Figures::integratedLufs),
                        level(figures->loudnessBefore, &Figures::rangeLu),
                        level(figures->loudnessBefore, &Figures::truePeakDbtp),
                        level(figures->loudnessAfter, &Figures::integratedLufs)});
    }
    if (rows.size() == 1) {
        return "";
    }
    // Lined up by the columns each cell takes on the terminal, not by its bytes: a name may
    // hold characters of several bytes, wide ones and combining marks.
    std::array<std::size_t, 10> widths{};
    for (const auto& row : rows) {
        for (std::size_t column = 0; column < row.size(); ++column) {
            widths[column] = std::max(widths[column], text::displayWidth(row[column]));
        }
    }
    const auto padding = [&widths](const std::string& cell, std::size_t column) {
        return std::string(widths[column] - text::displayWidth(cell), ' ');
    };
    std::string table;
    for (const auto& row : rows) {
        std::string line = row[0] + padding(row[0], 0);
        for (std::size_t column = 1; column < row.size(); ++column) {
            line += "  " + padding(row[column], column) + row[column];
        }
        table += line + "\n";
    }
    return table;
}

// What the jobs share.
struct JobContext {
    const CliOptions& options;
    batch::GainTrace* trace = nullptr;
    std::atomic<bool> settingsRefused{false};
    // With --plot, what the one file's run is drawn from.
    std::shared_ptr<const PlotRecorder> plot;
};

// Tells the job's progress as its first run reads the input; an interrupt cancels the run.
class ProgressWatch final : public job::JobWatch {
public:
    ProgressWatch(batch::FileProgress& progress, const fs::path& input)
        : progress_(progress), input_(input) {}
    void passStarting(unsigned pass, const job::InputFacts& facts) override {
        counting_ = pass == 1;
        rate_ = facts.sampleRate;
        // The input file's size over its frames, so that a compressed file's progress counts
        // its own bytes.
        std::error_code sizeError;
        const auto fileBytes = static_cast<double>(fs::file_size(input_, sizeError));
        frameBytes_ = facts.declaredFrames == 0 || sizeError
                          ? static_cast<double>(facts.blockAlign)
                          : fileBytes / static_cast<double>(facts.declaredFrames);
    }
    void inputBlock(const FrameBlock& block) override {
        if (!counting_) {
            return;
        }
        progress_.advanced(
            static_cast<std::uint64_t>(static_cast<double>(block.frames()) * frameBytes_),
            rate_ == 0 ? 0.0 : static_cast<double>(block.frames()) / rate_);
    }
    bool goOn() override { return !interruptRequested(); }

private:
    batch::FileProgress& progress_;
    fs::path input_;
    bool counting_ = false;
    std::uint32_t rate_ = 0;
    double frameBytes_ = 0;
};

// Levels one file into its output, or for a measurement runs it through the engine and keeps
// the figures only.
FileResult levelFile(const PlannedFile& file, JobContext& context, batch::FileProgress& progress) {
    job::LevelRequest request = batch::requestFor(file, context.options);
    request.recordPlot = !context.options.batch.plot.empty();
    ProgressWatch watch(progress, file.input);
    const job::LevelResult levelled = job::runLevelJob(request, {&watch, context.trace});
    if (levelled.plot) {
        context.plot = levelled.plot;
    }
    if (levelled.settingsRefused) {
        context.settingsRefused = true;
    }
    return batch::fileResultOf(levelled);
}

// What the command tells on the terminal as files finish.
class Terminal final : public batch::BatchObserver {
public:
    Terminal(const CliOptions& options, bool singleForm)
        : quiet_(options.batch.quiet), measuring_(options.command == Command::analyze),
          singleForm_(singleForm),
          progress_(quiet_ || ::isatty(STDERR_FILENO) != 1
                        ? nullptr
                        : std::make_unique<batch::ProgressDisplay>([](std::string_view bytes) {
                              std::fwrite(bytes.data(), 1, bytes.size(), stderr);
                              std::fflush(stderr);
                          })) {}

    void fileFinished(const PlannedFile& file, const FileResult& result) override {
        if (progress_) {
            progress_->clear();
        }
        switch (result.status) {
        case FileStatus::levelled:
            if (!quiet_ && !measuring_) {
                const std::string& line = result.line;
                text::printLines(stdout, "",
                                 singleForm_ ? line
                                             : batch::quotedPath(file.input) + " -> " +
                                                   batch::quotedPath(file.output) + ": " + line);
                std::fflush(stdout);
            }
            // One line for each note.
            for (std::size_t start = 0; start < result.note.size();) {
                const std::size_t end = std::min(result.note.find('\n', start), result.note.size());
                const std::string note = result.note.substr(start, end - start);
                complain(singleForm_ ? note : batch::quotedPath(file.input) + ": " + note);
                start = end + 1;
            }
            break;
        case FileStatus::skipped:
            complain(singleForm_
                         ? result.message
                         : "skipped " + batch::quotedPath(file.input) + ": " + result.message);
            break;
        case FileStatus::failed:
        case FileStatus::cancelled:
            complain(singleForm_ ? result.message
                                 : batch::quotedPath(file.input) + ": " + result.message);
            break;
        case FileStatus::notStarted:
            break;
        }
    }

    void progressed(const batch::BatchProgress& progress) override {
        last_ = progress;
        if (progress_) {
            progress_->update(progress);
        }
    }

    void finish() {
        if (progress_) {
            progress_->finish(last_);
        }
    }

private:
    bool quiet_;
    bool measuring_; // the figures come as a table at the end
    bool singleForm_;
    std::unique_ptr<batch::ProgressDisplay> progress_;
    batch::BatchProgress last_;
};

} // namespace

PreparedLevel prepareLevel(const CliOptions& options) {
    PreparedLevel prepared;
    const auto refuse = [&prepared](const std::string& refusal) {
        complain(refusal);
        std::fprintf(stderr, "Try '%s --help' for more information.\n", programName);
        prepared.status = exitUsage;
        return prepared;
    };
    if (options.command == Command::analyze && options.usesModeRun()) {
        return refuse("analyze measures the gain engine's run; --preset, the speech mode's "
                      "options and --target are for level");
    }
    if (!options.timed.any()) {
        // Without times the settings are the same for every file: check them once, now.
        if (const std::string refusal = settingsRefusal(options.gain, options.timed, 0);
            !refusal.empty()) {
            return refuse(refusal);
        }
    }
    if (const std::string refusal = speechSettingsRefusal(options.speech); !refusal.empty()) {
        return refuse(refusal);
    }
    batch::PlanRequest request{options.inputs, options.output, options.batch.suffix,
                               options.batch.recursive, options.batch.force};
    request.measureOnly = options.command == Command::analyze;
    prepared.plan = batch::planBatch(request);
    const batch::Plan& plan = prepared.plan;
    if (plan.refused()) {
        return refuse(plan.refusal);
    }
    // The files the command reads and writes; each file of an option below joins them, so
    // that no two options name one file either.
    std::vector<fs::path> used;
    for (const PlannedFile& file : plan.files) {
        used.push_back(file.input);
        used.push_back(file.output);
    }
    const std::string logFile = options.logRequested ? options.logFile : std::string();
    for (const auto& [option, path] :
         {std::pair{"--report", options.batch.report},
          std::pair{"--gain-trace", options.batch.gainTrace},
          std::pair{"--plot", options.batch.plot}, std::pair{"--log", logFile}}) {
        if (const std::string refusal = sideFileRefusal(option, path, used); !refusal.empty()) {
            return refuse(refusal);
        }
        used.push_back(path);
        const bool followsOneRun =
            option == std::string("--gain-trace") || option == std::string("--plot");
        std::error_code ignored;
        const fs::file_status status = path.empty() ? fs::file_status() : fs::status(path, ignored);
        if (fs::is_directory(status)) {
            return refuse(std::string("option '") + option + "' names " + batch::quotedPath(path) +
                          ", which is a folder; give a file name");
        }
        // A report, trace or picture is written under a temporary name beside its file and put
        // in place whole, which a device or a FIFO cannot take (a log is written straight in).
        if (option != std::string("--log") && fs::exists(status) && !fs::is_regular_file(status)) {
            return refuse(std::string("option '") + option + "' names " + batch::quotedPath(path) +
                          ", which is " + batch::kindName(status.type()) +
                          ", not a file; give a file name");
        }
        // Written when the work is done: a folder that is not there would lose the work's
        // account (a log is made at the start, and a run goes on without it).
        if (option != std::string("--log") && !path.empty()) {
            if (const std::string refusal = sideFolderRefusal(option, path, options, plan);
                !refusal.empty()) {
                return refuse(refusal);
            }
        }
        // One file's run only: the runs of a folder's files go on side by side.
        if (followsOneRun && !path.empty() && plan.files.size() > 1) {
            return refuse(std::string("option '") + option +
                          "' follows the run of one file, and the INPUT holds " +
                          std::to_string(plan.files.size()) + "\ngive one of the files in " +
                          batch::quotedPath(options.inputs.front()) + " instead");
        }
    }
    for (const std::string& note :
         {unusedSpeechSettingsNote(options), unusedEngineSettingsNote(options)}) {
        if (!note.empty()) {
            complain(note);
        }
    }
    for (const std::string& same : plan.sameRecordings) {
        complain(same);
    }
    for (const std::string& folder : plan.emptyFolders) {
        complain(batch::quotedPath(folder) + " holds no recording" +
                 (options.batch.recursive ? "" : " (give -r to look in its subfolders too)"));
    }
    if (plan.files.empty()) {
        complain(options.command == Command::analyze ? "nothing to measure" : "nothing to level");
        prepared.status = exitFailure;
        return prepared;
    }
    if (options.batch.dryRun) {
        for (const PlannedFile& file : plan.files) {
            text::printLines(stdout, "", batch::dryRunLine(file));
        }
        prepared.status = exitSuccess;
    }
    return prepared;
}

int runLevel(const CliOptions& options, const PreparedLevel& prepared) {
    const batch::Plan& plan = prepared.plan;
    const bool singleForm = isSingleForm(options, plan);
    batch::GainTrace trace;
    JobContext context{options, options.batch.gainTrace.empty() ? nullptr : &trace, {false}, {}};
    Terminal terminal(options, singleForm);
    const unsigned jobs = options.batch.jobs != 0 ? options.batch.jobs : usableCores();
    watchForInterrupt();
    const batch::BatchOutcome outcome = batch::runBatch(
        plan.files, batch::BatchOptions{jobs, plan.makesFolders, &interruptFlag()},
        [&context](const PlannedFile& file, batch::FileProgress& progress) {
            return levelFile(file, context, progress);
        },
        terminal);
    terminal.finish();
    const bool measuring = options.command == Command::analyze;
    const batch::ReportHeader header{programName, version::full, measuring ? "analyze" : "level",
                                     settingsJson(options)};
    const auto reportText = [&] {
        return batch::reportJsonText(batch::batchReport(header, plan.files, outcome));
    };
    if (measuring && options.batch.json) {
        std::fputs(reportText().c_str(), stdout);
    } else if (measuring) {
        std::fputs(figuresTable(plan, outcome).c_str(), stdout);
    }
    if (!singleForm && !options.batch.quiet && !(measuring && options.batch.json)) {
        std::printf("%s\n",
                    batch::countsLine(outcome.counts, measuring ? "measured" : "levelled").c_str());
    }

    bool written = true;
    std::string error;
    if (!options.batch.report.empty()) {
        if (error = writeWholeFile(options.batch.report, reportText()); !error.empty()) {
            complain(error);
            written = false;
        }
    }
    if (!options.batch.gainTrace.empty() && !outcome.results.empty()) {
        const FileResult& result = outcome.results.front();
        if (result.figures) {
            if (!trace.complete()) {
                complain("the gain trace is incomplete: memory ran out");
                written = false;
            }
            error = writeWholeFile(
                options.batch.gainTrace,
                batch::gainTraceCsv(trace.changes(), result.figures->format.sampleRate));
            if (!error.empty()) {
                complain(error);
                written = false;
            }
        }
    }

    if (!options.batch.plot.empty() && !outcome.results.empty() &&
        outcome.results.front().figures && context.plot) {
        const PlotScene scene =
            buildPlotScene(*context.plot, plan.files.front().input.filename().string());
        if (const std::string failure = writePlot(scene, options.batch.plot); !failure.empty()) {
            complain(failure);
            written = false;
        }
    }

    if (context.settingsRefused) {
        return exitUsage;
    }
    const batch::BatchCounts& counts = outcome.counts;
    return counts.failed + counts.skipped + counts.notStarted + counts.cancelled == 0 && written
               ? exitSuccess
               : exitFailure;
}

} // namespace tarvoss::cli
