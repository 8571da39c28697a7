// The progress window of a levelling run.
#include "RunProgressDialog.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>

namespace tarvoss {

RunProgressDialog::RunProgressDialog(QWidget* owner, const QString& fileName,
                                     std::uint64_t totalFrames)
    : window_(owner), total_(totalFrames) {
    window_.setWindowTitle(QStringLiteral("Tarvoss"));
    window_.setLabelText(QStringLiteral("Levelling %1...").arg(fileName));
    window_.setCancelButtonText(QStringLiteral("Cancel"));
    window_.setRange(0, steps);
    window_.setValue(0);
    window_.setMinimumDuration(showAfterMilliseconds);
    window_.setWindowModality(Qt::ApplicationModal);
    // The bar stays at its end and Cancel keeps its answer until the run has ended.
    window_.setAutoReset(false);
    window_.setAutoClose(false);
}

void RunProgressDialog::inputBlock(const FrameBlock& block) {
    done_ += block.frames();
    const std::uint64_t part =
        total_ == 0 ? steps : std::min<std::uint64_t>(done_, total_) * steps / total_;
    // Shows the window once the run has gone on long enough.
    window_.setValue(static_cast<int>(part));
}

bool RunProgressDialog::goOn() {
    // While the window is not up, nothing may reach the other windows: a click there would
    // start a command in the middle of the run.
    QCoreApplication::processEvents(window_.isVisible() ? QEventLoop::AllEvents
                                                        : QEventLoop::ExcludeUserInputEvents);
    return !window_.wasCanceled();
}

} // namespace tarvoss
