// Build tool: writes the program icon as PNG files for the desktop's icon theme.
// Usage: tarvoss-icon-png OUTPUT_FOLDER SIZE...  -> OUTPUT_FOLDER/tarvoss-SIZE.png
#include "ProgramIcon.h"
#include "main/LastResort.h"

#include <QString>

#include <cstdio>
#include <cstdlib>

namespace {

int writeIcons(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER SIZE...\n", argv[0]);
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size < 16 || size > 512) {
            std::fprintf(stderr, "%s: bad icon size '%s'\n", argv[0], argv[i]);
            return 2;
        }
        const QString path =
            QStringLiteral("%1/tarvoss-%2.png").arg(QString::fromLocal8Bit(argv[1])).arg(size);
        if (!tarvoss::drawProgramIcon(size).save(path, "PNG")) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], qPrintable(path));
            return 1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return tarvoss::runMain("tarvoss-icon-png", 1, [&] { return writeIcons(argc, argv); });
}
