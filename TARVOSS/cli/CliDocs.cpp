// Writing the manual page and the completion script from the option table.
#include "CliDocs.h"
#include "CliOptions.h"
#include "TarvossVersion.h"

#include <string_view>

namespace tarvoss::cli {

namespace {

// Text for roff: backslashes and hyphens escaped, a line that would start with a control
// character guarded.
std::string roff(std::string_view text) {
    // Used for text put together at run time; the fixed roff in manPage() is already escaped by
    // hand and must not pass through here, or its own backslashes would be doubled and its
    // requests guarded.
    std::string out;
    bool lineStart = true;
    for (const char c : text) {
        // A '.' or a quote at the start of a line would make roff read the line as a request and
        // drop it from the page. The zero-width \& in front prevents that: ".wav" becomes "\&.wav"
        // and prints as ".wav".
        if (lineStart && (c == '.' || c == '\'')) {
            out += "\\&";
        }
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '-') {
            // A bare '-' may be set as a typographic hyphen, which breaks options copied from the
            // page; \- stays a minus sign.
            out += "\\-";
        } else {
            out += c;
        }
        lineStart = c == '\n';
    }
    return out;
}

// Help lines joined into one paragraph.
std::string paragraph(std::string text) {
    // Line breaks in the help texts are placed for the columns of the --help output. The page
    // fills its own lines, so each break becomes a space.
    for (char& c : text) {
        c = c == '\n' ? ' ' : c;
    }
    return text;
}

// Options whose value is a file or a folder: the completion offers file names after them.
bool takesPath(const OptionRow& option) {
    // Matched against valueName exactly as the option table spells it. A new option that takes a
    // file under another value name gets no file names in the completion until that name is added
    // here.
    for (const std::string_view name : {"FILE", "PATH", "SECOND", "DUMPFILE", "DIR"}) {
        if (option.valueName == name) {
            return true;
        }
    }
    return false;
}

} // namespace

std::string manPage() {
    std::string page = std::string(".TH TARVOSS\\-CLI 1 \"\" \"Tarvoss ") + version::full +
                       "\" \"User Commands\"\n";
    page += ".SH NAME\n"
            "tarvoss\\-cli \\- level the loudness of recordings, one or many at a time\n"
            ".SH SYNOPSIS\n"
            ".B tarvoss\\-cli level\n\\fIINPUT OUTPUT\\fR [\\fIOPTION\\fR]...\n.br\n"
            ".B tarvoss\\-cli level\n\\fIINPUT\\fR... \\fB\\-o\\fR \\fIDIR\\fR "
            "[\\fIOPTION\\fR]...\n.br\n"
            ".B tarvoss\\-cli level\n\\fIINPUT\\fR... \\fB\\-\\-suffix\\fR \\fITEXT\\fR "
            "[\\fIOPTION\\fR]...\n.br\n"
            ".B tarvoss\\-cli analyze\n\\fIINPUT\\fR... [\\fIOPTION\\fR]...\n.br\n"
            ".B tarvoss\\-cli dump\n\\fIFIRST\\fR \\fB\\-\\-output\\fR \\fIDUMPFILE\\fR "
            "[\\fIOPTION\\fR]...\n"
            ".SH DESCRIPTION\n" +
            roff("tarvoss-cli levels the loudness of recordings through an automatic gain engine "
                 "that follows the average level of a sliding stretch of recent frames. "
                 "level writes each INPUT levelled into OUTPUT, or into DIR under its own name "
                 "(a folder given as INPUT contributes its recordings, with -r those of its "
                 "subfolders too, under their relative paths), or beside it with a suffix. "
                 "Files are levelled several at a time, each with its own engine, so the outputs "
                 "are those of one file at a time. An existing output is not replaced unless "
                 "-f is given; outputs are written under a temporary name and put in place when "
                 "complete. analyze runs the same levelling without writing and prints the "
                 "figures of each file. dump writes the samples of one or two recordings as "
                 "comma-separated text.") +
            "\n.PP\n" +
            roff("Numbers are unsigned decimal. The windows and the hold time may also be given "
                 "as a time, such as 50ms or 2s, which becomes frames at each file's own rate.") +
            "\n.SH OPTIONS\n";
    // The same sections, in the same order, as helpText() prints, so the page and --help follow
    // the table together.
    for (const HelpSection& section : helpSections()) {
        std::string title(section.title);
        // The titles end in ':' for --help; a page heading has none, so "Options of dump:" becomes
        // "Options of dump".
        if (!title.empty() && title.back() == ':') {
            title.pop_back();
        }
        page += ".SS \"";
        page += roff(title);
        page += "\"\n";
        for (const OptionRow* option : section.options) {
            // .TP takes the next line as the tag and what follows as its indented text. The whole
            // tag, short name, long name and value, must therefore stay on one line, and the
            // newline after it is what starts the help.
            page += ".TP\n";
            if (option->shortName != 0) {
                page += std::string("\\fB\\-") + option->shortName + "\\fR, ";
            }
            page += "\\fB";
            page += roff(option->name);
            page += "\\fR";
            if (!option->valueName.empty()) {
                page += " \\fI";
                page += roff(option->valueName);
                page += "\\fR";
            }
            page += '\n';
            // paragraph() runs first, so roff() sees a single line and has just its first
            // character to guard.
            page += roff(paragraph(optionHelp(*option)));
            page += '\n';
        }
    }
    page += ".SH \"EXIT STATUS\"\n";
    for (const ExitStatusText& text : exitStatusTexts()) {
        page += ".TP\n.B ";
        page += std::to_string(text.status);
        page += '\n';
        page += roff(paragraph(std::string(text.meaning)));
        page += '\n';
    }
    // .nf keeps the line breaks of the examples, which would otherwise be filled into one
    // paragraph; .fi turns filling on again for the last section.
    page += ".SH EXAMPLES\n.nf\n" +
            roff("tarvoss-cli level talk.wav talk-levelled.wav\n"
                 "tarvoss-cli level -r lectures/ -o levelled/ -j 4 --report run.json\n"
                 "tarvoss-cli level -n -r lectures/ --suffix -lev\n"
                 "tarvoss-cli analyze -r lectures/\n") +
            ".fi\n.SH \"SEE ALSO\"\n.BR tarvoss (1)\n";
    return page;
}

