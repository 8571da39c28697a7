// The program icon as pixel drawings in the 16 standard colours.
#include "ProgramIcon.h"

#include <QPixmap>

namespace tarvoss {

namespace {

enum Colour {
    black,
    maroon,
    green,
    olive,
    navy,
    purple,
    teal,
    silver,
    grey,
    red,
    lime,
    yellow,
    blue,
    fuchsia,
    aqua,
    white
};

// One drawing on a square of side `side`, with its centre between rows side/2 - 1 and side/2.
struct Drawing {
    int side;
    int quietBars[6]; // half heights of the bursts before levelling, 0 ends the list
    int loudBars[6];  // half heights after levelling
    int firstQuietX;
    int firstLoudX;
    int levelHalfHeight; // where the dotted target lines run
};

constexpr Drawing large{32, {3, 9, 5, 12, 2, 7}, {6, 7, 7, 7, 6, 7}, 3, 19, 8};
constexpr Drawing small{16, {2, 6, 3, 0, 0, 0}, {4, 4, 4, 0, 0, 0}, 1, 10, 4};

void put(QImage& image, int x, int y, Colour colour) {
    image.setPixel(x, y, iconPalette()[colour]);
}

void bar(QImage& image, int x, int centreTop, int halfHeight, Colour colour) {
    for (int y = centreTop - halfHeight + 1; y <= centreTop + halfHeight; ++y) {
        put(image, x, y, colour);
    }
}

QImage draw(const Drawing& d) {
    QImage image(d.side, d.side, QImage::Format_ARGB32);
    image.fill(iconPalette()[navy]);
    const int centreTop = d.side / 2 - 1; // last row of the upper half
    for (int x = 1; x < d.side - 1; x += 2) {
        put(image, x, centreTop - d.levelHalfHeight, teal);
        put(image, x, centreTop + 1 + d.levelHalfHeight, teal);
    }
    for (int i = 0; i < 6 && d.quietBars[i] != 0; ++i) {
        bar(image, d.firstQuietX + 2 * i, centreTop, d.quietBars[i], silver);
    }
    for (int i = 0; i < 6 && d.loudBars[i] != 0; ++i) {
        bar(image, d.firstLoudX + 2 * i, centreTop, d.loudBars[i], lime);
    }
    // The arrow between the two halves.
    const int arrowX = d.firstLoudX - 3;
    bar(image, arrowX, centreTop, 2, yellow);
    bar(image, arrowX + 1, centreTop, 1, yellow);
    // Rounded corners.
    const QRgb clear = qRgba(0, 0, 0, 0);
    image.setPixel(0, 0, clear);
    image.setPixel(d.side - 1, 0, clear);
    image.setPixel(0, d.side - 1, clear);
    image.setPixel(d.side - 1, d.side - 1, clear);
    return image;
}

} // namespace

const std::array<QRgb, 16>& iconPalette() {
    static const std::array<QRgb, 16> palette{
        qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
        qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
        qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
        qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};
    return palette;
}

QImage drawProgramIcon(int size) {
    if (size == large.side) {
        return draw(large);
    }
    if (size == small.side) {
        return draw(small);
    }
    const QImage base = draw(size > large.side ? large : small);
    return base.scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

QIcon programIcon() {
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(drawProgramIcon(32)));
    icon.addPixmap(QPixmap::fromImage(drawProgramIcon(16)));
    return icon;
}

} // namespace tarvoss
