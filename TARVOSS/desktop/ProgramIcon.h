// The program icon, drawn by the program itself at 32 x 32 and 16 x 16 pixels in the 16
// standard colours: uneven bursts of sound on the left, the same bursts levelled on the right.
#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>

#include <array>

namespace tarvoss {

// The 16 colours the icon is drawn in.
const std::array<QRgb, 16>& iconPalette();

// The image at 32 or 16 pixels. Any other size gets the 32-pixel drawing (the 16-pixel one
// below 32) scaled without smoothing, so it keeps its 16 colours. Needs no application object.
QImage drawProgramIcon(int size);

// Both sizes as one icon; needs the application object.
QIcon programIcon();

} // namespace tarvoss
