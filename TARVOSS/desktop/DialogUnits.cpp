// Dialog units: conversion to pixels from the dialog font's metrics.
#include "DialogUnits.h"

#include <QFontMetrics>

namespace tarvoss {

namespace {

// a * b / c rounded to the nearest integer, halves away from zero.
int scaleRounded(int a, int b, int c) {
    const long long product = static_cast<long long>(a) * b;
    const long long half = c / 2;
    return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

} // namespace

QFont dialogFont() {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int advance = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    baseWidth_ = (advance / 26 + 1) / 2;
    baseHeight_ = metrics.height();
}

DialogUnits::DialogUnits(int baseWidth, int baseHeight)
    : baseWidth_(baseWidth), baseHeight_(baseHeight) {}

int DialogUnits::toPixelsX(int x) const {
    return scaleRounded(x, baseWidth_, 4);
}

int DialogUnits::toPixelsY(int y) const {
    return scaleRounded(y, baseHeight_, 8);
}

QRect DialogUnits::toPixels(const DialogRect& rect) const {
    const int left = toPixelsX(rect.x);
    const int top = toPixelsY(rect.y);
    const int right = toPixelsX(rect.x + rect.width);
    const int bottom = toPixelsY(rect.y + rect.height);
    return QRect(left, top, right - left, bottom - top);
}

} // namespace tarvoss
