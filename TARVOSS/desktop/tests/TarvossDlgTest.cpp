// The main dialog's handlers driven through its controls and a scripted set of dialog services:
// start state, loading, the choosers, Transform and its failures, data exchange, the close
// paths with OnDestroy, the system menu and the log object.
#include "TarvossDlg.h"

#include "DataExchange.h"
#include "DesktopTestSupport.h"
#include "ElidedText.h"
#include "FileChooser.h"
#include "JournalLog.h"
#include "RecordingLog.h"
#include "Resources.h"
#include "SampleDumpDlg.h"
#include "ScriptedServices.h"
#include "SoundFile.h"
#include "TestWave.h"
#include "TransformRun.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <sstream>

#include <algorithm>

namespace {

using tarvoss::FileFilter;
using tarvoss::PathBuffer;
using tarvoss::TarvossDlg;
using testsupport::controlText;
using testsupport::setControlText;
namespace ctl = tarvoss::ids::tarvossDlg;

// Builds the main dialog over scripted services and a folder holding one good WAVE file and one
// file that is not, then acts on it by clicks, key presses or direct handler calls. Chooser
// answers have to be queued before the click that consumes them. Results are read back from the
// recorded messages, requests, progress and log lines as well as from the dialog's public members
// and controls. Several runs are also judged by their output, compared byte for byte with a file
// that runTransform wrote directly from the same input.
std::unique_ptr<DebugLogInterface> noLog() {
    return nullptr;
}

// The size of the "data" chunk of a WAVE file, 0 when it cannot be opened.
std::uint32_t waveDataSize(const std::string& path) {
    tarvoss::SoundFile sound(path);
    // An opened file with an empty data chunk would give 0 as well, so the tests compare with a
    // size above 0, which shows both that the file opens and that it holds data.
    return sound.openInput() ? sound.getDataSize() : 0;
}

// Stops at "0x" because the digits after it are an address that changes from run to run. Tests
// that care about the address build the whole line themselves.
QString onDestroyPrefix() {
    return QStringLiteral("OnDestroy, m_pDebugLog=0x");
}

// The dialogs are locals of the test bodies, so they are gone before the folder, the services and
// the log are destroyed.
class TarvossDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The samples end up as 20000 stereo frames of 16 bits: 20000 * 2 channels * 2 bytes =
        // 80000 bytes, the data size expected throughout the tests.
        testsupport::writeWave(folder.bytes("in.wav"), 2, 8000, testsupport::burstySamples(20000));
        // The file exists and has content, so loading it fails on its format and not because it is
        // missing.
        testsupport::writeFile(folder.bytes("notwave.wav"), "not a WAVE file at all");
    }

    // With the default factory the dialog owns no log object. Dialogs made in the same test share
    // the services, so their messages and requests end up in the same lists.
    std::unique_ptr<TarvossDlg> makeDialog(tarvoss::LogFactory makeLog = noLog) {
        return std::make_unique<TarvossDlg>(services, std::move(makeLog));
    }

    // "Sound File..." with the two choosers answered.
    void load(TarvossDlg& dialog, const QString& input, const QString& output) {
        // The assignment drops answers left from an earlier step. The input path has to stand
        // first, since the dialog asks for the input before the output.
        services.answers = {input, output};
        // click() does not move the focus by itself, so the button gets it first, as when the user
        // has tabbed to it.
        dialog.control(ctl::soundFileButton)->setFocus();
        static_cast<QPushButton*>(dialog.control(ctl::soundFileButton))->click();
    }

    // The ASSERT leaves this helper only: on a disabled button the test is marked as failed, but
    // the calling test goes on with its next line.
    void clickTransform(TarvossDlg& dialog) {
        auto* button = dialog.controlAs<QPushButton>(ctl::transformButton);
        // click() on a disabled button does nothing, which would otherwise look like a run without
        // messages.
        ASSERT_TRUE(button->isEnabled());
        button->click();
    }

    int onDestroyLines() const { return log.countStartingWith(onDestroyPrefix().toStdString()); }

    // Every text the status line shows from now on, in order.
    QStringList& recordStatus(TarvossDlg& dialog) {
        // textChanged is emitted when the text really changes, so setting the same status twice in
        // a row is recorded once.
        QObject::connect(dialog.m_editStatus, &QLineEdit::textChanged,
                         [this](const QString& text) { statuses.append(text); });
        return statuses;
    }
    // recordStatus hands this out by reference, so a list taken before an action also shows the
    // texts that the action adds.
    QStringList statuses;

    testsupport::TestFolder folder;
    testsupport::ScriptedServices services;
    // The dialog itself gets no log object; its statements reach this one through the gate.
    testsupport::RecordingLog log;
};

// Looks at the controls first, which covers both the members' default values and their transfer
// into the window.
TEST_F(TarvossDlgTest, StartsWithEveryMemberInItsControl) {
    auto dialog = makeDialog();
    EXPECT_EQ(dialog->windowTitle(), "Tarvoss");

    EXPECT_EQ(controlText(*dialog, ctl::statusEdit), "");
    EXPECT_EQ(controlText(*dialog, ctl::soundFileEdit), "");
    EXPECT_EQ(controlText(*dialog, ctl::outputFileLabel), "");
    EXPECT_EQ(controlText(*dialog, ctl::sampleWindowEdit), "2200");
    EXPECT_EQ(controlText(*dialog, ctl::adjusterWindowEdit), "2200");
    EXPECT_EQ(controlText(*dialog, ctl::samplesBetweenSwitchesEdit), "1100");
    EXPECT_EQ(controlText(*dialog, ctl::multiplyFactorEdit), "1");
    EXPECT_EQ(controlText(*dialog, ctl::lookaheadWindowEdit), "0");
    EXPECT_EQ(controlText(*dialog, ctl::putGetDelayEdit), "0");
    EXPECT_EQ(controlText(*dialog, ctl::pctChangeEdit), "25");
    EXPECT_FALSE(dialog->controlAs<QRadioButton>(ctl::linearRadio)->isChecked());
    EXPECT_TRUE(dialog->controlAs<QRadioButton>(ctl::tarvossRadio)->isChecked());
    // The curve buttons have consecutive ids, so curve n sits at firstCurveRadio + n. Curve 4 is
    // the default, and the other four must be unchecked.
    for (int curve = 0; curve < 5; ++curve) {
        EXPECT_EQ(dialog->controlAs<QRadioButton>(ctl::firstCurveRadio + curve)->isChecked(),
                  curve == 4)
            << "curve " << curve;
    }

    EXPECT_FALSE(dialog->control(ctl::transformButton)->isEnabled());
    // isHidden() tells an explicitly hidden button from the rest. isVisible() would be false for
    // every control here, because the dialog itself has not been shown.
    EXPECT_TRUE(dialog->control(ctl::helpButton)->isHidden());
    EXPECT_FALSE(dialog->control(ctl::helpButton)->isEnabled());
    EXPECT_FALSE(dialog->control(ctl::soundFileEdit)->isEnabled());
    EXPECT_FALSE(dialog->control(ctl::statusEdit)->isEnabled());

    // The path members start with placeholder names that the first choosers offer as file names,
    // while the controls for both files are still empty.
    EXPECT_EQ(dialog->m_szInputPath.bytes(), "InputFile");
    EXPECT_EQ(dialog->m_szInputDir.bytes(), QDir::tempPath().toStdString());
    EXPECT_EQ(dialog->m_szOutputPath.bytes(), "OutputFile");
    // Stays empty until a first input is known, because the output chooser takes its starting
    // folder from there.
    EXPECT_TRUE(dialog->m_szOutputDir.empty());
    EXPECT_EQ(dialog->m_pSoundFile, nullptr);
    EXPECT_EQ(dialog->m_pDebugLog, nullptr);

    const QList<QSize> sizes = dialog->windowIcon().availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(32, 32)));
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
}

