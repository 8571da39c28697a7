// The sample dump dialog driven through its controls and scripted dialog services: its
// checks and messages, the dump it writes, the shared chooser state of the file buttons and
// the ways it closes.
#include "SampleDumpDlg.h"

#include "DataExchange.h"
#include "DesktopTestSupport.h"
#include "RecordingLog.h"
#include "Resources.h"
#include "ScriptedServices.h"
#include "TestWave.h"

#include <filesystem>

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using tarvoss::PathBuffer;
using tarvoss::SampleDumpDlg;
using testsupport::controlText;
using testsupport::setControlText;
namespace ctl = tarvoss::ids::sampleDumpDlg;

// Each test types into the dialog's controls, presses a button and then compares the dump file,
// the messages and the way the dialog closed. The scripted services stand in for the user: they
// supply the chooser answers and record requests, messages and busy calls. Every test gets its own
// folder with fresh input files, but the chooser state is static and has to be reset before each
// one. The dialog is the last member, so it is built after the services it refers to and destroyed
// before them.
class SampleDumpDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The chooser state lives for the program's run; each test starts it afresh.
        SampleDumpDlg::s_szPickFile.clear();
        SampleDumpDlg::s_szPickDir = PathBuffer(tarvoss::temporaryFolder());
        // The samples are interleaved, so six values on two channels make three frames. The second
        // file has only two, which lets a test run past its end.
        testsupport::writeWave(folder.bytes("first.wav"), 2, 8000, {100, -200, 0, 5, 7, -7});
        testsupport::writeWave(folder.bytes("second.wav"), 2, 8000, {50, -100, 3, 0});
        testsupport::writeWave(folder.bytes("empty.wav"), 2, 8000, {});
        // Exists and can be read, so opening it fails because of its content and not because of
        // its path.
        testsupport::writeFile(folder.bytes("notwave.wav"), "plain text");
    }

    // Changes only the controls, as typing would; the dialog's members keep their old values until
    // the dialog reads its fields. The parameters follow the order first file, n, m, second file,
    // dump file.
    void fill(const QString& first, const QString& n, const QString& m, const QString& second,
              const QString& dump) {
        setControlText(dialog, ctl::firstFileEdit, first);
        setControlText(dialog, ctl::everyNthEdit, n);
        setControlText(dialog, ctl::outputCountEdit, m);
        setControlText(dialog, ctl::secondFileEdit, second);
        setControlText(dialog, ctl::dumpFileEdit, dump);
    }

    // click() runs the handler before it returns, so the dump and any message are there on the
    // next line.
    void clickOk() { dialog.controlAs<QPushButton>(ctl::okButton)->click(); }

    testsupport::TestFolder folder;
    testsupport::ScriptedServices services;
    testsupport::RecordingLog log;
    SampleDumpDlg dialog{services};
};

TEST_F(SampleDumpDlgTest, StartsWithTheDefaultsInItsControls) {
    EXPECT_EQ(dialog.windowTitle(), "Output Wav File Samples");
    EXPECT_EQ(controlText(dialog, ctl::firstFileEdit), "");
    EXPECT_EQ(controlText(dialog, ctl::everyNthEdit), "1000");
    EXPECT_EQ(controlText(dialog, ctl::outputCountEdit), "50");
    EXPECT_EQ(controlText(dialog, ctl::secondFileEdit), "");
    EXPECT_EQ(controlText(dialog, ctl::dumpFileEdit), "");
    EXPECT_TRUE(dialog.controlAs<QPushButton>(ctl::okButton)->isDefault());
    EXPECT_FALSE(dialog.controlAs<QPushButton>(ctl::cancelButton)->isDefault());
}

TEST_F(SampleDumpDlgTest, WritesBothFilesWithRatiosAndCloses) {
    // With n = 1 and m = 1 each group is one frame long, so every frame is written.
    fill(folder.path("first.wav"), "1", "1", folder.path("second.wav"), folder.path("dump.txt"));
    clickOk();

    EXPECT_TRUE(services.messages.empty());
    // The second file ends after two frames: -1 from then on.
    EXPECT_EQ(testsupport::readFile(folder.bytes("dump.txt")),
              "      1,   100,  -200,    50,  -100,  0.500,  0.500\n"
              "      2,     0,     5,     3,     0,  0.000,  0.000\n"
              "      3,     7,    -7,    -1,    -1, -0.143,  0.143\n");
    EXPECT_TRUE(dialog.isWindowDestroyed());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // One begin and one end: the busy sign covers the whole dump and isn't left on.
    EXPECT_EQ(services.busy.begins, 1);
    EXPECT_EQ(services.busy.ends, 1);
}

