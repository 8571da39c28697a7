// Reading a flag string token by token as the log's parser does, to name what it cannot use.
#include "LogFlagsCheck.h"

#include <cstdint>
#include <optional>

namespace tarvoss::cli {

namespace {

class Reader {
public:
    explicit Reader(std::string_view flags) : flags_(flags) {}

    std::string problem() {
        for (;;) {
            skipSeparators();
            if (atEnd()) {
                return "";
            }
            start_ = at_;
            if (std::string found = token(); !found.empty()) {
                return found;
            }
        }
    }

private:
    static bool isSeparator(char c) {
        return c == ' ' || c == ',' || c == ';' || c == '\t' || c == '\n';
    }
    bool atEnd() const { return at_ >= flags_.size(); }
    char current() const { return atEnd() ? '\0' : flags_[at_]; }
    void skipSeparators() {
        while (!atEnd() && isSeparator(flags_[at_])) {
            ++at_;
        }
    }
    // The token being read, up to the next separator, in quotes.
    std::string shown() const {
        std::size_t end = start_;
        while (end < flags_.size() && !isSeparator(flags_[end])) {
            ++end;
        }
        std::string text(1, '\'');
        text.append(flags_.substr(start_, end - start_));
        text += '\'';
        return text;
    }

    // Like strtol: blanks, a sign, "0x" for hexadecimal; nullopt when no digit comes.
    std::optional<std::int64_t> number() {
        std::size_t p = at_;
        while (p < flags_.size() && (flags_[p] == ' ' || flags_[p] == '\t' || flags_[p] == '\n' ||
                                     flags_[p] == '\v' || flags_[p] == '\f' || flags_[p] == '\r')) {
            ++p;
        }
        bool negative = false;
        if (p < flags_.size() && (flags_[p] == '+' || flags_[p] == '-')) {
            negative = flags_[p] == '-';
            ++p;
        }
        const auto digit = [this](std::size_t q, int base) {
            if (q >= flags_.size()) {
                return -1;
            }
            const char c = flags_[q];
            const int value = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : 99;
            return value < base ? value : -1;
        };
        int base = 10;
        const std::string_view prefix = flags_.substr(p < flags_.size() ? p : flags_.size(), 2);
        if ((prefix == "0x" || prefix == "0X") && digit(p + 2, 16) >= 0) {
            base = 16;
            p += 2;
        }
        if (digit(p, base) < 0) {
            return std::nullopt;
        }
        std::int64_t value = 0;
        for (; digit(p, base) >= 0; ++p) {
            value = value * base + digit(p, base);
            if (value > (std::int64_t{1} << 31)) {
                value = std::int64_t{1} << 31;
            }
        }
        at_ = p;
        return negative ? -value : value;
    }

    // One token: the all-selector or a value, then the category or the trace form.
    std::string token() {
        bool all = false;
        std::int64_t low = -1;
        std::int64_t high = -1;
        if (current() == '*' || (current() == '!' && flags_.substr(at_, 2) == "!*")) {
            all = true;
            at_ += current() == '*' ? 1 : 2;
        } else {
            if (current() == '!') {
                ++at_;
                skipSeparators();
                if (atEnd()) {
                    return "'!' has nothing after it";
                }
            }
            if (current() == '\'') {
                const std::size_t closing = flags_.find('\'', at_ + 1);
                if (closing == std::string_view::npos) {
                    return shown() + " has no closing quote";
                }
                if (closing == at_ + 1) {
                    return "'' is an empty string flag";
                }
                at_ = closing + 1;
                return "";
            }
            const char letter = current();
            if ((letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z')) {
                const char upper = letter >= 'a' ? static_cast<char>(letter - 'a' + 'A') : letter;
                ++at_;
                if (upper != 'Q' && upper != 'F' && upper != 'D' && upper != 'B') {
                    return std::string("'") + letter + "' is no option letter (Q, F, D or B)";
                }
                return "";
            }
            if (current() == '*') {
                return "'! *' turns nothing off; write '!*' for every trace id";
            }
            const std::optional<std::int64_t> first = number();
            if (!first) {
                return shown() + " is no flag";
            }
            low = *first;
            skipSeparators();
            if (current() == '-') {
                ++at_;
                skipSeparators();
                const std::optional<std::int64_t> last = number();
                if (!last) {
                    return shown() + " has no end to its range";
                }
                high = *last;
            } else {
                high = low;
            }
            if (high == -1 && low != 0) {
                return shown() + " is no flag";
            }
        }
        if (current() == ':' || current() == '.') {
            if (!all && (low < 0 || low > 255)) {
                return "category " + std::to_string(low) + " is past 255";
            }
            ++at_;
            skipSeparators();
            if (current() == '!') {
                ++at_;
                skipSeparators();
            }
            if (current() == '*') {
                ++at_;
                return "";
            }
            if (atEnd() || !number()) {
                return all ? std::string("'*' has no mask after its ':'")
                           : "category " + std::to_string(low) + " has no mask after its ':'";
            }
            skipSeparators();
            if (current() == '-') {
                ++at_;
                skipSeparators();
                if (!number()) {
                    return shown() + " has no end to its range";
                }
            }
            return "";
        }
        if (!all && !(low == -1 && high == -1) &&
            (low < 0 || low > 2047 ||
             static_cast<std::uint32_t>(low) > static_cast<std::uint32_t>(high))) {
            return shown() + " names no trace id (they run from 0 to 2047)";
        }
        return "";
    }

    std::string_view flags_;
    std::size_t at_ = 0;
    std::size_t start_ = 0;
};

} // namespace

std::string logFlagsProblem(std::string_view flags) {
    return Reader(flags).problem();
}

} // namespace tarvoss::cli
