// The flag-string parser of DebugLog: trace switches, category level masks, option letters and
// string flags, token by token from left to right.
//
// Grammar, by example (each string applied to a freshly set-up log):
//   "*:*"            -> every category mask gets all 32 bits; no trace switch changes
//   "4:0x10"         -> category 4 gets bit 0x10 ("4.16" is the same); "!4:0x10", "4:!0x10" clear
//   it
//   "*:* !4:0x10"    -> everything passes except level 0x10 in category 4
//   "3-5:0x10"       -> category 3 only (the high end of a category range is ignored)
//   "3:1-4"          -> category 3 gets mask 1 (the high end of a mask range is ignored)
//   "100-199,!150"   -> trace ids 100..149 and 151..199 on
//   "5 - 9"          -> trace ids 5..9 (blanks around the hyphen are allowed)
//   "1000-3000"      -> trace ids 1000..2047; "10-5" -> none (ranges compare as unsigned)
//   "*" / "!*"       -> all 2048 trace switches on / off
//   "!Q F" / "qf"    -> option letters: no writer, flush every line / Q and F on
//   "'net' 'disk';!'net'" -> string flags: only "disk" remains
// Separators are blank, comma, semicolon, tab and LF. Numbers read like strtol with base 16
// after an optional sign and a 0x or 0X prefix, else base 10, saturated to signed 32 bits.
// A token the reader fails on (a dangling '!' or '-', an unclosed quote, a ':' with nothing
// after it) is skipped up to and including the next comma; a letter other than Q, F, D, B and
// the other single values below write the bad-single-character line; a token that consumes
// nothing ("#") writes the bad-syntax line with the rest of the string and ends the parse.
#include "DebugLog.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace {

bool isSeparator(char c) {
    return c == ' ' || c == ',' || c == ';' || c == '\t' || c == '\n';
}

void skipSeparators(const char*& cursor) {
    while (*cursor != '\0' && isSeparator(*cursor)) {
        ++cursor;
    }
}

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// White space as the C locale's isspace() sees it; strtol skips it before a number.
bool isNumberSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int digitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return 99;
}

// "0x1F" -> 31, "-12" -> -12, "010" -> 10, "0xFFFFFFFF" -> 0x7FFFFFFF, "abc" -> 0 consuming
// nothing, "0xg" -> 0 consuming the "0".
int readNumber(const char*& cursor) {
    const char* p = cursor;
    while (isNumberSpace(*p)) {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digitValue(p[2]) < 16) {
        base = 16;
        p += 2;
    }
    if (digitValue(*p) >= base) {
        return 0; // no digits: nothing consumed
    }
    // Accumulate the magnitude, stopping it just past the largest one that still matters.
    const std::int64_t limit = static_cast<std::int64_t>(INT_MAX) + 1;
    std::int64_t magnitude = 0;
    while (digitValue(*p) < base) {
        magnitude = magnitude * base + digitValue(*p);
        if (magnitude > limit) {
            magnitude = limit;
        }
        ++p;
    }
    cursor = p;
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > INT_MAX) {
        return INT_MAX;
    }
    return static_cast<int>(value);
}

} // namespace

// One value token from the cursor. On success the cursor stands after the token (and after the
// separators behind a number); on failure it is left where it was.
//   "'net'" -> text "net";  "q" -> low 'Q', high -1;  "!7" -> on false, low = high = 7;
//   "*" -> low = high = -1;  "2-0x10" -> low 2, high 16;  "!" or "5-" at the end -> failure
bool DebugLog::readFlagToken(const char*& cursor, FlagToken& token) {
    const char* p = cursor;
    skipSeparators(p);
    if (*p == '!') {
        token.on = false;
        ++p;
        skipSeparators(p);
        if (*p == '\0') {
            return false;
        }
    }
    if (*p == '\'') {
        const char* const closing = std::strchr(p + 1, '\'');
        if (closing == nullptr) {
            return false;
        }
        std::size_t length = static_cast<std::size_t>(closing - (p + 1));
        if (length > static_cast<std::size_t>(maxStringFlagLength)) {
            length = maxStringFlagLength;
        }
        token.text.assign(p + 1, length);
        cursor = closing + 1;
        return true;
    }
    if (isAsciiLetter(*p)) {
        char letter = *p;
        if (letter >= 'a' && letter <= 'z') {
            letter = static_cast<char>(letter - 'a' + 'A');
        }
        token.low = letter;
        token.high = -1;
        cursor = p + 1;
        return true;
    }
    if (*p == '*') {
        token.low = -1;
        token.high = -1;
        ++p;
    } else {
        token.low = readNumber(p);
    }
    skipSeparators(p);
    if (*p == '-') {
        ++p;
        skipSeparators(p);
        if (*p == '\0') {
            return false;
        }
        token.high = readNumber(p);
    } else {
        token.high = token.low;
    }
    cursor = p;
    return true;
}