TEST_F(TarvossDlgTest, GoodLoadShowsTheFormatAndEnablesTransform) {
    auto dialog = makeDialog();
    const QStringList& shown = recordStatus(*dialog);
    load(*dialog, folder.path("in.wav"), folder.path("out.wav"));

    // An ASSERT, because the following lines index into the vector and would read past its end if
    // a chooser had not been shown.
    ASSERT_EQ(services.requests.size(), 2u);
    const QList<FileFilter> filters{{"Wave Files", {"*.wav"}}, {"All Files", {"*"}}};
    const tarvoss::FileChooserRequest& input = services.requests[0];
    EXPECT_EQ(input.title, "Input Sound File");
    EXPECT_EQ(input.filters, filters);
    EXPECT_EQ(input.selectedFilter, 0);
    EXPECT_EQ(input.fileName, "InputFile");
    EXPECT_EQ(input.initialFolder, QDir::tempPath());
    EXPECT_TRUE(input.mustExist);
    EXPECT_EQ(input.defaultExtension, "wav");
    const tarvoss::FileChooserRequest& output = services.requests[1];
    EXPECT_EQ(output.title, "Output File");
    EXPECT_EQ(output.filters, filters);
    EXPECT_EQ(output.selectedFilter, 0);
    EXPECT_EQ(output.fileName, "OutputFile");
    // No output folder was set yet, so the folder of the input chosen a moment ago is used and not
    // the temporary folder the input chooser started in.
    EXPECT_EQ(output.initialFolder, folder.root());
    // The input has to exist to be read, but the output is created by the run, so a new name must
    // be accepted here.
    EXPECT_FALSE(output.mustExist);
    EXPECT_EQ(output.defaultExtension, "wav");

    EXPECT_EQ(controlText(*dialog, ctl::statusEdit),
              "File loaded. 8000 samples per second, 80000 bytes total size, 2 channels, 16 bits "
              "per sample");
    // "Loading file..." while the choosers are up, cleared before the input is opened.
    EXPECT_EQ(shown, (QStringList{"Loading file...", "", controlText(*dialog, ctl::statusEdit)}));
    // A status longer than its box shows from its start.
    EXPECT_EQ(dialog->m_editStatus->cursorPosition(), 0);
    EXPECT_TRUE(dialog->control(ctl::transformButton)->isEnabled());
    EXPECT_EQ(controlText(*dialog, ctl::soundFileEdit), folder.path("in.wav"));
    EXPECT_EQ(controlText(*dialog, ctl::outputFileLabel), folder.path("out.wav"));
    // Loading moves the input folder from the temporary path to the folder of the chosen file.
    EXPECT_EQ(dialog->m_szInputDir.toQString(), folder.root());
    ASSERT_NE(dialog->m_pSoundFile, nullptr);
    EXPECT_TRUE(services.messages.empty());
}

TEST_F(TarvossDlgTest, ChoosersRememberTheLastChoicesAndTheFirstOutputFolder) {
    QDir(folder.root()).mkdir("second");
    // Three mono samples of 2 bytes make the 6 bytes that the status reports below. The different
    // rate and channel count show that the text comes from the second file.
    testsupport::writeWave(folder.bytes("second/b.wav"), 1, 11025, {1, 2, 3});
    auto dialog = makeDialog();
    load(*dialog, folder.path("in.wav"), folder.path("out.wav"));
    load(*dialog, folder.path("second/b.wav"), folder.path("second/out2.wav"));

    // The requests of both loads add up: 0 and 1 belong to the first load, 2 and 3 to the second.
    ASSERT_EQ(services.requests.size(), 4u);
    // After a load the chooser is offered the whole earlier path, not the placeholder or a bare
    // file name.
    EXPECT_EQ(services.requests[2].fileName, folder.path("in.wav"));
    EXPECT_EQ(services.requests[2].initialFolder, folder.root());
    EXPECT_EQ(services.requests[3].fileName, folder.path("out.wav"));
    // The output folder is taken from the first input only.
    EXPECT_EQ(services.requests[3].initialFolder, folder.root());
    // The input folder follows each load, unlike the output folder checked above.
    EXPECT_EQ(dialog->m_szInputDir.toQString(), folder.path("second"));
    EXPECT_EQ(controlText(*dialog, ctl::statusEdit),
              "File loaded. 11025 samples per second, 6 bytes total size, 1 channels, 16 bits per "
              "sample");
}

TEST_F(TarvossDlgTest, BadLoadLeavesNoSoundFileAndTransformAsItWas) {
    auto dialog = makeDialog();
    load(*dialog, folder.path("notwave.wav"), folder.path("out.wav"));
    EXPECT_EQ(controlText(*dialog, ctl::statusEdit), "Bad wave file.");
    // A bad file is reported twice, in the status line and in a message box.
    EXPECT_EQ(services.messages, std::vector<QString>{"Bad wave file."});
    EXPECT_EQ(dialog->m_pSoundFile, nullptr);
    EXPECT_FALSE(dialog->control(ctl::transformButton)->isEnabled());

    // After a good load the button stays enabled, with no sound file behind it.
    services.messages.clear();
    load(*dialog, folder.path("in.wav"), folder.path("out.wav"));
    load(*dialog, folder.path("notwave.wav"), folder.path("out.wav"));
    // A bad file costs the dialog the sound file it had, in contrast to a cancelled chooser, which
    // keeps it.
    EXPECT_EQ(dialog->m_pSoundFile, nullptr);
    clickTransform(*dialog);
    // The list was cleared before the good load, so the first entry is from the second bad load
    // and the second from the click on Transform, which found no sound file.
    EXPECT_EQ(services.messages, (std::vector<QString>{"Bad wave file.", "No sound file set"}));
    // Neither loading nor the refused run creates the output. Choosing its name leaves the disk
    // untouched.
    EXPECT_FALSE(QFile::exists(folder.path("out.wav")));
}

