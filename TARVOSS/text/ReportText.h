// Text for a JSON report made of names the program did not choose. JSON holds only Unicode
// text, and a file name on Linux is any bytes: a name that is not UTF-8 (a Latin-1 archive's
// "caf\xE9.wav") cannot go into a report as it is.
#pragma once

#include <string>
#include <string_view>

namespace tarvoss::text {

// The text as it is when it is UTF-8; otherwise each byte that is not part of a UTF-8
// character as "\x" and two lower-case hexadecimal digits, the rest as it is. Control
// characters stay: JSON has escapes of its own for them.
//   "café.wav"        -> "café.wav"
//   "caf\xE9.wav"     -> "caf\\xe9.wav"  (the four characters \, x, e, 9)
std::string reportText(std::string_view text);

} // namespace tarvoss::text
