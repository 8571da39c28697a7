// Choosing the format of a plot file and writing it.
#include "PlotFile.h"

#include "SvgPlot.h"
#include "output/WholeFile.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tarvoss {

namespace {

bool endsWithIgnoringCase(const std::string& text, const char* suffix) {
    const std::size_t length = std::strlen(suffix);
    if (text.size() < length) {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[text.size() - length + i]);
        if (std::tolower(c) != suffix[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<PlotFormat> plotFormatOf(const std::string& path) {
    if (endsWithIgnoringCase(path, ".png")) {
        return PlotFormat::png;
    }
    if (endsWithIgnoringCase(path, ".svg")) {
        return PlotFormat::svg;
    }
    return std::nullopt;
}

std::string writePlot(const PlotScene& scene, const std::string& path) {
    const std::optional<PlotFormat> format = plotFormatOf(path);
    if (!format) {
        return "cannot tell the picture's format from '" + path + "': name it FILE.png or FILE.svg";
    }
    std::string bytes;
    if (*format == PlotFormat::svg) {
        bytes = svgDocument(scene);
    } else {
        std::string why;
        if (!encodePng(scene, bytes, why)) {
            return "cannot draw '" + path + "': " + why;
        }
    }
    return writeWholeFile(path, bytes);
}

} // namespace tarvoss
