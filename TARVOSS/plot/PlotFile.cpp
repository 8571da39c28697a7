// Choosing the format of a plot file and writing it.
#include "PlotFile.h"

#include "SvgPlot.h"
#include "output/PartialFile.h"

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

struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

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
    PartialFile partial;
    switch (partial.create(path)) {
    case PartialFile::Status::ok:
        break;
    case PartialFile::Status::notRegular:
        return "cannot write '" + path + "': it is not a regular file; give a file name";
    case PartialFile::Status::notCreated:
        return "cannot write '" + path + "': " + std::strerror(partial.errorNumber());
    }
    std::unique_ptr<std::FILE, CloseFile> file(std::fopen(partial.path().c_str(), "wb"));
    if (!file) {
        return "cannot write '" + path + "': " + std::strerror(errno);
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    const int writeError = errno;
    if (!written || std::fclose(file.release()) != 0) {
        return "cannot write '" + path + "': " + std::strerror(written ? errno : writeError);
    }
    if (!partial.commit()) {
        return "cannot write '" + path + "': " + std::strerror(partial.errorNumber());
    }
    return {};
}

} // namespace tarvoss
