#!/usr/bin/python3
"""Prints the two tables of DisplayWidth.cpp from this Python's Unicode character database:
the characters that take no column of their own (combining marks, the zero-width joiners and
spaces, the vowels and finals of conjoining Hangul) and those that take two (East Asian Wide and
Fullwidth, and the whole of planes 2 and 3). Code points not yet assigned join the ranges around
them, which keeps the tables short.

    /usr/bin/python3 TARVOSS/text/tools/width_tables.py
"""
import unicodedata

ZERO_WIDTH_EXTRA = {0x200B, 0x200C, 0x200D, 0x2060, 0xFEFF}


def zero_width(code):
    if code in ZERO_WIDTH_EXTRA or 0x1160 <= code <= 0x11FF or 0xD7B0 <= code <= 0xD7FF:
        return True
    return unicodedata.category(chr(code)) in ("Mn", "Me")


def wide(code):
    if 0x20000 <= code <= 0x2FFFD or 0x30000 <= code <= 0x3FFFD:
        return True
    return unicodedata.east_asian_width(chr(code)) in ("W", "F")


def ranges(member):
    found, start, last = [], None, None
    for code in range(0x110000):
        if 0xD800 <= code <= 0xDFFF:
            continue
        plane2or3 = 0x20000 <= code <= 0x3FFFD
        if unicodedata.category(chr(code)) == "Cn" and not plane2or3:
            continue  # unassigned: neither ends a range nor starts one
        if member(code):
            start = code if start is None else start
            last = code
        elif start is not None:
            found.append((start, last))
            start = None
    if start is not None:
        found.append((start, last))
    return found


def table(name, found):
    print(f"// {len(found)} ranges, Unicode {unicodedata.unidata_version}.")
    print(f"constexpr CodeRange {name}[] = {{")
    line = "   "
    for first, last in found:
        item = f" {{0x{first:04X}, 0x{last:04X}}},"
        if len(line) + len(item) > 100:
            print(line)
            line = "   "
        line += item
    print(line)
    print("};")


table("zeroWidth", ranges(zero_width))
print()
table("doubleWidth", ranges(wide))
