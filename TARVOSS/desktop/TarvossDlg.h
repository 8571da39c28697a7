// The main dialog: the gain settings, the choice of input and output file, the Transform
// command through runTransform, the sample dump and about boxes, and the program's log object.
#pragma once

#include "GainSettings.h"
#include "PathBuffer.h"
#include "ProgramLog.h"
#include "ResourceDialog.h"

#include <QIcon>
#include <QString>

#include <cstdint>
#include <memory>

class QAction;
class QLineEdit;
class QMenu;

namespace tarvoss {

class LevelOptionsPanel;
class PlotRecorder;
class SoundFile;

class TarvossDlg final : public ResourceDialog {
    Q_OBJECT

public:
    // Builds the controls and initialises the dialog: the log from makeLog first, then the
    // members into the controls, the about command in the system menu, the icons, Help hidden.
    explicit TarvossDlg(DialogServices& services, LogFactory makeLog = makeProgramLog,
                        QWidget* parent = nullptr);
    // Runs OnDestroy if the window was never closed.
    ~TarvossDlg() override;

    // The members, in declaration order, with their initial values. The gain settings are
    // those of GainSettings, with its defaults.
    QLineEdit* m_editStatus = nullptr; // the status line (control 1004)
    QString m_strSoundFile;            // input path, display only
    std::int32_t m_nTransformKind = defaultGainSettings.transformKind;
    std::uint32_t m_nAdjusterWindow = defaultGainSettings.adjusterWindow;
    std::uint32_t m_nSampleWindow = defaultGainSettings.sampleWindow;
    std::uint32_t m_nSamplesBetweenSwitches = defaultGainSettings.samplesBetweenSwitches;
    std::uint32_t m_nMultiplyFactor = defaultGainSettings.multiplyFactor;
    std::int32_t m_nCurve = defaultGainSettings.curve;
    QString m_strOutputFile; // output path, display only
    std::uint32_t m_nLookaheadWindow = defaultGainSettings.lookaheadWindow;
    std::uint32_t m_nPutGetDelay = defaultGainSettings.putGetDelay;
    std::uint32_t m_nPctChange = defaultGainSettings.pctChange;
    QIcon m_hIcon;                                  // the program icon, 32 x 32 and 16 x 16
    PathBuffer m_szInputPath{"InputFile"};          // file name field of the input chooser
    PathBuffer m_szInputDir{temporaryFolder()};     // initial folder of the input chooser
    PathBuffer m_szOutputPath{"OutputFile"};        // output chooser's name field; the run's output
    PathBuffer m_szOutputDir;                       // output chooser's folder, set once
    std::unique_ptr<SoundFile> m_pSoundFile;        // processor of the chosen input, or none
    std::unique_ptr<DebugLogInterface> m_pDebugLog; // the program's log, or none

    // A file given to the program: shown in the input field, and the file and folder that the
    // input chooser opens on, so that "Sound File..." starts from it. Nothing is loaded until
    // the output is chosen there too. A path longer than the chooser's buffer takes is shown
    // only; the chooser then opens where it would have.
    void showInputFile(const QString& path);

    // "Sound File...": choose the input and the output, then load the input.
    void OnSoundFile();
    // "Transform": hand the settings to the loaded file and level it into the output, with the
    // run's progress shown and a way to cancel it. A cancelled run writes nothing and leaves
    // the input loaded afresh, so that Transform can run again.
    void OnTransform();
    // "Exit": destroys the window at once, without reading the fields.
    void OnExit();
    // "Output WAV file samples": the sample dump dialog, modal, with no parent window.
    void OnOutputSamples();
    // A system-menu command: ids 16 to 31 open the about box, a close command closes the
    // dialog, anything else is ignored.
    void OnSysCommand(unsigned commandId);

    // The dialog's system menu, which its context menu shows, followed by the commands of the
    // levelling options row.
    QMenu* systemMenu() const { return m_systemMenu; }

    // The row of levelling options below the controls (the speech mode, a loudness target,
    // measuring, the last run's picture); hidden until shown, when the dialog grows by it.
    LevelOptionsPanel* levelOptions() const { return m_levelOptions; }
    void showLevelOptions(bool shown);
    // The picture of the last successful run, shown in a window of its own or written to a PNG
    // or SVG file the user chooses; nothing before a run.
    void OnShowPlot();
    void OnSavePlot();

protected:
    void doDataExchange(DataExchange& exchange) override;
    // Logs, deletes the sound file and then the log.
    void OnDestroy() override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void setStatus(const QString& text);
    // Transform with the options row's choices, as the command line's job levels.
    void transformWithOptions(const GainSettings& gain);
    // Keeps what the last successful run showed: its summary in the status line, its picture.
    void runSucceeded(const std::string& summary, std::shared_ptr<const PlotRecorder> plot);
    // The frames of the loaded input, as its data size says.
    std::uint64_t inputFrames() const;

    QMenu* m_systemMenu = nullptr;
    LevelOptionsPanel* m_levelOptions = nullptr;
    QAction* m_levelOptionsAction = nullptr;
    QAction* m_showPlotAction = nullptr;
    QAction* m_savePlotAction = nullptr;
    std::shared_ptr<const PlotRecorder> m_lastPlot;
    QString m_lastPlotTitle;
};

} // namespace tarvoss
