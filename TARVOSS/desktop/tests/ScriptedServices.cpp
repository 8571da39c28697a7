// The scripted dialog services.
#include "ScriptedServices.h"

#include <gtest/gtest.h>

namespace testsupport {

// Records what a dialog asks of its services and plays back what the test scripted. Each chooser
// call takes one answer from the front of the queue, and a run's observer writes its counts into
// the progress entry made for that run, so the test can read them once the run is over.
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

namespace {

// Tells the scripted services what the run shows it, and cancels when the script says.
class ScriptedProgress final : public tarvoss::RunObserver {
public:
    // Keeps an index rather than a reference to the entry, because a later push_back may move the
    // vector's elements.
    ScriptedProgress(ScriptedServices& services, std::size_t index)
        : services_(services), index_(index) {}
    void inputBlock(const tarvoss::FrameBlock& block) override {
        services_.progress[index_].framesRead += block.frames();
    }
    bool goOn() override {
        // Counted before the comparison, so the first question has number 1 and a cancelAtQuestion
        // of 0 matches none.
        const int question = ++services_.progress[index_].questions;
        return question != services_.cancelAtQuestion;
    }

private:
    ScriptedServices& services_;
    std::size_t index_;
};

} // namespace

std::unique_ptr<tarvoss::RunObserver>
ScriptedServices::runProgress(QWidget*, const QString& fileName, std::uint64_t totalFrames) {
    progress.push_back({fileName, totalFrames, 0, 0});
    return std::make_unique<ScriptedProgress>(*this, progress.size() - 1);
}

int ScriptedServices::runModal(QDialog& dialog) {
    modalRuns.push_back(dialog.objectName());
    return onModal ? onModal(dialog) : QDialog::Rejected;
}

} // namespace testsupport
