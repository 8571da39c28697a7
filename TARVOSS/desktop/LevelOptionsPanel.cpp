// The row of levelling options below the main dialog's controls.
#include "LevelOptionsPanel.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

namespace tarvoss {

LevelOptionsPanel::LevelOptionsPanel(const DialogUnits& units, int y, int width, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("levelOptions"));
    setGeometry(units.toPixels({0, y, width, heightInUnits}));
    const auto at = [&units](QWidget* widget, const DialogRect& rect) {
        widget->setGeometry(units.toPixels(rect));
    };
    speech = new QCheckBox(QStringLiteral("Speech mode"), this);
    speech->setObjectName(QStringLiteral("speechMode"));
    at(speech, {7, 6, 60, 10});
    target = new QCheckBox(QStringLiteral("Loudness target (LUFS):"), this);
    target->setObjectName(QStringLiteral("loudnessTarget"));
    at(target, {72, 6, 96, 10});
    lufs = new QLineEdit(QStringLiteral("-16"), this);
    lufs->setObjectName(QStringLiteral("targetLufs"));
    lufs->setAlignment(Qt::AlignRight);
    at(lufs, {170, 4, 26, 14});
    lufs->setEnabled(false);
    connect(target, &QCheckBox::toggled, lufs, &QLineEdit::setEnabled);
    measure = new QCheckBox(QStringLiteral("Measure"), this);
    measure->setObjectName(QStringLiteral("measureLoudness"));
    at(measure, {204, 6, 44, 10});
    plot = new QPushButton(QStringLiteral("Plot..."), this);
    plot->setObjectName(QStringLiteral("plotButton"));
    at(plot, {263, 4, 50, 14});
    plot->setEnabled(false);
}

bool LevelOptionsPanel::anyChosen() const {
    return speech->isChecked() || target->isChecked() || measure->isChecked();
}

job::SettingsParse LevelOptionsPanel::settings(const GainSettings& gain) const {
    std::vector<std::pair<std::string, std::string>> given;
    if (speech->isChecked()) {
        given.emplace_back("preset", "speech");
    }
    if (target->isChecked()) {
        given.emplace_back("target", lufs->text().trimmed().toStdString());
    }
    if (measure->isChecked()) {
        given.emplace_back("measure", "true");
    }
    job::LevelSettings start;
    start.gain = gain;
    return job::parseSettings(given, start);
}

} // namespace tarvoss
