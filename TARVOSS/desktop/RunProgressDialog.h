// The progress of a levelling run in a window of its own with a Cancel button, driven as an
// observer of the run: each block read moves the bar, and after each block the window's
// events are handled, so that Cancel (or Escape, or the close box) stops the run. The window
// comes up only when the run takes longer than a moment, and keeps input away from the other
// windows while it is up; before that, the run handles no input at all.
#pragma once

#include "run/RunObserver.h"

#include <QProgressDialog>
#include <QString>

#include <cstdint>

namespace tarvoss {

class RunProgressDialog final : public RunObserver {
public:
    // The bar's steps: a run of any length moves it smoothly.
    static constexpr int steps = 1000;
    // How long a run goes before the window comes up.
    static constexpr int showAfterMilliseconds = 400;

    // For a run of totalFrames frames from the file of that name, over owner.
    RunProgressDialog(QWidget* owner, const QString& fileName, std::uint64_t totalFrames);

    void inputBlock(const FrameBlock& block) override;
    bool goOn() override;

    QProgressDialog& window() { return window_; }

private:
    QProgressDialog window_;
    std::uint64_t total_;
    std::uint64_t done_ = 0;
};

} // namespace tarvoss