// "abc, def" -> " def";  "abc" -> end of string.  Only a comma counts.
void DebugLog::skipPastComma(const char*& cursor) {
    const char* const comma = std::strchr(cursor, ',');
    cursor = comma != nullptr ? comma + 1 : cursor + std::strlen(cursor);
}

void DebugLog::setStringFlag(const std::string& text, bool on) {
    ScopedLock guard(stringListLock);
    if (on) {
        stringList.push_back(text);
    } else {
        std::erase(stringList, text);
    }
}

bool DebugLog::isStringPresent(const char* text) {
    try {
        if (text == nullptr || *text == '\0') {
            return false;
        }
        ScopedLock guard(stringListLock);
        for (const std::string& entry : stringList) {
            if (entry == text) {
                return true;
            }
        }
    } catch (...) {
    }
    return false;
}

std::vector<std::string> DebugLog::stringFlags() {
    ScopedLock guard(stringListLock);
    return stringList;
}

void DebugLog::setOption(int letter, bool on) {
    bool* option = nullptr;
    switch (letter) {
    case 'Q':
        option = &optionQ;
        break;
    case 'F':
        option = &optionF;
        break;
    case 'D':
        option = &optionD;
        break;
    case 'B':
        option = &optionB;
        break;
    default:
        writeText("<<< DebugLog: addFlags bad single character token >>>");
        return;
    }
    std::atomic_ref<bool>(*option).store(on, std::memory_order_relaxed);
}

void DebugLog::listStringFlags() {
    ScopedLock guard(stringListLock);
    for (const std::string& entry : stringList) {
        writeLineFormatted("<<< String present: %s >>>", entry.c_str());
    }
}

void DebugLog::addFlags(const char* flags) {
    try {
        applyFlags(flags);
    } catch (...) {
        // A failure of the lock machinery leaves the tokens applied so far in force.
    }
}

void DebugLog::applyFlags(const char* flags) {
    if (flags == nullptr) {
        writeText("<<< Adding log flags >>> ");
        listStringFlags();
        return;
    }
    writeLineFormatted("<<< Adding log flags >>> %s", flags);

    FastDebugLog* const table = attachedTable();
    const char* cursor = flags;
    const char* previousStart = nullptr;
    while (*cursor != '\0') {
        if (cursor == previousStart) {
            // The last iteration consumed nothing: no form can read what is here.
            writeLineFormatted("<<< DebugLog: addFlags bad syntax: %s >>>", cursor);
            break;
        }
        FlagToken token;
        skipSeparators(cursor);
        if (*cursor == '\0') {
            break;
        }
        previousStart = cursor;

        bool allSelected = false;
        if (cursor[0] == '*') {
            allSelected = true;
            cursor += 1;
        } else if (cursor[0] == '!' && cursor[1] == '*') {
            allSelected = true;
            token.on = false;
            cursor += 2;
        } else {
            if (!readFlagToken(cursor, token)) {
                skipPastComma(cursor);
                continue;
            }
            if (!token.text.empty()) {
                setStringFlag(token.text, token.on);
                continue;
            }
            if (token.low != 0 && token.high == -1) {
                // A letter, and every other single value that ends up here ("! *", "-1", "''").
                setOption(token.low, token.on);
                continue;
            }
        }

        if (*cursor == ':' || *cursor == '.') {
            // Category form: the selected categories, then the mask.
            ++cursor;
            skipSeparators(cursor);
            // The mask is read into the same values: what the reader leaves untouched (all of
            // them for a quoted string) stays as the category part left it.
            FlagToken mask;
            mask.low = token.low;
            mask.high = token.high;
            mask.on = token.on;
            if (*cursor == '\0' || !readFlagToken(cursor, mask)) {
                skipPastComma(cursor);
                continue;
            }
            if (table == nullptr) {
                continue;
            }
            const std::uint32_t bits = static_cast<std::uint32_t>(mask.low);
            int first = token.low;
            int last = token.low;
            if (allSelected) {
                first = 0;
                last = FastDebugLog::categoryCount - 1;
            } else if (first < 0 || first >= FastDebugLog::categoryCount) {
                continue;
            }
            for (int category = first; category <= last; ++category) {
                const std::uint32_t old = table->loadMask(category);
                table->storeMask(category, mask.on ? (old | bits) : (old & ~bits));
            }
            continue;
        }

        // Trace form: a range of ids compared as unsigned numbers, cut at the last id.
        std::uint32_t first = static_cast<std::uint32_t>(token.low);
        std::uint32_t last = static_cast<std::uint32_t>(token.high);
        if (allSelected || (token.low == -1 && token.high == -1)) {
            first = 0;
            last = FastDebugLog::traceIdCount - 1;
        }
        if (last > FastDebugLog::traceIdCount - 1) {
            last = FastDebugLog::traceIdCount - 1;
        }
        if (table != nullptr) {
            for (std::uint32_t id = first; id <= last; ++id) {
                table->storeTrace(static_cast<int>(id), token.on ? 1 : 0);
            }
        }
        skipSeparators(cursor);
    }
    listStringFlags();
}
