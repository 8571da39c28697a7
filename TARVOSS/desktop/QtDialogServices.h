// The dialog services of the running program: Qt's message box, file dialog, override cursor
// and modal event loop.
#pragma once

#include "DialogServices.h"
#include "WaitCursor.h"

class QFileDialog;
class QMessageBox;

namespace tarvoss {

// "Wave Files" with {"*.wav"} -> "Wave Files (*.wav)".
QString nameFilter(const FileFilter& filter);
// The set-up of the message box and of the chooser, apart so that tests can check them.
void configureMessageBox(QMessageBox& box, const QString& text);
void configureFileDialog(QFileDialog& dialog, const FileChooserRequest& request);

class QtDialogServices final : public DialogServices {
public:
    void showMessage(QWidget* owner, const QString& text) override;
    std::optional<QString> chooseFile(QWidget* owner, const FileChooserRequest& request) override;
    BusyIndicator& busyIndicator() override { return waitCursor_; }
    // A RunProgressDialog.
    std::unique_ptr<RunObserver> runProgress(QWidget* owner, const QString& fileName,
                                             std::uint64_t totalFrames) override;
    int runModal(QDialog& dialog) override;

private:
    WaitCursor waitCursor_;
};

} // namespace tarvoss
