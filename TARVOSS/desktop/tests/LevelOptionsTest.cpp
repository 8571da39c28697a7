// The main dialog's levelling options row: a FLAC levelled in the speech mode towards a loudness
// target shows the command line's summary and writes the command line's file; the plain
// Transform shows its summary too; the choosers offer every container that is read.
#include "DesktopTestSupport.h"
#include "LevelJob.h"
#include "LevelOptionsPanel.h"
#include "Resources.h"
#include "ScriptedServices.h"
#include "TarvossDlg.h"
#include "TestWave.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

using tarvoss::TarvossDlg;
namespace ctl = tarvoss::ids::tarvossDlg;

class LevelOptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::writeWave(folder.bytes("in.wav"), 2, 16000, testsupport::burstySamples(64000));
        // A FLAC recording of the same sound.
        tarvoss::job::LevelRequest toFlac;
        toFlac.input = folder.bytes("in.wav");
        toFlac.output = folder.bytes("in.flac");
        toFlac.settings.gain.transformKind = tarvoss::GainSettings::linearKind;
        const tarvoss::job::LevelResult made = tarvoss::job::runLevelJob(toFlac);
        ASSERT_TRUE(made.ok()) << made.failure;
        dialog = std::make_unique<TarvossDlg>(services, [] { return nullptr; });
    }
    void levelInDialog(const QString& input, const QString& output) {
        services.answers = {folder.path(input), folder.path(output)};
        dialog->controlAs<QPushButton>(ctl::soundFileButton)->click();
        auto* transform = dialog->controlAs<QPushButton>(ctl::transformButton);
        ASSERT_TRUE(transform->isEnabled());
        transform->click();
    }
    // tarvoss-cli level INPUT OUTPUT with the options; its standard output.
    std::string levelWithCli(const QString& input, const QString& output,
                             const QStringList& options) {
        QProcess cli;
        cli.start(QStringLiteral(TARVOSS_CLI_PATH),
                  QStringList{"level", folder.path(input), folder.path(output)} + options);
        EXPECT_TRUE(cli.waitForFinished(60000));
        EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
        return cli.readAllStandardOutput().toStdString();
    }
    std::string status() const { return dialog->m_editStatus->text().toStdString(); }

    testsupport::TestFolder folder;
    testsupport::ScriptedServices services;
    std::unique_ptr<TarvossDlg> dialog;
};

TEST_F(LevelOptionsTest, LevelsAFlacInTheSpeechModeTowardsATarget) {
    dialog->showLevelOptions(true);
    tarvoss::LevelOptionsPanel& options = *dialog->levelOptions();
    EXPECT_FALSE(options.isHidden());
    options.speech->setChecked(true);
    options.target->setChecked(true);
    options.lufs->setText(QStringLiteral("-18"));
    levelInDialog(QStringLiteral("in.flac"), QStringLiteral("out.flac"));
    EXPECT_TRUE(services.messages.empty());

    const std::string line = levelWithCli(QStringLiteral("in.flac"), QStringLiteral("cli.flac"),
                                          {"--preset", "speech", "--target", "-18"});
    EXPECT_EQ(status() + "\n", line);
    EXPECT_NE(status().find("speech mode: "), std::string::npos) << status();
    EXPECT_NE(status().find("; target -18.0 LUFS: "), std::string::npos) << status();
    EXPECT_TRUE(testsupport::readFile(folder.bytes("out.flac")) ==
                testsupport::readFile(folder.bytes("cli.flac")));
    EXPECT_FALSE(dialog->control(ctl::transformButton)->isEnabled());
    EXPECT_TRUE(options.plot->isEnabled());
}

TEST_F(LevelOptionsTest, PlainTransformShowsTheCommandLinesSummary) {
    levelInDialog(QStringLiteral("in.wav"), QStringLiteral("out.wav"));
    const std::string line = levelWithCli(QStringLiteral("in.wav"), QStringLiteral("cli.wav"), {});
    EXPECT_EQ(status() + "\n", line);
    EXPECT_TRUE(testsupport::readFile(folder.bytes("out.wav")) ==
                testsupport::readFile(folder.bytes("cli.wav")));
}

// The last run's picture is written where the user chooses (SVG here: the PNG painter is a
// module found beside the program, which a test is not); before any run there is none.
TEST_F(LevelOptionsTest, SavesThePlotOfTheLastRun) {
    services.answers = {folder.path("before.svg")};
    dialog->OnSavePlot();
    EXPECT_TRUE(services.requests.empty());
    levelInDialog(QStringLiteral("in.wav"), QStringLiteral("out.wav"));
    services.answers = {folder.path("run.svg")};
    dialog->OnSavePlot();
    for (const QString& message : services.messages) {
        ADD_FAILURE() << message.toStdString();
    }
    const std::string svg = testsupport::readFile(folder.bytes("run.svg"));
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_NE(svg.find("in.wav"), std::string::npos) << "the picture is titled by its input";
}

TEST_F(LevelOptionsTest, ATargetThatIsNoLoudnessIsRefusedAsTheCommandLineSaysIt) {
    dialog->showLevelOptions(true);
    dialog->levelOptions()->target->setChecked(true);
    dialog->levelOptions()->lufs->setText(QStringLiteral("loud"));
    levelInDialog(QStringLiteral("in.wav"), QStringLiteral("out.wav"));
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(services.messages[0].toStdString(),
              "option '--target' needs a loudness in LUFS from -70 to 0, such as -23, not 'loud'");
    EXPECT_TRUE(dialog->control(ctl::transformButton)->isEnabled());
}

TEST_F(LevelOptionsTest, ChoosersOfferEveryContainerThatIsRead) {
    services.answers = {folder.path("in.flac"), folder.path("out.flac")};
    dialog->controlAs<QPushButton>(ctl::soundFileButton)->click();
    ASSERT_EQ(services.requests.size(), 2u);
    for (const tarvoss::FileChooserRequest& request : services.requests) {
        ASSERT_FALSE(request.moreFilters.isEmpty());
        const QStringList all = request.moreFilters.front().patterns;
        for (const char* pattern : {"*.wav", "*.rf64", "*.w64", "*.aiff", "*.aif", "*.flac",
                                    "*.ogg", "*.opus", "*.mp3"}) {
            EXPECT_TRUE(all.contains(QString::fromLatin1(pattern))) << pattern;
        }
        EXPECT_EQ(request.moreFilters.size(), 8);
    }
}

} // namespace