struct CancelCase {
    const char* name;
    bool inputChosen; // false: the input chooser is cancelled
    // googletest finds this by argument-dependent lookup and prints the case's name where it would
    // otherwise dump the bytes of the struct. The other case types here do the same.
    friend void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }
};

class CancelledChooser : public TarvossDlgTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancelledChooser, AbortsTheLoadAndKeepsTheEarlierFile) {
    auto dialog = makeDialog();
    load(*dialog, folder.path("in.wav"), folder.path("out.wav"));
    // Used for comparison only: the same address afterwards means that the aborted load did not
    // replace the object.
    const tarvoss::SoundFile* earlier = dialog->m_pSoundFile.get();
    testsupport::writeWave(folder.bytes("other.wav"), 1, 8000, {5, 6, 7});

    if (GetParam().inputChosen) {
        // The input is accepted and the output cancelled, so the dialog already holds a new input
        // path when the load is aborted.
        services.answers = {folder.path("other.wav"), std::nullopt};
    } else {
        // With a single answer queued, an output chooser shown after the cancelled input chooser
        // would find the queue empty and fail the test.
        services.answers = {std::nullopt};
    }
    // Recording starts after the good load, so its texts are not in the list.
    const QStringList& shown = recordStatus(*dialog);
    // The handler is called directly because load() would overwrite the queued answers, and it
    // takes two paths, so it cannot express a Cancel.
    dialog->OnSoundFile();

    EXPECT_EQ(shown, (QStringList{"Loading file...", "Load aborted."}));
    EXPECT_EQ(dialog->m_pSoundFile.get(), earlier);
    EXPECT_EQ(controlText(*dialog, ctl::soundFileEdit), folder.path("in.wav"));
    EXPECT_EQ(controlText(*dialog, ctl::outputFileLabel), folder.path("out.wav"));
    EXPECT_TRUE(dialog->control(ctl::transformButton)->isEnabled());
    // The input chooser's own changes stay.
    EXPECT_EQ(dialog->m_szInputPath.toQString(),
              GetParam().inputChosen ? folder.path("other.wav") : folder.path("in.wav"));

    // Transform levels the earlier file into the earlier output path.
    clickTransform(*dialog);
    EXPECT_TRUE(services.messages.empty());
    // The size is that of in.wav. Levelling the three samples of other.wav would give 6 bytes.
    EXPECT_EQ(waveDataSize(folder.bytes("out.wav")), 80000u);
}

// The case names become part of the test names, so they have to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Choosers, CancelledChooser,
                         ::testing::Values(CancelCase{"input", false}, CancelCase{"output", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TarvossDlgTest, AFileGivenToTheProgramIsShownAndTheInputChooserOpensOnIt) {
    auto dialog = makeDialog();
    // Fills the edit and the chooser's starting values without opening the file. The sound file is
    // made in the load that follows.
    dialog->showInputFile(folder.path("in.wav"));
    EXPECT_EQ(controlText(*dialog, ctl::soundFileEdit), folder.path("in.wav"));
    // Nothing is loaded before the output is chosen.
    EXPECT_EQ(dialog->m_pSoundFile, nullptr);
    EXPECT_FALSE(dialog->control(ctl::transformButton)->isEnabled());
    EXPECT_EQ(controlText(*dialog, ctl::statusEdit), "");

    load(*dialog, folder.path("in.wav"), folder.path("out.wav"));
    ASSERT_EQ(services.requests.size(), 2u);
    // Without showInputFile the chooser would start on "InputFile" in the temporary folder, as it
    // does in a plain first load.
    EXPECT_EQ(services.requests[0].fileName, folder.path("in.wav"));
    EXPECT_EQ(services.requests[0].initialFolder, folder.root());
    EXPECT_EQ(services.requests[1].initialFolder, folder.root());
    clickTransform(*dialog);
    EXPECT_EQ(waveDataSize(folder.bytes("out.wav")), 80000u);
}

TEST_F(TarvossDlgTest, AGivenFileTooLongForTheChooserIsShownOnly) {
    auto dialog = makeDialog();
    // The file name alone has 304 characters, more than the path buffer accepts. The edit has no
    // such limit and shows the whole path.
    const QString longPath = folder.root() + "/" + QString(300, QLatin1Char('x')) + ".wav";
    dialog->showInputFile(longPath);
    EXPECT_EQ(controlText(*dialog, ctl::soundFileEdit), longPath);
    // The refused path changes neither buffer, so the next chooser still starts from usable values
    // and not from a cut path.
    EXPECT_EQ(dialog->m_szInputPath.toQString(), "InputFile");
    EXPECT_EQ(dialog->m_szInputDir.toQString(), QDir::tempPath());
}

// What the tooltip of a control shows when the pointer rests on it.
QString toolTipOf(QWidget* control) {
    // Qt sends this event once the pointer has rested on a widget. Sending it directly needs
    // neither a real pointer nor the waiting time.
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), control->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(control, &help);
    // An empty result therefore means that no tooltip came up, which is what the tests expect of a
    // control without text.
    const QString text = QToolTip::isVisible() ? QToolTip::text() : QString();
    QToolTip::hideText();
    return text;
}

TEST_F(TarvossDlgTest, LongPathsKeepTheirFileNameInViewAndShowWholeInTheTooltip) {
    QDir(folder.root()).mkpath("a-folder-of-recordings/with-a-long-name/and-another-one");
    const QString input =
        folder.path("a-folder-of-recordings/with-a-long-name/and-another-one/talk.wav");
    const QString output =
        folder.path("a-folder-of-recordings/with-a-long-name/and-another-one/levelled.wav");
    testsupport::writeWave(PathBuffer::encode(input), 2, 8000, testsupport::burstySamples(200));
    auto dialog = makeDialog();
    // Checked before the load: an empty field has nothing to show in full.
    EXPECT_EQ(toolTipOf(dialog->control(ctl::soundFileEdit)), "");
    load(*dialog, input, output);

    auto* inputField = dialog->controlAs<tarvoss::ElidedLineEdit>(ctl::soundFileEdit);
    auto* outputField = dialog->controlAs<tarvoss::ElidedLabel>(ctl::outputFileLabel);
    auto* status = dialog->controlAs<tarvoss::ElidedLineEdit>(ctl::statusEdit);
    ASSERT_NE(inputField, nullptr);
    ASSERT_NE(outputField, nullptr);
    ASSERT_NE(status, nullptr);
    // The controls hold the whole texts; they show them shortened, the names whole.
    EXPECT_EQ(inputField->text(), input);
    EXPECT_EQ(outputField->text(), output);
    EXPECT_TRUE(inputField->shownText().endsWith(QStringLiteral("\u2026/talk.wav")))
        << inputField->shownText().toStdString();
    EXPECT_TRUE(outputField->shownText().endsWith(QStringLiteral("\u2026/levelled.wav")))
        << outputField->shownText().toStdString();
    EXPECT_EQ(toolTipOf(inputField), input);
    EXPECT_EQ(toolTipOf(outputField), output);
    // The status of a file of some minutes does not fit its box.
    const QString loaded = QStringLiteral("File loaded. 44100 samples per second, 2000000000 bytes "
                                          "total size, 2 channels, 16 bits per sample");
    // The text is set by hand because producing it by a load would take a file of 2000000000
    // bytes.
    status->setText(loaded);
    // The status is shortened at its end, the other way round from the paths, because its
    // beginning matters most.
    EXPECT_TRUE(status->shownText().startsWith(QStringLiteral("File loaded. 44100")));
    EXPECT_TRUE(status->shownText().endsWith(QStringLiteral("\u2026")))
        << status->shownText().toStdString();
    EXPECT_EQ(toolTipOf(status), loaded);
    // Drawn shortened without trouble, in the fixed layout.
    EXPECT_FALSE(dialog->grab().isNull());
    // The second dialog never received a long text, so equal sizes show that the long paths and
    // the status did not stretch the layout.
    EXPECT_EQ(dialog->size(), makeDialog()->size());
}

