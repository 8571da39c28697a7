// The --help text to man(7) markup: the text split into paragraphs, each paragraph set as
// synopsis, prose, an option list or a list of exit statuses.
#include "ManPage.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>

namespace tarvoss::manual {
namespace {

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string line(text.substr(start, end - start));
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

bool isBlank(const std::string& line) {
    return std::all_of(line.begin(), line.end(),
                       [](unsigned char c) { return std::isspace(c) != 0; });
}

std::size_t indentOf(const std::string& line) {
    const std::size_t first = line.find_first_not_of(' ');
    return first == std::string::npos ? line.size() : first;
}

std::string trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return "";
    }
    const std::size_t last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

// An option line: indented, then a dash ("  -r, --recursive", "      --log FILE").
bool isOptionLine(const std::string& line) {
    const std::size_t indent = indentOf(line);
    return indent > 0 && indent < line.size() && line[indent] == '-';
}

// An exit status line: " 0  text".
bool isStatusLine(const std::string& line) {
    const std::size_t indent = indentOf(line);
    return indent > 0 && indent < line.size() &&
           std::isdigit(static_cast<unsigned char>(line[indent]));
}

// A title: no indent, ends with a colon ("Options of level:", "Exit status:").
bool isTitle(const std::string& line) {
    return !line.empty() && line[0] != ' ' && line.back() == ':';
}

// Text made safe for man(7): backslashes escaped, a leading dot or quote neutralised, and the
// dashes of option names ("-o", "--log", at the start of a word) made real minus signs.
std::string escape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-' && (i == 0 || text[i - 1] == ' ' || text[i - 1] == '-' ||
                                text[i - 1] == '(' || text[i - 1] == '[')) {
            out += "\\-";
        } else {
            out += c;
        }
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) {
        out.insert(0, "\\&");
    }
    return out;
}

// An option's name with every dash a minus sign: "--log-flags" -> "\-\-log\-flags".
std::string escapeName(std::string_view name) {
    std::string out;
    for (const char c : name) {
        out += c == '-' ? "\\-" : escape(std::string_view(&c, 1));
    }
    return out;
}

// "-r, --jobs N" -> "\fB\-r\fR, \fB\-\-jobs\fR \fIN\fR": option names bold, value names
// italic, brackets and punctuation around them upright ("[OPTION]..." -> "[\fIOPTION\fR]...").
std::string formatTerm(const std::string& term) {
    std::string out;
    std::size_t start = 0;
    while (start < term.size()) {
        std::size_t end = term.find(' ', start);
        if (end == std::string::npos) {
            end = term.size();
        }
        std::string_view word(term.data() + start, end - start);
        const std::size_t first = word.find_first_not_of("[(");
        const std::size_t last = word.find_last_not_of(",.])");
        if (!out.empty()) {
            out += ' ';
        }
        if (first == std::string_view::npos || last == std::string_view::npos || last < first) {
            out += escape(word);
        } else {
            const std::string_view lead = word.substr(0, first);
            const std::string_view core = word.substr(first, last - first + 1);
            const std::string_view tail = word.substr(last + 1);
            const bool isName = core[0] == '-';
            const bool isValue = std::any_of(core.begin(), core.end(), [](char c) {
                return std::isupper(static_cast<unsigned char>(c)) != 0;
            });
            out += escape(lead);
            if (isName) {
                out += "\\fB" + escapeName(core) + "\\fR";
            } else if (isValue) {
                out += "\\fI" + escape(core) + "\\fR";
            } else {
                out += escape(core);
            }
            out += escape(tail);
        }
        start = end + 1;
    }
    return out;
}

// The column where the option texts of a paragraph start: the most common start of text after
// a gap of two or more blanks in its option lines.
std::optional<std::size_t> textColumn(const std::vector<std::string>& lines) {
    std::map<std::size_t, int> counts;
    for (const std::string& line : lines) {
        if (!isOptionLine(line)) {
            continue;
        }
        const std::size_t gap = line.find("  ", indentOf(line));
        if (gap == std::string::npos) {
            continue;
        }
        const std::size_t text = line.find_first_not_of(' ', gap);
        if (text != std::string::npos) {
            ++counts[text];
        }
    }
    if (counts.empty()) {
        return std::nullopt;
    }
    return std::max_element(counts.begin(), counts.end(),
                            [](const auto& a, const auto& b) { return a.second < b.second; })
        ->first;
}

struct Entry {
    std::string term;
    std::string text;
};

