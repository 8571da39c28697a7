// The desktop program's command line: --help, --version and the file to level.
#pragma once

#include <string>

namespace tarvoss {

struct ProgramOptions {
    enum class Action { runDialog, showHelp, showVersion, error };
    Action action = Action::runDialog;
    std::string message;   // what to print: the help, the version or the error
    std::string inputFile; // runDialog: the file for the input field, as given; or empty
};

// "tarvoss" -> runDialog; "tarvoss in.wav" -> runDialog with the input file (as a desktop
// entry's %f passes it); "tarvoss --help" -> showHelp; "tarvoss --version" -> showVersion;
// "--" makes every later argument a file; another option or a second file -> error, naming it.
// The first of --help and --version wins.
ProgramOptions parseProgramOptions(int argc, const char* const* argv);

// true when a display can be reached: DISPLAY or WAYLAND_DISPLAY is set, or QT_QPA_PLATFORM
// names a platform plugin of its own.
bool displayAvailable();

} // namespace tarvoss