std::string bashCompletion() {
    std::string names;
    std::string pathOptions;
    std::string valueOptions;
    // Joins with '|', the separator between alternatives in a bash case pattern, and puts none
    // before the first entry.
    const auto add = [](std::string& list, std::string_view name) {
        list += list.empty() ? "" : "|";
        list += name;
    };
    for (const OptionRow& option : optionTable()) {
        if (!names.empty()) {
            names += ' ';
        }
        names += option.name;
        // Both spellings go into the pattern, as in "--jobs|-j", since the word before the cursor
        // may be either.
        std::string spelled(option.name);
        if (option.shortName != 0) {
            names += " -";
            names += option.shortName;
            spelled += "|-";
            spelled += option.shortName;
        }
        // Switches go into neither list: the word after them is completed as if they were not
        // there.
        if (!option.valueName.empty()) {
            add(takesPath(option) ? pathOptions : valueOptions, spelled);
        }
    }
    // The script tests the previous word first, so that the value of an option is not completed as
    // an option or a command. For options with other values it returns with COMPREPLY still empty,
    // which offers nothing.
    return "# bash completion for tarvoss-cli, made from its option table.\n"
           "_tarvoss_cli() {\n"
           "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
           "    COMPREPLY=()\n"
           "    case $prev in\n"
           "        " +
           pathOptions +
           ")\n"
           "            COMPREPLY=($(compgen -f -- \"$cur\"))\n"
           "            return ;;\n"
           "        " +
           valueOptions +
           ")\n"
           "            return ;;\n"
           "    esac\n"
           "    if [[ $cur == -* ]]; then\n"
           "        COMPREPLY=($(compgen -W \"" +
           names +
           "\" -- \"$cur\"))\n"
           "    elif ((COMP_CWORD == 1)); then\n"
           "        COMPREPLY=($(compgen -W \"level analyze dump\" -- \"$cur\"))\n"
           "    else\n"
           "        COMPREPLY=($(compgen -f -- \"$cur\"))\n"
           "    fi\n"
           "}\n"
           "complete -o filenames -F _tarvoss_cli tarvoss-cli\n";
}

} // namespace tarvoss::cli
