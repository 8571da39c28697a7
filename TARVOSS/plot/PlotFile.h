// Writing the picture of a run to a file: PNG or SVG, chosen by the file's extension.
#pragma once

#include "PlotScene.h"

#include <optional>
#include <string>

namespace tarvoss {

enum class PlotFormat { png, svg };

// The format a path's extension names, in any case: "run.png", "RUN.SVG"; none otherwise.
std::optional<PlotFormat> plotFormatOf(const std::string& path);

// The scene as the bytes of a PNG image of its size; false, with why set, when it cannot be
// drawn. Needs no display: the drawing runs off screen.
bool encodePng(const PlotScene& scene, std::string& bytes, std::string& why);

// Writes the scene to path in the format of its extension, under a temporary name first, so
// that a file of that name is replaced only by a whole picture. Empty when written, otherwise
// why not, in words for the user ("cannot write '/x/run.png': Permission denied").
std::string writePlot(const PlotScene& scene, const std::string& path);

} // namespace tarvoss