// The option lines of a paragraph as entries. The term ends at the text column; a term that
// runs past the column stands alone and its text follows on the next lines.
std::vector<Entry> readOptions(const std::vector<std::string>& lines) {
    const std::optional<std::size_t> column = textColumn(lines);
    std::vector<Entry> entries;
    for (const std::string& line : lines) {
        if (isOptionLine(line)) {
            Entry entry;
            // The text starts at the column when a blank ends the term just before it.
            const bool split = column && line.size() > *column && line[*column - 1] == ' ';
            const std::size_t at = split ? *column : std::string::npos;
            entry.term = trim(std::string_view(line).substr(0, at));
            if (split) {
                entry.text = trim(std::string_view(line).substr(at));
            }
            entries.push_back(std::move(entry));
        } else if (!entries.empty()) {
            Entry& last = entries.back();
            if (!last.text.empty()) {
                last.text += ' ';
            }
            last.text += trim(line);
        }
    }
    return entries;
}

// " 0  text" lines, continued on deeper-indented lines.
std::vector<Entry> readStatuses(const std::vector<std::string>& lines) {
    std::vector<Entry> entries;
    for (const std::string& line : lines) {
        if (isStatusLine(line)) {
            const std::size_t indent = indentOf(line);
            const std::size_t end = line.find(' ', indent);
            entries.push_back({line.substr(indent, end - indent),
                               end == std::string::npos ? "" : trim(line.substr(end))});
        } else if (!entries.empty()) {
            entries.back().text += ' ';
            entries.back().text += trim(line);
        }
    }
    return entries;
}

std::string joinProse(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        if (!text.empty()) {
            text += '\n';
        }
        text += escape(trim(line));
    }
    return text;
}

void putEntries(std::string& page, const std::vector<Entry>& entries, bool termIsOption) {
    for (const Entry& entry : entries) {
        page += ".TP\n";
        page += termIsOption ? formatTerm(entry.term) : "\\fB" + escape(entry.term) + "\\fR";
        page += '\n';
        page += escape(entry.text) + '\n';
    }
}

std::string upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

} // namespace

std::string manPageFromHelp(std::string_view help, const PageInfo& info) {
    const std::vector<std::string> lines = splitLines(help);

    std::vector<std::string> synopsis;
    std::vector<std::vector<std::string>> paragraphs;
    std::vector<std::string> current;
    for (const std::string& line : lines) {
        if (line.rfind("Usage: ", 0) == 0) {
            synopsis.push_back(trim(line.substr(7)));
        } else if (line.rfind("  or:  ", 0) == 0) {
            synopsis.push_back(trim(line.substr(7)));
        } else if (isBlank(line)) {
            if (!current.empty()) {
                paragraphs.push_back(std::move(current));
                current.clear();
            }
        } else {
            current.push_back(line);
        }
    }
    if (!current.empty()) {
        paragraphs.push_back(std::move(current));
    }

    std::string description;
    std::string options;
    std::string statuses;
    std::string notes;
    for (std::vector<std::string>& paragraph : paragraphs) {
        std::string title;
        if (isTitle(paragraph.front()) && paragraph.size() > 1) {
            title = paragraph.front().substr(0, paragraph.front().size() - 1);
            paragraph.erase(paragraph.begin());
        }
        const bool optionList = isOptionLine(paragraph.front());
        const bool statusList = isStatusLine(paragraph.front());
        if (optionList) {
            if (!title.empty()) {
                options += ".SS \"" + escape(title) + "\"\n";
            }
            putEntries(options, readOptions(paragraph), true);
        } else if (statusList) {
            putEntries(statuses, readStatuses(paragraph), false);
        } else {
            std::string& prose = options.empty() ? description : notes;
            prose += ".PP\n";
            if (!title.empty()) {
                prose += escape(title) + ":\n";
            }
            prose += joinProse(paragraph) + '\n';
        }
    }

    std::string page;
    page += ".TH \"" + upper(info.name) + "\" \"" + std::to_string(info.section) + "\" \"\" \"" +
            info.source + "\" \"User Commands\"\n";
    page += ".SH NAME\n" + escape(info.name) + " \\- " + escape(info.summary) + '\n';
    if (!synopsis.empty()) {
        page += ".SH SYNOPSIS\n";
        for (std::size_t i = 0; i < synopsis.size(); ++i) {
            if (i > 0) {
                page += ".br\n";
            }
            page += formatTerm(synopsis[i]) + '\n';
        }
    }
    if (!description.empty()) {
        page += ".SH DESCRIPTION\n" + description;
    }
    if (!options.empty()) {
        page += ".SH OPTIONS\n" + options;
    }
    if (!statuses.empty()) {
        page += ".SH \"EXIT STATUS\"\n" + statuses;
    }
    if (!notes.empty()) {
        page += ".SH NOTES\n" + notes;
    }
    if (!info.seeAlso.empty()) {
        page += ".SH \"SEE ALSO\"\n";
        for (std::size_t i = 0; i < info.seeAlso.size(); ++i) {
            const std::string& reference = info.seeAlso[i];
            const std::size_t open = reference.find('(');
            page += ".BR " + escape(reference.substr(0, open)) + " " +
                    (open == std::string::npos ? "" : reference.substr(open)) +
                    (i + 1 < info.seeAlso.size() ? " ," : "") + '\n';
        }
    }
    return page;
}

} // namespace tarvoss::manual
