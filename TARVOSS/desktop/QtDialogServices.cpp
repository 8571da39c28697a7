// Message boxes, the open-file chooser and modal runs through Qt.
#include "QtDialogServices.h"

#include "RunProgressDialog.h"

#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <algorithm>

namespace tarvoss {

QString nameFilter(const FileFilter& filter) {
    return QStringLiteral("%1 (%2)").arg(filter.name, filter.patterns.join(QLatin1Char(' ')));
}

void configureMessageBox(QMessageBox& box, const QString& text) {
    box.setWindowTitle(QStringLiteral("Tarvoss"));
    box.setIcon(QMessageBox::Warning);
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
}

void configureFileDialog(QFileDialog& dialog, const FileChooserRequest& request) {
    dialog.setWindowTitle(request.title);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(request.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    QStringList filters;
    for (const FileFilter& filter : request.filters) {
        filters.append(nameFilter(filter));
    }
    QStringList offered = filters;
    for (qsizetype i = 0; i < request.moreFilters.size(); ++i) {
        offered.insert(std::min<qsizetype>(1 + i, offered.size()),
                       nameFilter(request.moreFilters[i]));
    }
    dialog.setNameFilters(offered);
    if (request.selectedFilter >= 0 && request.selectedFilter < filters.size()) {
        dialog.selectNameFilter(filters[request.selectedFilter]);
    }
    if (!request.initialFolder.isEmpty()) {
        dialog.setDirectory(request.initialFolder);
    }
    dialog.setDefaultSuffix(request.defaultExtension);
    if (!request.fileName.isEmpty()) {
        // A name with a folder opens the chooser in that folder, a bare name in initialFolder.
        dialog.selectFile(request.fileName);
    }
}

void QtDialogServices::showMessage(QWidget* owner, const QString& text) {
    QMessageBox box(owner);
    configureMessageBox(box, text);
    box.exec();
}

std::optional<QString> QtDialogServices::chooseFile(QWidget* owner,
                                                    const FileChooserRequest& request) {
    QFileDialog dialog(owner);
    configureFileDialog(dialog, request);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    return QFileInfo(chosen.first()).absoluteFilePath();
}

std::unique_ptr<RunObserver> QtDialogServices::runProgress(QWidget* owner, const QString& fileName,
                                                           std::uint64_t totalFrames) {
    return std::make_unique<RunProgressDialog>(owner, fileName, totalFrames);
}

int QtDialogServices::runModal(QDialog& dialog) {
    return dialog.exec();
}

} // namespace tarvoss
