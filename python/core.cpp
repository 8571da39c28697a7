// tarvoss._core: the level command's planning, levelling and report records for Python. The
// settings arrive as the command line's own arguments, so that they are parsed and checked
// with its rules and messages; the records leave as the report's JSON text. The package around
// it (tarvoss/__init__.py) turns failures into exceptions.
#include "BatchPlan.h"
#include "BatchReport.h"
#include "CliOptions.h"
#include "JobResult.h"
#include "LevelCommand.h"
#include "LevelJob.h"
#include "SettingsCheck.h"
#include "TarvossVersion.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <malloc.h>

#include <chrono>
#include <string>
#include <tuple>
#include <vector>

namespace py = pybind11;
using namespace tarvoss;
using namespace tarvoss::cli;

namespace {

// Options of the command line that are not settings of one file's levelling: they choose the
// inputs and outputs, how many run at once and what is printed, which the caller decides.
bool isBatchOption(std::string_view name) {
    for (const std::string_view batch :
         {"--recursive", "--jobs", "--quiet", "--report", "--gain-trace", "--plot", "--output",
          "--suffix", "--force", "--dry-run", "--json"}) {
        if (name == batch) {
            return true;
        }
    }
    return false;
}

// The settings: (long option name, whether it takes a value), in the help's order.
std::vector<std::tuple<std::string, bool>> settingOptions() {
    std::vector<std::tuple<std::string, bool>> names;
    for (const OptionRow& row : optionTable()) {
        if ((row.scope == Scope::level || row.scope == Scope::writing) &&
            !isBatchOption(row.name)) {
            names.emplace_back(std::string(row.name), !row.valueName.empty());
        }
    }
    return names;
}

// A path as the file system takes it: the bytes that os.fsencode gives for a str or a bytes
// (a name that is not UTF-8, such as a Latin-1 one from os.listdir, keeps its own bytes).
// Called with the interpreter's lock held.
std::string pathArgument(const py::handle& value, const char* what) {
    const py::bytes encoded = py::module_::import("os").attr("fsencode")(value);
    std::string path = encoded;
    if (path.find('\0') != std::string::npos) {
        throw py::value_error(std::string(what) + " holds a NUL byte, which no file name can: " +
                              py::repr(value).cast<std::string>());
    }
    return path;
}

// A path given back: its bytes as os.fsdecode makes them into a str.
py::object pathResult(const std::string& path) {
    return py::module_::import("os").attr("fsdecode")(py::bytes(path));
}

// What a call gives back to the package: a kind ("ok", "settings", "plan", "exists",
// "failed"), a message for the failures, and the file's record as JSON text when there is one.
using Answer = std::tuple<std::string, std::string, std::string>;

Answer answer(const char* kind, std::string message, std::string record = {}) {
    return {kind, std::move(message), std::move(record)};
}

// The command line "command ARGS... -- OPERANDS...", parsed, and checked as the command checks
// it before any work; an empty error when it can be used.
struct Parsed {
    CliOptions options;
    std::string error;
};

Parsed parse(const char* command, const std::vector<std::string>& arguments,
             const std::vector<std::string>& operands) {
    std::vector<std::string> line{command};
    line.insert(line.end(), arguments.begin(), arguments.end());
    line.emplace_back("--");
    line.insert(line.end(), operands.begin(), operands.end());
    ParseResult parsed = parseCommandLine(line);
    if (!parsed.ok) {
        return {{}, parsed.error};
    }
    const CliOptions& options = parsed.options;
    std::string error;
    if (options.command == Command::analyze && options.usesModeRun()) {
        error = "analyze measures the gain engine's run; --preset, the speech mode's options "
                "and --target are for level";
    } else if (!options.timed.any()) {
        // Without times the settings are the same for every rate.
        error = job::settingsRefusal(options.gain, options.timed, 0);
    }
    if (error.empty()) {
        error = job::speechSettingsRefusal(options.speech);
    }
    return {std::move(parsed.options), std::move(error)};
}

// The report record of one file, with the command's settings beside it.
std::string recordText(const CliOptions& options, const batch::PlannedFile& file,
                       const batch::FileResult& result) {
    batch::BatchOutcome outcome;
    outcome.results.push_back(result);
    const batch::ReportHeader header{programName, version::full,
                                     options.command == Command::analyze ? "analyze" : "level",
                                     settingsJson(options)};
    nlohmann::ordered_json report = batch::batchReport(header, {file}, outcome);
    nlohmann::ordered_json record = report["files"].at(0);
    record["settings"] = report["settings"];
    return record.dump();
}

// The job of one file; the file's record, or why it failed.
Answer finished(const CliOptions& options, const batch::PlannedFile& file,
                const job::LevelResult& levelled, std::chrono::steady_clock::time_point start) {
    if (levelled.settingsRefused) {
        return answer("settings", levelled.failure);
    }
    batch::FileResult result = batch::fileResultOf(levelled);
    result.secondsTaken =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const bool ok = result.status == batch::FileStatus::levelled;
    return answer(ok ? "ok" : "failed", result.message, recordText(options, file, result));
}

job::LevelRequest requestFor(const CliOptions& options, const batch::PlannedFile& file) {
    job::LevelRequest request;
    request.input = file.input.string();
    request.output = file.output.string();
    request.measureOnly = file.output.empty();
    request.settings = options;
    request.replaceOutput = true; // the plan has refused what may not be replaced
    return request;
}

// Plans one input into one output as "level INPUT OUTPUT" does, and levels it.
Answer levelFile(const std::string& input, const std::string& output, bool force,
                 const std::vector<std::string>& arguments) {
    const auto start = std::chrono::steady_clock::now();
    Parsed parsed = parse("level", arguments, {input, output});
    if (!parsed.error.empty()) {
        return answer("settings", parsed.error);
    }
    parsed.options.batch.force = force;
    batch::PlanRequest request{{input}, output, "", false, force};
    const batch::Plan plan = batch::planBatch(request);
    if (plan.refused() || plan.files.size() != 1) {
        return answer("plan", plan.refused() ? plan.refusal : "nothing to level");
    }
    const batch::PlannedFile& file = plan.files.front();
    switch (file.action) {
    case batch::PlannedFile::Action::skip:
        return answer("exists", file.message);
    case batch::PlannedFile::Action::fail:
        return answer("failed", file.message);
    case batch::PlannedFile::Action::level:
        break;
    }
    return finished(parsed.options, file, job::runLevelJob(requestFor(parsed.options, file)),
                    start);
}

Answer analyzeFile(const std::string& input, const std::vector<std::string>& arguments) {
    const auto start = std::chrono::steady_clock::now();
    const Parsed parsed = parse("analyze", arguments, {input});
    if (!parsed.error.empty()) {
        return answer("settings", parsed.error);
    }
    batch::PlanRequest request{{input}, "", "", false, false};
    request.measureOnly = true;
    const batch::Plan plan = batch::planBatch(request);
    if (plan.refused() || plan.files.size() != 1) {
        return answer("plan", plan.refused() ? plan.refusal : "nothing to measure");
    }
    const batch::PlannedFile& file = plan.files.front();
    if (file.action == batch::PlannedFile::Action::fail) {
        return answer("failed", file.message);
    }
    return finished(parsed.options, file, job::runLevelJob(requestFor(parsed.options, file)),
                    start);
}

// samples: C-contiguous, of one of the four sample types (checked by the package), frames x
// channels; output: as many samples of the same type.
Answer levelArray(const py::array& samples, py::array& output, std::uint32_t rate,
                  std::uint32_t channels, const std::vector<std::string>& arguments) {
    const auto start = std::chrono::steady_clock::now();
    // Operands that name no file: the settings are all the record needs of them.
    const Parsed parsed = parse("level", arguments, {"-", "-"});
    if (!parsed.error.empty()) {
        return answer("settings", parsed.error);
    }
    job::LevelRequest request;
    request.input = "the samples";
    request.settings = parsed.options;
    FrameFormat& format = request.inputFrames.emplace().format;
    const py::dtype type = samples.dtype();
    if (type.kind() == 'f') {
        format.type = type.itemsize() == 4 ? SampleType::float32 : SampleType::float64;
    } else {
        format.type = type.itemsize() == 2 ? SampleType::int16 : SampleType::int32;
    }
    format.channels = channels;
    format.sampleRate = rate;
    format.validBits = static_cast<std::uint32_t>(type.itemsize() * 8);
    const auto* in = static_cast<const unsigned char*>(samples.data());
    auto* out = static_cast<unsigned char*>(output.mutable_data());
    const auto bytes = static_cast<std::size_t>(samples.nbytes());
    // Read and written where they are: the package keeps both arrays alive for the call.
    request.inputFrames->borrowed = {in, bytes};
    request.outputInto = {out, bytes};
    job::LevelResult levelled;
    {
        py::gil_scoped_release released;
        levelled = job::runLevelJob(request);
    }
    if (levelled.ok() &&
        (!levelled.outputFrames || levelled.outputFrames->view().size() != bytes)) {
        levelled.status = job::LevelResult::Status::failed;
        levelled.failure = "the levelled frames are not as many as the samples";
    }
    batch::PlannedFile file; // no input or output file: null in the record
    return finished(parsed.options, file, levelled, start);
}

Answer checkSettings(const std::vector<std::string>& arguments) {
    const Parsed parsed = parse("level", arguments, {"-", "-"});
    if (!parsed.error.empty()) {
        return answer("settings", parsed.error);
    }
    return answer("ok", "", settingsJson(parsed.options).dump());
}

// The plan of "level INPUT... -o DIR | --suffix TEXT": (refusal, files, empty folders, whether
// the outputs go into a folder of their own); each file (input, output, action, message, line) with
// the action "level", "replace", "skip" or "fail", and its line of a dry run.
using PlannedRow = std::tuple<py::object, py::object, std::string, std::string, std::string>;
std::tuple<std::string, std::vector<PlannedRow>, std::vector<py::object>, bool>
planFiles(const std::vector<py::object>& inputs, const py::object& output, const py::object& suffix,
          bool recursive, bool force) {
    std::vector<std::string> inputPaths;
    for (const py::object& input : inputs) {
        inputPaths.push_back(pathArgument(input, "an input"));
    }
    const std::string outputPath = pathArgument(output, "out_dir");
    const std::string suffixText = pathArgument(suffix, "suffix");
    batch::Plan plan;
    {
        py::gil_scoped_release released;
        plan = batch::planBatch(
            batch::PlanRequest{inputPaths, outputPath, suffixText, recursive, force});
    }
    std::vector<PlannedRow> rows;
    for (const batch::PlannedFile& file : plan.files) {
        const char* action = file.action == batch::PlannedFile::Action::skip   ? "skip"
                             : file.action == batch::PlannedFile::Action::fail ? "fail"
                             : file.replaces                                   ? "replace"
                                                                               : "level";
        rows.emplace_back(pathResult(file.input.string()), pathResult(file.output.string()), action,
                          file.message, batch::dryRunLine(file));
    }
    std::vector<py::object> emptyFolders;
    for (const std::string& folder : plan.emptyFolders) {
        emptyFolders.push_back(pathResult(folder));
    }
    return {plan.refusal, std::move(rows), std::move(emptyFolders), plan.makesFolders};
}

// Lets the allocator keep freed blocks for the next file, as it does by itself unless a
// threshold was given in the environment: levelling allocates and frees the same large
// buffers for every file, and with MALLOC_TRIM_THRESHOLD_=65536 (which Dask's nanny gives its
// workers) they come back from the system page by page for every file, a file with --measure
// taking twice as long. The values are the allocator's own upper limits on 64-bit Linux:
// blocks below 32 MB from the heap, and up to 64 MB freed kept before it is given back.
bool keepFreedMemory() {
    constexpr int mapAbove = 32 << 20;
    constexpr int trimAbove = 64 << 20;
    return mallopt(M_MMAP_THRESHOLD, mapAbove) == 1 && mallopt(M_TRIM_THRESHOLD, trimAbove) == 1;
}

} // namespace

