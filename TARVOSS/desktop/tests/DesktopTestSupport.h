// Small helpers shared by the dialog tests: control texts by id and paths in a test folder.
#pragma once

#include "ResourceDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

// The text of an edit control or a label.
inline QString controlText(const tarvoss::ResourceDialog& dialog, int id) {
    if (auto* edit = dialog.controlAs<QLineEdit>(id)) {
        return edit->text();
    }
    if (auto* label = dialog.controlAs<QLabel>(id)) {
        return label->text();
    }
    ADD_FAILURE() << "control " << id << " has no text";
    return {};
}

inline void setControlText(tarvoss::ResourceDialog& dialog, int id, const QString& text) {
    auto* edit = dialog.controlAs<QLineEdit>(id);
    ASSERT_NE(edit, nullptr) << "control " << id << " is not an edit control";
    edit->setText(text);
}

// A folder of the test's own, removed afterwards.
class TestFolder {
public:
    TestFolder() { EXPECT_TRUE(folder_.isValid()); }
    QString path(const QString& name) const { return folder_.filePath(name); }
    std::string bytes(const QString& name) const { return path(name).toStdString(); }
    QString root() const { return folder_.path(); }

private:
    QTemporaryDir folder_;
};

} // namespace testsupport
