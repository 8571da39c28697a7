// A scripted stand-in for the dialog services: records every message box, chooser request,
// wait-cursor change and modal run, and answers the choosers from a script.
#pragma once

#include "CountingBusy.h"
#include "DialogServices.h"

#include <QDialog>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace testsupport {

class ScriptedServices final : public tarvoss::DialogServices {
public:
    // Message box texts, in order.
    std::vector<QString> messages;
    // Every chooser request, in order.
    std::vector<tarvoss::FileChooserRequest> requests;
    // The answers of the next choosers: a path, or nullopt for Cancel. A chooser shown when
    // none is left fails the test and is cancelled.
    std::deque<std::optional<QString>> answers;
    CountingBusy busy;
    // Object names of the dialogs run modally, in order.
    std::vector<QString> modalRuns;
    // What happens inside a modal run; by default the dialog returns Rejected at once.
    std::function<int(QDialog&)> onModal;
    // Each run's progress as it was asked for, and what the run showed it.
    struct Progress {
        QString fileName;
        std::uint64_t totalFrames = 0;
        std::uint64_t framesRead = 0;
        int questions = 0; // how often the run asked whether to go on
    };
    std::vector<Progress> progress;
    // The run is cancelled when it asks whether to go on for the time with this number
    // (1 for the first); 0 never.
    int cancelAtQuestion = 0;

    void showMessage(QWidget* owner, const QString& text) override;
    std::optional<QString> chooseFile(QWidget* owner,
                                      const tarvoss::FileChooserRequest& request) override;
    tarvoss::BusyIndicator& busyIndicator() override { return busy; }
    int runModal(QDialog& dialog) override;
    std::unique_ptr<tarvoss::RunObserver> runProgress(QWidget* owner, const QString& fileName,
                                                      std::uint64_t totalFrames) override;
};

} // namespace testsupport
