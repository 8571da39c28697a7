// Names and messages made fit for JSON.
#include "ReportText.h"
#include "Utf8.h"

namespace tarvoss::text {

std::string reportText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8CharAt(text, at).length;
        if (length == 0) {
            appendByteEscape(out, static_cast<unsigned char>(text[at]));
            ++at;
        } else {
            out += text.substr(at, length);
            at += length;
        }
    }
    return out;
}

} // namespace tarvoss::text
