// The fixed path buffers and the platform folders.
#include "PathBuffer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace tarvoss {

bool PathBuffer::assign(std::string_view text) {
    if (text.size() > maxLength) {
        return false;
    }
    text_.assign(text);
    return true;
}

void PathBuffer::assignCut(std::string_view text) {
    std::size_t length = std::min(text.size(), maxLength);
    if (length < text.size()) {
        // Step back over continuation bytes so that no character is split.
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
            --length;
        }
    }
    text_.assign(text.substr(0, length));
}

void PathBuffer::cutAtLastSeparator() {
    const std::size_t slash = text_.rfind('/');
    if (slash == std::string::npos) {
        return;
    }
    text_.resize(slash == 0 ? 1 : slash);
}

QString PathBuffer::toQString() const {
    return QFile::decodeName(QByteArray::fromStdString(text_));
}

std::string PathBuffer::encode(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

std::string temporaryFolder() {
    return PathBuffer::encode(QDir::tempPath());
}

std::string soundFolder() {
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (!music.isEmpty() && QFileInfo(music).isDir()) {
        return PathBuffer::encode(music);
    }
    const QString systemSounds = QStringLiteral("/usr/share/sounds");
    if (QFileInfo(systemSounds).isDir()) {
        return PathBuffer::encode(systemSounds);
    }
    return PathBuffer::encode(QDir::homePath());
}

} // namespace tarvoss
