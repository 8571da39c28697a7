// A plot scene as an SVG document: one element per shape and text, the texts as text, so that
// the labels can be searched and read by other programs.
#pragma once

#include "PlotScene.h"

#include <string>

namespace tarvoss {

std::string svgDocument(const PlotScene& scene);

} // namespace tarvoss
