// The dialog layer on its own: dialog units, number parsing, the path buffers, the Qt set-up
// of message boxes and choosers, the wait cursor, the command line, the program icon, and the
// layout of the three dialogs on the dialog font.
#include "AboutDlg.h"
#include "DataExchange.h"
#include "DialogUnits.h"
#include "PathBuffer.h"
#include "ProgramIcon.h"
#include "ProgramOptions.h"
#include "QtDialogServices.h"
#include "Resources.h"
#include "RunProgressDialog.h"
#include "SampleDumpDlg.h"
#include "ScriptedServices.h"
#include "TarvossDlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using tarvoss::DialogRect;
using tarvoss::DialogUnits;
using tarvoss::PathBuffer;

TEST(DialogUnitsTest, ConvertsEachEdgeWithRounding) {
    const DialogUnits units(7, 13);
    EXPECT_EQ(units.toPixels(DialogRect{4, 8, 4, 8}), QRect(7, 13, 7, 13));
    // 7 * 7 / 4 = 12.25 -> 12; (7 + 50) * 7 / 4 = 99.75 -> 100: the width is 88, not 87.5.
    EXPECT_EQ(units.toPixels(DialogRect{7, 7, 50, 14}), QRect(12, 11, 88, 23));
    EXPECT_EQ(units.toPixelsX(320), 560);
    EXPECT_EQ(units.toPixelsY(200), 325);
    // Adjoining rectangles still adjoin.
    const QRect left = units.toPixels(DialogRect{3, 3, 5, 5});
    const QRect right = units.toPixels(DialogRect{8, 3, 5, 5});
    EXPECT_EQ(left.right() + 1, right.left());
}

TEST(DialogUnitsTest, MeasuresTheFontLikeAnAverageLetter) {
    const QFont font = tarvoss::dialogFont();
    const DialogUnits units(font);
    const QFontMetrics metrics(font);
    EXPECT_EQ(units.baseHeight(), metrics.height());
    const double letters =
        metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 52.0;
    EXPECT_NEAR(units.baseWidth(), letters, 1.0);
    EXPECT_EQ(font.pointSize(), 8);
}

struct ParseCase {
    const char* name;
    const char* text;
    std::optional<std::uint32_t> value;
    friend void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }
};

