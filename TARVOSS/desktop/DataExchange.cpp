// Data exchange between members and controls.
#include "DataExchange.h"

#include "ResourceDialog.h"

#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include <limits>

namespace tarvoss {

QString numberPrompt() {
    return QStringLiteral("Please enter a whole number from 0 to %1.")
        .arg(std::numeric_limits<std::uint32_t>::max());
}

QString rangePrompt(std::uint32_t low, std::uint32_t high) {
    return QStringLiteral("Please enter a number from %1 to %2.").arg(low).arg(high);
}

std::optional<std::uint32_t> parseUnsigned(const QString& text) {
    const QString digits = text.trimmed();
    if (digits.isEmpty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c.unicode() - u'0');
        if (value > std::numeric_limits<std::uint32_t>::max()) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(value);
}

DataExchange::DataExchange(ResourceDialog& dialog, bool saveAndValidate)
    : dialog_(dialog), saving_(saveAndValidate) {}

void DataExchange::text(int id, QString& value) {
    if (failed_) {
        return;
    }
    lastId_ = id;
    QWidget* control = dialog_.control(id);
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        if (saving_) {
            value = edit->text();
        } else {
            edit->setText(value);
        }
    } else if (auto* label = qobject_cast<QLabel*>(control)) {
        if (saving_) {
            value = label->text();
        } else {
            label->setText(value);
        }
    }
}

void DataExchange::number(int id, std::uint32_t& value) {
    if (failed_) {
        return;
    }
    lastId_ = id;
    auto* edit = dialog_.controlAs<QLineEdit>(id);
    if (edit == nullptr) {
        return;
    }
    if (!saving_) {
        edit->setText(QString::number(value));
        return;
    }
    if (const std::optional<std::uint32_t> parsed = parseUnsigned(edit->text())) {
        value = *parsed;
    } else {
        fail(numberPrompt());
    }
}

void DataExchange::radio(int firstId, std::int32_t& value) {
    if (failed_) {
        return;
    }
    lastId_ = firstId;
    const QList<QRadioButton*> buttons = dialog_.radioGroup(firstId);
    if (saving_) {
        value = -1;
        for (qsizetype i = 0; i < buttons.size(); ++i) {
            if (buttons[i]->isChecked()) {
                value = static_cast<std::int32_t>(i);
                break;
            }
        }
        return;
    }
    if (value >= 0 && value < buttons.size()) {
        buttons[value]->setChecked(true);
        return;
    }
    // No position to check: clear the whole group, which an exclusive group refuses.
    for (QRadioButton* button : buttons) {
        if (button->isChecked()) {
            QButtonGroup* group = button->group();
            group->setExclusive(false);
            button->setChecked(false);
            group->setExclusive(true);
        }
    }
}

void DataExchange::range(std::uint32_t value, std::uint32_t low, std::uint32_t high) {
    if (failed_ || !saving_) {
        return;
    }
    if (value < low || value > high) {
        fail(rangePrompt(low, high));
    }
}

void DataExchange::fail(const QString& prompt) {
    failed_ = true;
    dialog_.services().showMessage(&dialog_, prompt);
    if (QWidget* control = dialog_.control(lastId_)) {
        control->setFocus(Qt::OtherFocusReason);
        if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            edit->selectAll();
        }
    }
}

} // namespace tarvoss
