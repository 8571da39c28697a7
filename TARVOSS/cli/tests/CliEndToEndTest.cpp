// tarvoss-cli end to end: the built program run on generated files, its exit statuses, messages
// and summary line, and the same files out as the shared run and dump functions give.
#include "MeasureFile.h"
#include "ResultText.h"
#include "SampleDump.h"
#include "SoundFile.h"
#include "SoundTestFiles.h"
#include "TransformRun.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <spawn.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Tests build small recordings in a temporary folder, run the command-line program on them as a
// child process, and check its exit status, both output streams and the files it leaves. The
// fixture's run method does the spawning and hands back an Outcome; the parameterised suites
// derive from the same fixture and add a table of cases. Expected audio is not stored: it comes
// from the library called in this process, or from a second run of the program with other options.
// Where sound must also meet a loudness figure, the output file is measured through the library.
// The signal test spawns its own child, because it needs the process id while the run is still
// going.
extern char** environ;

namespace {

using namespace riffbytes;
using namespace soundtest;

// What one run left behind. A status of -1 means the program could not be spawned, which no test
// expects. A child that ended by a signal is given as 128 plus the signal's number, so it can't be
// taken for the statuses 0, 1 and 2 that the tests look for.
struct Outcome {
    int status = -1;
    // Stays empty when standard output was sent to something other than a regular file, so an
    // empty string there does not show that nothing was printed.
    std::string out;
    std::string err;
};

// GoogleTest makes a new fixture object for each test, so a test may overwrite the input, change
// the program's path or leave files behind without touching the next one. Within one test the
// folder is shared by its runs: a second run to the same output meets the first one's file.
class CliEndToEndTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test's body, so nothing is written to a
    // folder that could not be made.
    void SetUp() override {
        ASSERT_TRUE(dir.valid());
        // Two channels and 3 * 44100 = 132300 frames at 44100 Hz, exactly 3 seconds. Several tests
        // have these numbers in the text they expect, so a change of length or rate here must be
        // carried into them. Tests that need another sound write over this file before their first
        // run.
        writeFile(input, pcmWave(2, 44100, burstSignal(2, 3 * 44100, 5)));
    }

    // Runs tarvoss-cli with the arguments, in the test's folder.
    // The program the commands run: the built tool, or a copy of it elsewhere.
    std::string program = TARVOSS_CLI;

    // fileSizeLimit, when not 0, is the size in bytes past which the program may not make a
    // file grow (as under ulimit -f).
    Outcome run(const std::vector<std::string>& arguments, rlim_t fileSizeLimit = 0) const {
        // The capture file has a fixed name and is truncated by the next run. That does no harm to
        // an Outcome kept from before, since the text was read into it before the call returned.
        return runWithStandardOutput(dir.file("stdout.txt"), arguments, fileSizeLimit);
    }