class ParseUnsigned : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseUnsigned, AcceptsOnlyUnsigned32BitDecimals) {
    EXPECT_EQ(tarvoss::parseUnsigned(QString::fromUtf8(GetParam().text)), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseUnsigned,
    ::testing::Values(
        ParseCase{"zero", "0", 0u}, ParseCase{"spaces_around", " 42 ", 42u},
        ParseCase{"leading_zeros", "0007", 7u}, ParseCase{"largest", "4294967295", 4294967295u},
        ParseCase{"one_too_many", "4294967296", std::nullopt},
        ParseCase{"far_too_many", "99999999999999999999999", std::nullopt},
        ParseCase{"empty", "", std::nullopt}, ParseCase{"blank", "  ", std::nullopt},
        ParseCase{"negative", "-1", std::nullopt}, ParseCase{"plus", "+1", std::nullopt},
        ParseCase{"exponent", "1e3", std::nullopt}, ParseCase{"inner_space", "1 000", std::nullopt},
        ParseCase{"other_digits", "\u0663", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct CutCase {
    const char* name;
    const char* path;
    const char* folder;
    friend void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }
};

class CutAtSeparator : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutAtSeparator, KeepsTheFolderOfThePath) {
    PathBuffer buffer(GetParam().path);
    buffer.cutAtLastSeparator();
    EXPECT_EQ(buffer.bytes(), GetParam().folder);
}

INSTANTIATE_TEST_SUITE_P(Paths, CutAtSeparator,
                         ::testing::Values(CutCase{"file_in_folder", "/tmp/a/x.wav", "/tmp/a"},
                                           CutCase{"file_in_root", "/x.wav", "/"},
                                           CutCase{"bare_name", "x.wav", "x.wav"},
                                           CutCase{"folder_with_slash", "/tmp/a/", "/tmp/a"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PathBufferTest, RefusesWhatDoesNotFitAndCutsOnlyWhereAsked) {
    PathBuffer buffer("start");
    const std::string fits(PathBuffer::maxLength, 'a');
    EXPECT_TRUE(buffer.assign(fits));
    EXPECT_EQ(buffer.bytes(), fits);
    EXPECT_FALSE(buffer.assign(fits + "b"));
    EXPECT_EQ(buffer.bytes(), fits);

    // A cut never splits a character: 258 'a's and a two-byte letter need 260 bytes.
    buffer.assignCut(std::string(258, 'a') + "\xC3\xA9");
    EXPECT_EQ(buffer.bytes(), std::string(258, 'a'));
    EXPECT_EQ(PathBuffer(std::string(300, 'z')).bytes().size(), PathBuffer::maxLength);
}

struct ElideCase {
    const char* name;
    const char* text;
    tarvoss::Elide mode;
    int width;          // pixels of the dialog font
    const char* start;  // what the shown text starts with
    const char* ending; // and ends with
    friend void PrintTo(const ElideCase& c, std::ostream* os) { *os << c.name; }
};

class ElidedTextTest : public ::testing::TestWithParam<ElideCase> {};

TEST_P(ElidedTextTest, FitsTheBoxAndKeepsWhatMatters) {
    const QFontMetrics metrics(tarvoss::dialogFont());
    const QString text = QString::fromUtf8(GetParam().text);
    const QString shown = tarvoss::elidedText(text, GetParam().mode, metrics, GetParam().width);
    EXPECT_LE(metrics.horizontalAdvance(shown), GetParam().width) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QString::fromUtf8(GetParam().start))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QString::fromUtf8(GetParam().ending))) << shown.toStdString();
    EXPECT_EQ(shown == text, metrics.horizontalAdvance(text) <= GetParam().width);
}

using tarvoss::Elide;
INSTANTIATE_TEST_SUITE_P(
    Texts, ElidedTextTest,
    ::testing::Values(
        ElideCase{"path_that_fits", "/tmp/in.wav", Elide::path, 400, "/tmp/in.wav", "/tmp/in.wav"},
        ElideCase{"long_folders_keep_the_name",
                  "/home/ann/recordings/lectures/2024/autumn/week-07/talk.wav", Elide::path, 150,
                  "/home", "\u2026/talk.wav"},
        ElideCase{"name_too_long_for_the_box",
                  "/a/an-exceedingly-long-file-name-for-this-box-of-the-dialog.wav", Elide::path,
                  100, "/a", ".wav"},
        ElideCase{"file_name_only", "a-long-name-without-any-folder-in-front-of-it.wav",
                  Elide::path, 90, "a-", ".wav"},
        ElideCase{"status_loses_its_end",
                  "File loaded. 44100 samples per second, 10000000 bytes total size, 2 channels, "
                  "16 bits per sample",
                  Elide::end, 200, "File loaded. ", "\u2026"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlatformFoldersTest, StandForTheWindowsFolders) {
    EXPECT_EQ(tarvoss::temporaryFolder(), QDir::tempPath().toStdString());
    EXPECT_TRUE(QDir(QString::fromStdString(tarvoss::soundFolder())).exists());
}

TEST(QtDialogServicesTest, MessageBoxHasTheProgramCaptionAndOkOnly) {
    QMessageBox box;
    tarvoss::configureMessageBox(box, "Bad wave file.");
    EXPECT_EQ(box.windowTitle(), "Tarvoss");
    EXPECT_EQ(box.text(), "Bad wave file.");
    EXPECT_EQ(box.standardButtons(), QMessageBox::Ok);
}

TEST(QtDialogServicesTest, ChooserGetsEveryPartOfTheRequest) {
    tarvoss::FileChooserRequest request;
    request.title = "Output File";
    request.filters = {{"Wave Files", {"*.wav"}}, {"All Files", {"*"}}};
    request.selectedFilter = 1;
    request.initialFolder = QDir::tempPath();
    request.fileName = "OutputFile";
    request.mustExist = false;
    request.defaultExtension = "wav";
    QFileDialog dialog;
    tarvoss::configureFileDialog(dialog, request);
    EXPECT_EQ(dialog.windowTitle(), "Output File");
    EXPECT_EQ(dialog.nameFilters(), (QStringList{"Wave Files (*.wav)", "All Files (*)"}));
    EXPECT_EQ(dialog.selectedNameFilter(), "All Files (*)");
    EXPECT_EQ(QDir(dialog.directory()).canonicalPath(), QDir(QDir::tempPath()).canonicalPath());
    EXPECT_EQ(dialog.fileMode(), QFileDialog::AnyFile);
    EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(dialog.defaultSuffix(), "wav");

    request.mustExist = true;
    tarvoss::configureFileDialog(dialog, request);
    EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(tarvoss::nameFilter({"Wave and Text Files", {"*.wav", "*.txt"}}),
              "Wave and Text Files (*.wav *.txt)");
}

TEST(RunProgressDialogTest, MovesWithTheFramesReadAndStopsTheRunOnCancel) {
    QWidget owner;
    tarvoss::RunProgressDialog progress(&owner, QStringLiteral("talk.wav"), 1000);
    QProgressDialog& window = progress.window();
    EXPECT_EQ(window.windowTitle(), "Tarvoss");
    EXPECT_EQ(window.labelText(), "Levelling talk.wav...");
    EXPECT_EQ(window.maximum(), tarvoss::RunProgressDialog::steps);

    tarvoss::FrameBlock block(tarvoss::FrameFormat{tarvoss::SampleType::int16, 1, 8000, 16}, 800);
    block.setFrames(250);
    progress.inputBlock(block);
    EXPECT_EQ(window.value(), tarvoss::RunProgressDialog::steps / 4);
    EXPECT_TRUE(progress.goOn());
    // More frames than the header said: the bar stops at its end.
    block.setFrames(800);
    progress.inputBlock(block);
    EXPECT_EQ(window.value(), tarvoss::RunProgressDialog::steps);
    EXPECT_TRUE(progress.goOn());

    const QList<QPushButton*> buttons = window.findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->text(), "Cancel");
    buttons[0]->click();
    EXPECT_FALSE(progress.goOn());
    EXPECT_FALSE(progress.goOn());
}

TEST(RunProgressDialogTest, AnEmptyInputFillsTheBar) {
    tarvoss::RunProgressDialog progress(nullptr, QStringLiteral("empty.wav"), 0);
    tarvoss::FrameBlock block(tarvoss::FrameFormat{tarvoss::SampleType::int16, 2, 8000, 16}, 4);
    progress.inputBlock(block);
    EXPECT_EQ(progress.window().value(), tarvoss::RunProgressDialog::steps);
    EXPECT_TRUE(progress.goOn());
}

TEST(WaitCursorTest, ShowsTheWaitCursorAndPutsBackTheOneItReplaced) {
    QApplication::setOverrideCursor(QCursor(Qt::CrossCursor));
    {
        tarvoss::WaitCursor wait;
        wait.begin();
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        wait.end();
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::CrossCursor);
        // An end without a begin leaves the cursor of others alone; so does destruction
        // after a begin that was never ended, which puts back only its own.
        wait.end();
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::CrossCursor);
        wait.begin();
    }
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::CrossCursor);
    QApplication::restoreOverrideCursor();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

