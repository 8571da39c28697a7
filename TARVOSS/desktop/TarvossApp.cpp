// The application object and the program's start-up.
#include "TarvossApp.h"

#include "ProgramIcon.h"
#include "ProgramOptions.h"
#include "QtDialogServices.h"
#include "TarvossDlg.h"
#include "TarvossVersion.h"
#include "text/PrintableText.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <string_view>

namespace tarvoss {

TarvossApp theApp;

int TarvossApp::run(int argc, char** argv) {
    const ProgramOptions options = parseProgramOptions(argc, argv);
    switch (options.action) {
    case ProgramOptions::Action::showHelp:
    case ProgramOptions::Action::showVersion:
        std::fputs(options.message.c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case ProgramOptions::Action::error: {
        // The message repeats what was typed: escaped, line by line.
        std::string_view message = options.message;
        if (!message.empty() && message.back() == '\n') {
            message.remove_suffix(1);
        }
        text::printLines(stderr, "", message);
        return 2;
    }
    case ProgramOptions::Action::runDialog:
        break;
    }
    QString inputFile;
    if (!options.inputFile.empty()) {
        const QFileInfo file(QFile::decodeName(QByteArray::fromStdString(options.inputFile)));
        if (!file.isFile()) {
            const std::string why = file.exists() ? "is not a file" : "does not exist";
            std::fprintf(stderr,
                         "tarvoss: %s %s: give a recording to level (WAVE, RF64, Wave64, AIFF, "
                         "FLAC, Ogg Vorbis, Ogg Opus or MP3).\n",
                         text::quotedName(options.inputFile).c_str(), why.c_str());
            return 2;
        }
        inputFile = file.absoluteFilePath();
    }
    if (!displayAvailable()) {
        std::fputs("tarvoss: the desktop program needs a display (neither DISPLAY nor "
                   "WAYLAND_DISPLAY is set).\nUse tarvoss-cli to level files from the command "
                   "line; 'tarvoss-cli --help' shows how.\n",
                   stderr);
        return 1;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvoss"));
    QApplication::setApplicationVersion(QString::fromLatin1(version::shortText));
    QApplication::setDesktopFileName(QStringLiteral("tarvoss"));
    QApplication::setWindowIcon(programIcon());
    QtDialogServices services;
    initInstance(services, inputFile);
    return 0;
}

bool TarvossApp::initInstance(DialogServices& services, const QString& inputFile) {
    TarvossDlg dialog(services);
    if (!inputFile.isEmpty()) {
        dialog.showInputFile(inputFile);
    }
    services.runModal(dialog);
    return false;
}

} // namespace tarvoss
