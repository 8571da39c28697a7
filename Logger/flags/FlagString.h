// The log flag string read into a value: what each token does, in order, and what the reader
// could not use. DebugLog::addFlags applies the actions; a program that takes a flag string from
// its user checks it with the same reading before it makes a log. Not exported from the
// library: it is built into it, and into a static library of its own for programs. Throws
// nothing but what allocating its vectors and strings may throw.
//
//   "*:* !4:0x10"  -> masks: categories 0..255 |= 0xFFFFFFFF; category 4 &= ~0x10
//   "100-199,!150" -> traces 100..199 on; trace 150 off
//   "!Q 'net'"     -> option Q off; string flag "net" on
//   "4:"           -> nothing; problem "category 4 has no mask after its ':'"
//   "#5"           -> trace 0 on, then the parse stops; problem "'#5' is no flag"
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace logflags {

// The log's tables, as far as the reading needs them.
inline constexpr int categoryCount = 256;
inline constexpr int traceIdCount = 2048;
inline constexpr int maxStringFlagLength = 259;

struct FlagAction {
    enum class Kind {
        stringFlag, // text is added (on) or removed
        option,     // the letter's option is set on or off; not Q, F, D or B: a bad token
        categories, // bits are set (on) or cleared in the masks of categories first..last
        traces,     // the switches of trace ids first..last (none when first > last) are set
        stop,       // nothing can be read at offset rest: the parse ends, named as bad syntax
    };
    Kind kind = Kind::stop;
    bool on = true;
    std::string text;        // stringFlag
    int letter = 0;          // option: the upper-case letter, or the value that stood there
    std::uint32_t first = 0; // categories, traces
    std::uint32_t last = 0;
    std::uint32_t bits = 0; // categories
    std::size_t rest = 0;   // stop: where the unreadable rest starts
};

struct ParsedFlags {
    std::vector<FlagAction> actions;
    // What the reading could not use, first from the left, in words for the user; empty when
    // every token is used:
    //   "'x' is no option letter (Q, F, D or B)", "category 300 is past 255",
    //   "''net' has no closing quote", "'3000' names no trace id (they run from 0 to 2047)"
    std::string problem;
};

ParsedFlags parseFlagString(std::string_view flags);

} // namespace logflags
