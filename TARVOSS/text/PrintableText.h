// Text for the terminal made of names the program did not choose (file names, above all):
// the bytes that would act on the terminal instead of showing (ESC, BEL, carriage returns and
// the rest of the control characters, bytes that are no UTF-8, the marks that turn the
// direction of writing) are written as \xHH, so that a name can neither move the cursor, nor
// change colours, nor hide the text around it. Everything printed for the user goes through it.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace tarvoss::text {

// The text with each byte that is not part of a printable UTF-8 character as "\x" and two
// lower-case hexadecimal digits; everything else (a backslash too) as it is. Applying it twice
// gives what applying it once gives.
//   "a.wav"           -> "a.wav"
//   "caf\xC3\xA9.wav" -> "café.wav"
//   "caf\xE9.wav"     -> "caf\xe9.wav"      (Latin-1: no UTF-8)
//   "a\x1B[2Jb\a"     -> "a\x1b[2Jb\x07"
//   "line\nbreak"     -> "line\x0abreak"
std::string printable(std::string_view text);

// The printable text in single quotes: how names appear in messages ("'rec/a.wav'").
std::string quotedName(std::string_view name);

// Writes each line of text (the pieces between '\n') as prefix, the printable line and a line
// end; an empty text is one empty line.
void printLines(std::FILE* stream, std::string_view prefix, std::string_view text);

} // namespace tarvoss::text
