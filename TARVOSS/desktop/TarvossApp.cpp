// The application object and the program's start-up.
#include "TarvossApp.h"

#include "ProgramIcon.h"
#include "ProgramOptions.h"
#include "QtDialogServices.h"
#include "TarvossDlg.h"
#include "TarvossVersion.h"

#include <QApplication>

#include <cstdio>

namespace tarvoss {

TarvossApp theApp;

int TarvossApp::run(int argc, char** argv) {
    const ProgramOptions options = parseProgramOptions(argc, argv);
    switch (options.action) {
    case ProgramOptions::Action::showHelp:
    case ProgramOptions::Action::showVersion:
        std::fputs(options.message.c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case ProgramOptions::Action::error:
        std::fputs(options.message.c_str(), stderr);
        return 2;
    case ProgramOptions::Action::runDialog:
        break;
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
    initInstance(services);
    return 0;
}

bool TarvossApp::initInstance(DialogServices& services) {
    TarvossDlg dialog(services);
    services.runModal(dialog);
    return false;
}

} // namespace tarvoss
