// PNG pictures in a build without Qt 6 Gui, whose painter draws them: refused with the way out.
#include "PlotFile.h"

namespace tarvoss {

bool encodePng(const PlotScene&, std::string&, std::string& why) {
    why = "this build of Tarvoss draws no PNG pictures (it was built without Qt 6); "
          "write an SVG picture instead";
    return false;
}

} // namespace tarvoss
