// The open-file chooser over the fixed path buffers.
#include "FileChooser.h"

namespace tarvoss {

QString pathTooLongMessage(const QString& path) {
    return QStringLiteral("The path of the chosen file is longer than %1 bytes, more than "
                          "Tarvoss can hold:\n%2\nChoose a file with a shorter path.")
        .arg(PathBuffer::maxLength)
        .arg(path);
}

bool chooseIntoBuffer(DialogServices& services, QWidget* owner, FileChooserRequest request,
                      PathBuffer& fileField, const PathBuffer& folder) {
    request.fileName = fileField.toQString();
    request.initialFolder = folder.toQString();
    const std::optional<QString> chosen = services.chooseFile(owner, request);
    if (!chosen) {
        return false;
    }
    if (!fileField.assign(PathBuffer::encode(*chosen))) {
        services.showMessage(owner, pathTooLongMessage(*chosen));
        return false;
    }
    return true;
}

} // namespace tarvoss
