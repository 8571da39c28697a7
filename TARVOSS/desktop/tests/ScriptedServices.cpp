// The scripted dialog services.
#include "ScriptedServices.h"

#include <gtest/gtest.h>

namespace testsupport {

void ScriptedServices::showMessage(QWidget*, const QString& text) {
    messages.push_back(text);
}

std::optional<QString> ScriptedServices::chooseFile(QWidget*,
                                                    const tarvoss::FileChooserRequest& request) {
    requests.push_back(request);
    if (answers.empty()) {
        ADD_FAILURE() << "chooser \"" << request.title.toStdString() << "\" was not expected";
        return std::nullopt;
    }
    const bool cancelled = !answers.front().has_value();
    const QString path = answers.front().value_or(QString());
    answers.pop_front();
    if (cancelled) {
        return std::nullopt;
    }
    return path;
}

int ScriptedServices::runModal(QDialog& dialog) {
    modalRuns.push_back(dialog.objectName());
    return onModal ? onModal(dialog) : QDialog::Rejected;
}

} // namespace testsupport