TEST_F(SampleDumpDlgTest, WritesTheFirstMFramesOfEveryN) {
    std::vector<std::int16_t> mono;
    for (int i = 1; i <= 10; ++i) {
        mono.push_back(static_cast<std::int16_t>(10 * i));
    }
    testsupport::writeWave(folder.bytes("mono.wav"), 1, 8000, mono);
    // The frames fall into groups of n = 4, and the first m = 2 of each are written: 1 and 2, 5
    // and 6, 9 and 10. The last group is short but still gives its two. A mono file has 0 in the
    // second column.
    fill(folder.path("mono.wav"), "4", "2", "", folder.path("dump.txt"));
    clickOk();
    EXPECT_EQ(testsupport::readFile(folder.bytes("dump.txt")), "      1,    10,     0\n"
                                                               "      2,    20,     0\n"
                                                               "      5,    50,     0\n"
                                                               "      6,    60,     0\n"
                                                               "      9,    90,     0\n"
                                                               "     10,   100,     0\n");
    EXPECT_TRUE(dialog.isWindowDestroyed());
}

TEST_F(SampleDumpDlgTest, FirstFileWithoutFramesGivesAnEmptyDumpAndCloses) {
    fill(folder.path("empty.wav"), "1000", "50", "", folder.path("dump.txt"));
    clickOk();
    EXPECT_TRUE(services.messages.empty());
    // Checked apart from the content, so that a missing file can't pass as an empty one.
    EXPECT_TRUE(QFile::exists(folder.path("dump.txt")));
    EXPECT_EQ(testsupport::readFile(folder.bytes("dump.txt")), "");
    EXPECT_TRUE(dialog.isWindowDestroyed());
}

struct CheckCase {
    const char* name;
    const char* first; // file names in the test folder; "" for an empty field
    const char* n;
    const char* m;
    const char* second;
    const char* dump;
    const char* message;
    friend void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }
};

// The base fixture is already a test class, so the parameter is added through WithParamInterface
// rather than TestWithParam.
class RefusedDump : public SampleDumpDlgTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(RefusedDump, ShowsItsMessageAndStaysOpen) {
    const CheckCase& c = GetParam();
    // An empty name has to stay empty: joined to the folder it would give the folder's own path,
    // and the field would no longer count as unset.
    const auto inFolder = [&](const char* name) {
        return name[0] == '\0' ? QString() : folder.path(name);
    };
    fill(inFolder(c.first), c.n, c.m, inFolder(c.second), inFolder(c.dump));
    clickOk();

    // Compares the whole list, so a second message after the first refusal fails as well.
    EXPECT_EQ(services.messages, std::vector<QString>{c.message});
    EXPECT_FALSE(dialog.isWindowDestroyed());
    // All refusals come before the busy sign is switched on.
    EXPECT_EQ(services.busy.begins, 0);
    // Nothing is left behind: no dump file, and no temporary file in its place.
    const QString dumpPath = inFolder(c.dump);
    if (!dumpPath.isEmpty()) {
        EXPECT_FALSE(QFile::exists(dumpPath));
    }
    // Searches the test folder for names containing ".partial-", the mark of a temporary file that
    // was given up before it became the dump.
    for (const auto& entry : std::filesystem::directory_iterator(folder.bytes(""))) {
        EXPECT_EQ(entry.path().filename().string().find(".partial-"), std::string::npos)
            << entry.path();
    }
    // The entries stay as they are.
    EXPECT_EQ(controlText(dialog, ctl::everyNthEdit), c.n);
}

constexpr const char* mustSet = "Must set at least First File and Output File";
constexpr const char* badNumbers = "Numbers not valid, need: n > 0, m > 0, n >= m";

