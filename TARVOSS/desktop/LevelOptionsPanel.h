// The levelling that the command line offers beyond the Transform command's settings, in a row
// below the main dialog's controls: the speech mode, a loudness target and measuring the
// loudness, and the picture of the last run. The row is shown from the dialog's context menu;
// the dialog keeps its own controls where they are.
#pragma once

#include "DialogUnits.h"
#include "GainSettings.h"
#include "SettingRows.h"

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace tarvoss {

class LevelOptionsPanel final : public QWidget {
    Q_OBJECT

public:
    // The row's height in dialog units.
    static constexpr int heightInUnits = 22;

    // The row at y dialog units, across width.
    LevelOptionsPanel(const DialogUnits& units, int y, int width, QWidget* parent);

    // Whether anything beyond the Transform command is chosen.
    bool anyChosen() const;
    // The job's settings: the gain settings with what the row chooses, or the refusal of a
    // value (a target that is no loudness) as the command line words it.
    job::SettingsParse settings(const GainSettings& gain) const;

    QCheckBox* speech = nullptr;  // --preset speech
    QCheckBox* target = nullptr;  // --target, with the loudness in lufs
    QLineEdit* lufs = nullptr;    // "-16"
    QCheckBox* measure = nullptr; // --measure
    QPushButton* plot = nullptr;  // the last run's picture: show or save
};

} // namespace tarvoss
