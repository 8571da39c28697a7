// Shortened texts in fixed boxes, with the whole text as the tooltip.
#include "ElidedText.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolTip>

namespace tarvoss {

namespace {

const QString ellipsis = QStringLiteral("\u2026");

// The longest start of text that fits in width pixels, whole characters only.
QString fittingStart(const QString& text, const QFontMetrics& metrics, int width) {
    qsizetype low = 0;
    qsizetype high = text.size();
    while (low < high) {
        const qsizetype middle = (low + high + 1) / 2;
        if (metrics.horizontalAdvance(text.left(middle)) <= width) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    // Never end between the two halves of a surrogate pair.
    if (low > 0 && text.at(low - 1).isHighSurrogate()) {
        --low;
    }
    return text.left(low);
}

// The tooltip of a control: its whole text, or none while it is empty.
bool showWholeText(QWidget* widget, QEvent* event, const QString& text) {
    if (event->type() != QEvent::ToolTip) {
        return false;
    }
    const auto* help = static_cast<QHelpEvent*>(event);
    if (text.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
    } else {
        QToolTip::showText(help->globalPos(), text, widget);
    }
    return true;
}

} // namespace

QString elidedText(const QString& text, Elide mode, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(text) <= width) {
        return text;
    }
    if (mode == Elide::path) {
        const qsizetype slash = text.lastIndexOf(QLatin1Char('/'));
        if (slash >= 0) {
            const QString tail = ellipsis + text.mid(slash);
            const int room = width - metrics.horizontalAdvance(tail);
            if (room >= 0) {
                return fittingStart(text.left(slash), metrics, room) + tail;
            }
        }
        return metrics.elidedText(text, Qt::ElideMiddle, width);
    }
    return metrics.elidedText(text, Qt::ElideRight, width);
}

ElidedLineEdit::ElidedLineEdit(Elide mode, QWidget* parent) : QLineEdit(parent), mode_(mode) {}

QRect ElidedLineEdit::textRect() const {
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    // The line edit keeps two pixels free on either side of its text.
    return style()
        ->subElementRect(QStyle::SE_LineEditContents, &panel, this)
        .marginsRemoved(textMargins())
        .adjusted(2, 0, -2, 0);
}

QString ElidedLineEdit::shownText() const {
    return elidedText(text(), mode_, fontMetrics(), textRect().width());
}

void ElidedLineEdit::paintEvent(QPaintEvent* event) {
    const QString shown = shownText();
    if (shown == text()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    painter.drawText(textRect(), static_cast<int>(alignment()) | Qt::AlignVCenter, shown);
}

bool ElidedLineEdit::event(QEvent* event) {
    return showWholeText(this, event, text()) || QLineEdit::event(event);
}

ElidedLabel::ElidedLabel(Elide mode, QWidget* parent) : QLabel(parent), mode_(mode) {
    setTextFormat(Qt::PlainText);
}

QString ElidedLabel::shownText() const {
    return elidedText(text(), mode_, fontMetrics(), contentsRect().width());
}

void ElidedLabel::paintEvent(QPaintEvent* event) {
    const QString shown = shownText();
    if (shown == text()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(contentsRect(), static_cast<int>(alignment()), shown);
}

bool ElidedLabel::event(QEvent* event) {
    return showWholeText(this, event, text()) || QLabel::event(event);
}

} // namespace tarvoss
