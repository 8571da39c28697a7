// A manual page (man(7) markup) made from a program's --help text, so that the page says what
// the program itself says and cannot fall behind it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvoss::manual {

// What the help text does not say: the page's title line, its NAME line and SEE ALSO.
struct PageInfo {
    std::string name;                 // "tarvoss-cli"
    int section = 1;                  // 1: user commands
    std::string summary;              // the NAME line after the dash
    std::string source;               // the footer's source, "Tarvoss 1.0.0"
    std::vector<std::string> seeAlso; // "tarvoss(1)"
};

// The help text read as it is laid out:
//   "Usage: PROG ..." and "  or:  PROG ..."          -> SYNOPSIS, one line each
//   a paragraph of prose before the first options    -> DESCRIPTION
//   "Options of level:" with indented "-x, --xyz N  text" lines, the text in one column and
//   continued on deeper-indented lines               -> OPTIONS, a subsection per title
//   a paragraph of option lines without a title      -> OPTIONS
//   "Exit status:" with " 0  text" lines             -> EXIT STATUS
//   prose after the options                          -> NOTES
// An option's name ("--log", "-o") is set in bold, its value's name ("FILE") in italics.
std::string manPageFromHelp(std::string_view help, const PageInfo& info);

} // namespace tarvoss::manual