// Each number case breaks the rule differently: 10 and 20 break only n >= m, 1000 and 0 break only
// m > 0, and 0 and 50 break both n > 0 and n >= m. The last two cases have a usable dump path and
// fail on an input file, so they also show that a failed open leaves no dump.
INSTANTIATE_TEST_SUITE_P(
    Checks, RefusedDump,
    ::testing::Values(CheckCase{"no_first_file", "", "1000", "50", "", "dump.txt", mustSet},
                      CheckCase{"no_dump_file", "first.wav", "1000", "50", "", "", mustSet},
                      CheckCase{"n_below_m", "first.wav", "10", "20", "", "dump.txt", badNumbers},
                      CheckCase{"n_zero", "first.wav", "0", "50", "", "dump.txt", badNumbers},
                      CheckCase{"m_zero", "first.wav", "1000", "0", "", "dump.txt", badNumbers},
                      CheckCase{"dump_folder_missing", "first.wav", "1000", "50", "",
                                "missing/dump.txt", "Could not open Ouput file"},
                      CheckCase{"first_file_missing", "nofile.wav", "1000", "50", "", "dump.txt",
                                "Could not open First Wave file"},
                      CheckCase{"second_not_wave", "first.wav", "1000", "50", "notwave.wav",
                                "dump.txt", "Could not open Second Wave file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SampleDumpDlgTest, AcceptPathReadsTheFieldsOnceMore) {
    // Sets the members directly and lets updateData(false) copy them to the controls, so both
    // agree before one field is spoiled.
    dialog.m_strFirstFile = folder.path("first.wav");
    dialog.m_strDumpFile = folder.path("dump.txt");
    dialog.updateData(false);
    // n cannot be read: the dump runs with the members as they stand (n = 1000, m = 50), then
    // the accept path meets the same field again and the dialog stays open.
    setControlText(dialog, ctl::everyNthEdit, "");
    clickOk();
    // One prompt comes from the read before the dump and one from the read on the accept path.
    EXPECT_EQ(services.messages,
              (std::vector<QString>{tarvoss::numberPrompt(), tarvoss::numberPrompt()}));
    // The first line is 22 characters long with its line break: 7 + 1 + 6 + 1 + 6 + 1. The dump
    // was written although the dialog then refuses to close.
    EXPECT_EQ(testsupport::readFile(folder.bytes("dump.txt")).substr(0, 22),
              "      1,   100,  -200\n");
    EXPECT_FALSE(dialog.isWindowDestroyed());
}

TEST_F(SampleDumpDlgTest, FileButtonsShareOneChooserStateAcrossOpenings) {
    QDir(folder.root()).mkdir("sub");
    testsupport::writeWave(folder.bytes("sub/a.wav"), 1, 8000, {1});
    // Answers are used in order: the first button gets a file, and the second is cancelled, which
    // an empty optional stands for.
    services.answers = {folder.path("sub/a.wav"), std::nullopt};
    dialog.controlAs<QPushButton>(ctl::firstFileButton)->click();
    dialog.controlAs<QPushButton>(ctl::outputFileButton)->click();

    // Stops the test on a wrong count, because the requests are read by index below.
    ASSERT_EQ(services.requests.size(), 2u);
    const QList<tarvoss::FileFilter> filters{{"Wave and Text Files", {"*.wav", "*.txt"}},
                                             {"All Files", {"*"}}};
    for (const tarvoss::FileChooserRequest& request : services.requests) {
        EXPECT_EQ(request.title, "Open Sound File");
        EXPECT_EQ(request.filters, filters);
        EXPECT_EQ(request.selectedFilter, 0);
        // The output file's button too accepts only an existing file.
        EXPECT_TRUE(request.mustExist);
        EXPECT_EQ(request.defaultExtension, "wav");
    }
    EXPECT_EQ(services.requests[0].fileName, "");
    EXPECT_EQ(services.requests[0].initialFolder, QDir::tempPath());
    EXPECT_EQ(services.requests[1].fileName, "");
    // The folder of the first choice carries over to the other button, but the file name doesn't:
    // both requests start with an empty one.
    EXPECT_EQ(services.requests[1].initialFolder, folder.path("sub"));
    EXPECT_EQ(dialog.m_strFirstFile, folder.path("sub/a.wav"));
    EXPECT_EQ(controlText(dialog, ctl::firstFileEdit), folder.path("sub/a.wav"));
    // A cancelled chooser leaves the member of its field as it was.
    EXPECT_EQ(dialog.m_strDumpFile, "");

    // A later opening of the dialog starts in the folder chosen last.
    SampleDumpDlg later(services);
    services.answers = {std::nullopt};
    later.controlAs<QPushButton>(ctl::secondFileButton)->click();
    ASSERT_EQ(services.requests.size(), 3u);
    // This is a second dialog object, so the folder can only have come from the static state.
    EXPECT_EQ(services.requests[2].initialFolder, folder.path("sub"));
    EXPECT_EQ(services.requests[2].fileName, "");
}

TEST_F(SampleDumpDlgTest, FileButtonPutsTheMembersBackOverTypedText) {
    setControlText(dialog, ctl::everyNthEdit, "500");
    setControlText(dialog, ctl::secondFileEdit, "typed.wav");
    services.answers = {std::nullopt};
    dialog.controlAs<QPushButton>(ctl::secondFileButton)->click();
    // The chooser starts from the member, not from what was typed.
    ASSERT_EQ(services.requests.size(), 1u);
    EXPECT_EQ(services.requests[0].fileName, "");
    // The button copies the members to all the controls, so the typed 500 is replaced by the
    // default 1000, even though the button belongs to another field and the chooser was cancelled.
    EXPECT_EQ(controlText(dialog, ctl::everyNthEdit), "1000");
    EXPECT_EQ(controlText(dialog, ctl::secondFileEdit), "");
}

TEST_F(SampleDumpDlgTest, EmptyPickFolderStartsInTheSoundFolder) {
    // Undoes the folder that SetUp() stored, so the dialog has to find a starting folder by
    // itself.
    SampleDumpDlg::s_szPickDir.clear();
    services.answers = {std::nullopt};
    dialog.OnFirstFile();
    ASSERT_EQ(services.requests.size(), 1u);
    EXPECT_EQ(services.requests[0].initialFolder.toStdString(), tarvoss::soundFolder());
    // The fallback folder is stored in the static state, even though the chooser was cancelled.
    EXPECT_FALSE(SampleDumpDlg::s_szPickDir.empty());
}

// One way to close the dialog, held as a function so that a single test body covers them all.
struct CloseCase {
    const char* name;
    std::function<void(SampleDumpDlg&)> close;
    friend void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }
};

class DumpClosePath : public SampleDumpDlgTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(DumpClosePath, ClosesWithoutWriting) {
    dialog.show();
    // The entries are valid and would give a dump on OK, so a missing file proves that the close
    // path wrote nothing rather than that a check refused.
    fill(folder.path("first.wav"), "1", "1", "", folder.path("dump.txt"));
    GetParam().close(dialog);
    EXPECT_TRUE(dialog.isWindowDestroyed());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(QFile::exists(folder.path("dump.txt")));
    EXPECT_TRUE(services.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, DumpClosePath,
    ::testing::Values(CloseCase{"cancel_button",
                                [](SampleDumpDlg& d) {
                                    d.controlAs<QPushButton>(ctl::cancelButton)->click();
                                }},
                      CloseCase{"escape",
                                [](SampleDumpDlg& d) {
                                    // The key goes to an edit control and not to the dialog, so it
                                    // must pass through the control to have an effect.
                                    QTest::keyClick(d.control(ctl::dumpFileEdit), Qt::Key_Escape);
                                }},
                      CloseCase{"close_box", [](SampleDumpDlg& d) { d.close(); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SampleDumpDlgTest, EnterInAFieldWritesTheDump) {
    dialog.show();
    fill(folder.path("first.wav"), "1", "1", "", folder.path("dump.txt"));
    // The key is sent to an edit control while the OK button is the default one, so Enter has to
    // act like a click on it.
    QTest::keyClick(dialog.control(ctl::outputCountEdit), Qt::Key_Enter);
    EXPECT_TRUE(dialog.isWindowDestroyed());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Without a second file the lines end after the two channels of the first: no filler values
    // and no ratios.
    EXPECT_EQ(testsupport::readFile(folder.bytes("dump.txt")), "      1,   100,  -200\n"
                                                               "      2,     0,     5\n"
                                                               "      3,     7,    -7\n");
}

} // namespace
