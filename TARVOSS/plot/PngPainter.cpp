// The PNG painter module: draws a picture with Qt's painter into an image in memory, off
// screen (no display and no window system are needed, whatever QT_QPA_PLATFORM says), and hands
// back its PNG bytes through the plain interface.
#include "PngPainterInterface.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <type_traits>

namespace {

// Qt draws text only inside a GUI application. When the program has none (the command-line
// tool), one is made for the drawing, on the off-screen platform, whose messages about the
// session (runtime folders and the like) say nothing about the picture and are dropped.
class OffscreenSession {
public:
    OffscreenSession() {
        if (QGuiApplication::instance() == nullptr) {
            // The platform that the environment names wins over the command line's, so it is
            // set for the making of the application and put back afterwards.
            const bool platformNamed = qEnvironmentVariableIsSet(platformVariable);
            const QByteArray platform = qgetenv(platformVariable);
            qputenv(platformVariable, QByteArrayLiteral("offscreen"));
            previousHandler_ = qInstallMessageHandler(dropNotices);
            application_ = std::make_unique<QGuiApplication>(argumentCount_, arguments_);
            if (platformNamed) {
                qputenv(platformVariable, platform);
            } else {
                qunsetenv(platformVariable);
            }
        }
    }
    ~OffscreenSession() {
        if (application_) {
            application_.reset();
            qInstallMessageHandler(previousHandler_);
        }
    }
    OffscreenSession(const OffscreenSession&) = delete;
    OffscreenSession& operator=(const OffscreenSession&) = delete;

private:
    static void dropNotices(QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtCriticalMsg || type == QtFatalMsg) {
            std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        }
    }

    static constexpr const char* platformVariable = "QT_QPA_PLATFORM";
    static inline char program_[] = "tarvoss";
    static inline char* arguments_[] = {program_, nullptr};
    static inline int argumentCount_ = 1;

    QtMessageHandler previousHandler_ = nullptr;
    std::unique_ptr<QGuiApplication> application_;
};

QColor qtColour(const TarvossPngColour& colour) {
    QColor result(colour.red, colour.green, colour.blue);
    result.setAlphaF(static_cast<float>(colour.opacity));
    return result;
}

void drawPath(QPainter& painter, const TarvossPngPath& path) {
    QPolygonF polygon;
    polygon.reserve(static_cast<qsizetype>(path.pointCount));
    for (std::size_t i = 0; i < path.pointCount; ++i) {
        polygon << QPointF(path.points[i].x, path.points[i].y);
    }
    if (path.strokeWidth > 0) {
        QPen pen(qtColour(path.stroke), path.strokeWidth);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
    } else {
        painter.setPen(Qt::NoPen);
    }
    if (path.filled) {
        painter.setBrush(qtColour(path.fill));
        painter.drawPolygon(polygon);
        return;
    }
    // A long line is stroked in short runs: the painter's stroker takes time that grows much
    // faster than the points of one line (seconds for the gain of an hour's run); round caps
    // join the runs as a round join would.
    painter.setBrush(Qt::NoBrush);
    QPen pen = painter.pen();
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    constexpr qsizetype run = 64;
    for (qsizetype first = 0; first + 1 < polygon.size(); first += run) {
        const qsizetype count = std::min<qsizetype>(run + 1, polygon.size() - first);
        painter.drawPolyline(polygon.constData() + first, static_cast<int>(count));
    }
}

void drawText(QPainter& painter, const TarvossPngText& text) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(static_cast<int>(text.size + 0.5));
    painter.setFont(font);
    painter.setPen(qtColour(text.colour));
    const QString content = QString::fromUtf8(text.text, static_cast<qsizetype>(text.textLength));
    const QFontMetricsF metrics(font);
    double dx = 0;
    if (text.anchor == TARVOSS_PNG_ANCHOR_MIDDLE) {
        dx = -metrics.horizontalAdvance(content) / 2;
    } else if (text.anchor == TARVOSS_PNG_ANCHOR_END) {
        dx = -metrics.horizontalAdvance(content);
    }
    double dy = 0;
    if (text.baseline == TARVOSS_PNG_BASELINE_MIDDLE) {
        dy = (metrics.ascent() - metrics.descent()) / 2;
    } else if (text.baseline == TARVOSS_PNG_BASELINE_TOP) {
        dy = metrics.ascent();
    }
    painter.save();
    painter.translate(text.at.x, text.at.y);
    if (text.vertical != 0) {
        painter.rotate(-90);
    }
    painter.drawText(QPointF(dx, dy), content);
    painter.restore();
}

// The picture's PNG bytes; false, with why set, when it cannot be drawn.
bool paint(const TarvossPngPicture& picture, QByteArray& encoded, std::string& why) {
    const OffscreenSession session;
    QImage image(picture.width, picture.height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        why = "no memory for an image of " + std::to_string(picture.width) + " x " +
              std::to_string(picture.height) + " pixels";
        return false;
    }
    image.fill(qtColour(picture.background));
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        for (std::size_t i = 0; i < picture.pathCount; ++i) {
            drawPath(painter, picture.paths[i]);
        }
        for (std::size_t i = 0; i < picture.textCount; ++i) {
            drawText(painter, picture.texts[i]);
        }
    }
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        why = "the PNG encoder refused the image";
        return false;
    }
    return true;
}

void copyWhy(const std::string& text, char* why, std::size_t capacity) {
    if (why == nullptr || capacity == 0) {
        return;
    }
    const std::size_t length = std::min(text.size(), capacity - 1);
    std::memcpy(why, text.data(), length);
    why[length] = '\0';
}

} // namespace

extern "C" __attribute__((visibility("default"))) int
tarvoss_paint_png_v1(const TarvossPngPicture* picture, TarvossPngBytes write, void* context,
                     char* why, size_t whyCapacity) {
    if (picture == nullptr || write == nullptr) {
        copyWhy("no picture or no receiver for its bytes", why, whyCapacity);
        return 1;
    }
    try {
        QByteArray encoded;
        std::string reason;
        if (!paint(*picture, encoded, reason)) {
            copyWhy(reason, why, whyCapacity);
            return 1;
        }
        write(context, reinterpret_cast<const unsigned char*>(encoded.constData()),
              static_cast<std::size_t>(encoded.size()));
        return 0;
    } catch (const std::exception& error) {
        copyWhy(std::string("the painter failed: ") + error.what(), why, whyCapacity);
    } catch (...) {
        copyWhy("the painter failed", why, whyCapacity);
    }
    return 1;
}

// The entry point's type is the interface's.
static_assert(std::is_same_v<decltype(&tarvoss_paint_png_v1), TarvossPngPainter>);
