// tarvoss-cli on many files: a folder tree with good and bad recordings levelled in parallel,
// outputs byte for byte those of one file at a time, existing outputs, dry runs, refusals
// before any work, the report and the gain trace against the run's own figures, progress only
// on a terminal, and an interruption in the middle.
#include "ReportShape.h"
#include "SoundTestFiles.h"
#include "TestFiles.h"
#include "text/Utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using soundtest::burstSignal;
using soundtest::pcmWave;
using testfiles::readFile;
using testfiles::writeFile;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Every file below folder, as relative paths, sorted.
std::vector<std::string> filesBelow(const fs::path& folder) {
    std::vector<std::string> names;
    if (!fs::is_directory(folder)) {
        return names;
    }
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            names.push_back(entry.path().lexically_relative(folder).generic_string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> partialFilesBelow(const fs::path& folder) {
    std::vector<std::string> names;
    for (const std::string& name : filesBelow(folder)) {
        if (name.find(".partial-") != std::string::npos) {
            names.push_back(name);
        }
    }
    return names;
}

// The pieces of text between the separators; a number at the start of a piece reads with stoull
// ("132300 frames (3.000 s at 44100 Hz)", " 57 multiplier changes", " 12 clips").
std::vector<std::string> splitOn(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find(separator, start)) != std::string::npos;
         start = end + 1) {
        pieces.push_back(text.substr(start, end - start));
    }
    std::string last = text.substr(start);
    if (!last.empty() && last.back() == '\n') {
        last.pop_back();
    }
    pieces.push_back(last);
    return pieces;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// rec/a.wav (stereo, 3 s), rec/b.wav (mono, 2 s), rec/sub/c.wav (stereo, 1 s at 22050 Hz),
// rec/sub/bad.wav (text), rec/notes.txt.
class BatchCliTest : public ::testing::Test {
public:
    std::string at(const std::string& relative) const { return dir.file(relative); }

protected:
    void SetUp() override {
        ASSERT_TRUE(dir.valid());
        fs::create_directories(dir.path() / "rec" / "sub");
        writeFile(at("rec/a.wav"), pcmWave(2, 44100, burstSignal(2, 3 * 44100, 1)));
        writeFile(at("rec/b.wav"), pcmWave(1, 44100, burstSignal(1, 2 * 44100, 2)));
        writeFile(at("rec/sub/c.wav"), pcmWave(2, 22050, burstSignal(2, 22050, 3)));
        writeFile(at("rec/sub/bad.wav"), "not a recording");
        writeFile(at("rec/notes.txt"), "not a recording either");
    }

    // Levels rec/ into out/ one file at a time with the extra options, and interrupts the run
    // while the last file, seconds of work, is under way.
    void interruptTheLastFile(const std::vector<std::string>& extra);

    std::vector<char*> argv(std::vector<std::string>& line) const {
        std::vector<char*> pointers;
        for (std::string& argument : line) {
            pointers.push_back(argument.data());
        }
        pointers.push_back(nullptr);
        return pointers;
    }

    // Runs tarvoss-cli in the test's folder, standard output and error into files.
    Outcome run(const std::vector<std::string>& arguments) const {
        std::vector<std::string> line = {TARVOSS_CLI};
        line.insert(line.end(), arguments.begin(), arguments.end());
        std::vector<char*> pointers = argv(line);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, at("stdout.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, at("stderr.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
        pid_t child = 0;
        Outcome outcome;
        const int spawned =
            posix_spawn(&child, pointers[0], &actions, nullptr, pointers.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            ADD_FAILURE() << "cannot run " << pointers[0];
            return outcome;
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        outcome.out = readFile(at("stdout.txt"));
        outcome.err = readFile(at("stderr.txt"));
        return outcome;
    }

    // Half a gigabyte of silence in a sparse file: seconds of work.
    void writeLongSilence(const std::string& relative) const {
        const std::string path = at(relative);
        writeFile(path,
                  riffbytes::riff("WAVE", riffbytes::chunk("fmt ", riffbytes::pcmFormat(2, 44100)) +
                                              riffbytes::chunkDeclaring("data", 512u << 20, ""))
                      .substr(0, 44));
        ASSERT_EQ(::truncate(path.c_str(), 44 + (std::int64_t{512} << 20)), 0);
    }

    // The same with standard error on a pseudo-terminal; err is what the terminal received.
    // meanwhile, when given, is called with the program's process once it runs.
    Outcome runOnTerminal(const std::vector<std::string>& arguments,
                          const std::function<void(pid_t)>& meanwhile = {}) const {
        std::vector<std::string> line = {TARVOSS_CLI};
        line.insert(line.end(), arguments.begin(), arguments.end());
        std::vector<char*> pointers = argv(line);
        const std::string outPath = at("stdout.txt");
        const std::string folder = dir.path().string();
        int terminal = -1;
        const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
        if (child == 0) {
            // Only calls that are safe between fork and exec.
            const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out < 0 || ::dup2(out, 1) < 0 || ::chdir(folder.c_str()) != 0) {
                ::_exit(126);
            }
            ::signal(SIGINT, SIG_DFL);
            ::execve(pointers[0], pointers.data(), environ);
            ::_exit(127);
        }
        Outcome outcome;
        if (child < 0) {
            ADD_FAILURE() << "no pseudo-terminal";
            return outcome;
        }
        if (meanwhile) {
            meanwhile(child);
        }
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(terminal, buffer, sizeof buffer);
            if (got <= 0) {
                break; // EIO once the child and its terminal are gone
            }
            outcome.err.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(terminal);
        int status = 0;
        ::waitpid(child, &status, 0);
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        outcome.out = readFile(outPath);
        return outcome;
    }

    testfiles::TempFolder dir{"tarvoss-batchcli"};
};

TEST_F(BatchCliTest, FolderTreeInParallelGivesTheFilesOfSerialRunsAndReportsTheBadOne) {
    const Outcome parallel = run({"level", "-r", "rec", "-o", "out", "-j", "4"});
    EXPECT_EQ(parallel.status, 1) << parallel.err;
    EXPECT_NE(parallel.err.find("'rec/sub/bad.wav': not a sound file"), std::string::npos)
        << parallel.err;
    const std::vector<std::string> lines = linesOf(parallel.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "3 levelled, 0 skipped, 1 failed");
    EXPECT_EQ(lines.size(), 4u) << parallel.out;
    EXPECT_EQ(filesBelow(at("out")), (std::vector<std::string>{"a.wav", "b.wav", "sub/c.wav"}));

    // One file at a time, each on its own: the same bytes.
    for (const char* name : {"a.wav", "b.wav", "sub/c.wav"}) {
        const std::string serial = at(std::string("serial-") + fs::path(name).filename().string());
        const Outcome one = run({"level", at(std::string("rec/") + name), serial});
        ASSERT_EQ(one.status, 0) << one.err;
        EXPECT_TRUE(readFile(at(std::string("out/") + name)) == readFile(serial)) << name;
    }
}

TEST_F(BatchCliTest, ExistingOutputsAreSkippedUnlessForced) {
    fs::create_directories(at("out"));
    writeFile(at("out/a.wav"), "an earlier output");
    const Outcome skipped = run({"level", "rec/a.wav", "rec/b.wav", "-o", "out"});
    EXPECT_EQ(skipped.status, 1);
    EXPECT_NE(skipped.err.find("skipped 'rec/a.wav': 'out/a.wav' exists; give -f/--force to "
                               "replace it"),
              std::string::npos)
        << skipped.err;
    EXPECT_TRUE(readFile(at("out/a.wav")) == "an earlier output");
    EXPECT_TRUE(fs::exists(at("out/b.wav")));
    EXPECT_NE(skipped.out.find("1 levelled, 1 skipped, 0 failed"), std::string::npos);

    // One INPUT and one OUTPUT: refused the same way, with its own short message.
    const Outcome single = run({"level", "rec/a.wav", "out/a.wav"});
    EXPECT_EQ(single.status, 1);
    EXPECT_EQ(single.err, "tarvoss-cli: 'out/a.wav' exists; give -f/--force to replace it\n");
    EXPECT_TRUE(readFile(at("out/a.wav")) == "an earlier output");

    const Outcome forced = run({"level", "-f", "rec/a.wav", "rec/b.wav", "-o", "out"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(readFile(at("out/a.wav")).substr(0, 4), "RIFF");
}

TEST_F(BatchCliTest, DryRunListsWhatWouldBeWrittenAndWritesNothing) {
    writeFile(at("rec/a-lev.wav"), "an earlier output");
    const Outcome dry = run({"level", "-n", "-r", "rec", "--suffix", "-lev"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(linesOf(dry.out),
              (std::vector<std::string>{
                  "would skip 'rec/a.wav': 'rec/a-lev.wav' exists; give -f/--force to replace it",
                  "would level 'rec/b.wav' into 'rec/b-lev.wav'",
                  "would level 'rec/sub/bad.wav' into 'rec/sub/bad-lev.wav'",
                  "would level 'rec/sub/c.wav' into 'rec/sub/c-lev.wav'"}));
    EXPECT_EQ(filesBelow(at("rec")),
              (std::vector<std::string>{"a-lev.wav", "a.wav", "b.wav", "notes.txt", "sub/bad.wav",
                                        "sub/c.wav"}));
}

struct RefusalCase {
    const char* name;
    std::function<std::vector<std::string>(const BatchCliTest&)> arguments;
    const char* found; // in the first line of standard error
};

void PrintTo(const RefusalCase& row, std::ostream* out) {
    *out << row.name;
}

class BatchRefusalTest : public BatchCliTest, public ::testing::WithParamInterface<RefusalCase> {};

// Refused with status 2 before anything is written.
TEST_P(BatchRefusalTest, RefusesBeforeAnyWork) {
    const Outcome outcome = run(GetParam().arguments(*this));
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    const std::string first = outcome.err.substr(0, outcome.err.find('\n'));
    EXPECT_NE(first.find(GetParam().found), std::string::npos) << outcome.err;
    EXPECT_FALSE(fs::exists(at("out")));
    EXPECT_EQ(partialFilesBelow(dir.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, BatchRefusalTest,
    ::testing::Values(
        RefusalCase{
            "outputs_that_collide",
            [](const BatchCliTest& t) {
                writeFile(t.at("rec/sub/a.wav"), "x");
                return std::vector<std::string>{"level", "rec/a.wav", "rec/sub/a.wav", "-o", "out"};
            },
            "would both be levelled into 'out/a.wav'"},
        RefusalCase{"output_folder_is_the_input_folder",
                    [](const BatchCliTest&) {
                        return std::vector<std::string>{"level", "rec/a.wav", "-o", "rec"};
                    },
                    "which is an input"},
        RefusalCase{"standard_input",
                    [](const BatchCliTest&) {
                        return std::vector<std::string>{"level", "-", "out/x.wav"};
                    },
                    "cannot be read from standard input"},
        RefusalCase{"standard_output",
                    [](const BatchCliTest&) {
                        return std::vector<std::string>{"level", "rec/a.wav", "-"};
                    },
                    "cannot be written to standard output"},
        RefusalCase{"fifo_as_input",
                    [](const BatchCliTest& t) {
                        ::mkfifo(t.at("pipe.wav").c_str(), 0600);
                        return std::vector<std::string>{"level", "pipe.wav", "out/x.wav"};
                    },
                    "INPUT 'pipe.wav' is a FIFO"},
        // Found before the work, not when the report is written at its end.
        RefusalCase{"report_in_a_folder_that_is_not_there",
                    [](const BatchCliTest&) {
                        return std::vector<std::string>{"level", "rec/a.wav", "-o",
                                                        "out",   "--report",  "no/such/run.json"};
                    },
                    "option '--report' names 'no/such/run.json', whose folder 'no/such' does not "
                    "exist"},
        RefusalCase{"plot_under_a_file",
                    [](const BatchCliTest&) {
                        return std::vector<std::string>{"level", "rec/a.wav", "out/a.wav", "--plot",
                                                        "rec/b.wav/run.svg"};
                    },
                    "whose folder 'rec/b.wav' is a file, not a folder"},
        RefusalCase{"report_names_an_input",
                    [](const BatchCliTest&) {
                        return std::vector<std::string>{"level", "rec/a.wav", "-o",
                                                        "out",   "--report",  "rec/a.wav"};
                    },
                    "option '--report' names 'rec/a.wav'"},
        // The log would be made over the recording, and the recording rotated to .bak1.
        RefusalCase{"log_names_an_input",
                    [](const BatchCliTest&) {
                        return std::vector<std::string>{"level", "rec/a.wav", "-o",
                                                        "out",   "--log",     "rec/a.wav"};
                    },
                    "option '--log' names 'rec/a.wav'"},
        RefusalCase{"log_names_the_output",
                    [](const BatchCliTest&) {
                        return std::vector<std::string>{"level", "rec/a.wav", "out/a.wav", "--log",
                                                        "out/a.wav"};
                    },
                    "option '--log' names 'out/a.wav'"},
        RefusalCase{"log_names_the_dumped_recording",
                    [](const BatchCliTest&) {
                        return std::vector<std::string>{"dump",  "rec/a.wav", "--output",
                                                        "d.txt", "--log",     "rec/a.wav"};
                    },
                    "option '--log' names 'rec/a.wav'"},
        RefusalCase{"report_and_gain_trace_name_one_file",
                    [](const BatchCliTest&) {
                        return std::vector<std::string>{"level",    "rec/a.wav", "out/a.wav",
                                                        "--report", "side.txt",  "--gain-trace",
                                                        "side.txt"};
                    },
                    "option '--gain-trace' names 'side.txt'"},
        RefusalCase{"gain_trace_to_standard_output",
                    [](const BatchCliTest&) {
                        return std::vector<std::string>{"level", "rec/a.wav", "out/a.wav",
                                                        "--gain-trace", "-"};
                    },
                    "option '--gain-trace' writes a file, not standard output"},
        // Known before any work: it would fail only once the files were levelled.
        RefusalCase{"report_to_a_device",
                    [](const BatchCliTest&) {
                        return std::vector<std::string>{"level", "rec",      "-o",
                                                        "out",   "--report", "/dev/null"};
                    },
                    "option '--report' names '/dev/null', which is a character device, not a "
                    "file; give a file name"},
        RefusalCase{"speech_mode_for_analyze",
                    [](const BatchCliTest&) {
                        return std::vector<std::string>{"analyze", "rec", "--preset", "speech"};
                    },
                    "analyze measures the gain engine's run"},
        RefusalCase{"hold_time_beyond_every_window",
                    [](const BatchCliTest&) {
                        return std::vector<std::string>{
                            "level", "rec", "-o", "out", "--samples-between-switches", "40000"};
                    },
                    "option '--samples-between-switches' needs a number from 1 to the sample "
                    "window (2200), not '40000'"},
        RefusalCase{"mistyped_option",
                    [](const BatchCliTest&) {
                        return std::vector<std::string>{"level", "rec", "-o", "out", "--recursiv"};
                    },
                    "did you mean '--recursive'?"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_F(BatchCliTest, ReportHasTheDocumentedShapeAndTheRunsFigures) {
    const Outcome outcome =
        run({"level", "-r", "rec", "-o", "out", "--measure", "--report", "run.json"});
    EXPECT_EQ(outcome.status, 1) << outcome.err;
    const auto report = nlohmann::ordered_json::parse(readFile(at("run.json")), nullptr, false);
    ASSERT_TRUE(report.is_object()) << readFile(at("run.json"));
    const auto example = reportshape::documentedExample(TARVOSS_README);
    ASSERT_TRUE(example.is_object());

    for (const char* key : {"schema", "tool", "command", "settings", "summary"}) {
        EXPECT_EQ(reportshape::shapeOf(report[key]), reportshape::shapeOf(example[key])) << key;
    }
    ASSERT_EQ(report["files"].size(), 4u);
    // Plan order: a.wav, b.wav, sub/bad.wav, sub/c.wav.
    EXPECT_EQ(report["files"][2]["input"], "rec/sub/bad.wav");
    EXPECT_EQ(reportshape::shapeOf(report["files"][2]), reportshape::shapeOf(example["files"][1]));
    const std::vector<std::string> summaries = linesOf(outcome.out);
    ASSERT_EQ(summaries.size(), 4u); // three files and the counts
    for (const int index : {0, 1, 3}) {
        const auto& file = report["files"][index];
        SCOPED_TRACE(file["input"].get<std::string>());
        EXPECT_EQ(reportshape::shapeOf(file), reportshape::shapeOf(example["files"][0]));
        // The summary line of the same file (lines come as files finish) has the same counts.
        std::string start(1, '\'');
        start += file["input"].get<std::string>() + "' -> ";
        const auto line = *std::find_if(summaries.begin(), summaries.end(),
                                        [&](auto& text) { return text.rfind(start, 0) == 0; });
        EXPECT_NE(line.find(std::to_string(file["frames"].get<std::uint64_t>()) + " frames"),
                  std::string::npos)
            << line;
        EXPECT_NE(
            line.find(std::to_string(file["multiplier_changes"].get<int>()) + " multiplier change"),
            std::string::npos)
            << line;
    }
    EXPECT_EQ(report["files"][0]["frames"], 3 * 44100);
    EXPECT_EQ(report["files"][3]["format"]["sample_rate"], 22050);
    EXPECT_EQ(report["files"][1]["format"]["channels"], 1);
    EXPECT_EQ(report["summary"]["levelled"], 3);
    EXPECT_EQ(report["summary"]["failed"], 1);
}

TEST_F(BatchCliTest, ReportSettingsSayHowTheFilesWereLevelled) {
    const Outcome outcome = run({"level", "rec/a.wav", "a.wav", "--preset", "speech", "--target",
                                 "-16", "--adjuster-window", "50ms", "--report", "run.json"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const auto report = nlohmann::ordered_json::parse(readFile(at("run.json")), nullptr, false);
    ASSERT_TRUE(report.is_object());
    const auto& settings = report["settings"];
    EXPECT_EQ(settings["adjuster_window"], "50ms");
    EXPECT_EQ(settings["sample_window"], 2200);
    ASSERT_TRUE(settings["speech"].is_object()) << settings.dump();
    EXPECT_EQ(settings["speech"]["lookahead_ms"], 1500);
    EXPECT_EQ(settings["target_lufs"], -16.0);

    ASSERT_EQ(run({"level", "rec/a.wav", "b.wav", "--report", "plain.json"}).status, 0);
    const auto plain = nlohmann::ordered_json::parse(readFile(at("plain.json")), nullptr, false);
    EXPECT_TRUE(plain["settings"]["speech"].is_null());
    EXPECT_TRUE(plain["settings"]["target_lufs"].is_null());
}

// Folders hold other containers and depths too; the report says what each file is.
TEST_F(BatchCliTest, FoldersOfOtherFormatsAreLevelledAndTheReportSaysWhatEachIs) {
    if (std::system("command -v sox >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "no sox";
    }
    fs::create_directories(at("more"));
    ASSERT_EQ(std::system(("sox '" + at("rec/a.wav") + "' -b 24 '" + at("more/deep.wav") +
                           "' && sox '" + at("rec/b.wav") + "' '" + at("more/talk.flac") + "'")
                              .c_str()),
              0);
    const Outcome outcome = run({"level", "more", "-o", "out", "--report", "run.json"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(filesBelow(at("out")), (std::vector<std::string>{"deep.wav", "talk.flac"}));
    const auto report = nlohmann::ordered_json::parse(readFile(at("run.json")), nullptr, false);
    ASSERT_TRUE(report.is_object());
    EXPECT_EQ(report["files"][0]["format"]["sample_type"], "int32");
    EXPECT_EQ(report["files"][0]["format"]["bits"], 24);
    EXPECT_EQ(report["files"][0]["frames"], 3 * 44100);
    EXPECT_EQ(report["files"][1]["format"]["channels"], 1);
    EXPECT_EQ(report["files"][1]["frames"], 2 * 44100);
}

// A loudness target levels with the gain engine and then a constant gain: the report holds
// each file's own format and the engine's counts, as the plain run's report does.
TEST_F(BatchCliTest, ReportOfATargetRunSaysWhatEachFileIsAndWhatTheEngineCounted) {
    if (std::system("command -v sox >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "no sox";
    }
    fs::create_directories(at("more"));
    ASSERT_EQ(
        std::system(("sox '" + at("rec/a.wav") + "' -b 24 '" + at("more/deep.wav") + "'").c_str()),
        0);
    ASSERT_EQ(run({"level", "more", "-o", "plain", "--report", "plain.json"}).status, 0);
    const Outcome outcome =
        run({"level", "more", "-o", "out", "--target", "-16", "--report", "run.json"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const auto plain = nlohmann::ordered_json::parse(readFile(at("plain.json")), nullptr, false);
    const auto report = nlohmann::ordered_json::parse(readFile(at("run.json")), nullptr, false);
    ASSERT_TRUE(plain.is_object());
    ASSERT_TRUE(report.is_object());
    const auto& levelled = report["files"][0];
    EXPECT_EQ(levelled["format"], plain["files"][0]["format"]);
    EXPECT_EQ(levelled["format"]["bits"], 24);
    EXPECT_GT(plain["files"][0]["multiplier_changes"], 0);
    for (const char* key : {"frames", "multiplier_changes", "clips", "silent_frames"}) {
        EXPECT_EQ(levelled[key], plain["files"][0][key]) << key;
    }
}

// The speech mode and a loudness target write their output as the plain run does: --bits and
// --no-metadata are followed, and what is to be said of the input is said.
TEST_F(BatchCliTest, SpeechModeAndTargetRunFollowTheOutputChoicesAndSayWhatTheInputIs) {
    const std::string frames = soundtest::sampleBytes(burstSignal(2, 44100, 4));
    writeFile(at("tagged.wav"),
              riffbytes::riff(
                  "WAVE", riffbytes::chunk("fmt ", riffbytes::pcmFormat(2, 44100)) +
                              riffbytes::chunk("LIST", std::string("INFOINAM\4\0\0\0Talk", 16)) +
                              riffbytes::chunk("data", frames)));
    // Its data chunk says it holds twice the frames that are there.
    writeFile(at("short.wav"),
              riffbytes::riff(
                  "WAVE", riffbytes::chunk("fmt ", riffbytes::pcmFormat(2, 44100)) +
                              riffbytes::chunkDeclaring(
                                  "data", static_cast<std::uint32_t>(2 * frames.size()), frames)));
    const std::vector<std::vector<std::string>> modes = {{"--preset", "speech"},
                                                         {"--target", "-20"}};
    for (const std::vector<std::string>& mode : modes) {
        SCOPED_TRACE(mode.front());
        std::vector<std::string> line = {"level",  "-f", "tagged.wav",   "out.wav",
                                         "--bits", "24", "--no-metadata"};
        line.insert(line.end(), mode.begin(), mode.end());
        const Outcome chosen = run(line);
        ASSERT_EQ(chosen.status, 0) << chosen.err;
        const std::string written = readFile(at("out.wav"));
        const std::string format = soundtest::chunkPayload(written, "fmt ");
        ASSERT_GE(format.size(), 16u);
        EXPECT_EQ(static_cast<unsigned char>(format[14]), 24); // bits per sample
        EXPECT_EQ(soundtest::chunkPayload(written, "LIST"), "");

        line = {"level", "-f", "short.wav", "short-out.wav"};
        line.insert(line.end(), mode.begin(), mode.end());
        const Outcome shortened = run(line);
        ASSERT_EQ(shortened.status, 0) << shortened.err;
        EXPECT_NE(shortened.err.find("the file ends before its data chunk does"), std::string::npos)
            << shortened.err;
    }
}

// The speech mode levels without the gain engine: the report has no multiplier changes or
// clips to give, but the input's silent frames are the plain run's.
TEST_F(BatchCliTest, ReportOfTheSpeechModeGivesNoEngineCounts) {
    ASSERT_EQ(run({"level", "rec/a.wav", "plain.wav", "--report", "plain.json"}).status, 0);
    const Outcome outcome =
        run({"level", "rec/a.wav", "speech.wav", "--preset", "speech", "--report", "run.json"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const auto plain = nlohmann::ordered_json::parse(readFile(at("plain.json")), nullptr, false);
    const auto report = nlohmann::ordered_json::parse(readFile(at("run.json")), nullptr, false);
    ASSERT_TRUE(plain.is_object());
    ASSERT_TRUE(report.is_object());
    const auto& levelled = report["files"][0];
    EXPECT_TRUE(levelled["multiplier_changes"].is_null()) << levelled.dump();
    EXPECT_TRUE(levelled["clips"].is_null()) << levelled.dump();
    EXPECT_GT(plain["files"][0]["silent_frames"], 0);
    EXPECT_EQ(levelled["silent_frames"], plain["files"][0]["silent_frames"]);
}

// A folder with a link to one of its recordings levels the recording once, under its own name
// (the link's sorts first), and says so instead of passing over the link without a word.
TEST_F(BatchCliTest, LinksToOneRecordingAreLevelledOnceSayingSo) {
    fs::create_symlink("a.wav", at("rec/a-copy.wav"));
    const Outcome outcome = run({"level", "rec", "-o", "out"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(filesBelow(at("out")), (std::vector<std::string>{"a.wav", "b.wav"}));
    EXPECT_NE(outcome.err.find("tarvoss-cli: 'rec/a-copy.wav' is 'rec/a.wav' under another name"),
              std::string::npos)
        << outcome.err;
}

TEST_F(BatchCliTest, FolderWithoutRecordingsIsNothingToLevel) {
    fs::create_directories(at("empty/sub"));
    writeFile(at("empty/sub/a.wav"), "x");
    const Outcome outcome = run({"level", "empty", "-o", "out"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "tarvoss-cli: 'empty' holds no recording (give -r to look in its "
                           "subfolders too)\ntarvoss-cli: nothing to level\n");
    EXPECT_FALSE(fs::exists(at("out")));
}

// The report's folder lies in the output folder, which the run makes, but no output went there.
TEST_F(BatchCliTest, ReportThatCannotBeWrittenFailsTheCommandAndKeepsTheOutputs) {
    const Outcome outcome =
        run({"level", "rec/a.wav", "rec/b.wav", "-o", "out", "--report", "out/no/such/run.json"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find("cannot write 'out/no/such/run.json': No such file or directory"),
              std::string::npos)
        << outcome.err;
    EXPECT_EQ(filesBelow(at("out")), (std::vector<std::string>{"a.wav", "b.wav"}));
}

TEST_F(BatchCliTest, GainTraceHoldsEveryChangeTheRunCounts) {
    const Outcome outcome = run({"level", "rec/a.wav", "out.wav", "--gain-trace", "trace.csv"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // "132300 frames (3.000 s at 44100 Hz), 57 multiplier changes, 12 clips"
    const std::vector<std::string> summary = splitOn(outcome.out, ',');
    ASSERT_GE(summary.size(), 3u) << outcome.out;
    const std::uint64_t changes = std::stoull(summary[1]);
    const std::uint64_t clipCount = std::stoull(summary[2]);
    EXPECT_NE(summary[1].find("multiplier change"), std::string::npos) << outcome.out;
    EXPECT_NE(summary[2].find("clip"), std::string::npos) << outcome.out;

    const std::vector<std::string> rows = linesOf(readFile(at("trace.csv")));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), "frame,seconds,old,new,reason");
    EXPECT_EQ(rows.size() - 1, changes);
    std::uint64_t clips = 0;
    std::uint64_t previous = 0;
    std::string previousNew;
    for (std::size_t index = 1; index < rows.size(); ++index) {
        // frame,seconds,old,new,reason
        const std::vector<std::string> fields = splitOn(rows[index], ',');
        ASSERT_EQ(fields.size(), 5u) << rows[index];
        const std::uint64_t frame = std::stoull(fields[0]);
        EXPECT_GE(frame, previous) << rows[index];
        EXPECT_LT(frame, 3u * 44100) << rows[index];
        const std::size_t point = fields[1].find('.');
        ASSERT_NE(point, std::string::npos) << rows[index];
        EXPECT_EQ(fields[1].size() - point - 1, 6u) << rows[index];
        EXPECT_EQ(std::stoull(fields[1].substr(0, point)), frame / 44100) << rows[index];
        EXPECT_EQ(std::stoull(fields[1].substr(point + 1)), frame % 44100 * 1000000 / 44100)
            << rows[index];
        if (index > 1) {
            // Each change starts from the multiplier the one before it left.
            EXPECT_EQ(fields[2], previousNew) << rows[index];
        }
        EXPECT_TRUE(fields[4] == "silence" || fields[4] == "clip") << rows[index];
        previousNew = fields[3];
        previous = frame;
        clips += fields[4] == "clip" ? 1 : 0;
    }
    EXPECT_EQ(clips, clipCount);
}

TEST_F(BatchCliTest, ProgressIsShownOnlyOnATerminal) {
    const Outcome terminal = runOnTerminal({"level", "-r", "rec", "-o", "out"});
    EXPECT_EQ(terminal.status, 1);
    EXPECT_NE(terminal.err.find("\r\x1b[K"), std::string::npos) << terminal.err;
    EXPECT_NE(terminal.err.find("4 of 4 files, "), std::string::npos) << terminal.err;
    EXPECT_NE(terminal.err.find("x real time, "), std::string::npos) << terminal.err;
    EXPECT_NE(terminal.err.find("'rec/sub/bad.wav': not a sound file"), std::string::npos);

    const Outcome file = run({"level", "-f", "-r", "rec", "-o", "out"});
    EXPECT_EQ(file.status, 1);
    EXPECT_EQ(file.err.find("real time"), std::string::npos) << file.err;
    EXPECT_EQ(file.err.find('\r'), std::string::npos) << file.err;

    const Outcome quiet = runOnTerminal({"level", "-q", "-f", "-r", "rec", "-o", "out"});
    EXPECT_EQ(quiet.status, 1);
    EXPECT_EQ(quiet.err.find("real time"), std::string::npos) << quiet.err;
    EXPECT_EQ(quiet.out, "");
}

void BatchCliTest::interruptTheLastFile(const std::vector<std::string>& extra) {
    writeLongSilence("rec/z.wav"); // last in the plan
    fs::remove(at("rec/sub/bad.wav"));
    fs::remove(at("run.log")); // an earlier call's

    std::vector<std::string> line = {TARVOSS_CLI, "level",    "-r",    "rec",
                                     "-o",        "out",      "-j",    "1",
                                     "--report",  "run.json", "--log", "run.log"};
    line.insert(line.end(), extra.begin(), extra.end());
    std::vector<char*> pointers = argv(line);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, at("stdout.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, pointers[0], &actions, &attributes, pointers.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);

    // One job at a time in the plan's order, and the log tells every whole second of frames
    // that a run takes: a fourth second can only be z.wav's, whose first run (for a target,
    // the one that measures and writes nothing) is then under way.
    const auto bigUnderWay = [&] {
        return readFile(at("run.log")).find("Time is 4 seconds") != std::string::npos;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!bigUnderWay() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const bool started = bigUnderWay();
    ::kill(child, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(started) << "the last file's run did not begin";
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_EQ(filesBelow(at("out")), (std::vector<std::string>{"a.wav", "b.wav", "sub/c.wav"}));
    // The summary and the report still say what was done.
    EXPECT_EQ(linesOf(readFile(at("stdout.txt"))).back(),
              "3 levelled, 0 skipped, 0 failed, 1 cancelled");
    const auto report = nlohmann::ordered_json::parse(readFile(at("run.json")), nullptr, false);
    ASSERT_TRUE(report.is_object());
    EXPECT_EQ(report["files"][3]["input"], "rec/z.wav");
    EXPECT_EQ(report["files"][3]["status"], "cancelled");
    EXPECT_EQ(report["files"][3]["message"],
              "cancelled before the end; 'out/z.wav' was not written");
    EXPECT_EQ(report["summary"]["cancelled"], 1);
    EXPECT_EQ(report["summary"]["not_started"], 0);
    std::vector<std::string> serialLine = {"level", "rec/a.wav", "serial.wav"};
    serialLine.insert(serialLine.end(), extra.begin(), extra.end());
    const Outcome serial = run(serialLine);
    ASSERT_EQ(serial.status, 0) << serial.err;
    EXPECT_TRUE(readFile(at("out/a.wav")) == readFile(at("serial.wav")));
}

TEST_F(BatchCliTest, InterruptLeavesTheFinishedOutputsAndNoPartialFile) {
    interruptTheLastFile({});
}

// Ctrl-C while four files are levelled at once, on a terminal: each of them is cancelled (or,
// had it just ended, levelled), none is reported failed, no partial file stays, and the last
// progress line says how far the command got instead of counting the stopped files as done.
TEST_F(BatchCliTest, InterruptOfFilesInFlightReportsThemCancelledAndTheProgressStopped) {
    fs::remove_all(at("rec"));
    fs::create_directories(at("rec"));
    for (const char* name : {"w.wav", "x.wav", "y.wav", "z.wav"}) {
        writeLongSilence(std::string("rec/") + name);
    }
    bool started = false;
    const Outcome outcome = runOnTerminal(
        {"level", "rec", "-o", "out", "-j", "4", "--report", "run.json"}, [&](pid_t child) {
            // The program's own outputs say when all four are under way.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (partialFilesBelow(at("out")).size() < 4 &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            started = partialFilesBelow(at("out")).size() == 4;
            ::kill(child, SIGINT);
        });
    const std::string& shown = outcome.err;
    ASSERT_TRUE(started) << "the four partial outputs did not appear";
    EXPECT_EQ(outcome.status, 128 + SIGINT) << shown;
    EXPECT_EQ(partialFilesBelow(at("out")), std::vector<std::string>{});
    EXPECT_EQ(shown.find("could not take the place"), std::string::npos) << shown;

    const auto report = nlohmann::ordered_json::parse(readFile(at("run.json")), nullptr, false);
    ASSERT_TRUE(report.is_object()) << readFile(at("run.json"));
    EXPECT_EQ(report["summary"]["failed"], 0);
    EXPECT_EQ(report["summary"]["not_started"], 0);
    const auto& summary = report["summary"];
    EXPECT_EQ(summary.value("levelled", 0) + summary.value("cancelled", 0), 4) << summary;
    EXPECT_GE(summary.value("cancelled", 0), 1) << summary;
    for (const auto& file : report["files"]) {
        const std::string input = file["input"].get<std::string>();
        SCOPED_TRACE(input);
        if (file["status"] == "cancelled") {
            EXPECT_FALSE(fs::exists(at("out/" + input.substr(4))));
            EXPECT_NE(shown.find("'" + input + "': cancelled before the end; "), std::string::npos)
                << shown;
        } else {
            EXPECT_EQ(file["status"], "levelled");
        }
    }
    // The last progress line: what was done, and that the command stopped.
    const std::size_t lastDraw = shown.rfind("\r\x1b[K");
    ASSERT_NE(lastDraw, std::string::npos) << shown;
    std::string last = shown.substr(lastDraw + 4, shown.find('\n', lastDraw) - lastDraw - 4);
    if (!last.empty() && last.back() == '\r') {
        last.pop_back(); // the terminal's own line end
    }
    EXPECT_NE(last.find(" files, "), std::string::npos) << last;
    EXPECT_EQ(last.rfind(", stopped"), last.size() - 9) << last;
    EXPECT_EQ(last.find(" left"), std::string::npos) << last;
    EXPECT_NE(outcome.out.find(" cancelled"), std::string::npos) << outcome.out;
    // The status the shell saw is one that the help lists.
    const Outcome help = run({"--help"});
    EXPECT_NE(help.out.find("\nExit status:\n"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("\n " + std::to_string(outcome.status) + "  stopped by Ctrl-C"),
              std::string::npos)
        << help.out;
}

// The speech mode and a loudness target level in runs of their own; an interrupt stops them
// as well, instead of letting them run to the end and report a failure.
TEST_F(BatchCliTest, InterruptStopsTheSpeechModeAndATargetRun) {
    const std::vector<std::vector<std::string>> modes = {{"--preset", "speech"},
                                                         {"--target", "-16"}};
    for (const std::vector<std::string>& mode : modes) {
        SCOPED_TRACE(mode.front());
        fs::remove_all(at("out"));
        fs::remove(at("serial.wav"));
        interruptTheLastFile(mode);
    }
}

TEST_F(BatchCliTest, AnalyzeMeasuresWithoutWriting) {
    const Outcome table = run({"analyze", "-r", "rec"});
    EXPECT_EQ(table.status, 1) << table.err;
    const std::vector<std::string> lines = linesOf(table.out);
    ASSERT_EQ(lines.size(), 5u) << table.out;
    EXPECT_EQ(lines[0].rfind("FILE ", 0), 0u) << lines[0];
    for (const char* column : {"SECONDS", "FRAMES", "CHANGES", "CLIPS", "SILENT", "LUFS"}) {
        EXPECT_NE(lines[0].find(column), std::string::npos) << column;
    }
    EXPECT_EQ(lines[1].rfind("rec/a.wav ", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find(" 3.000 "), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find(" 132300 "), std::string::npos) << lines[1];
    EXPECT_EQ(lines[4], "3 measured, 0 skipped, 1 failed");
    EXPECT_EQ(filesBelow(at("rec")), (std::vector<std::string>{"a.wav", "b.wav", "notes.txt",
                                                               "sub/bad.wav", "sub/c.wav"}));

    const Outcome json = run({"analyze", "rec/a.wav", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const auto report = nlohmann::ordered_json::parse(json.out, nullptr, false);
    ASSERT_TRUE(report.is_object()) << json.out;
    EXPECT_EQ(report["command"], "analyze");
    EXPECT_TRUE(report["files"][0]["output"].is_null());
    EXPECT_EQ(report["files"][0]["frames"], 3 * 44100);
    EXPECT_TRUE(report["files"][0]["loudness"]["before"]["integrated_lufs"].is_number());
}

// Names the program did not choose: a Latin-1 name from an old archive, and names that hold
// the terminal's control characters. Levelling and measuring tell every line with the name
// escaped, and the report holds it as UTF-8 text.
struct OddName {
    const char* name;
    std::string file;     // the name on disk
    std::string shown;    // as the terminal shows it
    std::string reported; // as the JSON report holds it
    std::size_t columns;  // what the name as shown takes on the terminal
};

void PrintTo(const OddName& row, std::ostream* out) {
    *out << row.name;
}

class OddNameTest : public BatchCliTest, public ::testing::WithParamInterface<OddName> {
protected:
    // Nothing in what the program printed acts on a terminal, and all of it is UTF-8.
    static void expectPrintable(const std::string& printed) {
        EXPECT_TRUE(tarvoss::text::isUtf8(printed)) << printed;
        for (const char c : printed) {
            const auto byte = static_cast<unsigned char>(c);
            EXPECT_FALSE((byte < 0x20 && c != '\n') || byte == 0x7F)
                << "byte " << int{byte} << " in " << printed;
        }
    }
};

TEST_P(OddNameTest, LevelAndAnalyzeTellTheNameEscapedAndReportIt) {
    const OddName& row = GetParam();
    fs::create_directories(at("odd"));
    writeFile(at("odd/" + row.file + ".wav"), pcmWave(1, 8000, burstSignal(1, 8000, 4)));
    writeFile(at("odd/" + row.file + "-bad.wav"), "not a recording");

    const Outcome level = run({"level", "odd", "-o", "out", "--report", "run.json"});
    EXPECT_EQ(level.status, 1) << level.err;
    expectPrintable(level.out);
    expectPrintable(level.err);
    EXPECT_NE(level.out.find("'odd/" + row.shown + ".wav' -> 'out/" + row.shown + ".wav': "),
              std::string::npos)
        << level.out;
    EXPECT_NE(level.err.find("'odd/" + row.shown + "-bad.wav': "), std::string::npos) << level.err;
    EXPECT_TRUE(fs::exists(at("out/" + row.file + ".wav")));
    const auto report = nlohmann::ordered_json::parse(readFile(at("run.json")), nullptr, false);
    ASSERT_TRUE(report.is_object()) << readFile(at("run.json"));
    ASSERT_EQ(report["files"].size(), 2u);
    EXPECT_EQ(report["files"][1]["input"], "odd/" + row.reported + ".wav");
    EXPECT_EQ(report["files"][1]["output"], "out/" + row.reported + ".wav");
    EXPECT_EQ(report["files"][1]["status"], "levelled");
    EXPECT_EQ(report["files"][0]["status"], "failed");

    const Outcome table = run({"analyze", "odd"});
    EXPECT_EQ(table.status, 1) << table.err;
    expectPrintable(table.out);
    expectPrintable(table.err);
    EXPECT_NE(table.out.find("\nodd/" + row.shown + ".wav "), std::string::npos) << table.out;
    // The columns line up on the terminal: the name's row ends where the heading ends.
    const std::vector<std::string> lines = linesOf(table.out);
    ASSERT_GE(lines.size(), 2u) << table.out;
    EXPECT_EQ(lines[1].size() - row.shown.size() + row.columns, lines[0].size()) << table.out;

    const Outcome json = run({"analyze", "odd", "--json"});
    EXPECT_EQ(json.status, 1) << json.err;
    const auto measured = nlohmann::ordered_json::parse(json.out, nullptr, false);
    ASSERT_TRUE(measured.is_object()) << json.out;
    EXPECT_EQ(measured["files"][1]["input"], "odd/" + row.reported + ".wav");
    EXPECT_TRUE(measured["files"][1]["loudness"]["before"]["integrated_lufs"].is_number());
}

INSTANTIATE_TEST_SUITE_P(
    Names, OddNameTest,
    ::testing::Values(OddName{"latin1", "caf\xE9", "caf\\xe9", "caf\\xe9", 7},
                      OddName{"control_characters", "a\x1B[31m\a\rb", "a\\x1b[31m\\x07\\x0db",
                              "a\x1B[31m\a\rb", 18},
                      OddName{"utf8_and_line_break", "caf\xC3\xA9\nz", "caf\xC3\xA9\\x0az",
                              "caf\xC3\xA9\nz", 9},
                      // Two wide ideographs, and an e with a combining accent.
                      OddName{"wide_and_combining", "\xE9\x8C\xB2\xE9\x9F\xB3-cafe\xCC\x81",
                              "\xE9\x8C\xB2\xE9\x9F\xB3-cafe\xCC\x81",
                              "\xE9\x8C\xB2\xE9\x9F\xB3-cafe\xCC\x81", 9}),
    [](const ::testing::TestParamInfo<OddName>& info) { return std::string(info.param.name); });

// Times become frames at each file's rate; the window is set before the hold time when only
// that makes the settings valid.
TEST_F(BatchCliTest, WindowsInMillisecondsAndHoldTimeUpToTheNewWindow) {
    ASSERT_EQ(run({"level", "rec/sub/c.wav", "ms.wav", "--adjuster-window", "50ms"}).status, 0);
    ASSERT_EQ(run({"level", "rec/sub/c.wav", "frames.wav", "--adjuster-window", "1103"}).status, 0);
    EXPECT_TRUE(readFile(at("ms.wav")) == readFile(at("frames.wav"))); // 50 ms at 22050 Hz

    const Outcome held = run({"level", "rec/a.wav", "held.wav", "--sample-window", "5000",
                              "--samples-between-switches", "3000", "--log", "run.log"});
    ASSERT_EQ(held.status, 0) << held.err;
    EXPECT_NE(readFile(at("run.log")).find("Min Samples to Switch 3000"), std::string::npos);

    const Outcome tooLong = run({"level", "rec/a.wav", "long.wav", "--samples-between-switches",
                                 "1s", "--sample-window", "2s"});
    EXPECT_EQ(tooLong.status, 2);
    EXPECT_EQ(tooLong.err.rfind("tarvoss-cli: option '--sample-window' needs a number from 2 to "
                                "32767, not '2s' (88200 frames at 44100 Hz)",
                                0),
              0u)
        << tooLong.err;
    EXPECT_FALSE(fs::exists(at("long.wav")));
}

} // namespace
