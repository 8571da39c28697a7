// The main dialog (dialog resource 102).
#include "TarvossDlg.h"

#include "AboutDlg.h"
#include "DataExchange.h"
#include "FileChooser.h"
#include "LevelJob.h"
#include "LevelOptionsPanel.h"
#include "LogNames.h"
#include "PlotRecorder.h"
#include "PlotView.h"
#include "ProgramIcon.h"
#include "Resources.h"
#include "ResultText.h"
#include "SampleDumpDlg.h"
#include "SoundFile.h"
#include "TransformRun.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <cstdint>

namespace tarvoss {

namespace ctl = ids::tarvossDlg;

namespace {

// Both choosers offer WAVE files first and every file second ("*": a name need not have a dot).
QList<FileFilter> waveFilters() {
    return {{QStringLiteral("Wave Files"), {QStringLiteral("*.wav")}},
            {QStringLiteral("All Files"), {QStringLiteral("*")}}};
}

// Offered between those two: every container the formats read, at once and one by one.
QList<FileFilter> soundFilters() {
    const QList<FileFilter> containers{
        {QStringLiteral("RF64 Files"), {QStringLiteral("*.rf64"), QStringLiteral("*.wav")}},
        {QStringLiteral("Wave64 Files"), {QStringLiteral("*.w64")}},
        {QStringLiteral("AIFF Files"), {QStringLiteral("*.aiff"), QStringLiteral("*.aif")}},
        {QStringLiteral("FLAC Files"), {QStringLiteral("*.flac")}},
        {QStringLiteral("Ogg Vorbis Files"), {QStringLiteral("*.ogg"), QStringLiteral("*.oga")}},
        {QStringLiteral("Ogg Opus Files"), {QStringLiteral("*.opus")}},
        {QStringLiteral("MP3 Files"), {QStringLiteral("*.mp3")}},
    };
    FileFilter all{QStringLiteral("Sound Files"), {QStringLiteral("*.wav")}};
    for (const FileFilter& container : containers) {
        for (const QString& pattern : container.patterns) {
            if (!all.patterns.contains(pattern)) {
                all.patterns.append(pattern);
            }
        }
    }
    return QList<FileFilter>{all} + containers;
}

// Watches the options row's job: the progress of its first run (a target's later runs read the
// input again), and the Cancel of every run.
class JobProgress final : public job::JobWatch {
public:
    explicit JobProgress(RunObserver* progress) : progress_(progress) {}
    void passStarting(unsigned pass, const job::InputFacts&) override { first_ = pass == 1; }
    void inputBlock(const FrameBlock& block) override {
        if (first_ && progress_ != nullptr) {
            progress_->inputBlock(block);
        }
    }
    void outputBlock(const FrameBlock& block) override {
        if (first_ && progress_ != nullptr) {
            progress_->outputBlock(block);
        }
    }
    bool goOn() override { return progress_ == nullptr || progress_->goOn(); }

private:
    RunObserver* progress_;
    bool first_ = true;
};

unsigned long long addressOf(const void* pointer) {
    return static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(pointer));
}

} // namespace