TEST_F(TarvossDlgTest, PathLongerThanTheBufferIsRefusedNotCut) {
    auto dialog = makeDialog();
    const QString longPath = folder.root() + "/" + QString(300, QLatin1Char('x')) + ".wav";
    // One answer is enough: the load has to end at the refused input, and an output chooser shown
    // after it would fail the test for lack of an answer.
    services.answers = {longPath};
    dialog->OnSoundFile();
    EXPECT_EQ(services.messages, std::vector<QString>{tarvoss::pathTooLongMessage(longPath)});
    EXPECT_EQ(controlText(*dialog, ctl::statusEdit), "Load aborted.");
    // The buffer keeps its earlier content when it refuses a path, so a later run cannot pick up a
    // shortened name that belongs to another file.
    EXPECT_EQ(dialog->m_szInputPath.bytes(), "InputFile");
    EXPECT_EQ(dialog->m_pSoundFile, nullptr);
}

struct FailureCase {
    const char* name;
    // Runs between a good load and the click on Transform, so each case spoils one thing in an
    // otherwise working dialog.
    std::function<void(TarvossDlg&, const testsupport::TestFolder&)> arrange;
    const char* message;
    // A bad curve, hold time or window size is refused before the run begins. A delay that is too
    // long and an output that cannot be created come to light inside the run, after the cursor has
    // changed.
    bool runStarted; // the wait cursor was shown
    friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class TransformFailure : public TarvossDlgTest,
                         public ::testing::WithParamInterface<FailureCase> {};

// Covers one case per step that can refuse. With both windows at their default of 2200, an
// adjuster window of 2201 is one too wide, and a delay of 2199 already too long.
TEST_P(TransformFailure, ShowsItsMessageAndKeepsTheSoundFile) {
    auto dialog = makeDialog();
    load(*dialog, folder.path("in.wav"), folder.path("out.wav"));
    GetParam().arrange(*dialog, folder);
    clickTransform(*dialog);

    EXPECT_EQ(services.messages, std::vector<QString>{GetParam().message});
    // The sound file survives a failure, so the user can correct a setting and press Transform
    // again without a new load.
    EXPECT_NE(dialog->m_pSoundFile, nullptr);
    EXPECT_TRUE(dialog->control(ctl::transformButton)->isEnabled());
    EXPECT_EQ(services.busy.begins, GetParam().runStarted ? 1 : 0);
    // The wait cursor has to be taken back on the failing paths too, or it would stay after the
    // message.
    EXPECT_EQ(services.busy.ends, services.busy.begins);
    // The line with the kind belongs to a successful run, so a failed one must not leave it in the
    // log.
    EXPECT_EQ(log.countStartingWith("Transform type"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, TransformFailure,
    ::testing::Values(
        // A curve outside the group leaves no button checked, which reads back as -1.
        FailureCase{"no_curve",
                    [](TarvossDlg& d, const auto&) {
                        d.m_nCurve = 7;
                        // Passing false copies the members into the controls. Transform reads the
                        // controls back first, so a change to the member alone would be lost.
                        d.updateData(false);
                    },
                    "setTarvossTransform failed", false},
        FailureCase{"zero_hold_time",
                    [](TarvossDlg& d, const auto&) {
                        setControlText(d, ctl::samplesBetweenSwitchesEdit, "0");
                    },
                    "m_nSamplesBetweenSwitches failed", false},
        FailureCase{
            "adjuster_wider_than_window",
            [](TarvossDlg& d, const auto&) { setControlText(d, ctl::adjusterWindowEdit, "2201"); },
            "setSampleWindowSize failed", false},
        FailureCase{
            "delay_beyond_ring",
            [](TarvossDlg& d, const auto&) { setControlText(d, ctl::putGetDelayEdit, "2199"); },
            "transform failed", true},
        FailureCase{"output_folder_missing",
                    [](TarvossDlg& d, const testsupport::TestFolder& f) {
                        // Reading the fields does not refill this member, so it can be set
                        // directly. The folder "missing" does not exist, so the output cannot be
                        // created in it.
                        ASSERT_TRUE(d.m_szOutputPath.assign(f.bytes("missing/out.wav")));
                    },
                    "transform failed", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TarvossDlgTest, FailedRunCanBeRetriedWithOtherSettings) {
    auto dialog = makeDialog();
    load(*dialog, folder.path("in.wav"), folder.path("out.wav"));
    // Longer than the default window of 2200 allows, so the run fails after it has started, while
    // the 100 used below fits.
    setControlText(*dialog, ctl::putGetDelayEdit, "5000");
    clickTransform(*dialog);
    EXPECT_EQ(services.messages, std::vector<QString>{"transform failed"});
    setControlText(*dialog, ctl::putGetDelayEdit, "100");
    clickTransform(*dialog);
    // The count still includes the message of the first attempt, so 1 means that the retry added
    // none.
    EXPECT_EQ(services.messages.size(), 1u);
    // A failure leaves the button enabled, so finding it disabled shows that the second run
    // succeeded.
    EXPECT_FALSE(dialog->control(ctl::transformButton)->isEnabled());
}

TEST_F(TarvossDlgTest, TransformShowsItsProgressOverEveryFrameOfTheInput) {
    auto dialog = makeDialog();
    load(*dialog, folder.path("in.wav"), folder.path("out.wav"));
    clickTransform(*dialog);
    ASSERT_EQ(services.progress.size(), 1u);
    // The progress display is given the bare file name, although the dialog holds the whole path.
    EXPECT_EQ(services.progress[0].fileName, "in.wav");
    // 80000 bytes of stereo 16-bit frames.
    EXPECT_EQ(services.progress[0].totalFrames, 20000u);
    // The sum over the blocks the observer was shown. A block skipped or reported twice would make
    // it differ from the total.
    EXPECT_EQ(services.progress[0].framesRead, 20000u);
    EXPECT_GE(services.progress[0].questions, 1);
    EXPECT_EQ(waveDataSize(folder.bytes("out.wav")), 80000u);
}

struct CancelRunCase {
    const char* name;
    int question; // the run is cancelled when it asks for the time with this number
    friend void PrintTo(const CancelRunCase& c, std::ostream* os) { *os << c.name; }
};

class CancelledRun : public TarvossDlgTest, public ::testing::WithParamInterface<CancelRunCase> {};

TEST_P(CancelledRun, LeavesNoOutputAndTheFileReadyToRunAgain) {
    // An earlier output with known text lets the test tell whether a cancelled run touched,
    // replaced or removed the file of that name.
    testsupport::writeFile(folder.bytes("out.wav"), "an earlier file of the output's name");
    auto dialog = makeDialog();
    load(*dialog, folder.path("in.wav"), folder.path("out.wav"));
    // Frames held back by the delay come out at the end, after the input's only block.
    setControlText(*dialog, ctl::putGetDelayEdit, "100");
    // Question 1 comes while the input's single block is read and question 2 while the 100 delayed
    // frames are written out, so the two cases stop the run in different phases.
    services.cancelAtQuestion = GetParam().question;
    clickTransform(*dialog);

    EXPECT_TRUE(services.messages.empty());
    EXPECT_EQ(controlText(*dialog, ctl::statusEdit), "Transform cancelled.");
    EXPECT_EQ(testsupport::readFile(folder.bytes("out.wav")),
              "an earlier file of the output's name");
    // entryList returns the names sorted. Any partial or temporary file left in the folder by the
    // cancelled run would appear as an extra entry.
    EXPECT_EQ(QDir(folder.root()).entryList(QDir::Files),
              (QStringList{"in.wav", "notwave.wav", "out.wav"}));
    EXPECT_EQ(services.busy.begins, 1);
    EXPECT_EQ(services.busy.ends, 1);
    EXPECT_EQ(log.countStartingWith("Transform type"), 0);
    ASSERT_NE(dialog->m_pSoundFile, nullptr);
    // The input has to stay open, because the run below starts from this same object without
    // another load.
    EXPECT_TRUE(dialog->m_pSoundFile->inputOpen());
    EXPECT_TRUE(dialog->control(ctl::transformButton)->isEnabled());

    // The next run levels the whole input, as a first run would.
    services.cancelAtQuestion = 0;
    // Each run gets a progress entry of its own that counts from 1, so the script had to be reset
    // to 0 or this run would be cancelled at the same question.
    clickTransform(*dialog);
    EXPECT_TRUE(services.messages.empty());
    const std::string direct = folder.bytes("direct.wav");
    {
        // A fresh object on the same input gives the reference. The enclosing block destroys it
        // before the files are compared.
        tarvoss::SoundFile sound(folder.bytes("in.wav"));
        ASSERT_TRUE(sound.openInput());
        tarvoss::GainSettings settings;
        // The one setting that the dialog also changed. The others stay at their defaults on both
        // sides, so equal files show that nothing of the cancelled run was carried over.
        settings.putGetDelay = 100;
        tarvoss::NoBusyIndicator busy;
        ASSERT_EQ(tarvoss::runTransform(sound, settings, direct.c_str(), busy),
                  tarvoss::TransformResult::ok);
    }
    EXPECT_EQ(testsupport::readFile(folder.bytes("out.wav")), testsupport::readFile(direct));
    EXPECT_FALSE(dialog->control(ctl::transformButton)->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Moments, CancelledRun,
                         ::testing::Values(CancelRunCase{"while_reading", 1},
                                           CancelRunCase{"while_draining", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RunCase {
    const char* name;
    bool linear;
    // Kept as text because it is typed into the edit, where the dialog has to convert it itself.
    const char* factor;
    int curve;
    // The kind, then the curve: a default run logs 1 4, while the linear run logs 0 -1 although
    // curve button 0 is checked. The newline ends the match, so 2 cannot pass for 25.
    const char* logLine;
    friend void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }
};

class SuccessfulRun : public TarvossDlgTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(SuccessfulRun, WritesTheOutputLogsTheKindAndDisablesTransform) {
    const RunCase& run = GetParam();
    auto dialog = makeDialog();
    load(*dialog, folder.path("in.wav"), folder.path("out.wav"));
    dialog->controlAs<QRadioButton>(run.linear ? ctl::linearRadio : ctl::tarvossRadio)
        ->setChecked(true);
    dialog->controlAs<QRadioButton>(ctl::firstCurveRadio + run.curve)->setChecked(true);
    setControlText(*dialog, ctl::multiplyFactorEdit, run.factor);
    clickTransform(*dialog);

    EXPECT_TRUE(services.messages.empty());
    // Levelling changes sample values, not their number, so all three kinds give the data size of
    // the input.
    EXPECT_EQ(waveDataSize(folder.bytes("out.wav")), 80000u);
    // Success uses up the sound file, and with Transform disabled as well another run needs a new
    // load. Failed and cancelled runs keep both.
    EXPECT_EQ(dialog->m_pSoundFile, nullptr);
    EXPECT_FALSE(dialog->control(ctl::transformButton)->isEnabled());
    EXPECT_EQ(services.busy.begins, 1);
    EXPECT_EQ(services.busy.ends, 1);
    EXPECT_EQ(log.countStartingWith(run.logLine), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SuccessfulRun,
    ::testing::Values(RunCase{"default_curve", false, "1", 4, "Transform type 1 4\n"},
                      RunCase{"curve_2", false, "1", 2, "Transform type 1 2\n"},
                      // Only the low 16 bits of the factor count: 65537 passes 1.
                      RunCase{"linear_wrapped_factor", true, "65537", 0, "Transform type 0 -1\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TarvossDlgTest, LinearFactorPassesOnlyItsLow16Bits) {
    const std::string direct = folder.bytes("direct.wav");
    {
        tarvoss::SoundFile sound(folder.bytes("in.wav"));
        ASSERT_TRUE(sound.openInput());
        tarvoss::GainSettings settings;
        settings.transformKind = 0;
        // The reference uses the factor that should be left once the dialog has cut the typed one
        // to 16 bits.
        settings.multiplyFactor = 3;
        tarvoss::NoBusyIndicator busy;
        ASSERT_EQ(tarvoss::runTransform(sound, settings, direct.c_str(), busy),
                  tarvoss::TransformResult::ok);
    }
    auto dialog = makeDialog();
    load(*dialog, folder.path("in.wav"), folder.path("out.wav"));
    dialog->controlAs<QRadioButton>(ctl::linearRadio)->setChecked(true);
    // 65536 * 7 + 3 = 458755, whose low 16 bits are 3, so the output has to match the reference
    // made with factor 3.
    setControlText(*dialog, ctl::multiplyFactorEdit, QString::number(65536 * 7 + 3));
    clickTransform(*dialog);
    EXPECT_EQ(testsupport::readFile(folder.bytes("out.wav")), testsupport::readFile(direct));
}

// The settings of this test differ from every default, so that a field that reaches the run
// in the wrong place changes the output.
struct CustomSettings {
    // Has to stay in step with settings() below and with the command line's arguments further
    // down. A value changed in one place alone makes the files differ.
    static void enter(TarvossDlg& dialog) {
        dialog.controlAs<QRadioButton>(ctl::firstCurveRadio + 2)->setChecked(true);
        setControlText(dialog, ctl::sampleWindowEdit, "3000");
        setControlText(dialog, ctl::adjusterWindowEdit, "1500");
        setControlText(dialog, ctl::lookaheadWindowEdit, "300");
        setControlText(dialog, ctl::samplesBetweenSwitchesEdit, "700");
        setControlText(dialog, ctl::putGetDelayEdit, "400");
        setControlText(dialog, ctl::pctChangeEdit, "10");
    }
    // The transform kind and the multiply factor keep their defaults, because enter() does not
    // touch them either.
    static tarvoss::GainSettings settings() {
        tarvoss::GainSettings s;
        s.curve = 2;
        s.sampleWindow = 3000;
        s.adjusterWindow = 1500;
        s.lookaheadWindow = 300;
        s.samplesBetweenSwitches = 700;
        s.putGetDelay = 400;
        s.pctChange = 10;
        return s;
    }
};

TEST_F(TarvossDlgTest, DialogWritesTheSameFileAsTheSharedRunAndTheCommandLine) {
    auto dialog = makeDialog();
    load(*dialog, folder.path("in.wav"), folder.path("dialog.wav"));
    CustomSettings::enter(*dialog);
    clickTransform(*dialog);
    // Stops here if the dialog reported a problem, since there would then be no sound output to
    // compare.
    ASSERT_TRUE(services.messages.empty());
    const std::string fromDialog = testsupport::readFile(folder.bytes("dialog.wav"));

    const std::string direct = folder.bytes("direct.wav");
    {
        tarvoss::SoundFile sound(folder.bytes("in.wav"));
        ASSERT_TRUE(sound.openInput());
        tarvoss::NoBusyIndicator busy;
        ASSERT_EQ(tarvoss::runTransform(sound, CustomSettings::settings(), direct.c_str(), busy),
                  tarvoss::TransformResult::ok);
    }
    // The comparison covers the whole file, header included, and not just the samples.
    EXPECT_EQ(fromDialog, testsupport::readFile(direct));
    // The settings make a difference, so a field that went astray would show.
    const std::string defaults = folder.bytes("defaults.wav");
    {
        tarvoss::SoundFile sound(folder.bytes("in.wav"));
        ASSERT_TRUE(sound.openInput());
        tarvoss::NoBusyIndicator busy;
        // The empty braces give a GainSettings with its default values.
        ASSERT_EQ(tarvoss::runTransform(sound, {}, defaults.c_str(), busy),
                  tarvoss::TransformResult::ok);
    }
    EXPECT_NE(fromDialog, testsupport::readFile(defaults));

#ifdef TARVOSS_CLI_PATH
    QProcess cli;
    // The options carry the values of CustomSettings under the command line's own names. The
    // percentage, for instance, goes in as --change-threshold.
    cli.start(QStringLiteral(TARVOSS_CLI_PATH),
              {"level", folder.path("in.wav"), folder.path("cli.wav"), "--curve", "2",
               "--sample-window", "3000", "--adjuster-window", "1500", "--lookahead-window", "300",
               "--samples-between-switches", "700", "--put-get-delay", "400", "--change-threshold",
               "10"});
    // The limit is in milliseconds, so one minute. The call also returns false when the program
    // could not be started, which ends the test before the exit code is read.
    ASSERT_TRUE(cli.waitForFinished(60000));
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    EXPECT_EQ(fromDialog, testsupport::readFile(folder.bytes("cli.wav")));
#endif
}

TEST_F(TarvossDlgTest, ThresholdAbove100PromptsAndTheRunGoesOnWithIt) {
    auto dialog = makeDialog();
    load(*dialog, folder.path("in.wav"), folder.path("out.wav"));
    // One above the upper limit of 100, the smallest value that brings up the prompt.
    setControlText(*dialog, ctl::pctChangeEdit, "101");
    // A hold time of 0 stops the run after setPctChange, so the engine can be looked at.
    setControlText(*dialog, ctl::samplesBetweenSwitchesEdit, "0");
    clickTransform(*dialog);

    // The order matters: the range prompt comes first, and the second message shows that the run
    // went on after it until the hold time stopped it.
    EXPECT_EQ(services.messages, (std::vector<QString>{tarvoss::rangePrompt(0, 100),
                                                       "m_nSamplesBetweenSwitches failed"}));
    // The value is neither clamped to 100 nor set back to the default of 25.
    EXPECT_EQ(dialog->m_nPctChange, 101u);
    ASSERT_NE(dialog->m_pSoundFile, nullptr);
    // The failed run left the sound file in place, so its engine can still be asked which
    // threshold it was given.
    EXPECT_EQ(dialog->m_pSoundFile->engine().pctChangeThreshold(), 101);
}

struct StopCase {
    const char* name;
    int badField;
    // 4294967296 is 2^32, one more than 32 unsigned bits can hold. It and "-1" have to be refused
    // and not wrapped into some other number.
    const char* badText;
    int membersRead; // how many of the new values below reached their members
    friend void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }
};

class ReadingStops : public TarvossDlgTest, public ::testing::WithParamInterface<StopCase> {};

// Gives every field a new value, spoils one and reads them all. Members that still hold their
// defaults afterwards show where the reading stopped.
TEST_P(ReadingStops, AtTheFirstUnreadableFieldWithLaterMembersUnchanged) {
    auto dialog = makeDialog();
    dialog->show();
    // New values for every field in exchange order; members start at their defaults.
    dialog->controlAs<QRadioButton>(ctl::linearRadio)->setChecked(true);
    setControlText(*dialog, ctl::adjusterWindowEdit, "1000");
    setControlText(*dialog, ctl::sampleWindowEdit, "3000");
    setControlText(*dialog, ctl::samplesBetweenSwitchesEdit, "500");
    setControlText(*dialog, ctl::multiplyFactorEdit, "9");
    dialog->controlAs<QRadioButton>(ctl::firstCurveRadio + 1)->setChecked(true);
    dialog->controlAs<QLabel>(ctl::outputFileLabel)->setText("typed.wav");
    setControlText(*dialog, ctl::lookaheadWindowEdit, "20");
    setControlText(*dialog, ctl::putGetDelayEdit, "30");
    setControlText(*dialog, ctl::pctChangeEdit, "40");
    // Comes last so that it overwrites the good value of the field under test.
    setControlText(*dialog, GetParam().badField, GetParam().badText);

    // Passing true copies the controls into the members. False reports that the reading did not
    // get to the end.
    EXPECT_FALSE(dialog->updateData(true));
    EXPECT_EQ(services.messages, std::vector<QString>{tarvoss::numberPrompt()});
    // The focus goes to the field at fault, so the user can correct it at once.
    EXPECT_EQ(dialog->focusWidget(), dialog->control(GetParam().badField));

    const int read = GetParam().membersRead;
    // Each line asks whether the reading got past that field. For letters_in_factor membersRead is
    // 4: kind, adjuster window, sample window and hold time hold 0, 1000, 3000 and 500, while the
    // factor is still 1 and everything after it unchanged.
    EXPECT_EQ(dialog->m_nTransformKind, read > 0 ? 0 : 1);
    EXPECT_EQ(dialog->m_nAdjusterWindow, read > 1 ? 1000u : 2200u);
    EXPECT_EQ(dialog->m_nSampleWindow, read > 2 ? 3000u : 2200u);
    EXPECT_EQ(dialog->m_nSamplesBetweenSwitches, read > 3 ? 500u : 1100u);
    EXPECT_EQ(dialog->m_nMultiplyFactor, read > 4 ? 9u : 1u);
    EXPECT_EQ(dialog->m_nCurve, read > 5 ? 1 : 4);
    EXPECT_EQ(dialog->m_strOutputFile, read > 6 ? "typed.wav" : "");
    EXPECT_EQ(dialog->m_nLookaheadWindow, read > 7 ? 20u : 0u);
    EXPECT_EQ(dialog->m_nPutGetDelay, read > 8 ? 30u : 0u);
    EXPECT_EQ(dialog->m_nPctChange, 25u); // never reached: every case fails before or at it
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ReadingStops,
    ::testing::Values(StopCase{"empty_adjuster_window", ctl::adjusterWindowEdit, "", 1},
                      StopCase{"letters_in_factor", ctl::multiplyFactorEdit, "two", 4},
                      StopCase{"negative_factor", ctl::multiplyFactorEdit, "-1", 4},
                      StopCase{"threshold_beyond_32_bits", ctl::pctChangeEdit, "4294967296", 9}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TarvossDlgTest, EnterReadsTheFieldsAndClosesOnlyWhenTheyAreGood) {
    auto dialog = makeDialog();
    dialog->show();
    auto* factor = dialog->controlAs<QLineEdit>(ctl::multiplyFactorEdit);
    factor->setFocus();
    factor->setText("x");
    // The key is sent to the field, not to a button, so it counts as confirming the dialog.
    QTest::keyClick(factor, Qt::Key_Return);
    EXPECT_EQ(services.messages, std::vector<QString>{tarvoss::numberPrompt()});
    EXPECT_FALSE(dialog->isWindowDestroyed());

    factor->setText("12");
    setControlText(*dialog, ctl::sampleWindowEdit, "4000");
    QTest::keyClick(factor, Qt::Key_Return);
    // Closing destroys the window but not the dialog object, which is why its result and members
    // can still be read below.
    EXPECT_TRUE(dialog->isWindowDestroyed());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(dialog->m_nMultiplyFactor, 12u);
    EXPECT_EQ(dialog->m_nSampleWindow, 4000u);
    EXPECT_EQ(onDestroyLines(), 1);
}

TEST_F(TarvossDlgTest, EnterOnAFocusedPushButtonClicksIt) {
    auto dialog = makeDialog();
    dialog->show();
    auto* samples = dialog->controlAs<QPushButton>(ctl::outputSamplesButton);
    samples->setFocus();
    QTest::keyClick(samples, Qt::Key_Return);
    // The key opened the sample dump, whose object name this is. With no onModal set, the modal
    // run returns at once.
    EXPECT_EQ(services.modalRuns, std::vector<QString>{"dialog129"});
    // Had Return been taken for confirming the dialog, as it is in an edit field, the window would
    // be gone.
    EXPECT_FALSE(dialog->isWindowDestroyed());
}

struct CloseCase {
    const char* name;
    // One way for the dialog to end. The deletion case does nothing here and leaves the work to
    // the destructor.
    std::function<void(TarvossDlg&)> close;
    bool closesWindow = true; // false: the dialog object is deleted with its window open
    friend void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }
};

class ClosePath : public TarvossDlgTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(ClosePath, EndsInOnDestroyExactlyOnce) {
    auto dialog = makeDialog();
    dialog->show();
    load(*dialog, folder.path("in.wav"), folder.path("out.wav"));
    // Text that cannot be read as a number, so any path that read the fields while closing would
    // show a prompt and be caught below.
    setControlText(*dialog, ctl::sampleWindowEdit, "x");
    GetParam().close(*dialog);

    if (GetParam().closesWindow) {
        // A closed window must already have released the sound file and logged its end, before the
        // dialog object is deleted.
        EXPECT_TRUE(dialog->isWindowDestroyed());
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->m_pSoundFile, nullptr);
        EXPECT_EQ(onDestroyLines(), 1);
    }
    // None of these reads the fields.
    EXPECT_TRUE(services.messages.empty());
    // For a closed window this checks that the destructor does not log a second time. For one
    // still open it is the destructor that has to produce the single line.
    dialog.reset();
    EXPECT_EQ(onDestroyLines(), 1);
    // A log object that was never created shows as 0.
    const std::string expected =
        QString::asprintf("OnDestroy, m_pDebugLog=0x0, fastLog=0x%llX",
                          static_cast<unsigned long long>(
                              reinterpret_cast<std::uintptr_t>(&global_TheOneFastDebugLog)))
            .toStdString();
    EXPECT_EQ(log.countStartingWith(expected), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ClosePath,
    ::testing::Values(CloseCase{"exit_button",
                                [](TarvossDlg& d) {
                                    d.controlAs<QPushButton>(ctl::exitButton)->click();
                                }},
                      CloseCase{"close_box", [](TarvossDlg& d) { d.close(); }},
                      CloseCase{"escape",
                                [](TarvossDlg& d) {
                                    QTest::keyClick(d.control(ctl::multiplyFactorEdit),
                                                    Qt::Key_Escape);
                                }},
                      CloseCase{"close_command", [](TarvossDlg& d) { d.OnSysCommand(0xF060); }},
                      CloseCase{"deleted_unclosed", [](TarvossDlg&) {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TarvossDlgTest, OnDestroyDeletesTheSoundFileBeforeTheLog) {
    // Declared before the dialog, so it is still there when the log object writes its last entry
    // on deletion.
    std::vector<std::string> journal;
    // Ownership goes to the dialog, so after OnExit this points to a deleted object. From then on
    // just its address is used.
    const testsupport::JournalLog* made = nullptr;
    auto dialog = makeDialog([&] {
        auto journalLog = std::make_unique<testsupport::JournalLog>(journal);
        made = journalLog.get();
        return journalLog;
    });
    load(*dialog, folder.path("in.wav"), folder.path("out.wav"));
    EXPECT_EQ(dialog->m_pDebugLog.get(), made);
    // Drops what construction and loading wrote, so the first entry below is the first one of the
    // shutdown.
    journal.clear();
    dialog->OnExit();

    ASSERT_FALSE(journal.empty());
    const auto onDestroy =
        QString::asprintf("OnDestroy, m_pDebugLog=0x%llX, fastLog=0x%llX",
                          static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(made)),
                          static_cast<unsigned long long>(
                              reinterpret_cast<std::uintptr_t>(&global_TheOneFastDebugLog)))
            .toStdString();
    // The line comes before either object is deleted, since it still shows the log's address.
    EXPECT_EQ(journal.front(), onDestroy);
    // The sound file's own last lines still reach the log, which goes last.
    const auto delay = std::find(journal.begin(), journal.end(), "Get/Put Delay = 0\n");
    const auto rate = std::find(journal.begin(), journal.end(), "Samples per second = 8000\n");
    EXPECT_NE(delay, journal.end());
    EXPECT_NE(rate, journal.end());
    // Fixes the order of the sound file's own closing lines. A missing delay line would fail here
    // too, because its iterator would then be the end.
    EXPECT_LT(delay, rate);
    // With the log deleted first, the lines of the sound file checked above would have had nowhere
    // to go.
    EXPECT_EQ(journal.back(), testsupport::JournalLog::deletedEntry);
    EXPECT_EQ(dialog->m_pDebugLog, nullptr);
    // The gate has to let go of the log as well, or a later log statement would be sent to a
    // deleted object.
    EXPECT_EQ(global_TheOneFastDebugLog.loadAttached(), nullptr);
}

TEST_F(TarvossDlgTest, ProgramLogLandsInTheCurrentFolder) {
    const QString previous = QDir::currentPath();
    // The log's file name has no folder, so the current folder decides where it lands. It is set
    // before the dialog is made because the dialog opens the log.
    ASSERT_TRUE(QDir::setCurrent(folder.root()));
    {
        auto dialog = makeDialog(tarvoss::makeProgramLog);
        EXPECT_NE(dialog->m_pDebugLog, nullptr);
        // Ends the log object, which writes its destructing line then. The file is read after
        // that.
        dialog->OnExit();
    }
    // The current folder belongs to the whole process, so tests run later would otherwise inherit
    // this one.
    QDir::setCurrent(previous);
    const std::string text = testsupport::readFile(folder.bytes("Tarvoss.log"));
    EXPECT_NE(text.find("OnDestroy, m_pDebugLog=0x"), std::string::npos) << text;
    EXPECT_NE(text.find("<<< DebugLog destructing >>>"), std::string::npos) << text;
}

TEST_F(TarvossDlgTest, UncreatableLogFileIsReportedOnceAndTheProgramRunsOn) {
    // The folder is not created anywhere, so opening a file in it has to fail.
    const std::string missingFolder = folder.bytes("missing") + "/Tarvoss.log";
    std::ostringstream report;
    {
        auto dialog =
            makeDialog([&] { return tarvoss::openProgramLog(missingFolder.c_str(), report); });
        // A log object exists even though its file could not be created, so the dialog needs no
        // special case for it.
        EXPECT_NE(dialog->m_pDebugLog, nullptr);
        dialog->OnExit();
    }
    // The whole text is compared, after the dialog has logged and closed, so a second report from
    // any of its log statements would show.
    EXPECT_EQ(report.str(), "tarvoss: could not create the log file '" + missingFolder + "'\n");

    std::ostringstream quiet;
    const std::string good = folder.bytes("Tarvoss.log");
    // The counter-check: with a usable path the report stream stays empty. The log made here is
    // destroyed at the end of the statement.
    EXPECT_NE(tarvoss::openProgramLog(good.c_str(), quiet), nullptr);
    EXPECT_EQ(quiet.str(), "");
}

struct CommandCase {
    const char* name;
    unsigned id;
    bool opensAbout;
    friend void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }
};

class SystemCommand : public TarvossDlgTest, public ::testing::WithParamInterface<CommandCase> {};

// The ids 16 to 31 differ only in their low four bits, and each of them opens the box. The cases
// take both ends of the range and the neighbours 15 and 32 just outside it.
TEST_P(SystemCommand, OpensTheAboutBoxForIds16To31Only) {
    auto dialog = makeDialog();
    dialog->OnSysCommand(GetParam().id);
    EXPECT_EQ(services.modalRuns,
              GetParam().opensAbout ? std::vector<QString>{"dialog100"} : std::vector<QString>{});
    // None of these ids may close the window, unlike the close command used in the ClosePath
    // cases.
    EXPECT_FALSE(dialog->isWindowDestroyed());
}

INSTANTIATE_TEST_SUITE_P(Ids, SystemCommand,
                         ::testing::Values(CommandCase{"id_15", 15, false},
                                           CommandCase{"id_16", 16, true},
                                           CommandCase{"id_31", 31, true},
                                           CommandCase{"id_32", 32, false},
                                           CommandCase{"move", 0xF010, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TarvossDlgTest, AboutCommandIsInTheContextMenuAndOnF1) {
    auto dialog = makeDialog();
    const QList<QAction*> actions = dialog->systemMenu()->actions();
    // Checked with ASSERT because the next lines index into the list.
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), "&Close");
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text(), "&About Tarvoss...");
    actions[2]->trigger();
    EXPECT_EQ(services.modalRuns, std::vector<QString>{"dialog100"});

    dialog->show();
    dialog->activateWindow();
    // Qt shortcuts fire only in the active window, and activation may take effect with a delay, so
    // the test waits for it before it presses F1.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    QTest::keyClick(dialog.get(), Qt::Key_F1);
    // The list still holds the entry of the menu command, so the second one comes from F1.
    EXPECT_EQ(services.modalRuns, (std::vector<QString>{"dialog100", "dialog100"}));
}

TEST_F(TarvossDlgTest, SampleDumpRunsWithoutParentAndLeavesTheMainDialogAlone) {
    auto dialog = makeDialog();
    load(*dialog, folder.path("in.wav"), folder.path("out.wav"));
    const tarvoss::SoundFile* loaded = dialog->m_pSoundFile.get();
    // Starts as the main dialog and not as null, so the null expected below can only have been set
    // by the callback.
    QWidget* parent = dialog.get();
    // Called from runModal while the dump dialog exists, which is the one moment at which its
    // parent can be looked at.
    services.onModal = [&](QDialog& dump) {
        parent = dump.parentWidget();
        return QDialog::Rejected;
    };
    dialog->controlAs<QPushButton>(ctl::outputSamplesButton)->click();
    EXPECT_EQ(services.modalRuns, std::vector<QString>{"dialog129"});
    EXPECT_EQ(parent, nullptr);
    // The same address as before shows that the dump dialog works without replacing or releasing
    // the main dialog's sound file.
    EXPECT_EQ(dialog->m_pSoundFile.get(), loaded);
    EXPECT_TRUE(dialog->control(ctl::transformButton)->isEnabled());
}

} // namespace
