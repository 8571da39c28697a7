// Reading a log flag string token by token from left to right.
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
// the other single values below are bad single-character tokens; a token that consumes nothing
// ("#") stops the parse.
#include "FlagString.h"

#include <climits>

namespace logflags {

namespace {

bool isSeparator(char c) {
    return c == ' ' || c == ',' || c == ';' || c == '\t' || c == '\n';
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

// One value token as the reader leaves it.
struct Token {
    std::string text; // a quoted string, at most maxStringFlagLength characters
    int low = -1;
    int high = -1;
    bool on = true;
    bool quoted = false;
    bool letter = false;
    bool star = false;       // '*' read as a value
    bool noDigits = false;   // a number was wanted and none came (it reads as 0)
    bool noRangeEnd = false; // a '-' with no number after it
    // Why readToken failed.
    enum class Failure { none, bang, quote, dash } failure = Failure::none;
};

class Reader {
public:
    explicit Reader(std::string_view flags) : flags_(flags) {}

    ParsedFlags parse();

private:
    char at(std::size_t p) const { return p < flags_.size() ? flags_[p] : '\0'; }
    void skipSeparators(std::size_t& p) const {
        while (p < flags_.size() && isSeparator(flags_[p])) {
            ++p;
        }
    }
    // "abc, def" -> " def";  "abc" -> end.  Only a comma counts.
    void skipPastComma(std::size_t& p) const {
        const std::size_t comma = flags_.find(',', p);
        p = comma != std::string_view::npos ? comma + 1 : flags_.size();
    }
    // "0x1F" -> 31, "-12" -> -12, "010" -> 10, "0xFFFFFFFF" -> 0x7FFFFFFF, "abc" -> 0 consuming
    // nothing (digits false), "0xg" -> 0 consuming the "0".
    int readNumber(std::size_t& cursor, bool& digits) const;
    bool readToken(std::size_t& cursor, Token& token) const;
    // The token that starts at start, up to the next separator, in quotes.
    std::string shown(std::size_t start) const;
    void complain(const std::string& problem) {
        if (parsed_.problem.empty()) {
            parsed_.problem = problem;
        }
    }
    // Reads the mask after a category's ':' and adds its action; false when there is none.
    bool readCategoryForm(std::size_t& cursor, const Token& token, bool all, std::size_t start);
    void addTraces(const Token& token, bool all, std::size_t start);

    std::string_view flags_;
    ParsedFlags parsed_;
};

int Reader::readNumber(std::size_t& cursor, bool& digits) const {
    std::size_t p = cursor;
    while (isNumberSpace(at(p))) {
        ++p;
    }
    bool negative = false;
    if (at(p) == '+' || at(p) == '-') {
        negative = at(p) == '-';
        ++p;
    }
    int base = 10;
    if (at(p) == '0' && (at(p + 1) == 'x' || at(p + 1) == 'X') && digitValue(at(p + 2)) < 16) {
        base = 16;
        p += 2;
    }
    digits = digitValue(at(p)) < base;
    if (!digits) {
        return 0; // nothing consumed
    }
    // Accumulate the magnitude, stopping it just past the largest one that still matters.
    const std::int64_t limit = static_cast<std::int64_t>(INT_MAX) + 1;
    std::int64_t magnitude = 0;
    while (digitValue(at(p)) < base) {
        magnitude = magnitude * base + digitValue(at(p));
        if (magnitude > limit) {
            magnitude = limit;
        }
        ++p;
    }
    cursor = p;
    const std::int64_t value = negative ? -magnitude : magnitude;
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

// One value token from the cursor. On success the cursor stands after the token (and after the
// separators behind a number); on failure it is left where it was.
//   "'net'" -> text "net";  "q" -> low 'Q', high -1;  "!7" -> on false, low = high = 7;
//   "*" -> low = high = -1;  "2-0x10" -> low 2, high 16;  "!" or "5-" at the end -> failure
bool Reader::readToken(std::size_t& cursor, Token& token) const {
    std::size_t p = cursor;
    skipSeparators(p);
    if (at(p) == '!') {
        token.on = false;
        ++p;
        skipSeparators(p);
        if (at(p) == '\0') {
            token.failure = Token::Failure::bang;
            return false;
        }
    }
    if (at(p) == '\'') {
        const std::size_t closing = flags_.find('\'', p + 1);
        if (closing == std::string_view::npos) {
            token.failure = Token::Failure::quote;
            return false;
        }
        std::size_t length = closing - (p + 1);
        if (length > static_cast<std::size_t>(maxStringFlagLength)) {
            length = maxStringFlagLength;
        }
        token.text.assign(flags_.substr(p + 1, length));
        token.quoted = true;
        cursor = closing + 1;
        return true;
    }
    if (isAsciiLetter(at(p))) {
        char letter = at(p);
        if (letter >= 'a' && letter <= 'z') {
            letter = static_cast<char>(letter - 'a' + 'A');
        }
        token.low = letter;
        token.high = -1;
        token.letter = true;
        cursor = p + 1;
        return true;
    }
    bool digits = true;
    if (at(p) == '*') {
        token.low = -1;
        token.high = -1;
        token.star = true;
        ++p;
    } else {
        token.low = readNumber(p, digits);
        token.noDigits = !digits;
    }
    skipSeparators(p);
    if (at(p) == '-') {
        ++p;
        skipSeparators(p);
        if (at(p) == '\0') {
            token.failure = Token::Failure::dash;
            return false;
        }
        token.high = readNumber(p, digits);
        token.noRangeEnd = !digits;
    } else {
        token.high = token.low;
    }
    cursor = p;
    return true;
}

std::string Reader::shown(std::size_t start) const {
    std::size_t end = start;
    while (end < flags_.size() && !isSeparator(flags_[end])) {
        ++end;
    }
    std::string text(1, '\'');
    text.append(flags_.substr(start, end - start));
    text.push_back('\'');
    return text;
}

bool Reader::readCategoryForm(std::size_t& cursor, const Token& token, bool all,
                              std::size_t start) {
    const bool inRange = all || (token.low >= 0 && token.low < categoryCount);
    if (!inRange) {
        complain("category " + std::to_string(token.low) + " is past " +
                 std::to_string(categoryCount - 1));
    }
    ++cursor;
    skipSeparators(cursor);
    // The mask is read into the same values: what the reader leaves untouched (all of them for
    // a quoted string) stays as the category part left it.
    Token mask;
    mask.low = token.low;
    mask.high = token.high;
    mask.on = token.on;
    const std::string noMask =
        all ? std::string("'*' has no mask after its ':'")
            : "category " + std::to_string(token.low) + " has no mask after its ':'";
    if (at(cursor) == '\0' || !readToken(cursor, mask)) {
        complain(mask.failure == Token::Failure::dash ? shown(start) + " has no end to its range"
                                                      : noMask);
        return false;
    }
    if (mask.quoted || mask.letter || mask.noDigits) {
        complain(noMask);
    } else if (mask.noRangeEnd) {
        complain(shown(start) + " has no end to its range");
    }
    if (inRange) {
        FlagAction action;
        action.kind = FlagAction::Kind::categories;
        action.on = mask.on;
        action.bits = static_cast<std::uint32_t>(mask.low);
        action.first = all ? 0 : static_cast<std::uint32_t>(token.low);
        action.last = all ? categoryCount - 1 : action.first;
        parsed_.actions.push_back(std::move(action));
    }
    return true;
}

// A range of ids compared as unsigned numbers, cut at the last id.
void Reader::addTraces(const Token& token, bool all, std::size_t start) {
    FlagAction action;
    action.kind = FlagAction::Kind::traces;
    action.on = token.on;
    action.first = static_cast<std::uint32_t>(token.low);
    action.last = static_cast<std::uint32_t>(token.high);
    const bool every = all || (token.low == -1 && token.high == -1);
    if (every) {
        action.first = 0;
        action.last = traceIdCount - 1;
    } else if (token.noDigits) {
        complain(shown(start) + " is no flag");
    } else if (token.noRangeEnd) {
        complain(shown(start) + " has no end to its range");
    } else if (token.low < 0 || token.low >= traceIdCount || action.first > action.last) {
        complain(shown(start) + " names no trace id (they run from 0 to " +
                 std::to_string(traceIdCount - 1) + ")");
    }
    if (action.last > traceIdCount - 1) {
        action.last = traceIdCount - 1;
    }
    parsed_.actions.push_back(std::move(action));
}

ParsedFlags Reader::parse() {
    std::size_t cursor = 0;
    std::size_t previousStart = std::string_view::npos;
    while (at(cursor) != '\0') {
        if (cursor == previousStart) {
            // The last iteration consumed nothing: no form can read what is here.
            complain(shown(cursor) + " is no flag");
            FlagAction stop;
            stop.kind = FlagAction::Kind::stop;
            stop.rest = cursor;
            parsed_.actions.push_back(std::move(stop));
            break;
        }
        skipSeparators(cursor);
        if (at(cursor) == '\0') {
            break;
        }
        previousStart = cursor;
        const std::size_t start = cursor;

        Token token;
        bool all = false;
        if (at(cursor) == '*') {
            all = true;
            cursor += 1;
        } else if (at(cursor) == '!' && at(cursor + 1) == '*') {
            all = true;
            token.on = false;
            cursor += 2;
        } else {
            if (!readToken(cursor, token)) {
                complain(token.failure == Token::Failure::bang
                             ? std::string("'!' has nothing after it")
                         : token.failure == Token::Failure::quote
                             ? shown(start) + " has no closing quote"
                             : shown(start) + " has no end to its range");
                skipPastComma(cursor);
                continue;
            }
            if (!token.text.empty()) {
                FlagAction action;
                action.kind = FlagAction::Kind::stringFlag;
                action.on = token.on;
                action.text = std::move(token.text);
                parsed_.actions.push_back(std::move(action));
                continue;
            }
            if (token.low != 0 && token.high == -1) {
                // A letter, and every other single value that ends up here ("! *", "-1", "''").
                const int letter = token.low;
                if (token.quoted) {
                    complain("'' is an empty string flag");
                } else if (token.star) {
                    complain("'! *' turns nothing off; write '!*' for every trace id");
                } else if (!token.letter) {
                    complain(shown(start) + " is no flag");
                } else if (letter != 'Q' && letter != 'F' && letter != 'D' && letter != 'B') {
                    const std::size_t p = flags_.find_first_not_of(" ,;\t\n!", start);
                    std::string text(1, '\'');
                    text.push_back(at(p));
                    text.append("' is no option letter (Q, F, D or B)");
                    complain(text);
                }
                FlagAction action;
                action.kind = FlagAction::Kind::option;
                action.on = token.on;
                action.letter = letter;
                parsed_.actions.push_back(std::move(action));
                continue;
            }
        }

        if (at(cursor) == ':' || at(cursor) == '.') {
            // Category form: the selected categories, then the mask.
            if (!readCategoryForm(cursor, token, all, start)) {
                skipPastComma(cursor);
            }
            continue;
        }
        addTraces(token, all, start);
        skipSeparators(cursor);
    }
    return std::move(parsed_);
}

} // namespace

ParsedFlags parseFlagString(std::string_view flags) {
    return Reader(flags).parse();
}

} // namespace logflags