struct OptionsCase {
    const char* name;
    std::vector<const char*> arguments;
    tarvoss::ProgramOptions::Action action;
    const char* messageStart;
    const char* inputFile = "";
    friend void PrintTo(const OptionsCase& c, std::ostream* os) { *os << c.name; }
};

class CommandLine : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(CommandLine, IsParsedAsGnuProgramsDo) {
    std::vector<const char*> argv{"tarvoss"};
    argv.insert(argv.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    const tarvoss::ProgramOptions options =
        tarvoss::parseProgramOptions(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(options.action, GetParam().action);
    EXPECT_EQ(options.message.rfind(GetParam().messageStart, 0), 0u) << options.message;
    EXPECT_EQ(options.inputFile, GetParam().inputFile);
}

using Action = tarvoss::ProgramOptions::Action;
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLine,
    ::testing::Values(
        OptionsCase{"none", {}, Action::runDialog, ""},
        OptionsCase{"help", {"--help"}, Action::showHelp, "Usage: tarvoss [OPTION] [FILE]\n"},
        OptionsCase{"version", {"--version"}, Action::showVersion, "tarvoss (Tarvoss) "},
        OptionsCase{"help_first", {"--help", "--version"}, Action::showHelp, "Usage:"},
        OptionsCase{"unknown_option",
                    {"--level"},
                    Action::error,
                    "tarvoss: unrecognized option '--level'\n"},
        OptionsCase{"file_argument", {"in.wav"}, Action::runDialog, "", "in.wav"},
        OptionsCase{"file_after_double_dash", {"--", "--help"}, Action::runDialog, "", "--help"},
        OptionsCase{"dash_alone_is_a_file", {"-"}, Action::runDialog, "", "-"},
        OptionsCase{"second_file",
                    {"a.wav", "b.wav"},
                    Action::error,
                    "tarvoss: one FILE only: 'a.wav' is given already, so 'b.wav' cannot be\n"},
        OptionsCase{"empty_file", {""}, Action::error, "tarvoss: an empty FILE names no file\n"},
        OptionsCase{"help_after_file", {"in.wav", "--help"}, Action::showHelp, "Usage:"}),
    [](const auto& info) { return std::string(info.param.name); });

#ifdef TARVOSS_DESKTOP_PATH
struct RefusedFileCase {
    const char* name;
    const char* file; // in a fresh folder that holds a folder "sub" only
    const char* why;
    friend void PrintTo(const RefusedFileCase& c, std::ostream* os) { *os << c.name; }
};

class RefusedFile : public ::testing::TestWithParam<RefusedFileCase> {};

TEST_P(RefusedFile, EndsTheProgramWithStatusTwoBeforeAnyWindow) {
    QTemporaryDir folder;
    ASSERT_TRUE(QDir(folder.path()).mkdir("sub"));
    const QString file = folder.filePath(QString::fromUtf8(GetParam().file));
    QProcess program;
    program.start(QStringLiteral(TARVOSS_DESKTOP_PATH), {file});
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitCode(), 2);
    EXPECT_EQ(program.readAllStandardError().toStdString(),
              "tarvoss: '" + file.toStdString() + "' " + GetParam().why +
                  ": give a recording to level (WAVE, RF64, Wave64, "
                  "AIFF, FLAC, Ogg Vorbis, Ogg Opus or MP3).\n");
}

