// Frames, milliseconds and seconds on the command line.
#include "FrameSpan.h"
#include "UnsignedNumber.h"

namespace tarvoss::job {

std::uint64_t FrameSpan::framesAt(std::uint32_t rate) const {
    switch (unit) {
    case Unit::frames:
        return value;
    case Unit::milliseconds:
        return (std::uint64_t{value} * rate + 500) / 1000;
    case Unit::seconds:
        return std::uint64_t{value} * rate;
    }
    return value;
}

std::string FrameSpan::text() const {
    switch (unit) {
    case Unit::frames:
        return std::to_string(value);
    case Unit::milliseconds:
        return std::to_string(value) + "ms";
    case Unit::seconds:
        return std::to_string(value) + "s";
    }
    return std::to_string(value);
}

std::optional<FrameSpan> parseFrameSpan(std::string_view text) {
    FrameSpan span;
    if (text.size() > 2 && text.substr(text.size() - 2) == "ms") {
        span.unit = FrameSpan::Unit::milliseconds;
        text.remove_suffix(2);
    } else if (text.size() > 1 && text.back() == 's') {
        span.unit = FrameSpan::Unit::seconds;
        text.remove_suffix(1);
    }
    const std::optional<std::uint32_t> value = parseUnsigned(text);
    if (!value) {
        return std::nullopt;
    }
    span.value = *value;
    return span;
}

} // namespace tarvoss::job