TarvossDlg::TarvossDlg(DialogServices& services, LogFactory makeLog, QWidget* parent)
    : ResourceDialog(services, QStringLiteral("Tarvoss"), 320, 200, parent) {
    setObjectName(QStringLiteral("dialog%1").arg(ids::mainDialog));
    const EditStyle number{.digitsOnly = true, .rightAligned = true};
    const EditStyle display{.displayOnly = true};

    auto* soundFile =
        addPushButton(ctl::soundFileButton, QStringLiteral("Sound File..."), {7, 7, 50, 14});
    addEdit(ctl::soundFileEdit, {67, 7, 246, 14}, display, Elide::path);
    addLabel(staticId, QStringLiteral("Output file:"), {16, 28, 39, 8}, Qt::AlignRight);
    addLabel(ctl::outputFileLabel, QString(), {68, 25, 245, 8}, Qt::AlignLeft, Elide::path);
    addRadioButton(ctl::linearRadio, QStringLiteral("Linear Transform"), {7, 46, 69, 10}, true);
    addRadioButton(ctl::tarvossRadio, QStringLiteral("Tarvoss"), {7, 67, 49, 10}, false);
    addRadioButton(ctl::firstCurveRadio, QStringLiteral("nil"), {29, 80, 97, 10}, true);
    addRadioButton(ctl::firstCurveRadio + 1, QStringLiteral("1000->3500;13000 flat"),
                   {29, 91, 128, 10}, false);
    addRadioButton(ctl::firstCurveRadio + 2, QStringLiteral("x^0.75 to 5000; then flat"),
                   {29, 102, 97, 10}, false);
    addRadioButton(ctl::firstCurveRadio + 3, QStringLiteral("x^0.75 to 3500; then flat"),
                   {29, 113, 97, 10}, false);
    addRadioButton(ctl::firstCurveRadio + 4, QStringLiteral("approx x^0.75 to 3500; then flat"),
                   {29, 124, 129, 10}, false);
    addLabel(staticId, QStringLiteral("Sample Window"), {209, 56, 58, 8}, Qt::AlignRight);
    addEdit(ctl::sampleWindowEdit, {273, 50, 40, 14}, number);
    addLabel(staticId, QStringLiteral("Adjuster Window"), {209, 74, 58, 8}, Qt::AlignRight);
    addEdit(ctl::adjusterWindowEdit, {273, 68, 40, 14}, number);
    addLabel(staticId, QStringLiteral("Samples Between Switch"), {187, 92, 80, 8}, Qt::AlignRight);
    addEdit(ctl::samplesBetweenSwitchesEdit, {273, 86, 40, 14}, number);
    addLabel(staticId, QStringLiteral("Put/Get Delay"), {187, 110, 80, 8}, Qt::AlignRight);
    addEdit(ctl::putGetDelayEdit, {273, 104, 40, 14}, number);
    addLabel(staticId, QStringLiteral("Lookahead Window"), {187, 128, 80, 8}, Qt::AlignRight);
    addEdit(ctl::lookaheadWindowEdit, {273, 122, 40, 14}, number);
    addLabel(staticId, QStringLiteral("Change threshold (in %)"), {187, 146, 80, 8},
             Qt::AlignRight);
    addEdit(ctl::pctChangeEdit, {273, 140, 40, 14}, number);
    auto* outputSamples = addPushButton(
        ctl::outputSamplesButton, QStringLiteral("Output WAV file samples"), {7, 159, 96, 14});
    auto* help = addPushButton(ctl::helpButton, QStringLiteral("&Help"), {124, 159, 50, 14});
    help->setEnabled(false);
    auto* transform =
        addPushButton(ctl::transformButton, QStringLiteral("Transform"), {193, 159, 50, 14});
    transform->setEnabled(false);
    auto* exit = addPushButton(ctl::exitButton, QStringLiteral("Exit"), {263, 158, 50, 14});
    m_editStatus = addEdit(ctl::statusEdit, {7, 179, 306, 14}, display, Elide::end);
    addLabel(staticId, QStringLiteral("Multiply factor:"), {103, 48, 47, 8});
    addEdit(ctl::multiplyFactorEdit, {158, 42, 41, 14});

    connect(soundFile, &QPushButton::clicked, this, [this] { OnSoundFile(); });
    connect(transform, &QPushButton::clicked, this, [this] { OnTransform(); });
    connect(exit, &QPushButton::clicked, this, [this] { OnExit(); });
    connect(outputSamples, &QPushButton::clicked, this, [this] { OnOutputSamples(); });

    // Initialisation. The log comes before anything else.
    m_pDebugLog = makeLog ? makeLog() : nullptr;
    updateData(false);

    // This platform has no window menu of the program's own: the system menu is the dialog's
    // context menu, its about command also on F1.
    m_systemMenu = new QMenu(this);
    QAction* close = m_systemMenu->addAction(QStringLiteral("&Close"));
    connect(close, &QAction::triggered, this, [this] { OnSysCommand(ids::closeCommand); });
    const QString aboutText = loadString(ids::aboutString);
    if (!aboutText.isEmpty()) {
        m_systemMenu->addSeparator();
        QAction* about = m_systemMenu->addAction(aboutText);
        about->setShortcut(QKeySequence(Qt::Key_F1));
        about->setShortcutContext(Qt::WindowShortcut);
        addAction(about);
        connect(about, &QAction::triggered, this, [this] { OnSysCommand(ids::aboutCommand); });
    }

    // The window manager draws the icon for a minimised or dragged window from this one.
    m_hIcon = programIcon();
    setWindowIcon(m_hIcon);

    help->hide();

    m_levelOptions = new LevelOptionsPanel(units(), 200, 320, this);
    m_levelOptions->hide();
    m_levelOptionsAction = new QAction(QStringLiteral("Levelling &Options"), this);
    m_levelOptionsAction->setCheckable(true);
    connect(m_levelOptionsAction, &QAction::toggled, this,
            [this](bool shown) { showLevelOptions(shown); });
    m_showPlotAction = new QAction(QStringLiteral("Show &Plot of the Last Run..."), this);
    m_showPlotAction->setEnabled(false);
    connect(m_showPlotAction, &QAction::triggered, this, [this] { OnShowPlot(); });
    m_savePlotAction = new QAction(QStringLiteral("&Save Plot of the Last Run..."), this);
    m_savePlotAction->setEnabled(false);
    connect(m_savePlotAction, &QAction::triggered, this, [this] { OnSavePlot(); });
    auto* plotMenu = new QMenu(this);
    plotMenu->addAction(m_showPlotAction);
    plotMenu->addAction(m_savePlotAction);
    m_levelOptions->plot->setMenu(plotMenu);
}

