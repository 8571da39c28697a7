// The application object: exists from before main until the program ends, and runs the main
// dialog modally as the program's whole life.
#pragma once

#include <QString>

namespace tarvoss {

class DialogServices;

class TarvossApp {
public:
    TarvossApp() = default;
    TarvossApp(const TarvossApp&) = delete;
    TarvossApp& operator=(const TarvossApp&) = delete;

    // The program: handles --help and --version, refuses a FILE that is not a file and a
    // start without a display, then creates the Qt application and runs initInstance with
    // the FILE's absolute path. Returns the exit status.
    int run(int argc, char** argv);

    // Creates the main dialog with no parent, shows inputFile (when not empty) in its input
    // field, runs it modally and destroys it when the run returns; the result of the run is
    // not looked at. Returns false: the program is to end.
    bool initInstance(DialogServices& services, const QString& inputFile = {});
};

// The one application object.
extern TarvossApp theApp;

} // namespace tarvoss
