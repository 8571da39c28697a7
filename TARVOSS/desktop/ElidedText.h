// Display-only controls whose text can be longer than their fixed box: the box shows the text
// shortened with "…" (a path keeps its file name whole and loses the middle of its folders; a
// status loses its end), and the tooltip shows the whole text. text() stays the whole text, so
// data exchange and everything else that reads the control see what was set.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QString>

class QFontMetrics;

namespace tarvoss {

enum class Elide {
    path, // keep the start and the file name: "/home/ann/rec…/talk.wav"
    end,  // keep the start: "File loaded. 44100 samples per second, …"
};

// The text as it fits in width pixels of the font, unchanged when it fits.
//   path "/home/ann/recordings/2024/talk.wav" -> "/home/ann/rec…/talk.wav"
//   path whose file name alone does not fit -> the middle of the whole text goes
//   end  "File loaded. 44100 samples per second, 2 channels" -> "File loaded. 44100 sam…"
QString elidedText(const QString& text, Elide mode, const QFontMetrics& metrics, int width);

class ElidedLineEdit final : public QLineEdit {
    Q_OBJECT

public:
    ElidedLineEdit(Elide mode, QWidget* parent);
    // What the box shows of text().
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    // The part of the box that text is drawn in.
    QRect textRect() const;

    Elide mode_;
};

class ElidedLabel final : public QLabel {
    Q_OBJECT

public:
    ElidedLabel(Elide mode, QWidget* parent);
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    Elide mode_;
};

} // namespace tarvoss