void TarvossDlg::showLevelOptions(bool shown) {
    m_levelOptions->setVisible(shown);
    if (m_levelOptionsAction->isChecked() != shown) {
        m_levelOptionsAction->setChecked(shown);
    }
    setFixedSize(units().toPixelsX(320),
                 units().toPixelsY(200 + (shown ? LevelOptionsPanel::heightInUnits : 0)));
}

TarvossDlg::~TarvossDlg() {
    destroyWindow();
}

void TarvossDlg::doDataExchange(DataExchange& exchange) {
    // The status line (1004) is attached to m_editStatus and exchanges no value.
    exchange.text(ctl::soundFileEdit, m_strSoundFile);
    exchange.radio(ctl::linearRadio, m_nTransformKind);
    exchange.number(ctl::adjusterWindowEdit, m_nAdjusterWindow);
    exchange.number(ctl::sampleWindowEdit, m_nSampleWindow);
    exchange.number(ctl::samplesBetweenSwitchesEdit, m_nSamplesBetweenSwitches);
    exchange.number(ctl::multiplyFactorEdit, m_nMultiplyFactor);
    exchange.radio(ctl::firstCurveRadio, m_nCurve);
    exchange.text(ctl::outputFileLabel, m_strOutputFile);
    exchange.number(ctl::lookaheadWindowEdit, m_nLookaheadWindow);
    exchange.number(ctl::putGetDelayEdit, m_nPutGetDelay);
    exchange.number(ctl::pctChangeEdit, m_nPctChange);
    exchange.range(m_nPctChange, 0, GainSettings::maxPctChange);
}

void TarvossDlg::setStatus(const QString& text) {
    m_editStatus->setText(text);
}

void TarvossDlg::showInputFile(const QString& path) {
    if (m_szInputPath.assign(PathBuffer::encode(path))) {
        m_szInputDir = m_szInputPath;
        m_szInputDir.cutAtLastSeparator();
    }
    m_strSoundFile = path;
    updateData(false);
}

