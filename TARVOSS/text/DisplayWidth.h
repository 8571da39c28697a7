// How many columns of a terminal a text takes, for lining up tables of names the program did not
// choose: a name's bytes are no measure once it holds characters of more than one byte.
#pragma once

#include <cstddef>
#include <string_view>

namespace tarvoss::text {

// The columns that printable(text) takes: a character is one column, a combining mark or a
// zero-width joiner none, an East Asian wide or fullwidth character two, and every byte that
// printable shows as \xhh four. Sequences that terminals draw as one picture (emoji joined by
// U+200D, flags) are counted character by character.
//   "a.wav"           -> 5
//   "caf\xC3\xA9"     -> 4   (precomposed e-acute)
//   "cafe\xCC\x81"    -> 4   (e and a combining acute accent)
//   "\xE9\x8C\xB2"    -> 2   (U+9332, a CJK ideograph)
//   "caf\xE9"         -> 7   (Latin-1: shown as caf\xe9)
std::size_t displayWidth(std::string_view text);

} // namespace tarvoss::text