INSTANTIATE_TEST_SUITE_P(Files, RefusedFile,
                         ::testing::Values(RefusedFileCase{"missing", "none.wav", "does not exist"},
                                           RefusedFileCase{"folder", "sub", "is not a file"}),
                         [](const auto& info) { return std::string(info.param.name); });

// What the user typed comes back with the terminal's control characters escaped.
TEST(RefusedFileNames, ReachTheTerminalEscaped) {
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("a\x1b[2J\a.wav"));
    QProcess program;
    program.start(QStringLiteral(TARVOSS_DESKTOP_PATH), {file});
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitCode(), 2);
    EXPECT_EQ(program.readAllStandardError().toStdString(),
              "tarvoss: '" + folder.path().toStdString() +
                  "/a\\x1b[2J\\x07.wav' does not exist: give a recording to level (WAVE, RF64, "
                  "Wave64, AIFF, FLAC, Ogg Vorbis, Ogg Opus or MP3).\n");

    program.start(QStringLiteral(TARVOSS_DESKTOP_PATH), {QStringLiteral("--x\x1b]0;t\a")});
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitCode(), 2);
    const std::string told = program.readAllStandardError().toStdString();
    EXPECT_EQ(told.rfind("tarvoss: unrecognized option '--x\\x1b]0;t\\x07'\n", 0), 0u) << told;
}
#endif

TEST(ProgramIconTest, HasBothSizesInTheSixteenColours) {
    for (const int size : {32, 16}) {
        const QImage image = tarvoss::drawProgramIcon(size);
        ASSERT_EQ(image.size(), QSize(size, size));
        QSet<QRgb> colours;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const QRgb pixel = image.pixel(x, y);
                if (qAlpha(pixel) == 0) {
                    continue;
                }
                EXPECT_EQ(qAlpha(pixel), 255);
                colours.insert(pixel);
            }
        }
        for (const QRgb colour : colours) {
            EXPECT_NE(
                std::find(tarvoss::iconPalette().begin(), tarvoss::iconPalette().end(), colour),
                tarvoss::iconPalette().end())
                << "size " << size << " colour " << std::hex << colour;
        }
        EXPECT_GE(colours.size(), 4) << "size " << size;
    }
    EXPECT_EQ(tarvoss::loadString(tarvoss::ids::aboutString), "&About Tarvoss...");
    EXPECT_EQ(tarvoss::loadString(7), "");
}

// The layout of each dialog, as it is drawn on the dialog font.
struct LayoutCase {
    const char* name;
    std::function<std::unique_ptr<tarvoss::ResourceDialog>(tarvoss::DialogServices&)> make;
    QSize sizeInUnits;
    std::vector<int> tabOrder; // the ids of the controls that take the focus, in order
    friend void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }
};

class DialogLayout : public ::testing::TestWithParam<LayoutCase> {
protected:
    testsupport::ScriptedServices services;
};

