// The desktop program's command line: --help and --version, and nothing else.
#pragma once

#include <string>

namespace tarvoss {

struct ProgramOptions {
    enum class Action { runDialog, showHelp, showVersion, error };
    Action action = Action::runDialog;
    std::string message; // what to print: the help, the version or the error
};

// "tarvoss" -> runDialog; "tarvoss --help" -> showHelp; "tarvoss --version" -> showVersion;
// any other argument -> error, naming it. The first of --help and --version wins.
ProgramOptions parseProgramOptions(int argc, const char* const* argv);

// true when a display can be reached: DISPLAY or WAYLAND_DISPLAY is set, or QT_QPA_PLATFORM
// names a platform plugin of its own.
bool displayAvailable();

} // namespace tarvoss
