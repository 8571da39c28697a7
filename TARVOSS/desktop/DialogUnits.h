// Dialog units: the font-relative coordinates the dialogs are designed in, and the font they are
// measured with, so that every dialog keeps its proportions whatever the screen's font and DPI.
#pragma once

#include <QFont>
#include <QRect>

namespace tarvoss {

// A position and size in dialog units.
struct DialogRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The dialogs' font: an 8-point sans-serif face (DejaVu Sans where present).
QFont dialogFont();

// Converts dialog units to pixels: a horizontal unit is a quarter of the font's average character
// width, a vertical unit an eighth of its character height. The average width is taken over the
// 52 Latin letters and rounded, (advance / 26 + 1) / 2, so that each dialog is measured the same
// way on every font.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);
    DialogUnits(int baseWidth, int baseHeight);

    // The average character width and the character height, in pixels.
    int baseWidth() const { return baseWidth_; }
    int baseHeight() const { return baseHeight_; }

    // x * baseWidth / 4 and y * baseHeight / 8, rounded to the nearest pixel.
    int toPixelsX(int x) const;
    int toPixelsY(int y) const;
    // Each edge is converted on its own, so that adjoining rectangles still adjoin in pixels:
    // {4, 8, 4, 8} with base 7 x 13 -> left 7, top 13, width 7, height 13.
    QRect toPixels(const DialogRect& rect) const;

private:
    int baseWidth_;
    int baseHeight_;
};

} // namespace tarvoss
