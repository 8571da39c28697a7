// Escaping what would act on a terminal.
#include "PrintableText.h"
#include "Utf8.h"

namespace tarvoss::text {

namespace {

// Characters that a terminal acts on, or that reorder the text around them.
bool actsOnTheTerminal(char32_t code) {
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x061C || code == 0x200E ||
           code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069);
}

void appendEscaped(std::string& out, std::string_view bytes) {
    for (const char c : bytes) {
        appendByteEscape(out, static_cast<unsigned char>(c));
    }
}

} // namespace

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Char character = utf8CharAt(text, at);
        const std::size_t length = character.length == 0 ? 1 : character.length;
        const std::string_view bytes = text.substr(at, length);
        if (character.length == 0 || actsOnTheTerminal(character.code)) {
            appendEscaped(out, bytes);
        } else {
            out += bytes;
        }
        at += length;
    }
    return out;
}

std::string quotedName(std::string_view name) {
    std::string quoted = "'";
    quoted += printable(name);
    quoted += '\'';
    return quoted;
}

void printLines(std::FILE* stream, std::string_view prefix, std::string_view text) {
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        const std::string_view line = text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        std::string out(prefix);
        out += printable(line);
        out += '\n';
        std::fwrite(out.data(), 1, out.size(), stream);
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
}

} // namespace tarvoss::text
