// The helpers of the settings' rows, and settings given by name.
#include "SettingRows.h"
#include "Suggestion.h"

#include <algorithm>

namespace tarvoss::job {

namespace settingrows {

std::string takeDecibels(LevelSettings& o, std::string_view text, SpeechSetting setting,
                         std::int32_t low, std::int32_t high, bool offAllowed,
                         std::optional<std::int32_t> qelvan::speech::SpeechSettings::*field,
                         const char* needs) {
    std::optional<std::int32_t> value;
    if (!(offAllowed && text == "off")) {
        value = parseDecibels(text, low, high);
        if (!value) {
            return needs;
        }
    }
    giveSpeech(o, setting, [&](qelvan::speech::SpeechSettings& s) { s.*field = value; });
    return {};
}

void setFrames(std::uint32_t& frames, std::optional<FrameSpan>& timed, FrameSpan span) {
    if (span.unit == FrameSpan::Unit::frames) {
        frames = span.value;
        timed.reset();
    } else {
        timed = span;
    }
}

} // namespace settingrows

namespace {

using Row = OptionRow<LevelSettings>;

// "sample_window", "sample-window" and "--sample-window" -> "--sample-window".
std::string longName(std::string_view given) {
    while (!given.empty() && given.front() == '-') {
        given.remove_prefix(1);
    }
    std::string name = "--" + std::string(given);
    std::replace(name.begin(), name.end(), '_', '-');
    return name;
}

const Row* findRow(std::string_view name) {
    for (const Row& row : settingRows<LevelSettings>()) {
        if (row.name == name) {
            return &row;
        }
    }
    return nullptr;
}

SettingsParse refused(std::string error) {
    SettingsParse parse;
    parse.error = std::move(error);
    return parse;
}

} // namespace

std::string unknownOptionRefusal(std::string_view name, std::span<const std::string_view> names) {
    const std::string meant = closestName(name, names);
    return "unknown option " + quoted(name) +
           (meant.empty() ? std::string() : "; did you mean " + quoted(meant) + "?");
}

SettingsParse parseSettings(const std::vector<std::pair<std::string, std::string>>& given,
                            const LevelSettings& start) {
    SettingsParse parse;
    parse.settings = start;
    std::vector<const Row*> seen;
    for (const auto& [givenName, value] : given) {
        const std::string name = longName(givenName);
        const Row* row = findRow(name);
        if (row == nullptr) {
            std::vector<std::string_view> names;
            for (const Row& known : settingRows<LevelSettings>()) {
                names.push_back(known.name);
            }
            return refused(unknownOptionRefusal(name, names));
        }
        seen.push_back(row);
        if (row->setSwitch != nullptr) {
            if (value == "true") {
                row->setSwitch(parse.settings);
            } else if (value != "false") {
                return refused("option " + quoted(row->name) +
                               " is a switch: give true or false, not " + quoted(value));
            }
            continue;
        }
        if (std::optional<std::string> error = takeValue(*row, value, parse.settings)) {
            return refused(std::move(*error));
        }
    }
    for (const Row* row : seen) {
        const auto given = [&seen](std::string_view name) {
            return std::any_of(seen.begin(), seen.end(),
                               [name](const Row* other) { return other->name == name; });
        };
        if (!row->excludes.empty() && given(row->excludes)) {
            return refused("options " + quoted(row->name) + " and " + quoted(row->excludes) +
                           " exclude each other");
        }
    }
    parse.ok = true;
    return parse;
}

} // namespace tarvoss::job
