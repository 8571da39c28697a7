// What the dialogs ask of the windowing system beyond their own controls: message boxes, the
// open-file chooser, the wait cursor and modal runs of other dialogs. Handlers reach them only
// through this interface, so that tests can script them and check what a handler asked for.
#pragma once

#include "BusyIndicator.h"
#include "run/RunObserver.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

class QDialog;
class QWidget;

namespace tarvoss {

// One entry of the chooser's filter list: "Wave Files" with {"*.wav"}.
struct FileFilter {
    QString name;
    QStringList patterns;
    friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

// Everything the open-file chooser is told.
struct FileChooserRequest {
    QString title;
    QList<FileFilter> filters;
    int selectedFilter = 0; // index into filters
    // Offered right after the first of filters, which stays the one selected by default.
    QList<FileFilter> moreFilters;
    QString initialFolder;    // empty: the chooser's own choice
    QString fileName;         // text of the file name field
    bool mustExist = true;    // only an existing file can be chosen
    QString defaultExtension; // added to a typed name without one, without the dot: "wav"
};

class DialogServices {
public:
    virtual ~DialogServices() = default;

    // A message box with the text, an OK button only and the caption "Tarvoss"; returns once
    // it is closed.
    virtual void showMessage(QWidget* owner, const QString& text) = 0;
    // The open-file chooser; the chosen file's absolute path, or nothing when the user cancels
    // or the chooser fails.
    virtual std::optional<QString> chooseFile(QWidget* owner,
                                              const FileChooserRequest& request) = 0;
    // The wait cursor shown around a levelling run or a sample dump.
    virtual BusyIndicator& busyIndicator() = 0;
    // What shows a levelling run's progress, with a way to cancel it, while the run goes: an
    // observer for the run of totalFrames frames from the file of that name.
    virtual std::unique_ptr<RunObserver> runProgress(QWidget* owner, const QString& fileName,
                                                     std::uint64_t totalFrames) = 0;
    // Runs the dialog modally and returns its result.
    virtual int runModal(QDialog& dialog) = 0;
};

} // namespace tarvoss
