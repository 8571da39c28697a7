// The manual page and the bash completion of tarvoss-cli, made from the option table, so that
// every option the parser takes is in both and nothing else is.
#pragma once

#include <string>

namespace tarvoss::cli {

// The manual page, in roff (man(7)): NAME, SYNOPSIS, DESCRIPTION, every option under its
// heading with its help, EXIT STATUS, EXAMPLES, SEE ALSO.
std::string manPage();

// A bash completion script: the commands after the program's name, every option name after a
// '-', file names after the options that take a file, nothing after those that take a number.
std::string bashCompletion();

} // namespace tarvoss::cli
