// Reading UTF-8 one character at a time, for text made of file names and other bytes that the
// system hands over without any promise of an encoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvoss::text {

struct Utf8Char {
    std::size_t length = 0; // bytes of the character at the position; 0 when they are not one
    char32_t code = 0;      // its code point, when length != 0
};

// The character that starts at text[at] (at < text.size()). Overlong forms, surrogates, code
// points past U+10FFFF and cut sequences are not characters:
//   "a"            -> {1, U+0061}
//   "\xC3\xA9"     -> {2, U+00E9}
//   "\xE9" "abc"   -> {0}        (Latin-1 e-acute)
//   "\xC0\xAF"     -> {0}        (overlong '/')
Utf8Char utf8CharAt(std::string_view text, std::size_t at);

// Whether every byte of text belongs to a character.
bool isUtf8(std::string_view text);

// Appends a byte that is shown as a byte, not as a character: "\x" and two lower-case
// hexadecimal digits (0x1B -> "\x1b", 0xE9 -> "\xe9").
void appendByteEscape(std::string& out, unsigned char byte);

} // namespace tarvoss::text
