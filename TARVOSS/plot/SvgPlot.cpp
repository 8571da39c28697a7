// Writing a plot scene as SVG 1.1.
#include "SvgPlot.h"

#include <cstdint>
#include <cstdio>

namespace tarvoss {

namespace {

// A coordinate or size with at most two decimals and no trailing zeros: 12.5, 3, -0.25.
std::string number(double value) {
    // Printing with two decimals means there is always a point for the trimming to stop at: 12.50
    // becomes 12.5 and 100.00 becomes 100, with the zeros before the point kept.
    char text[48];
    std::snprintf(text, sizeof text, "%.2f", value);
    std::string result = text;
    while (result.back() == '0') {
        result.pop_back();
    }
    if (result.back() == '.') {
        result.pop_back();
    }
    // A tiny negative value such as -0.001 prints as -0.00 and trims to -0, so the sign is dropped
    // here.
    return result == "-0" ? "0" : result;
}

// Opacity has no place in the #rrggbb form; appendPath writes it as an attribute of its own.
std::string colour(const PlotColour& c) {
    char text[16];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.red, c.green, c.blue);
    return text;
}

// The length of the well-formed UTF-8 sequence at text[i], 0 when there is none.
std::size_t utf8Length(const std::string& text, std::size_t i) {
    // Where char is signed, bytes from 0x80 up would be negative and fail the range tests below,
    // hence the cast.
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t code = 0;
    // The lead byte gives the length and the top bits of the code. 0xc0 and 0xc1 could only start
    // overlong forms and 0xf5 and above only codes past 0x10ffff, so they count as no sequence, as
    // does a stray continuation byte.
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        code = lead & 0x1fu;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        code = lead & 0x0fu;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        code = lead & 0x07u;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xc0u) != 0x80u) {
            return 0;
        }
        // Each continuation byte adds six bits: c3 a9 gives 3, then 3 << 6 | 0x29 = 0xe9, the
        // letter é.
        code = code << 6 | (next & 0x3fu);
    }
    // The lead byte alone does not rule these out: e0 80 80 decodes to 0, ed a0 80 to the
    // surrogate 0xd800 and f4 90 80 80 to 0x110000.
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool surrogate = code >= 0xd800 && code <= 0xdfff;
    return overlong || surrogate || code > 0x10ffff ? 0 : length;
}

// Text as XML character data or attribute value. What XML 1.0 cannot hold (control
// characters other than tab, line feed and carriage return; bytes that are not UTF-8, as a
// file name may have) becomes '?'.
std::string escaped(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8Length(text, i);
        const char c = text[i];
        // Only one byte is skipped, so that reading resumes at the next character that is whole:
        // the byte ff followed by .wav becomes ?.wav.
        if (length == 0) {
            result += '?';
            ++i;
            continue;
        }
        if (length > 1) {
            result.append(text, i, length);
            i += length;
            continue;
        }
        ++i;
        switch (c) {
        case '&':
            result += "&amp;";
            break;
        case '<':
            result += "&lt;";
            break;
        case '>':
            result += "&gt;";
            break;
        case '"':
            result += "&quot;";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                result += '?';
            } else {
                result += c;
            }
        }
    }
    return result;
}

// The names become class attributes, by which a reader of the SVG can pick out or style the
// shapes. The return after the switch covers a value that has no case.
const char* roleName(SceneRole role) {
    switch (role) {
    case SceneRole::grid:
        return "grid";
    case SceneRole::frame:
        return "frame";
    case SceneRole::input:
        return "input";
    case SceneRole::output:
        return "output";
    case SceneRole::gain:
        return "gain";
    case SceneRole::tick:
        return "tick";
    case SceneRole::legend:
        return "legend";
    case SceneRole::title:
        return "title";
    case SceneRole::axisTitle:
        return "axis-title";
    case SceneRole::timeTick:
        return "time-tick";
    case SceneRole::levelTick:
        return "level-tick";
    case SceneRole::gainTick:
        return "gain-tick";
    }
    return "other";
}

// A filled path becomes a polygon, which SVG closes by itself, and any other an open polyline.
void appendPath(std::string& out, const ScenePath& path) {
    out += path.filled ? "<polygon" : "<polyline";
    out += " class=\"";
    out += roleName(path.role);
    out += "\" points=\"";
    for (std::size_t i = 0; i < path.points.size(); ++i) {
        if (i > 0) {
            out += ' ';
        }
        out += number(path.points[i].x) + ',' + number(path.points[i].y);
    }
    out += '"';
    if (path.filled) {
        out += " fill=\"" + colour(path.fill) + "\"";
        // SVG takes a missing opacity as 1, so the attribute is written only below that.
        if (path.fill.opacity < 1) {
            out += " fill-opacity=\"" + number(path.fill.opacity) + "\"";
        }
    } else {
        // Without this SVG would fill the area under an open line with black, its default.
        out += " fill=\"none\"";
    }
    if (path.strokeWidth > 0) {
        out += " stroke=\"" + colour(path.stroke) + "\" stroke-width=\"" +
               number(path.strokeWidth) + "\" stroke-linejoin=\"round\"";
        if (path.stroke.opacity < 1) {
            out += " stroke-opacity=\"" + number(path.stroke.opacity) + "\"";
        }
    } else {
        out += " stroke=\"none\"";
    }
    out += "/>\n";
}

void appendText(std::string& out, const SceneText& text) {
    // Both tables are indexed by the enumerators' integer values, so their order must follow the
    // enumerations, and a new enumerator needs an entry here.
    static const char* const anchors[] = {"start", "middle", "end"};
    static const char* const baselines[] = {"alphabetic", "central", "hanging"};
    out += "<text class=\"";
    out += roleName(text.role);
    out += "\" x=\"" + number(text.at.x) + "\" y=\"" + number(text.at.y) + "\" font-size=\"" +
           number(text.size) + "\" text-anchor=\"" + anchors[static_cast<int>(text.anchor)] +
           "\" dominant-baseline=\"" + baselines[static_cast<int>(text.baseline)] + "\" fill=\"" +
           colour(text.colour) + "\"";
    if (text.vertical) {
        // The turn is a quarter counterclockwise about the text's own position; without the centre
        // it would swing about the picture's origin.
        out += " transform=\"rotate(-90 " + number(text.at.x) + ' ' + number(text.at.y) + ")\"";
    }
    // Only the content needs escaping: the attributes above hold numbers, colours and fixed names.
    out += '>' + escaped(text.text) + "</text>\n";
}

} // namespace

std::string svgDocument(const PlotScene& scene) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // The viewBox repeats the width and height, so one scene unit is one pixel at the picture's
    // natural size.
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" +
           std::to_string(scene.width) + "\" height=\"" + std::to_string(scene.height) +
           "\" viewBox=\"0 0 " + std::to_string(scene.width) + ' ' + std::to_string(scene.height) +
           "\" font-family=\"DejaVu Sans, sans-serif\">\n";
    // SVG paints in document order: the background has to come first, then the paths, then the
    // texts on top of them.
    out += "<rect width=\"100%\" height=\"100%\" fill=\"" + colour(scene.background) + "\"/>\n";
    for (const ScenePath& path : scene.paths) {
        appendPath(out, path);
    }
    for (const SceneText& text : scene.texts) {
        appendText(out, text);
    }
    out += "</svg>\n";
    return out;
}

} // namespace tarvoss