void TarvossDlg::OnSoundFile() {
    updateData(true);
    setStatus(QStringLiteral("Loading file..."));

    FileChooserRequest input;
    input.title = QStringLiteral("Input Sound File");
    input.filters = waveFilters();
    input.moreFilters = soundFilters();
    input.selectedFilter = 0;
    input.mustExist = true;
    input.defaultExtension = QStringLiteral("wav");
    if (!chooseIntoBuffer(services(), this, input, m_szInputPath, m_szInputDir)) {
        setStatus(QStringLiteral("Load aborted."));
        return;
    }
    m_szInputDir = m_szInputPath;
    m_szInputDir.cutAtLastSeparator();
    if (m_szOutputDir.empty()) {
        m_szOutputDir = m_szInputDir;
    }

    FileChooserRequest output;
    output.title = QStringLiteral("Output File");
    output.filters = waveFilters();
    output.moreFilters = soundFilters();
    output.selectedFilter = 0;
    // A new name is allowed, and an existing file is replaced without a question.
    output.mustExist = false;
    output.defaultExtension = QStringLiteral("wav");
    if (!chooseIntoBuffer(services(), this, output, m_szOutputPath, m_szOutputDir)) {
        setStatus(QStringLiteral("Load aborted."));
        return;
    }

    m_strOutputFile = m_szOutputPath.toQString();
    setStatus(QString());
    m_strSoundFile = m_szInputPath.toQString();
    updateData(false);

    m_pSoundFile.reset();
    m_pSoundFile = std::make_unique<SoundFile>(PathBuffer::encode(m_strSoundFile));
    if (m_pSoundFile->openInput()) {
        // Printed unsigned: a data size of 2 GiB or more must not show as negative.
        setStatus(QString::asprintf("File loaded. %u samples per second, %u bytes total size, "
                                    "%u channels, %u bits per sample",
                                    m_pSoundFile->getSamplesPerSecond(),
                                    m_pSoundFile->getDataSize(), m_pSoundFile->getChannels(),
                                    m_pSoundFile->getBitsPerSample()));
        control(ctl::transformButton)->setEnabled(true);
    } else {
        setStatus(QStringLiteral("Bad wave file."));
        m_pSoundFile.reset();
        services().showMessage(this, QStringLiteral("Bad wave file."));
    }
}

void TarvossDlg::OnTransform() {
    if (!m_pSoundFile) {
        services().showMessage(this, QStringLiteral("No sound file set"));
        return;
    }
    updateData(true);
    GainSettings settings;
    settings.transformKind = m_nTransformKind;
    settings.multiplyFactor = m_nMultiplyFactor;
    settings.curve = m_nCurve;
    settings.sampleWindow = m_nSampleWindow;
    settings.adjusterWindow = m_nAdjusterWindow;
    settings.lookaheadWindow = m_nLookaheadWindow;
    settings.samplesBetweenSwitches = m_nSamplesBetweenSwitches;
    settings.putGetDelay = m_nPutGetDelay;
    settings.pctChange = m_nPctChange;
    if (!m_levelOptions->isHidden() && m_levelOptions->anyChosen()) {
        transformWithOptions(settings);
        return;
    }
    const std::unique_ptr<RunObserver> progress =
        services().runProgress(this, QFileInfo(m_strSoundFile).fileName(), inputFrames());
    // The picture of the run is drawn from what it sees on its way to the progress display.
    auto plot = std::make_shared<PlotRecorder>(m_pSoundFile->getSamplesPerSecond(),
                                               m_pSoundFile->engine().currentMultiplier());
    plot->passOnTo(progress.get(), nullptr);
    m_pSoundFile->setChangeRecorder(plot.get());
    const TransformResult result =
        runTransform(*m_pSoundFile, settings, m_szOutputPath.bytes().c_str(),
                     services().busyIndicator(), plot.get());
    m_pSoundFile->setChangeRecorder(nullptr);
    if (result == TransformResult::runFailed &&
        m_pSoundFile->lastRunFailure() == SoundFile::RunFailure::cancelled) {
        // Cancelled: no output was written and an earlier file of its name is as it was. The
        // input is opened afresh, so that Transform can run again.
        auto fresh = std::make_unique<SoundFile>(m_pSoundFile->fileName());
        m_pSoundFile.reset();
        if (fresh->openInput()) {
            m_pSoundFile = std::move(fresh);
            setStatus(QStringLiteral("Transform cancelled."));
        } else {
            setStatus(QStringLiteral("Transform cancelled. Bad wave file."));
        }
        return;
    }
    if (result != TransformResult::ok) {
        // The sound file stays, so the settings can be changed and the run tried again.
        services().showMessage(this, QString::fromUtf8(transformMessage(result)));
        return;
    }
    runSucceeded(job::summaryLine(job::summarise(*m_pSoundFile)), std::move(plot));
}

