// The picture of a levelling run in the desktop program: shown in a window of its own, or
// written to a PNG or SVG file that the user chooses.
#pragma once

#include "DialogServices.h"

#include <QString>

class QWidget;

namespace tarvoss {

class PlotRecorder;

// Draws the run's picture, titled, into a window over owner and waits until it is closed; a
// message box says why when it cannot be drawn.
void showPlot(DialogServices& services, QWidget* owner, const PlotRecorder& run,
              const QString& title);
// Asks for a file name (".png" or ".svg"; ".png" when none is typed) and writes the picture
// there; a message box says why when it cannot be written.
void savePlot(DialogServices& services, QWidget* owner, const PlotRecorder& run,
              const QString& title);

} // namespace tarvoss
