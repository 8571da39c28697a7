// The desktop program's command line.
#include "ProgramOptions.h"
#include "TarvossVersion.h"

#include <cstdlib>
#include <string_view>

namespace tarvoss {

namespace {

const char* const helpText =
    "Usage: tarvoss [OPTION] [FILE]\n"
    "Level the loudness of recordings (mono or stereo WAVE, RF64, Wave64, AIFF, FLAC,\n"
    "Ogg Vorbis, Ogg Opus or MP3) in a dialog window.\n"
    "\n"
    "The dialog picks an input file and an output file name, takes the gain settings and\n"
    "writes the levelled recording; \"Output WAV file samples\" writes the samples of one or\n"
    "two recordings as comma-separated text. \"Levelling Options\" in the dialog's context\n"
    "menu adds a row for the speech mode, a loudness target and measuring, as tarvoss-cli\n"
    "offers them; after a run the status line shows its summary, and the run's plot can be\n"
    "shown or saved. The program logs to Tarvoss.log in the current folder, keeping five\n"
    "older generations of it.\n"
    "\n"
    "A FILE given here is shown as the input file; \"Sound File...\" then opens on it.\n"
    "\n"
    "      --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "\n"
    "The desktop program needs a display. To level files from a terminal, use tarvoss-cli.\n";

} // namespace

ProgramOptions parseProgramOptions(int argc, const char* const* argv) {
    ProgramOptions options;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        const bool isOption = !optionsEnded && argument.size() > 1 && argument[0] == '-';
        if (isOption && argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (isOption && argument == "--help") {
            return {ProgramOptions::Action::showHelp, helpText, {}};
        }
        if (isOption && argument == "--version") {
            return {ProgramOptions::Action::showVersion,
                    std::string("tarvoss (Tarvoss) ") + version::full + "\n",
                    {}};
        }
        std::string what;
        if (isOption) {
            what = "unrecognized option '" + std::string(argument) + "'";
        } else if (!options.inputFile.empty()) {
            what = "one FILE only: '" + options.inputFile + "' is given already, so '" +
                   std::string(argument) + "' cannot be";
        } else if (argument.empty()) {
            what = "an empty FILE names no file";
        } else {
            options.inputFile = argument;
            continue;
        }
        return {ProgramOptions::Action::error,
                "tarvoss: " + what + "\nTry 'tarvoss --help' for more information.\n",
                {}};
    }
    return options;
}

bool displayAvailable() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') {
            return true;
        }
    }
    return false;
}

} // namespace tarvoss