TEST_P(DialogLayout, ShowsEveryCaptionWholeWithNothingOverlapping) {
    auto dialog = GetParam().make(services);
    dialog->show();
    const DialogUnits& units = dialog->units();
    EXPECT_EQ(dialog->size(), QSize(units.toPixelsX(GetParam().sizeInUnits.width()),
                                    units.toPixelsY(GetParam().sizeInUnits.height())));
    const QFontMetrics metrics(dialog->font());
    QList<QWidget*> shown;
    for (QWidget* control : dialog->controls()) {
        if (control->isHidden()) {
            continue;
        }
        shown.append(control);
        const QString name = control->objectName().isEmpty() ? control->metaObject()->className()
                                                             : control->objectName();
        EXPECT_TRUE(dialog->rect().contains(control->geometry())) << name.toStdString();
        if (auto* radio = qobject_cast<QRadioButton*>(control)) {
            EXPECT_LE(radio->sizeHint().width(), radio->width()) << radio->text().toStdString();
        } else if (auto* button = qobject_cast<QPushButton*>(control)) {
            QStyleOptionButton option;
            option.initFrom(button);
            const int margins = 2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin, &option);
            EXPECT_LE(metrics.horizontalAdvance(button->text().remove('&')) + margins,
                      button->width())
                << button->text().toStdString();
        } else if (auto* label = qobject_cast<QLabel*>(control);
                   label && label->pixmap().isNull()) {
            EXPECT_LE(metrics.horizontalAdvance(label->text()), label->width())
                << label->text().toStdString();
        }
    }
    for (qsizetype i = 0; i < shown.size(); ++i) {
        for (qsizetype j = i + 1; j < shown.size(); ++j) {
            EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
                << shown[i]->objectName().toStdString() << " overlaps "
                << shown[j]->objectName().toStdString();
        }
    }
    // The first control in tab order has the focus when the dialog comes up, and the focus
    // moves through the controls in the designed order.
    QWidget* first = dialog->control(GetParam().tabOrder.front());
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    EXPECT_EQ(dialog->focusWidget(), first);
    QWidget* current = first;
    for (std::size_t i = 1; i <= GetParam().tabOrder.size(); ++i) {
        do {
            current = current->nextInFocusChain();
        } while (current != first && (!current->isEnabled() || current->isHidden() ||
                                      current->focusPolicy() == Qt::NoFocus ||
                                      current->parentWidget() != dialog.get()));
        const int expected = GetParam().tabOrder[i % GetParam().tabOrder.size()];
        EXPECT_EQ(current, dialog->control(expected)) << "after position " << i;
    }
}

namespace mainIds = tarvoss::ids::tarvossDlg;
namespace dump = tarvoss::ids::sampleDumpDlg;

INSTANTIATE_TEST_SUITE_P(
    Dialogs, DialogLayout,
    ::testing::Values(
        LayoutCase{
            "main",
            [](tarvoss::DialogServices& s) {
                return std::make_unique<tarvoss::TarvossDlg>(
                    s, [] { return std::unique_ptr<DebugLogInterface>(); });
            },
            {320, 200},
            {mainIds::soundFileButton, mainIds::linearRadio, mainIds::tarvossRadio,
             mainIds::firstCurveRadio, mainIds::firstCurveRadio + 1, mainIds::firstCurveRadio + 2,
             mainIds::firstCurveRadio + 3, mainIds::firstCurveRadio + 4, mainIds::sampleWindowEdit,
             mainIds::adjusterWindowEdit, mainIds::samplesBetweenSwitchesEdit,
             mainIds::putGetDelayEdit, mainIds::lookaheadWindowEdit, mainIds::pctChangeEdit,
             mainIds::outputSamplesButton, mainIds::exitButton, mainIds::multiplyFactorEdit}},
        LayoutCase{
            "sample_dump",
            [](tarvoss::DialogServices& s) { return std::make_unique<tarvoss::SampleDumpDlg>(s); },
            {318, 145},
            {dump::okButton, dump::cancelButton, dump::secondFileButton, dump::outputFileButton,
             dump::secondFileEdit, dump::dumpFileEdit, dump::everyNthEdit, dump::outputCountEdit,
             dump::firstFileButton, dump::firstFileEdit}},
        LayoutCase{
            "about",
            [](tarvoss::DialogServices& s) { return std::make_unique<tarvoss::AboutDlg>(s); },
            {235, 55},
            {tarvoss::ids::aboutDlg::okButton}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AboutDlgTest, ShowsNameAndVersionAndClosesOnOk) {
    testsupport::ScriptedServices services;
    tarvoss::AboutDlg about(services);
    EXPECT_EQ(about.windowTitle(), "About Tarvoss");
    bool versionShown = false;
    for (QWidget* control : about.controls()) {
        if (auto* label = qobject_cast<QLabel*>(control)) {
            versionShown = versionShown || label->text() == "Tarvoss Version 1.0";
        }
    }
    EXPECT_TRUE(versionShown);
    auto* ok = about.controlAs<QPushButton>(tarvoss::ids::aboutDlg::okButton);
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(ok->isDefault());
    ok->click();
    EXPECT_TRUE(about.isWindowDestroyed());
    EXPECT_EQ(about.result(), QDialog::Accepted);
}

} // namespace