void TarvossDlg::transformWithOptions(const GainSettings& gain) {
    const job::SettingsParse parsed = m_levelOptions->settings(gain);
    if (!parsed.ok) {
        services().showMessage(this, QString::fromStdString(parsed.error));
        return;
    }
    job::LevelRequest request;
    request.input = m_pSoundFile->fileName();
    request.output = m_szOutputPath.bytes();
    request.settings = parsed.settings;
    // The dialog replaces its output without a question, as the Transform command does.
    request.replaceOutput = true;
    request.recordPlot = true;
    const std::unique_ptr<RunObserver> progress =
        services().runProgress(this, QFileInfo(m_strSoundFile).fileName(), inputFrames());
    JobProgress watch(progress.get());
    services().busyIndicator().begin();
    const job::LevelResult result = job::runLevelJob(request, {&watch, nullptr});
    services().busyIndicator().end();
    switch (result.status) {
    case job::LevelResult::Status::levelled:
        break;
    case job::LevelResult::Status::cancelled:
        // Nothing was written; the loaded input was not used, so Transform can run again.
        setStatus(QStringLiteral("Transform cancelled."));
        return;
    case job::LevelResult::Status::failed:
    case job::LevelResult::Status::skipped:
        // The sound file stays, so the settings can be changed and the run tried again.
        services().showMessage(this, QString::fromStdString(result.failure));
        return;
    }
    std::string summary = result.summary;
    for (const std::string& note : result.notes) {
        summary += "; " + note;
    }
    runSucceeded(summary, result.plot);
}

void TarvossDlg::runSucceeded(const std::string& summary,
                              std::shared_ptr<const PlotRecorder> plot) {
    setStatus(QString::fromStdString(summary));
    m_lastPlot = std::move(plot);
    m_lastPlotTitle = QFileInfo(m_strSoundFile).fileName();
    m_showPlotAction->setEnabled(m_lastPlot != nullptr);
    m_savePlotAction->setEnabled(m_lastPlot != nullptr);
    m_levelOptions->plot->setEnabled(m_lastPlot != nullptr);
    m_pSoundFile.reset();
    control(ctl::transformButton)->setEnabled(false);
}

void TarvossDlg::OnShowPlot() {
    if (m_lastPlot) {
        showPlot(services(), this, *m_lastPlot, m_lastPlotTitle);
    }
}

void TarvossDlg::OnSavePlot() {
    if (m_lastPlot) {
        savePlot(services(), this, *m_lastPlot, m_lastPlotTitle);
    }
}

std::uint64_t TarvossDlg::inputFrames() const {
    const std::uint32_t frameBytes = m_pSoundFile->getBlockAlign();
    return frameBytes == 0 ? 0 : m_pSoundFile->getDataSize() / frameBytes;
}

void TarvossDlg::OnExit() {
    destroyWindow();
}

void TarvossDlg::OnOutputSamples() {
    SampleDumpDlg dump(services());
    services().runModal(dump);
}

void TarvossDlg::OnSysCommand(unsigned commandId) {
    if ((commandId & 0xFFF0u) == ids::aboutCommand) {
        AboutDlg about(services(), this);
        services().runModal(about);
    } else if ((commandId & 0xFFF0u) == ids::closeCommand) {
        close();
    }
}

void TarvossDlg::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addActions(m_systemMenu->actions());
    menu.addSeparator();
    menu.addAction(m_levelOptionsAction);
    menu.addAction(m_showPlotAction);
    menu.addAction(m_savePlotAction);
    menu.exec(event->globalPos());
}

void TarvossDlg::OnDestroy() {
    // Full 64-bit addresses, in the wording of the 32-bit line.
    LOG_GATE(logs::category::dialog, logs::level::info, logs::trace::none,
             "OnDestroy, m_pDebugLog=0x%llX, fastLog=0x%llX", addressOf(m_pDebugLog.get()),
             addressOf(&global_TheOneFastDebugLog));
    m_pSoundFile.reset();
    // Deleting the log detaches it from the gate: nothing after this point is logged.
    m_pDebugLog.reset();
    // No help viewer on this platform to ask to quit.
}

} // namespace tarvoss