PYBIND11_MODULE(_core, module) {
    module.doc() = "Tarvoss's levelling, planning and report records (used through tarvoss)";
    module.attr("version") = version::full;
    module.attr("report_schema") = batch::reportSchema;
    module.def("setting_options", &settingOptions);
    module.def("check_settings", &checkSettings, py::arg("arguments"));
    module.def(
        "level",
        [](const py::object& input, const py::object& output, bool force,
           const std::vector<std::string>& arguments) {
            const std::string in = pathArgument(input, "in_path");
            const std::string out = pathArgument(output, "out_path");
            py::gil_scoped_release released;
            return levelFile(in, out, force, arguments);
        },
        py::arg("input"), py::arg("output"), py::arg("force"), py::arg("arguments"));
    module.def(
        "analyze",
        [](const py::object& input, const std::vector<std::string>& arguments) {
            const std::string in = pathArgument(input, "in_path");
            py::gil_scoped_release released;
            return analyzeFile(in, arguments);
        },
        py::arg("input"), py::arg("arguments"));
    module.def("level_array", &levelArray, py::arg("samples"), py::arg("output"), py::arg("rate"),
               py::arg("channels"), py::arg("arguments"));
    module.def("keep_freed_memory", &keepFreedMemory);
    module.def("plan", &planFiles, py::arg("inputs"), py::arg("output"), py::arg("suffix"),
               py::arg("recursive"), py::arg("force"));
}