    // The same, with standard output going to the given file.
    Outcome runWithStandardOutput(const std::string& outPath,
                                  const std::vector<std::string>& arguments,
                                  rlim_t fileSizeLimit = 0) const {
        // The first argument is also the path that is spawned. posix_spawn does not search PATH,
        // so it must name the program's file and not just its command name.
        std::vector<std::string> line = {program};
        line.insert(line.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        // The reference is not const because argv takes char pointers. They point into the strings
        // held by the vector, so nothing may be added to it or changed in it from here until the
        // spawn has returned.
        for (std::string& argument : line) {
            argv.push_back(argument.data());
        }
        // The array has to end in a null pointer; that is how the child finds the end of its
        // arguments.
        argv.push_back(nullptr);
        const std::string errPath = dir.file("stderr.txt");
        // The child carries these actions out in the order they are added: both files are opened
        // first and the folder is changed last. A relative path for the captured output would
        // therefore be taken from this process's folder, not from the test's.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptor 1 is standard output. The mode counts only when the file is created, and
        // truncating has no effect on a device, so the same flags serve for /dev/full.
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        // Lets tests give bare names such as "out.flac" or "./in.wav" and have them land in the
        // temporary folder. The function is an extension of the C library, as its _np ending says.
        // With an empty name, file() gives the folder itself.
        posix_spawn_file_actions_addchdir_np(&actions, dir.file("").c_str());
        pid_t child = 0;
        Outcome outcome;
        // The child inherits the limit; this process writes nothing while it is set.
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        // Kept so the limit can be put back right after the spawn. Only the soft limit is lowered,
        // and a process may raise that again up to its hard limit without privileges; lowering the
        // hard one too could not be undone by an ordinary user.
        const rlimit ours = limit;
        // With 0 the limit is left as it is, and the call after the spawn then sets the values
        // that already hold.
        if (fileSizeLimit != 0) {
            limit.rlim_cur = fileSizeLimit;
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        // posix_spawn returns an error number and does not set errno or give -1, so the result is
        // compared with 0. The child gets this process's environment unchanged.
        const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
        ::setrlimit(RLIMIT_FSIZE, &ours);
        posix_spawn_file_actions_destroy(&actions);
        // ADD_FAILURE records the failure without leaving the function. The ASSERT macros can't be
        // used here, as they return nothing and this method returns a value. The caller gets the
        // status -1.
        if (spawned != 0) {
            ADD_FAILURE() << "cannot run " << argv[0];
            return outcome;
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // The exit status is valid only for a child that exited. A death by a signal is mapped as
        // shells do it: SIGTERM is 15, which gives 143.
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // A device is not read back: reading /dev/full yields zero bytes without end, and the call
        // would not come to a stop.
        outcome.out = std::filesystem::is_regular_file(outPath) ? readFile(outPath) : "";
        outcome.err = readFile(errPath);
        return outcome;
    }

    // Must stay above the two paths that follow. Members are initialised in the order they are
    // declared, and both initialisers call this one.
    TempDir dir;
    const std::string input = dir.file("in.wav");
    // Just a name until a run writes it. The failure tests rely on this when they check that no
    // such file exists afterwards.
    const std::string output = dir.file("out.wav");
};

// Gives the same six settings once as options and once as fields, and wants identical bytes.
// Fields not set here keep their defaults, so the test also fails if the program starts from other
// defaults than the library's settings.
TEST_F(CliEndToEndTest, LevelWritesWhatTheRunFunctionWritesAndSummarises) {
    // Both ways of giving a value are mixed on purpose, a separate argument and one joined by '=',
    // so that each is parsed in a run whose output is compared.
    const Outcome outcome = run({"level", input, output, "--curve", "2", "--put-get-delay", "300",
                                 "--lookahead-window=100", "--adjuster-window", "2000",
                                 "--change-threshold", "10", "--samples-between-switches", "700"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");

    tarvoss::GainSettings settings;
    settings.curve = 2;
    settings.putGetDelay = 300;
    settings.lookaheadWindow = 100;
    settings.adjusterWindow = 2000;
    settings.pctChange = 10;
    settings.samplesBetweenSwitches = 700;
    const std::string direct = dir.file("direct.wav");
    // The summary below is taken from this object, so it has to be opened, then run, and then
    // summarised. A fatal check follows both of the first two steps, since the later ones mean
    // nothing without them.
    tarvoss::SoundFile sound(input);
    ASSERT_TRUE(sound.openInput());
    tarvoss::NoBusyIndicator busy;
    ASSERT_EQ(tarvoss::runTransform(sound, settings, direct.c_str(), busy),
              tarvoss::TransformResult::ok);
    EXPECT_EQ(readFile(output), readFile(direct));
    EXPECT_EQ(outcome.out, tarvoss::job::summaryLine(tarvoss::job::summarise(sound)) + "\n");
    // Written out by hand, because the comparison above would also hold if the program and the
    // library shared a mistake: 132300 frames divided by 44100 Hz is 3.000 s. A result of 0 from
    // rfind with start 0 means that the text begins with these words.
    EXPECT_EQ(outcome.out.rfind("132300 frames (3.000 s at 44100 Hz), ", 0), 0u) << outcome.out;
}

// Measuring changes nothing in the levelled file, and the summary line then ends with the
// figures that a separate measurement of input and output gives.
TEST_F(CliEndToEndTest, MeasureShowsTheLoudnessOfInputAndOutput) {
    // The reference: the same settings without measuring. Its output is also the file measured
    // below for the second set of figures, which is why the equality of the two outputs is checked
    // first.
    ASSERT_EQ(run({"level", input, output, "--curve", "2"}).status, 0);
    const std::string measuredOutput = dir.file("measured.wav");
    const Outcome outcome = run({"level", input, measuredOutput, "--curve", "2", "--measure"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(readFile(measuredOutput), readFile(output));

    // Run again through the library only to get a sound object that can be summarised; the file it
    // writes is not looked at.
    tarvoss::GainSettings settings;
    settings.curve = 2;
    tarvoss::SoundFile sound(input);
    ASSERT_TRUE(sound.openInput());
    tarvoss::NoBusyIndicator busy;
    ASSERT_EQ(tarvoss::runTransform(sound, settings, dir.file("direct.wav").c_str(), busy),
              tarvoss::TransformResult::ok);
    const tarvoss::loudness::SourceLoudness before = tarvoss::loudness::measureFile(input);
    const tarvoss::loudness::SourceLoudness after = tarvoss::loudness::measureFile(output);
    // Figures can be absent when a file could not be measured. The check is fatal because both are
    // dereferenced in the next statement.
    ASSERT_TRUE(before.figures && after.figures);
    EXPECT_EQ(outcome.out, tarvoss::job::summaryLine(tarvoss::job::summarise(sound),
                                                     *before.figures, *after.figures) +
                               "\n");
    // A check on literal text, independent of the function that produced the expected line above.
    EXPECT_NE(outcome.out.find(" LUFS, LRA "), std::string::npos) << outcome.out;
}

// The fixture's own input can't show this message if it has a frame with both channels at zero, so
// the test builds one that certainly has none.
TEST_F(CliEndToEndTest, SummarySaysWhenNoFrameIsSilent) {
    std::vector<std::int16_t> noisy = burstSignal(2, 44100, 3);
    // Each zero becomes 1, the smallest step of a 16-bit sample, and other values stay as they
    // are. No sample is then zero, so no frame can be silent in both channels, though the sound is
    // as quiet as before.
    for (std::int16_t& sample : noisy) {
        sample = static_cast<std::int16_t>(sample == 0 ? 1 : sample);
    }
    writeFile(input, pcmWave(2, 44100, noisy));
    const Outcome outcome = run({"level", input, output});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("no input frame is exactly silent in both channels"),
              std::string::npos)
        << outcome.out;
}

// The program and the library dump the same pair of files with the same numbers, and the two text
// files must match byte for byte. The levelled output serves as the second file, so the pair has
// equal lengths.
TEST_F(CliEndToEndTest, DumpWritesWhatTheDumpFunctionWrites) {
    ASSERT_EQ(run({"level", input, output}).status, 0);
    const std::string dump = dir.file("dump.txt");
    const Outcome outcome = run(
        {"dump", input, "--second", output, "--output", dump, "--every", "100", "--count", "3"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "");

    // The option names map to these fields: --every to everyNth and --count to outputCount. Mixing
    // the two up would give a different selection of rows, and the comparison would fail.
    tarvoss::SampleDumpSettings settings;
    settings.firstFile = input;
    settings.secondFile = output;
    settings.dumpFile = dir.file("direct.txt");
    settings.everyNth = 100;
    settings.outputCount = 3;
    tarvoss::NoBusyIndicator busy;
    ASSERT_EQ(tarvoss::writeSampleDump(settings, busy), tarvoss::SampleDumpResult::ok);
    EXPECT_EQ(readFile(dump), readFile(settings.dumpFile));
    // Checks the layout by hand: the first row's number is 1, not 0, and is padded with six blanks
    // to a width of seven.
    EXPECT_EQ(readFile(dump).substr(0, 7), "      1");
}

// A recording named after --output by mistake stays a recording: an existing file is replaced
// only with -f, as the level command's OUTPUT is.
TEST_F(CliEndToEndTest, DumpReplacesAnExistingFileOnlyWithForce) {
    const std::string other = dir.file("other.wav");
    writeFile(other, pcmWave(1, 8000, burstSignal(1, 800, 3)));
    const std::string before = readFile(other);
    // Status 1 and not 2: the command line is well formed, and it is the file found on disk that
    // stops the command.
    const Outcome refused = run({"dump", input, "--output", other});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "tarvoss-cli: '" + other + "' exists; give -f/--force to replace it\n");
    // Compared inside EXPECT_TRUE, not with EXPECT_EQ, so that a failure prints the short message
    // and not two whole recordings as text.
    EXPECT_TRUE(readFile(other) == before) << "the recording was overwritten";

    const Outcome forced = run({"dump", input, "--output", other, "-f"});
    ASSERT_EQ(forced.status, 0) << forced.err;
    // The file now starts as a dump does, with a row number and a comma, so the old RIFF header is
    // gone.
    EXPECT_EQ(readFile(other).substr(0, 8), "      1,");
}

// A FLAC file that the level command wrote is dumped beside a mono recording, and the command
// says that the second file is mono.
TEST_F(CliEndToEndTest, DumpReadsWhatLevelReadsAndSaysWhatItFound) {
    const std::string flac = dir.file("out.flac");
    // The format follows from the output's extension; no option names it.
    ASSERT_EQ(run({"level", input, flac}).status, 0);
    const std::string mono = dir.file("mono.wav");
    // One second, 44100 frames, against the 132300 of the other file. The two differ in both
    // channels and length, so both notes are expected below.
    writeFile(mono, pcmWave(1, 44100, burstSignal(1, 44100, 5)));
    const std::string dump = dir.file("dump.txt");
    const Outcome outcome = run({"dump", flac, "--second", mono, "--output", dump});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // The whole of standard error is compared, which fixes the order of the notes as well: first
    // the channels, then the length. They are remarks and not errors, as the status 0 above shows.
    EXPECT_EQ(outcome.err, "tarvoss-cli: '" + mono + "' is mono beside the stereo '" + flac +
                               "': its right samples are shown as 0\n"
                               "tarvoss-cli: '" +
                               mono +
                               "' ends after 44100 of the 132300 "
                               "frames of '" +
                               flac +
                               "': its samples are shown as -1 after "
                               "that\n");
    EXPECT_EQ(readFile(dump).substr(0, 8), "      1,");
}

// One row of the failure table: how to build the command line, and what the program must answer.
// The last field has a default, so a row that needs no size limit leaves it out.
struct FailureCase {
    // Becomes part of the test's name, so it must be unique in the table and hold just letters,
    // digits and underscores.
    const char* name;
    // A function and not a ready list, because the table is built before a test's folder exists.
    // It runs inside the test and may also create the files its command needs.
    std::function<std::vector<std::string>(const std::string& input, const std::string& output,
                                           const TempDir& dir)>
        arguments;
    // In this table 2 goes with a command line that is refused as given, and 1 with a well-formed
    // command that fails on the files it names.
    int status;
    const char* message;      // the first line on stderr, after the program's name
    const char* hint;         // found in the rest of stderr
    rlim_t fileSizeLimit = 0; // bytes past which no file may grow in the run; 0: no limit
};

// GoogleTest finds this overload through the type's namespace and uses it to print the parameter.
// Without it, the struct would be shown as a dump of its bytes.
void PrintTo(const FailureCase& row, std::ostream* out) {
    *out << row.name;
}

// An ID3v2.4 tag with a title and a front cover of pictureBytes bytes, for a WAVE file's "ID3 "
// chunk.
std::string id3Tag(std::size_t pictureBytes) {
    // ID3v2.4 writes sizes with seven bits in each of four bytes, highest first, so that no size
    // byte has its top bit set. 257 becomes 0, 0, 2, 1, since 2 * 128 + 1 = 257. Sizes must stay
    // under 2^28; higher bits would be dropped.
    const auto synchsafe = [](std::size_t n) {
        std::string bytes;
        // The shifts are 21, 14, 7 and 0. In the expression below the shift binds more tightly
        // than the mask, so the seven bits are cut out after shifting.
        for (int shift = 21; shift >= 0; shift -= 7) {
            bytes += static_cast<char>(n >> shift & 0x7F);
        }
        return bytes;
    };
    // A frame is its four-letter name, its size, two flag bytes left at zero, and the content. The
    // size counts the content alone, not the ten bytes before it.
    const auto frame = [&](std::string_view id, const std::string& content) {
        return std::string(id) + synchsafe(content.size()) + std::string(2, '\0') + content;
    };
    // Starts with the eight bytes of the PNG signature, so the picture agrees with the type
    // declared for it. What follows is filler and not an image that could be drawn.
    std::string picture = "\x89PNG\r\n\x1a\n";
    // Starts after the signature, so the total comes to pictureBytes; a request for fewer than
    // eight bytes still gets the whole signature. The filler is computed from the position, which
    // makes it the same in each run: the byte at 8 is 8 * 7919 % 251 = 100.
    for (std::size_t at = picture.size(); at < pictureBytes; ++at) {
        picture += static_cast<char>(at * 7919 % 251);
    }
    // The leading 3 says that the title is UTF-8. The picture's header is a zero for the text
    // encoding, the type name with its closing zero, 3 for a front cover, and an empty
    // description: 1 + 9 + 1 + 1 + 1 = 13 bytes. The length has to be given, because a string
    // built from the literal alone would end at its first zero.
    const std::string frames = frame("TIT2", "\x03Levelled title") +
                               frame("APIC", std::string("\0image/png\0\x03\0", 13) + picture);
    // Three letters, the version 4, the revision 0 and the flags 0 make six bytes, and the size
    // brings the tag's header to ten. The size covers the frames and leaves the header out.
    return std::string("ID3\x04\0\0", 6) + synchsafe(frames.size()) + frames;
}

// "level FOLDER -o OUT option value", FOLDER holding two copies of the input.
std::vector<std::string> folderRunWith(const std::string& input, const TempDir& dir,
                                       const char* option, const std::string& value) {
    // copy_file reports an error when its target exists, so this can be called once in a test's
    // folder. That is enough, as a row of the table builds its arguments once.
    std::filesystem::create_directories(dir.file("many"));
    std::filesystem::copy_file(input, dir.file("many/a.wav"));
    std::filesystem::copy_file(input, dir.file("many/b.wav"));
    return {"level", dir.file("many"), "-o", dir.file("out"), option, value};
}

// Takes the fixture and its runner from the first base and the table row from the second.
class CliFailureTest : public CliEndToEndTest, public ::testing::WithParamInterface<FailureCase> {};

// Beside the message, this checks what a failed command must leave alone: nothing on standard
// output, no output file, no log, no partial file, and an unchanged input.
TEST_P(CliFailureTest, ReportsTheMessageAndWhatToChange) {
    const FailureCase& c = GetParam();
    const std::string before = readFile(input);
    // The row's function is called first and writes its files into the folder, and then the
    // program starts. The input was read before both, so a change made by either of them would
    // show.
    const Outcome outcome = run(c.arguments(input, output, dir), c.fileSizeLimit);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, "");
    const std::string first = std::string("tarvoss-cli: ") + c.message + "\n";
    // Since the expected text ends in a newline, the message has to be the whole first line and
    // not just its beginning. The full text is printed on failure because the prefix alone may not
    // explain it.
    EXPECT_EQ(outcome.err.substr(0, first.size()), first) << outcome.err;
    // The search begins after the first line, so a hint that happens to occur in the message
    // itself does not count.
    EXPECT_NE(outcome.err.find(c.hint, first.size()), std::string::npos) << outcome.err;
    EXPECT_FALSE(std::filesystem::exists(output));
    // Matters for the row that gives a log file along with a bad value: the command line must be
    // refused before the log is created.
    EXPECT_FALSE(std::filesystem::exists(dir.file("run.log")));
    EXPECT_EQ(partialFiles(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(readFile(input), before);
}

INSTANTIATE_TEST_SUITE_P(Failures, CliFailureTest,
                         ::
                             testing::Values(FailureCase{"missing_input",
                                                         [](auto&, auto& out, auto& dir) {
                                                             return std::vector<std::string>{
                                                                 "level", dir.file("none.wav"),
                                                                 out};
                                                         },
                                                         1, "no such file",
                                                         "No such file or directory"},
                                             FailureCase{"input_not_a_wave_file",
                                                         [](auto&, auto& out, auto& dir) {
                                                             // The name ends in .wav but the content is text, so
                                                             // the refusal has to come from the first bytes and
                                                             // not from the extension.
                                                             writeFile(dir.file("text.wav"),
                                                                       "just some text");
                                                             return std::vector<std::string>{
                                                                 "level", dir.file("text.wav"),
                                                                 out};
                                                         },
                                                         1,
                                                         "not a sound file (it starts with "
                                                         "\"just\" (6A 75 73 74))",
                                                         "a mono or stereo recording"},
// A recording whose name begins with '-' is taken for options: said, with the way to name it.
FailureCase{"input_named_like_options",
            [](auto& in, auto& out, auto& dir) {
                // The file must exist, as the advice on how to name it depends on that. The
                // argument is the bare name and works because the child starts in this folder; the
                // first letter after the dash is what gets reported as the option.
                std::filesystem::copy_file(in, dir.file("-take1.wav"));
                return std::vector<std::string>{"level", "-take1.wav", out};
            },
            2, "unknown option '-t'",
            "tarvoss-cli: '-take1.wav' is a file: to name it, give it after '--' or as "
            "'./-take1.wav'\n"},
// The '=' of the long form after a letter would make it a part of the name.
FailureCase{"short_option_with_an_equals_sign",
            [](auto& in, auto&, auto&) {
                // The option letter and its value are one argument here. The expected answer
                // spells out both accepted forms with the user's own value in them.
                return std::vector<std::string>{"level", in, "-o=out.wav"};
            },
            2,
            "option '-o' takes its value without '=': give '-o out.wav' or '--output=out.wav', "
            "not '-o=out.wav'",
            "Try 'tarvoss-cli --help'"},
// Nothing measured: no table, only the error.
FailureCase{"analyze_of_a_text_file",
            [](auto&, auto&, auto& dir) {
                // The command takes no output, so the check for empty standard output is what
                // proves that no table was begun.
                writeFile(dir.file("text.wav"), "just some text");
                return std::vector<std::string>{"analyze", dir.file("text.wav")};
            },
            1, "not a sound file (it starts with \"just\" (6A 75 73 74))",
            "a mono or stereo recording"},
                                             FailureCase{"window_too_large",
                                                         [](auto& in, auto& out, auto&) {
                                                             // 40000 lies above 32767, the largest value of a
                                                             // signed 16-bit number.
                                                             return std::vector<std::string>{
                                                                 "level", in, out,
                                                                 "--sample-window", "40000"};
                                                         },
                                                         2,
                                                         "option '--sample-window' needs a number "
                                                         "from 2 to 32767, not '40000'",
                                                         "Try 'tarvoss-cli --help'"},
                                             // The command line sets the window first, so the hold
                                             // time may be up to 5000 here.
                                             FailureCase{
                                                 "hold_time_above_the_window_it_sets",
                                                 [](auto& in, auto& out, auto&) {
                                                     // 6000 is too large for the window of 5000 given
                                                     // just before it, and the message has to show that
                                                     // 5000. Were the default window used for the check,
                                                     // another bound would appear in the text.
                                                     return std::vector<std::string>{
                                                         "level", in,
                                                         out,     "--sample-window",
                                                         "5000",  "--samples-between-switches",
                                                         "6000"};
                                                 },
                                                 2,
                                                 "option '--samples-between-switches' needs a "
                                                 "number from 1 to the sample "
                                                 "window (5000), not '6000'",
                                                 "Try 'tarvoss-cli --help'"},
                                             FailureCase{
                                                 "delay_the_ring_cannot_hold",
                                                 [](auto& in, auto& out, auto&) {
                                                     // The first value past the limit. No window is
                                                     // given, so the default applies: the bound 2198 is
                                                     // the window less 2, which makes the default 2200. A
                                                     // delay of 2198 would still be accepted.
                                                     return std::vector<std::string>{
                                                         "level", in, out, "--put-get-delay",
                                                         "2199"};
                                                 },
                                                 2,
                                                 "option '--put-get-delay' needs a number from 0 "
                                                 "to the sample window - 2 (2198), not "
                                                 "'2199'",
                                                 "Try 'tarvoss-cli --help'"},
                                             FailureCase{"output_in_a_missing_folder",
                                                         [](auto& in, auto&, auto& dir) {
                                                             // The folder "no" is not made by the test. The names
                                                             // on the command line are well formed, so this
                                                             // counts as a failure of the work, with status 1.
                                                             return std::vector<std::string>{
                                                                 "level", in,
                                                                 dir.file("no/out.wav")};
                                                         },
                                                         1, "transform failed",
                                                         "No such file or directory"},
                                             // Nothing would be kept of a levelled file written to
                                             // a device: refused before any work.
                                             FailureCase{"output_is_a_device",
                                                         [](auto& in, auto&, auto&) {
                                                             return std::vector<std::string>{
                                                                 "level", in, "/dev/null"};
                                                         },
                                                         2,
                                                         "OUTPUT '/dev/null' is a character "
                                                         "device, not a file: the levelled "
                                                         "recording is written to a file; give as "
                                                         "OUTPUT the name of a file, or "
                                                         "measure without writing with 'analyze'",
                                                         "Try 'tarvoss-cli --help'"},
                                             // An extension that names no format would give a file
                                             // whose name misleads.
                                             FailureCase{"output_extension_of_no_format",
                                                         [](auto& in, auto&, auto&) {
                                                             return std::vector<std::string>{
                                                                 "level", in, "out.xyz"};
                                                         },
                                                         2,
                                                         "OUTPUT 'out.xyz' ends in '.xyz', which "
                                                         "names no format that can be "
                                                         "written; end it in .wav, .rf64, .w64, "
                                                         ".aiff, .flac, .ogg, .opus or .mp3 (or "
                                                         "leave the extension out to keep the "
                                                         "input's format)",
                                                         "Try 'tarvoss-cli --help'"},
                                             // A folder given as OUTPUT is where the output goes;
                                             // one of the output's name is not written over.
                                             FailureCase{"output_is_a_folder",
                                                         [](auto& in, auto&, auto& dir) {
                                                             // Makes a folder that has the very name the output
                                                             // would get, "in.wav" inside "levelled". Giving the
                                                             // outer folder alone would be accepted as a place to
                                                             // write to, so it takes this inner one to bring out
                                                             // the refusal.
                                                             std::filesystem::create_directories(
                                                                 dir.file("levelled/in.wav"));
                                                             return std::vector<std::string>{
                                                                 "level", in, dir.file("levelled")};
                                                         },
                                                         1, "transform failed",
                                                         "the output must be a regular file"},
                                             // The runs of a folder's files go on side by side: a
                                             // file that follows one is refused.
                                             FailureCase{"plot_of_a_folder_of_files",
                                                         [](auto& in, auto&, auto& dir) {
                                                             // The helper makes two files, and that number is the
                                                             // one the message must report.
                                                             return folderRunWith(
                                                                 in, dir, "--plot",
                                                                 dir.file("run.png"));
                                                         },
                                                         2,
                                                         "option '--plot' follows the run of one "
                                                         "file, and the INPUT holds 2",
                                                         "give one of the files in"},
                                             FailureCase{"gain_trace_of_a_folder_of_files",
                                                         [](auto& in, auto&, auto& dir) {
                                                             return folderRunWith(
                                                                 in, dir, "--gain-trace",
                                                                 dir.file("t.csv"));
                                                         },
                                                         2,
                                                         "option '--gain-trace' follows the run of "
                                                         "one file, and the INPUT holds 2",
                                                         "give one of the files in"},
                                             FailureCase{"plot_into_a_folder",
                                                         [](auto& in, auto& out, auto& dir) {
                                                             // The folder is made through its full path, while
                                                             // the option gives the bare name. Both mean the same
                                                             // place, because the child runs in the test's
                                                             // folder.
                                                             std::filesystem::create_directories(
                                                                 dir.file("run.png"));
                                                             return std::vector<std::string>{
                                                                 "level", in, out, "--plot",
                                                                 "run.png"};
                                                         },
                                                         2,
                                                         "option '--plot' names 'run.png', which "
                                                         "is a folder; give a file name",
                                                         "Try 'tarvoss-cli --help'"},
                                             FailureCase{"malformed_value",
                                                         [](auto& in, auto& out, auto& dir) {
                                                             // The log option is valid and stands before the bad
                                                             // one. A program that acted on options while reading
                                                             // them would already have created the log when it
                                                             // came to the curve.
                                                             return std::vector<std::string>{
                                                                 "level",
                                                                 in,
                                                                 out,
                                                                 "--log",
                                                                 dir.file("run.log"),
                                                                 "--curve",
                                                                 "9"};
                                                         },
                                                         2,
                                                         "option '--curve' needs a number from 0 "
                                                         "to 4, not '9'",
                                                         "Try 'tarvoss-cli --help'"},
                                             FailureCase{"unknown_option",
                                                         [](auto& in, auto& out, auto&) {
                                                             // "--gain" is also the beginning of "--gain-trace",
                                                             // so this shows that a shortened name is not
                                                             // accepted in place of the full one.
                                                             return std::vector<std::string>{
                                                                 "level", in, out, "--gain", "3"};
                                                         },
                                                         2,
                                                         "unknown option '--gain'", "Try 'tarvoss-cli --help'"},
                                             // A FLAC output gets its tags and pictures once its
                                             // sound is written; here the picture would take it
                                             // past the size a file may have.
                                             FailureCase{"tags_without_room_in_the_output",
                                                         [](auto&, auto&, auto& dir) {
                                                             // The sound is 8000 mono frames of two bytes, 16000
                                                             // bytes before compression, and the picture is 1
                                                             // MiB. Under the row's limit of 256 KiB the sound
                                                             // fits and the picture does not, so the failure
                                                             // comes at the step that adds the tags. By default a
                                                             // write past the limit kills a process with SIGXFSZ;
                                                             // getting the message and status 1 shows that the
                                                             // program lives through it and reports the error.
                                                             writeFile(
                                                                 dir.file("tagged.wav"),
                                                                 riff("WAVE",
                                                                      chunk("fmt ",
                                                                            pcmFormat(1, 8000)) +
                                                                          chunk("data",
                                                                                sampleBytes(
                                                                                    burstSignal(
                                                                                        1, 8000,
                                                                                        6))) +
                                                                          chunk("ID3 ",
                                                                                id3Tag(1 << 20))));
                                                             return std::vector<std::string>{
                                                                 "level", dir.file("tagged.wav"),
                                                                 "out.flac"};
                                                         },
                                                         1, "transform failed",
                                                         "the input's 1 tag and 1 picture could "
                                                         "not be "
                                                         "written into the FLAC output "
                                                         "'out.flac': File too large; make room "
                                                         "for them "
                                                         "where it is, or give "
                                                         "--no-metadata to level without them",
                                                         256 * 1024},
                                             // AIFF's sizes are 32-bit: an input of more than 4 GiB
                                             // is refused before any work (the limit keeps a fault
                                             // from writing gigabytes).
                                             FailureCase{"output_form_too_small_for_the_input",
                                                         [](auto&, auto&, auto& dir) {
                                                             const std::string path =
                                                                 dir.file("long.wav");
                                                             // 4 GiB + 64 MiB is 4362076160 bytes. At four bytes
                                                             // for a stereo frame that is 1090519040 frames, and
                                                             // 4.0625 GiB is printed as 4.06: the two numbers the
                                                             // message must contain.
                                                             const std::uint64_t dataBytes =
                                                                 (std::uint64_t{4} << 30) +
                                                                 (64 << 20);
                                                             // The declared size is the largest a 32-bit field
                                                             // can hold, so the real length has to be taken from
                                                             // the file. Cutting at 44 keeps the header alone, 12
                                                             // bytes for RIFF, 24 for the format chunk and 8 for
                                                             // the data chunk's start, and makes the samples
                                                             // begin where the next step counts from.
                                                             writeFile(
                                                                 path,
                                                                 riff("WAVE",
                                                                      chunk("fmt ",
                                                                            pcmFormat(2, 44100)) +
                                                                          chunkDeclaring(
                                                                              "data", 0xffffffffu,
                                                                              ""))
                                                                     .substr(0, 44));
                                                             // Makes the file longer without writing to it. The
                                                             // added part reads as zeros and takes hardly any
                                                             // disk on a file system with sparse files. A failure
                                                             // is recorded but does not stop the function, which
                                                             // has to return a value.
                                                             EXPECT_EQ(
                                                                 ::truncate(path.c_str(),
                                                                            static_cast<off_t>(
                                                                                44 + dataBytes)),
                                                                 0);
                                                             return std::vector<std::string>{
                                                                 "level", path, "out.aiff"};
                                                         },
                                                         1, "transform failed",
                                                         "the input's 1090519040 frames take 4.06 "
                                                         "GiB as "
                                                         "AIFF, more than an AIFF file "
                                                         "can hold (its 32-bit sizes end at 4 "
                                                         "GiB); give "
                                                         "an OUTPUT ending in .wav "
                                                         "(written as RF64 past 4 GiB), .w64 or "
                                                         ".flac, or "
                                                         "level the recording in "
                                                         "shorter parts",
                                                         64 << 20},
                                             // A rate the output's container cannot hold is
                                             // named with the rates it takes, before any work.
                                             FailureCase{"mp3_output_at_a_rate_it_cannot_hold",
                                                         [](auto&, auto&, auto& dir) {
                                                             // 500 Hz is a valid rate for the WAVE input but is
                                                             // below the lowest on the MP3 list, so the input
                                                             // opens normally and the output is what gets
                                                             // refused.
                                                             writeFile(dir.file("r500.wav"), pcmWave(1, 500, burstSignal(1, 4000, 2)));
                                                             return std::vector<std::string>{
                                                                 "level", dir.file("r500.wav"),
                                                                 "out.mp3"};
                                                         },
                                                         1, "transform failed",
                                                         "cannot write MP3, mono, 500 Hz to "
                                                         "'out.mp3': MP3 takes 8000, 11025, 12000, "
                                                         "16000, 22050, 24000, 32000, 44100 or "
                                                         "48000 Hz only"},
                                             FailureCase{"flac_output_at_a_rate_it_cannot_hold",
                                                         [](auto&, auto&, auto& dir) {
                                                             // 768000 is above the 655350 Hz that the message
                                                             // gives as the top for FLAC.
                                                             writeFile(dir.file("r768k.wav"), pcmWave(1, 768000, burstSignal(1, 4000, 2)));
                                                             return std::vector<std::string>{
                                                                 "level", dir.file("r768k.wav"),
                                                                 "out.flac"};
                                                         },
                                                         1, "transform failed",
                                                         "cannot write 16-bit PCM FLAC, mono, 768000 Hz to "
                                                         "'out.flac': FLAC takes 1 to 655350 Hz "
                                                         "only"},
                                             FailureCase{"vorbis_output_at_a_rate_it_cannot_hold",
                                                         [](auto&, auto&, auto& dir) {
                                                             // 384000 would still pass the FLAC limit of the row
                                                             // before, but is above the 200000 Hz named for
                                                             // Vorbis, so the limits must be kept for each
                                                             // format.
                                                             writeFile(dir.file("r384k.wav"), pcmWave(1, 384000, burstSignal(1, 4000, 2)));
                                                             return std::vector<std::string>{
                                                                 "level", dir.file("r384k.wav"),
                                                                 "out.ogg"};
                                                         },
                                                         1, "transform failed",
                                                         "cannot write Ogg Vorbis, mono, 384000 Hz "
                                                         "to 'out.ogg': Ogg Vorbis takes 1 to "
                                                         "200000 Hz only"},
                                             // The dump reads every form: a folder is not one.
                                             FailureCase{"dump_of_a_folder",
                                                         [](auto&, auto&, auto& dir) {
                                                             // The expected hint starts in the middle of the
                                                             // quoted path, since the folder in front of it is
                                                             // not the same from run to run.
                                                             std::filesystem::create_directories(
                                                                 dir.file("adir"));
                                                             return std::vector<std::string>{
                                                                 "dump", dir.file("adir"),
                                                                 "--output", dir.file("dump.txt")};
                                                         },
                                                         1, "Could not open First Wave file",
                                                         "adir' is a folder; give as FIRST a mono "
                                                         "or stereo recording: WAVE"},
                                             FailureCase{"dump_numbers",
                                                         [](auto& in, auto& out, auto&) {
                                                             // The first number must be at least as large as the
                                                             // second, and 10 is less than 20. The fixture's
                                                             // output name is used for the dump, so the shared
                                                             // check that it does not exist applies here too.
                                                             return std::vector<std::string>{
                                                                 "dump",    in,   "--output", out,
                                                                 "--every", "10", "--count",  "20"};
                                                         },
                                                         2,
                                                         "options '--every' and '--count' need N "
                                                         ">= M >= 1, not 10 and 20",
                                                         "Try 'tarvoss-cli --help'"},
                                             FailureCase{
                                                 "dump_missing_first_file",
                                                 [](auto&, auto&, auto& dir) {
                                                     return std::vector<std::string>{
                                                         "dump", dir.file("none.wav"), "--output",
                                                         dir.file("dump.txt")};
                                                 },
                                                 1,
                                                 "Could not open First Wave file", "No such file or directory"},
                                             FailureCase{"dump_to_a_dash",
                                                         [](auto& in, auto&, auto&) {
                                                             return std::vector<std::string>{
                                                                 "dump", in, "--output", "-"};
                                                         },
                                                         2,
                                                         "option '--output' names '-': the dump is "
                                                         "written to a file; give a file "
                                                         "name, or /dev/stdout to print it",
                                                         "Try 'tarvoss-cli --help'"},
                                             FailureCase{"dump_into_its_second_file",
                                                         [](auto& in, auto&, auto& dir) {
                                                             // A real copy, so that nothing is wrong with the
                                                             // second file except its being the target as well.
                                                             // It exists and no force is given, yet the answer is
                                                             // about the Wave files: this check comes before the
                                                             // one for an existing file.
                                                             std::filesystem::copy_file(
                                                                 in, dir.file("second.wav"));
                                                             return std::vector<std::string>{
                                                                 "dump",
                                                                 in,
                                                                 "--second",
                                                                 dir.file("second.wav"),
                                                                 "--output",
                                                                 dir.file("second.wav")};
                                                         },
                                                         2, "The sample dump file must not be one of the Wave files", "give as --output a file other than FIRST and SECOND"},
                                             FailureCase{"dump_file_given_as_an_operand",
                                                         [](auto& in, auto&, auto&) {
                                                             // The second operand looks like a dump file's name
                                                             // but has no option in front of it. The message has
                                                             // to explain the command's form, because other tools
                                                             // take the target that way.
                                                             return std::vector<std::string>{
                                                                 "dump", in, "dump.txt"};
                                                         },
                                                         2,
                                                         "unexpected argument 'dump.txt': the dump "
                                                         "takes one FIRST; give the dump file "
                                                         "after --output and a second recording "
                                                         "after --second (dump FIRST --output "
                                                         "DUMPFILE [--second SECOND])",
                                                         "Try 'tarvoss-cli --help'"},
                                             // The dump reads what the level command reads, and
                                             // says what it found in the rest.
                                             FailureCase{"dump_of_a_text_file",
                                                         [](auto&, auto&, auto& dir) {
                                                             // The four bytes shown include the blank after
                                                             // "not", which is why the hex list ends in 20.
                                                             writeFile(dir.file("notes.wav"),
                                                                       "not a recording");
                                                             return std::vector<std::string>{
                                                                 "dump", dir.file("notes.wav"),
                                                                 "--output", dir.file("dump.txt")};
                                                         },
                                                         1, "Could not open First Wave file",
                                                         "notes.wav': not a sound file (it starts "
                                                         "with \"not \" (6E 6F 74 20)); give "
                                                         "as FIRST a mono or stereo recording"},
                                             FailureCase{"dump_of_a_fifo",
                                                         [](auto& in, auto&, auto& dir) {
                                                             ::mkfifo(dir.file("pipe.wav").c_str(),
                                                                      0600);
                                                             // A plain open of a FIFO for reading waits until
                                                             // something opens it for writing, and nothing does
                                                             // so here. The program must look at the kind of file
                                                             // first, or this test would hang while waiting for
                                                             // the child.
                                                             return std::vector<std::string>{
                                                                 "dump",     in,
                                                                 "--second", dir.file("pipe.wav"),
                                                                 "--output", dir.file("dump.txt")};
                                                         },
                                                         1, "Could not open Second Wave file",
                                                         "pipe.wav' is a FIFO; give as SECOND a "
                                                         "mono or stereo recording"}),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             // Names the tests after their rows, so a filter or a report shows the
                             // case and not just its index.
                             return std::string(info.param.name);
                         });

// The width and height of a PNG file, from its header; 0 x 0 when it is not one.
std::pair<std::uint32_t, std::uint32_t> pngSize(const std::string& bytes) {
    // The size check comes first so that the bytes read below exist. The signature takes 8 bytes,
    // the first chunk's length 4 and its name 4, and the width and height follow at 16 and 20,
    // which ends at 24.
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
        bytes.compare(12, 4, "IHDR") != 0) {
        return {0, 0};
    }
    // PNG numbers have their highest byte first. The bytes 00 00 06 40 give 6 * 256 + 64 = 1600.
    const auto field = [&bytes](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            // The cast is needed where char is signed: a byte of 0x80 or more would become
            // negative and set the higher bits of the result.
            value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
        }
        return value;
    };
    return {field(16), field(20)};
}

// The parameter is the picture's extension, which is also what tells the program the format to
// draw.
class CliPlotTest : public CliEndToEndTest, public ::testing::WithParamInterface<const char*> {};

// Drawing the run changes nothing in it, and the gain trace beside it gets every change.
TEST_P(CliPlotTest, DrawsTheRunBesideTheSameOutputAndTrace) {
    ASSERT_EQ(run({"level", input, output, "--curve", "2"}).status, 0);
    const std::string plotted = dir.file("plotted.wav");
    const std::string picture = dir.file(std::string("run.") + GetParam());
    const Outcome outcome = run({"level", input, plotted, "--curve", "2", "--plot", picture,
                                 "--gain-trace", dir.file("t.csv")});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(readFile(plotted), readFile(output));
    const std::string trace = readFile(dir.file("t.csv"));
    // The file holds a heading and then a line for each change, so the number of newlines less one
    // is the number of changes.
    const auto rows = std::count(trace.begin(), trace.end(), '\n') - 1;
    // The comma and blank in front of the number keep a short one from matching the end of a
    // longer one: 12 must not be found in 112.
    EXPECT_NE(outcome.out.find(", " + std::to_string(rows) + " multiplier changes"),
              std::string::npos)
        << outcome.out;

    const std::string bytes = readFile(picture);
    if (std::string(GetParam()) == "png") {
        // The parentheses around the pair are required, because the preprocessor would otherwise
        // split the macro's argument at the commas.
        EXPECT_EQ(pngSize(bytes), (std::pair<std::uint32_t, std::uint32_t>{1600, 600}));
    } else {
        EXPECT_EQ(bytes.rfind("<?xml", 0), 0u);
        EXPECT_NE(bytes.find("width=\"1600\" height=\"600\""), std::string::npos);
        // The caption is the file's name without its folder, although the command was given the
        // full path.
        EXPECT_NE(bytes.find(">in.wav</text>"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, CliPlotTest, ::testing::Values("png", "svg"));

// The speech mode and a loudness target, whose runs replace the gain engine's plain one, are
// drawn and traced too: the same output as without, a trace of the run whose output stays with
// the reasons that mode gives, and a picture.
struct ModePlotCase {
    const char* name;
    // Put after the other arguments, so both runs of the test get the same list and differ only in
    // the picture and the trace.
    std::vector<std::string> options;
    std::vector<std::string> reasons; // those the trace may give
    // Makes sure that the mode was really at work: a trace could keep to the allowed reasons and
    // still lack the one that marks it.
    const char* reasonSeen;           // one it gives on the burst
};

class CliModePlotTest : public CliEndToEndTest,
                        public ::testing::WithParamInterface<ModePlotCase> {};

// Runs the mode with and without drawing and wants the same bytes, then reads the trace line by
// line. The rows must form one chain: frames do not go back, and each old value is the new value
// of the row before.
TEST_P(CliModePlotTest, DrawsAndTracesTheRunWhoseOutputStays) {
    const ModePlotCase& c = GetParam();
    std::vector<std::string> plain = {"level", input, output};
    plain.insert(plain.end(), c.options.begin(), c.options.end());
    ASSERT_EQ(run(plain).status, 0);
    const std::string plotted = dir.file("plotted.wav");
    const std::string picture = dir.file("run.svg");
    std::vector<std::string> drawn = {"level", input,          plotted,          "--plot",
                                      picture, "--gain-trace", dir.file("t.csv")};
    drawn.insert(drawn.end(), c.options.begin(), c.options.end());
    const Outcome outcome = run(drawn);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(readFile(plotted), readFile(output));
    EXPECT_EQ(readFile(picture).rfind("<?xml", 0), 0u);

    std::istringstream trace(readFile(dir.file("t.csv")));
    std::string line;
    ASSERT_TRUE(std::getline(trace, line));
    EXPECT_EQ(line, "frame,seconds,old,new,reason");
    std::size_t rows = 0;
    bool seen = false;
    std::uint64_t lastFrame = 0;
    std::string lastNew;
    while (std::getline(trace, line)) {
        ++rows;
        std::vector<std::string> fields;
        std::istringstream row(line);
        // Splits at commas. getline gives no field after a trailing comma, so a row without a
        // reason comes out with four fields and fails the count below.
        for (std::string field; std::getline(row, field, ',');) {
            fields.push_back(field);
        }
        // Fatal, because the lines below read up to the fifth field by index.
        ASSERT_EQ(fields.size(), 5u) << line;
        const std::uint64_t frame = std::stoull(fields[0]);
        // Equal frames are allowed, as two changes may fall on the same one. Only a step back is
        // an error.
        EXPECT_GE(frame, lastFrame) << line;
        // The first row has nothing before it to compare with. The values are compared as text, so
        // both columns must also be written in the same number format.
        if (rows > 1) {
            EXPECT_EQ(fields[2], lastNew) << line; // each row starts where the one before ended
        }
        lastFrame = frame;
        lastNew = fields[3];
        EXPECT_NE(std::find(c.reasons.begin(), c.reasons.end(), fields[4]), c.reasons.end())
            << line;
        seen = seen || fields[4] == c.reasonSeen;
    }
    // An empty trace would pass all the checks in the loop without running them once.
    EXPECT_GT(rows, 0u);
    EXPECT_TRUE(seen) << c.reasonSeen;
}

// The two speech cases list the same reasons, so the target brings in no reason of its own there.
// The last case runs without the speech mode and has the reasons silence and clip. Targets such as
// -16 begin with a dash and must still be read as the option's value.
INSTANTIATE_TEST_SUITE_P(
    Modes, CliModePlotTest,
    ::testing::Values(
        ModePlotCase{"speech",
                     {"--preset", "speech"},
                     {"phrase", "pause", "background", "ceiling"},
                     "phrase"},
        ModePlotCase{"speech_to_a_target",
                     {"--preset", "speech", "--target", "-16"},
                     {"phrase", "pause", "background", "ceiling"},
                     "phrase"},
        ModePlotCase{"defaults_to_a_target", {"--target", "-20"}, {"silence", "clip"}, "silence"}),
    [](const ::testing::TestParamInfo<ModePlotCase>& info) {
        return std::string(info.param.name);
    });

// The picture is written when the run is done (a folder that is not there is refused before):
// here a file size limit that the short output keeps under and the picture does not.
TEST_F(CliEndToEndTest, APlotThatCannotBeWrittenFailsTheCommandAndKeepsTheOutput) {
    // 100 stereo frames take 400 bytes of samples, far below the limit of 4096, so the levelled
    // file fits and the picture alone goes over it.
    writeFile(input, pcmWave(2, 44100, burstSignal(2, 100, 5)));
    const std::string picture = dir.file("run.png");
    const Outcome outcome = run({"level", input, output, "--plot", picture}, 4096);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "tarvoss-cli: cannot write '" + picture + "': File too large\n");
    // The order of the work decides this: the recording is finished before the picture is begun,
    // so it is kept although the command fails. The part of the picture already written must be
    // gone.
    EXPECT_TRUE(std::filesystem::is_regular_file(output));
    EXPECT_FALSE(std::filesystem::exists(picture));
}

// A copy of the tool without the PNG painter beside it still levels and writes SVG, and a PNG
// asked of it fails the command with a message that says what is missing and the way out.
TEST_F(CliEndToEndTest, APngPlotWithoutThePainterFailsSayingWhatIsMissing) {
    // A folder inside the temporary one, so that the parent folder, where the program also looks,
    // belongs to the test as well and holds no painter.
    const std::string alone = dir.file("alone");
    std::filesystem::create_directory(alone);
    // From here on the fixture's run method starts the copy, for this test alone. copy_file
    // carries over the permissions, so the copy can be executed.
    program = alone + "/tarvoss-cli";
    std::filesystem::copy_file(TARVOSS_CLI, program);
    // The library where the copy looks for it, relative to itself as the original does.
    namespace fs = std::filesystem;
    const fs::path logger = TARVOSS_LOGGER;
    // Rebuilds the distance between tool and library: if the tool is in build/cli and the library
    // in build/log, the relative path is "../log", and the link goes to "alone/../log". The folder
    // of the copy must exist before this, as the path leads through it.
    const fs::path libraries =
        fs::path(alone) / fs::relative(logger.parent_path(), fs::path(TARVOSS_CLI).parent_path());
    fs::create_directories(libraries);
    fs::create_symlink(logger, libraries / logger.filename());

    // The SVG run comes first and has to succeed. This proves that the copy starts and levels, so
    // the failure below is due to the painter and not to a broken copy.
    ASSERT_EQ(run({"level", input, output, "--plot", dir.file("run.svg")}).status, 0);
    const std::string picture = dir.file("run.png");
    const Outcome outcome = run({"level", input, dir.file("other.wav"), "--plot", picture});
    EXPECT_EQ(outcome.status, 1);
    // The message is compared by its beginning and its end. Between them stands the rest of the
    // second folder's path, which depends on how the program was built.
    const std::string start = "tarvoss-cli: cannot draw '" + picture +
                              "': the PNG painter tarvoss-plot-png.so is not installed beside "
                              "this program (looked in '" +
                              alone + "/' and '" + alone + "/../";
    const std::string end = "'); install it, or write the picture as FILE.svg\n";
    EXPECT_EQ(outcome.err.rfind(start, 0), 0u) << outcome.err;
    // Fatal, since the subtraction below is unsigned and would wrap round for a text shorter than
    // the expected ending.
    ASSERT_GE(outcome.err.size(), end.size());
    EXPECT_EQ(outcome.err.substr(outcome.err.size() - end.size()), end) << outcome.err;
    EXPECT_FALSE(std::filesystem::exists(picture));
    // Both runs used the default settings, so the second output must equal the first, even though
    // its command ended with an error.
    EXPECT_EQ(readFile(dir.file("other.wav")), readFile(output));
}

TEST_F(CliEndToEndTest, OutputNamingTheInputLeavesTheInputAlone) {
    const std::string before = readFile(input);
    // The input is given by its full path and the output as "./in.wav". The texts differ, so the
    // program has to compare the files they lead to.
    const Outcome outcome = run({"level", input, "./in.wav"});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err.rfind("tarvoss-cli: the output for '" + input +
                                    "' would be './in.wav', which is an input",
                                0),
              0u)
        << outcome.err;
    EXPECT_EQ(readFile(input), before);
}

TEST_F(CliEndToEndTest, HelpAndVersionGoToStandardOutput) {
    const Outcome help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: tarvoss-cli ", 0), 0u);
    EXPECT_EQ(help.err, "");
    // The option is accepted after a command's name as well, and there it takes the place of the
    // command's missing operands.
    const Outcome version = run({"level", "--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("tarvoss-cli (Tarvoss) ", 0), 0u);
    // An empty command line is an error and not a request for help, so the hint goes to standard
    // error and the status is 2.
    const Outcome nothing = run({});
    EXPECT_EQ(nothing.status, 2);
    EXPECT_NE(nothing.err.find("Try 'tarvoss-cli --help'"), std::string::npos);
}

// Output that cannot be written is a failure, reported on standard error, as other tools do.
TEST_F(CliEndToEndTest, StandardOutputThatCannotBeWrittenFailsTheCommand) {
    // /dev/full refuses writes as a full disk does. It is a device of Linux and some other
    // systems, so the test is skipped where it can't be used.
    if (::access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "no /dev/full";
    }
    // The level command is in the list because its summary line goes to standard output too: the
    // recording may be complete, but a summary that could not be printed still makes the status 1.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help"}, std::vector<std::string>{"--version"},
          std::vector<std::string>{"level", input, output}}) {
        const Outcome outcome = runWithStandardOutput("/dev/full", arguments);
        EXPECT_EQ(outcome.status, 1) << arguments.front();
        EXPECT_EQ(outcome.err.rfind("tarvoss-cli: write error", 0), 0u) << outcome.err;
    }
}

TEST_F(CliEndToEndTest, LogHoldsTheRunFromBannerToDestruction) {
    // Here the log option stands before the command's name; other tests put it after the operands.
    // The log's name is relative and is looked for in the test's folder below.
    const Outcome outcome =
        run({"--log", "run.log", "level", input, output, "--put-get-delay", "9"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    const std::string log = readFile(dir.file("run.log"));
    // These texts come from different stages of the run, among them the progress note at one
    // second, which is 44100 frames of the input.
    for (const char* text :
         {"<<< DebugLog Start", "Bias changed [-1]", "Time is 1 seconds, samples = 44100",
          "Transform type 1 4", "Get/Put Delay = 9", "Number of clips     = "}) {
        EXPECT_NE(log.find(text), std::string::npos) << text;
    }
    // Finding the texts is not enough, their order counts too: the transform type, then the delay,
    // then the window. The value 9 was chosen on the command line and shows that the log reports
    // the setting in use.
    EXPECT_LT(log.find("Transform type 1 4"), log.find("Get/Put Delay = 9"));
    EXPECT_LT(log.find("Get/Put Delay = 9"), log.find("Sample Window Size"));
    const std::string last = "<<< DebugLog destructing >>>";
    ASSERT_GE(log.size(), last.size() + 1);
    // Starts searching two characters before the place where the text would stand if nothing
    // followed it, which allows for a line end. A match further up does not count, so the closing
    // line has to be the last thing in the log.
    EXPECT_NE(log.find(last, log.size() - last.size() - 2), std::string::npos)
        << log.substr(log.size() - 80);

    // A second command with the same log file. The earlier log must not be lost: it is expected
    // under the name with .bak1 added.
    const Outcome dumped =
        run({"dump", input, "--output", "d.txt", "--log", "run.log", "--log-flags", "3:0x10"});
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    EXPECT_TRUE(std::filesystem::exists(dir.file("run.log.bak1")));
}

TEST_F(CliEndToEndTest, UncreatableLogIsReportedAndTheRunGoesOn) {
    // The folder "no" does not exist. A log that can't be opened brings a message but not a
    // failure, unlike an output in such a folder, and the recording is still written.
    const Outcome outcome = run({"level", input, output, "--log", dir.file("no/run.log")});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_NE(outcome.err.find("could not create the log file"), std::string::npos) << outcome.err;
    EXPECT_TRUE(std::filesystem::exists(output));
}

// A run ended by SIGINT or SIGTERM leaves no partial output and an earlier output as it was.
class CliSignalTest : public CliEndToEndTest, public ::testing::WithParamInterface<int> {};

// Starts the child directly and not through the fixture's run method, which returns only once the
// child has ended. The signal has to arrive in the middle of the work, so the process id is needed
// here.
TEST_P(CliSignalTest, InterruptedRunLeavesNoPartialOutput) {
    // Half a gigabyte of silence in a sparse file: seconds of work, hardly any disk.
    const std::string big = dir.file("big.wav");
    // Declares 512 MiB of samples but writes the 44 header bytes alone. At four bytes a frame that
    // is 134217728 frames, about 50 minutes of sound.
    writeFile(big, riff("WAVE",
                        chunk("fmt ", pcmFormat(2, 44100)) + chunkDeclaring("data", 512u << 20, ""))
                       .substr(0, 44));
    ASSERT_EQ(::truncate(big.c_str(), 44 + (std::int64_t{512} << 20)), 0);
    // Must survive the interrupted run unchanged. Since the file exists, the command needs --force
    // to get as far as writing.
    writeFile(output, "the output of an earlier run");

    // Local strings that are not const, because argv takes char pointers. They must outlive the
    // spawn, and this one hides the fixture's member of the same name.
    std::string program = TARVOSS_CLI;
    std::string command = "level";
    std::string force = "--force";
    std::string in = big;
    std::string out = output;
    char* argv[] = {program.data(), command.data(), force.data(), in.data(), out.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard error is not redirected, so a message from the child shows up among the test's own
    // output.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The signals take their default course in the child, also when this process ignores them.
    posix_spawnattr_t attributes;
    // A signal that is ignored stays ignored in a program started by exec, as happens when a shell
    // runs a job in the background. The child would then not react, and the wait below would last
    // until the whole recording was done.
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Without this flag the set of signals given above has no effect.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, argv[0], &actions, &attributes, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);

    // Once the partial output is there, the run is under way.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polling ends when the partial file appears or after 30 seconds, so a program that writes no
    // such file can't hold up the test for ever. The steady clock is not moved by changes of the
    // system time.
    while (partialFiles(dir.path()).empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Noted before the signal is sent, because the file should be gone afterwards. It is asserted
    // only once the child has been waited for, so a failure leaves no process behind.
    const bool started = !partialFiles(dir.path()).empty();
    ::kill(child, GetParam());
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(started) << "no partial output appeared";
    // The child has to die by the signal itself and not exit with a status of its own choosing, so
    // that a calling shell or script can tell that it was interrupted.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), GetParam());
    EXPECT_EQ(partialFiles(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(readFile(output), "the output of an earlier run");
}

INSTANTIATE_TEST_SUITE_P(Signals, CliSignalTest, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // Covers the two values of the suite: what is not SIGINT is named
                             // sigterm, so a further signal would need a name of its own here.
                             return std::string(info.param == SIGINT ? "sigint" : "sigterm");
                         });

// --- The speech mode and the loudness target ---------------------------------------------------

// Speech-like phrases at 16 kHz: tones with a few harmonics that swell four times a second, at
// peaks 24 dB apart, between pauses of faint noise.
std::vector<std::int16_t> unevenPhrases() {
    // The rate is used both for the lengths and for the time of each sample, and the tests repeat
    // it as 16000 when they write the file. The result has 12800 + 5 * (25600 + 14400) = 212800
    // frames, or 13.3 s.
    constexpr std::uint32_t rate = 16000;
    // 20000 to 1300 is a ratio of about 15.4, which is 23.7 dB. The quiet phrases stand between
    // loud ones, so a single gain for the whole recording can't even them out.
    static constexpr double peaks[] = {20000, 1300, 5000, 1300, 20000};
    std::vector<std::int16_t> samples;
    // A fixed start value makes the noise, and with it the measured loudness, the same in each
    // run.
    std::uint32_t state = 12345;
    // Steps a linear congruential generator, where the unsigned product wraps by definition. The
    // lowest bits of such a generator repeat quickly, so they are shifted out; the remainder from
    // 0 to 8 less 4 gives -4 to 4.
    const auto noise = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>((state >> 8) % 9) - 4;
    };
    // Adds two samples for each frame, left and right, with separate noise. The channels differ a
    // little and the pause is faint but not digital silence.
    const auto pause = [&](double seconds) {
        for (std::uint32_t i = 0; i < seconds * rate; ++i) {
            samples.push_back(static_cast<std::int16_t>(noise()));
            samples.push_back(static_cast<std::int16_t>(noise()));
        }
    };
    pause(0.8);
    for (const double peak : peaks) {
        for (std::uint32_t i = 0; i < 1.6 * rate; ++i) {
            const double t = static_cast<double>(i) / rate;
            // Runs between 0 and 1, four times a second, so the tone drops to nothing within a
            // phrase as well. Such dips are much shorter than the pauses of 0.9 s.
            const double swell = 0.5 + 0.5 * std::sin(2 * M_PI * 4 * t);
            // The three weights add up to 1, so the tone stays within the phrase's peak. With the
            // noise a sample reaches at most 20004, well inside the range of 16 bits, and the
            // casts below can't overflow.
            const double voice = 0.6 * std::sin(2 * M_PI * 180 * t) +
                                 0.3 * std::sin(2 * M_PI * 540 * t) +
                                 0.1 * std::sin(2 * M_PI * 1260 * t);
            const double value = peak * swell * voice;
            samples.push_back(static_cast<std::int16_t>(value + noise()));
            // The right channel carries the same tone at nine tenths of the left and noise of its
            // own, so the two are related but not equal.
            samples.push_back(static_cast<std::int16_t>(0.9 * value + noise()));
        }
        pause(0.9);
    }
    return samples;
}

// Checks the result by measuring the written file and not by trusting the summary. The five
// phrases of the test signal must be found as five, the loudness must come within 0.5 of the
// target, and the true peak must stay at or under -1 dBTP.
TEST_F(CliEndToEndTest, SpeechPresetWithATargetReachesItUnderTheCeiling) {
    writeFile(input, pcmWave(2, 16000, unevenPhrases()));
    const Outcome outcome = run({"level", input, output, "--preset", "speech", "--target", "-16"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_NE(outcome.out.find("speech mode: 5 phrases, 5 pauses"), std::string::npos)
        << outcome.out;
    EXPECT_NE(outcome.out.find("target -16.0 LUFS: "), std::string::npos) << outcome.out;
    const tarvoss::loudness::SourceLoudness measured = tarvoss::loudness::measureFile(output);
    ASSERT_TRUE(measured.figures) << measured.error;
    EXPECT_NEAR(measured.figures->integratedLufs, -16.0, 0.5);
    EXPECT_LE(measured.figures->truePeakDbtp, -1.0);
    // No frame may be added or lost. The input's size divided by four counts its header too, and
    // 44 bytes are 11 such units: 851244 / 4 - 11 = 212800.
    EXPECT_EQ(measured.frames, readFile(input).size() / 4 - 11);
}

TEST_F(CliEndToEndTest, TargetWithoutTheSpeechModeIsAConstantGainOnTheDefaultsOutput) {
    writeFile(input, pcmWave(2, 16000, unevenPhrases()));
    const std::string plain = dir.file("plain.wav");
    ASSERT_EQ(run({"level", input, plain}).status, 0);
    const tarvoss::loudness::SourceLoudness before = tarvoss::loudness::measureFile(plain);
    ASSERT_TRUE(before.figures) << before.error;

    // Quieter than the defaults give: reached by a gain below unity.
    const double target = std::round(before.figures->integratedLufs) - 6;
    // Converted to an integer first, because to_string of a double would write six decimals.
    // Nothing is lost, as the value is already whole.
    const std::string targetText = std::to_string(static_cast<int>(target));
    Outcome outcome = run({"level", input, output, "--target", targetText});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    tarvoss::loudness::SourceLoudness after = tarvoss::loudness::measureFile(output);
    ASSERT_TRUE(after.figures) << after.error;
    EXPECT_NEAR(after.figures->integratedLufs, target, 0.5);

    // Louder than the ceiling allows: the output is written, and the command says so.
    outcome = run({"level", input, output, "--target", "-3", "--force"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.err.find("the target -3.0 LUFS was not reached"), std::string::npos)
        << outcome.err;
    // Measured again from the replaced file. The ceiling takes precedence over the target: the
    // loudness falls short, and the peak still keeps to -1 dBTP.
    after = tarvoss::loudness::measureFile(output);
    ASSERT_TRUE(after.figures) << after.error;
    EXPECT_LE(after.figures->truePeakDbtp, -1.0);
}

// Settings of the speech mode that switch no rule on leave the run to the gain engine.
TEST_F(CliEndToEndTest, SpeechSettingsWithEveryRuleOffGiveTheDefaultsBytes) {
    const std::string plain = dir.file("plain.wav");
    ASSERT_EQ(run({"level", input, plain}).status, 0);
    // Turns off the rules one by one, by "off" or by 0, and leaves strength and ramp with values.
    // Those two alone must not switch the speech mode on, so the bytes have to equal those of a
    // run without options.
    const Outcome outcome =
        run({"level", input, output, "--strength", "50", "--ramp", "20", "--noise-gate", "off",
             "--ceiling", "off", "--lookahead", "0", "--pause", "0", "--phrase-level", "off"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(readFile(output), readFile(plain));
    // Said, since they were asked for.
    EXPECT_EQ(outcome.err, "tarvoss-cli: '--strength' and '--ramp' change nothing here: they set "
                           "the speech mode, which no rule switches on; give --preset speech, or "
                           "a rule such as --phrase-level\n");
}

// The speech mode levels instead of the gain engine: the engine's settings are said to change
// nothing, and they do not.
TEST_F(CliEndToEndTest, EngineSettingsWithTheSpeechModeAreSaidToChangeNothing) {
    const std::string speech = dir.file("speech.wav");
    ASSERT_EQ(run({"level", input, speech, "--preset", "speech"}).status, 0);
    // Adds two engine settings to the run above. The window is given as a time with a unit, which
    // is accepted as well as a plain number.
    const Outcome outcome = run({"level", input, output, "--preset", "speech", "--curve", "2",
                                 "--adjuster-window", "20ms"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_TRUE(readFile(output) == readFile(speech));
    // The note names just the options that were given, in the order of the command line, and it is
    // a remark: the status stays 0.
    EXPECT_EQ(outcome.err, "tarvoss-cli: '--curve' and '--adjuster-window' change nothing here: "
                           "they set the gain engine, and the speech mode levels instead of it; "
                           "leave out --preset speech and its rules to level with them\n");
}

// Refused as the command line is read, with the values given, as gain settings that do not fit
// are: not once for every file of a folder after its input is opened.
TEST_F(CliEndToEndTest, SpeechSettingsThatDoNotFitAreRefusedBeforeAnyOutput) {
    // 2000 is more than 1500. The lookahead is not on the command line, so that value comes from
    // the preset, and the message must show it for the user to see what the pause was compared
    // with.
    const Outcome outcome = run({"level", input, output, "--preset", "speech", "--pause", "2000"});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, "tarvoss-cli: the pause (--pause 2000) must not be longer than the "
                           "lookahead (--lookahead 1500); give a longer lookahead or a shorter "
                           "pause\nTry 'tarvoss-cli --help' for more information.\n");
    // Together with the exact text above, this shows that the run stopped before it opened
    // anything for writing.
    EXPECT_FALSE(std::filesystem::exists(output));
}

} // namespace
