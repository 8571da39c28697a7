// tarvoss-cli-docs FOLDER: writes tarvoss-cli.1 and the completion script tarvoss-cli into
// FOLDER, at build time, for cmake --install.
#include "CliDocs.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: tarvoss-cli-docs FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    for (const auto& [name, text] : {std::pair{"/tarvoss-cli.1", tarvoss::cli::manPage()},
                                     std::pair{"/tarvoss-cli", tarvoss::cli::bashCompletion()}}) {
        std::ofstream out(folder + name, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            std::fprintf(stderr, "tarvoss-cli-docs: cannot write %s%s\n", folder.c_str(), name);
            return 1;
        }
    }
    return 0;
}
