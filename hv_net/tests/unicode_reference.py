#!/usr/bin/env python3
"""Writes python3's own view of Unicode as a reference for the word filter's generated tables.

For every code point the reference holds what Python's str.lower (first character), str.isupper,
str.islower and str.isspace say of it, and whether its general category is Cf (format); the tables under test come from the system's Unicode
Character Database instead, so the two are independent readings of the same standard.

Python may carry an older or newer Unicode version than the system's data. Code points that one
version assigns and the other does not are listed as "skip" ranges (found from the general category
in Python's unicodedata and in UnicodeData.txt); every other code point is compared.

Output lines (hexadecimal code points):
  version <python's unicode version>
  skip <first> <last>
  cp <code point> <lower> <flags>      only where a value differs from the default (lower == self,
                                       no flag); flags: U uppercase, L lowercase, S isspace, F format
                                       (Cf), - none

Usage: unicode_reference.py --unicode-data UnicodeData.txt --output FILE
"""

import argparse
import os
import sys
import unicodedata

MAX_CODE_POINT = 0x10FFFF


def system_assigned(path):
    """A bytearray over all code points: 1 where UnicodeData.txt gives a category other than Cn."""
    assigned = bytearray(MAX_CODE_POINT + 1)
    range_start = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split(";")
            if len(fields) < 3:
                continue
            code = int(fields[0], 16)
            name, category = fields[1], fields[2]
            if category == "Cn":
                continue
            if name.endswith(", First>"):
                range_start = code
                continue
            if name.endswith(", Last>"):
                if range_start is None:
                    sys.exit(f"{path}: range end without a start at {fields[0]}")
                assigned[range_start:code + 1] = b"\x01" * (code + 1 - range_start)
                range_start = None
                continue
            assigned[code] = 1
    return assigned


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--unicode-data", required=True)
    parser.add_argument("--output", required=True)
    args = parser.parse_args()

    assigned = system_assigned(args.unicode_data)
    lines = [f"version {unicodedata.unidata_version}"]
    skip_start = None
    category = unicodedata.category
    for c in range(MAX_CODE_POINT + 2):
        differs = c <= MAX_CODE_POINT and (category(chr(c)) != "Cn") != bool(assigned[c])
        if differs and skip_start is None:
            skip_start = c
        elif not differs and skip_start is not None:
            lines.append(f"skip {skip_start:X} {c - 1:X}")
            skip_start = None
        if differs or c > MAX_CODE_POINT:
            continue
        ch = chr(c)
        lower = ord(ch.lower()[0])
        flags = ""
        if ch.isupper():
            flags += "U"
        if ch.islower():
            flags += "L"
        if ch.isspace():
            flags += "S"
        if category(ch) == "Cf":
            flags += "F"
        if lower != c or flags:
            lines.append(f"cp {c:X} {lower:X} {flags or '-'}")

    temp = args.output + ".tmp"
    with open(temp, "w", encoding="ascii") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(temp, args.output)


if __name__ == "__main__":
    main()
