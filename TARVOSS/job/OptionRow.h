// Options as rows of a table: a name, what its value may be, its help, and how it sets a field of
// what is being filled in. The command line's table and the settings that scripts give by name
// are such rows; parsing a value and the refusals are the same for every table.
#pragma once

#include "FrameSpan.h"
#include "LevelSettings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace tarvoss::job {

// Which commands an option belongs to; shown under its own heading in the help.
enum class OptionScope {
    level,   // level and analyze: the gain settings and how the inputs are found and run
    writing, // level only: how outputs are written
    output,  // level and dump: where the output goes
    analyze, // analyze only
    dump,
    any,
};

// An option's accepted numbers, inclusive.
struct Range {
    std::uint32_t low = 0;
    std::uint32_t high = UINT32_MAX;
};

// One option of a table of options, setting a field of Target. An option is one of:
//   a switch (no valueName): takes no value and runs setSwitch;
//   a number (setNumber): unsigned decimal; refused outside range unless rangeIsAdvice, when
//     the range is only shown (the gain engine judges such values together, with its own
//     message);
//   a text (setText): setText takes it, or returns what the value needs ("a loudness in LUFS
//     such as -23") for the refusal "option '--name' needs ..., not 'value'"; an empty text is
//     refused first when emptyRefusal names what it lacks;
//   a stretch of sound (setSpan): frames, or a time ("50ms", "2s"), judged like a number with
//     rangeIsAdvice.
// An option may also have a one-letter name (shortName 'o' for "-o"); one-letter switches can
// be given together ("-fq"), the last one with its value ("-j4", "-fj 4").
// In help, "{range}" becomes "LOW to HIGH" and "{default}" the default value (defaultText for
// a text); continuation lines follow '\n'.
template <class Target>
struct OptionRow {
    std::string_view name = {};      // "--curve"
    char shortName = 0;              // 'o' for "-o"; 0 for none
    std::string_view valueName = {}; // "N"; empty for a switch
    OptionScope scope = OptionScope::any;
    std::string_view help = {};

    void (*setSwitch)(Target&) = nullptr;
    // A switch that ends the parse where it stands (--help, --version).
    bool endsParse = false;

    void (*setSpan)(Target&, FrameSpan) = nullptr;
    void (*setNumber)(Target&, std::uint32_t) = nullptr;
    Range range = {};
    bool rangeIsAdvice = false;
    std::uint32_t defaultValue = 0;

    std::string (*setText)(Target&, std::string_view) = nullptr; // empty when taken
    std::string_view emptyRefusal = {}; // "a file name": what an empty value lacks
    std::string_view defaultText = {};

    std::string_view excludes = {}; // an option that may not be given with this one
    std::string_view needs = {};    // an option that must be given with this one
};

// 'text' in quotes, as refusals show names and values.
std::string quoted(std::string_view text);

// The refusals of a value, naming the option:
//   "option '--report' needs a file name"                     (emptyRefusal)
//   "option '--bits' needs 16, 24, 32 or float, not '8'"       (what setText said it needs)
//   "option '--sample-window' needs a number of frames from 2 to 32767, or a time ..."
//   "option '--curve' needs a number from 0 to 4, not '5'"
std::string emptyValueRefusal(std::string_view name, std::string_view lacks);
std::string textRefusal(std::string_view name, std::string_view needs, std::string_view value);
std::string spanRefusal(std::string_view name, std::string_view value, Range range);
std::string numberRefusal(std::string_view name, std::string_view value, Range range);
// An unsigned decimal within range; none otherwise.
std::optional<std::uint32_t> numberIn(std::string_view value, Range range);
// The value without the unit that the help names for it, which may follow the number, after a
// space or not, in any case: "1500ms" for MS, "25%" for PCT, "-3dB" for DB, "-1 dBTP" for DBTP,
// "-16LUFS" for LUFS, "-20dBFS" for DBFS. Any other value as it is.
std::string_view withoutUnit(std::string_view valueName, std::string_view value);

// Takes the value of a row that has one into target; the refusal that names the option
// otherwise.
template <class Target>
std::optional<std::string> takeValue(const OptionRow<Target>& option, std::string_view given,
                                     Target& target) {
    // The refusals repeat the value as it was given.
    const std::string_view value = withoutUnit(option.valueName, given);
    if (option.setText != nullptr) {
        if (given.empty() && !option.emptyRefusal.empty()) {
            return emptyValueRefusal(option.name, option.emptyRefusal);
        }
        const std::string needed = option.setText(target, value);
        if (!needed.empty()) {
            return textRefusal(option.name, needed, given);
        }
        return std::nullopt;
    }
    if (option.setSpan != nullptr) {
        if (const std::optional<FrameSpan> span = parseFrameSpan(value)) {
            option.setSpan(target, *span);
            return std::nullopt;
        }
        return spanRefusal(option.name, given, option.range);
    }
    const Range range = option.rangeIsAdvice ? Range{} : option.range;
    if (const std::optional<std::uint32_t> number = numberIn(value, range)) {
        option.setNumber(target, *number);
        return std::nullopt;
    }
    return numberRefusal(option.name, given, range);
}

} // namespace tarvoss::job
