// The refusals of option values, the same for every table of options.
#include "OptionRow.h"
#include "UnsignedNumber.h"
#include "text/PrintableText.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace tarvoss::job {

namespace {

bool isFullRange(Range range) {
    return range.low == 0 && range.high == UINT32_MAX;
}

} // namespace

std::string quoted(std::string_view text) {
    return text::quotedName(text);
}

std::string emptyValueRefusal(std::string_view name, std::string_view lacks) {
    return "option " + quoted(name) + " needs " + std::string(lacks);
}

std::string textRefusal(std::string_view name, std::string_view needs, std::string_view value) {
    return "option " + quoted(name) + " needs " + std::string(needs) + ", not " + quoted(value);
}

std::string spanRefusal(std::string_view name, std::string_view value, Range range) {
    const std::string frames = isFullRange(range) ? "up to 4294967295"
                                                  : "from " + std::to_string(range.low) + " to " +
                                                        std::to_string(range.high);
    return "option " + quoted(name) + " needs a number of frames " + frames +
           ", or a time in milliseconds or seconds such as 50ms or 2s, not " + quoted(value);
}

std::string numberRefusal(std::string_view name, std::string_view value, Range range) {
    if (isFullRange(range)) {
        return "option " + quoted(name) +
               " needs an unsigned decimal number up to 4294967295, not " + quoted(value);
    }
    return "option " + quoted(name) + " needs a number from " + std::to_string(range.low) + " to " +
           std::to_string(range.high) + ", not " + quoted(value);
}

std::string_view withoutUnit(std::string_view valueName, std::string_view value) {
    static constexpr std::pair<std::string_view, std::string_view> units[] = {
        {"MS", "ms"},     {"PCT", "%"},     {"DB", "dB"},
        {"DBFS", "dBFS"}, {"DBTP", "dBTP"}, {"LUFS", "LUFS"}};
    for (const auto& [name, unit] : units) {
        if (name != valueName || value.size() <= unit.size()) {
            continue;
        }
        const std::string_view end = value.substr(value.size() - unit.size());
        const bool same = std::equal(end.begin(), end.end(), unit.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) ==
                   std::tolower(static_cast<unsigned char>(b));
        });
        if (!same) {
            continue;
        }
        std::string_view number = value.substr(0, value.size() - unit.size());
        if (number.back() == ' ') {
            number.remove_suffix(1);
        }
        return number;
    }
    return value;
}

std::optional<std::uint32_t> numberIn(std::string_view value, Range range) {
    const std::optional<std::uint32_t> number = parseUnsigned(value);
    if (number && *number >= range.low && *number <= range.high) {
        return number;
    }
    return std::nullopt;
}

} // namespace tarvoss::job
