// The program's string table.
#include "Resources.h"

namespace tarvoss {

QString loadString(int id) {
    switch (id) {
    case ids::aboutString:
        return QStringLiteral("&About Tarvoss...");
    default:
        return {};
    }
}

} // namespace tarvoss
