// help-to-man: writes the manual page of a program from its --help text, at build time.
// Usage: help-to-man HELP-FILE NAME SECTION SOURCE SUMMARY OUTPUT [SEE-ALSO]...
#include "ManPage.h"
#include "main/LastResort.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

int writePage(int argc, char** argv) {
    if (argc < 7) {
        std::cerr
            << "usage: help-to-man HELP-FILE NAME SECTION SOURCE SUMMARY OUTPUT [SEE-ALSO]...\n";
        return 2;
    }
    std::ifstream helpFile(argv[1], std::ios::binary);
    if (!helpFile) {
        std::cerr << "help-to-man: cannot read " << argv[1] << '\n';
        return 1;
    }
    std::ostringstream help;
    help << helpFile.rdbuf();
    if (help.str().empty()) {
        std::cerr << "help-to-man: " << argv[1] << " is empty; the program printed no help\n";
        return 1;
    }

    tarvoss::manual::PageInfo info;
    info.name = argv[2];
    info.section = std::atoi(argv[3]);
    info.source = argv[4];
    info.summary = argv[5];
    for (int i = 7; i < argc; ++i) {
        info.seeAlso.emplace_back(argv[i]);
    }
    std::ofstream page(argv[6], std::ios::binary | std::ios::trunc);
    page << tarvoss::manual::manPageFromHelp(help.str(), info);
    page.close();
    if (!page) {
        std::cerr << "help-to-man: cannot write " << argv[6] << '\n';
        std::remove(argv[6]);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return tarvoss::runMain("help-to-man", 1, [&] { return writePage(argc, argv); });
}
