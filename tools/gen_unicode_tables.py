#!/usr/bin/env python3
"""Writes the C++ header of Unicode tables that text cleaning, the chat word filter, the escaping of
outside text in log lines and the interface's upper-cased titles use.

The tables come from the Unicode Character Database as the system ships it (Debian's unicode-data
package puts it in /usr/share/unicode):

  UnicodeData.txt            simple lower- and upper-case mappings, the format characters (Cf)
  SpecialCasing.txt          unconditional upper-case mappings to more than one character
  PropList.txt               White_Space, Bidi_Control
  DerivedCoreProperties.txt  Uppercase, Lowercase

Usage: gen_unicode_tables.py --unicode-dir DIR --output FILE

The header is written to a temporary sibling and renamed over FILE, so an interrupted build never
leaves half a header behind.
"""

import argparse
import os
import re
import sys

MAX_CODE_POINT = 0x10FFFF


def fail(message):
    print(f"gen_unicode_tables: {message}", file=sys.stderr)
    sys.exit(1)


def read_lines(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read().splitlines()
    except OSError as e:
        fail(f"{path}: {e.strerror}")


def parse_code_point(text, path, number):
    try:
        value = int(text, 16)
    except ValueError:
        fail(f"{path}:{number}: bad code point {text!r}")
    if value > MAX_CODE_POINT:
        fail(f"{path}:{number}: code point {text} out of range")
    return value


def database_version(lines, path):
    # The first line of PropList.txt and its siblings names the file with its version:
    # "# PropList-15.0.0.txt".
    for line in lines[:5]:
        m = re.match(r"#\s*\w+-(\d+\.\d+\.\d+)\.txt", line)
        if m:
            return m.group(1)
    fail(f"{path}: no version line at the top")


def case_mappings(path, field):
    """Code point -> simple case mapping of UnicodeData field 12 (upper) or 13 (lower), for every
    code point whose mapping is not itself."""
    mappings = {}
    for number, line in enumerate(read_lines(path), 1):
        if not line.strip():
            continue
        fields = line.split(";")
        if len(fields) != 15:
            fail(f"{path}:{number}: expected 15 fields, found {len(fields)}")
        code = parse_code_point(fields[0], path, number)
        mapped = fields[field].strip()
        if mapped:
            target = parse_code_point(mapped, path, number)
            if target != code:
                mappings[code] = target
    if len(mappings) < 1000:
        fail(f"{path}: only {len(mappings)} case mappings in field {field}; is this the whole file?")
    return mappings


def special_upper(path):
    """Code point -> its full upper-case mapping, for the unconditional mappings of SpecialCasing
    that give more than one character (sharp s to SS, the ligatures, the Greek iota forms).
    Language- and context-dependent entries carry a condition field and are left out."""
    mappings = {}
    for number, line in enumerate(read_lines(path), 1):
        data = line.split("#", 1)[0].strip()
        if not data:
            continue
        fields = [f.strip() for f in data.split(";")]
        if len(fields) < 4:
            fail(f"{path}:{number}: expected at least 4 fields")
        if len(fields) > 4 and fields[4]:
            continue
        code = parse_code_point(fields[0], path, number)
        upper = [parse_code_point(c, path, number) for c in fields[3].split()]
        if len(upper) > 3:
            fail(f"{path}:{number}: an upper-case mapping of more than 3 characters")
        if len(upper) > 1:
            mappings[code] = upper
    if len(mappings) < 50:
        fail(f"{path}: only {len(mappings)} multi-character upper-case mappings; is this the whole file?")
    return mappings


def merge_ranges(points):
    points.sort()
    merged = [list(points[0])]
    for first, last in points[1:]:
        if first <= merged[-1][1] + 1:
            merged[-1][1] = max(merged[-1][1], last)
        else:
            merged.append([first, last])
    return [tuple(r) for r in merged]


def category_ranges(path, category):
    """The sorted, merged code point ranges whose general category (UnicodeData field 2) is
    `category`, with the file's "<..., First>" / "<..., Last>" pairs read as the ranges they are."""
    points = []
    range_start = None
    for number, line in enumerate(read_lines(path), 1):
        if not line.strip():
            continue
        fields = line.split(";")
        if len(fields) != 15:
            fail(f"{path}:{number}: expected 15 fields, found {len(fields)}")
        code = parse_code_point(fields[0], path, number)
        if fields[1].endswith(", First>"):
            range_start = code
            continue
        first = code
        if fields[1].endswith(", Last>"):
            if range_start is None:
                fail(f"{path}:{number}: a range end without its start")
            first, range_start = range_start, None
        if fields[2] == category:
            points.append((first, code))
    if not points:
        fail(f"{path}: no code points of the category {category}")
    return merge_ranges(points)


def property_ranges(path, name):
    """The sorted, merged code point ranges that have the binary property `name`."""
    points = []
    for number, line in enumerate(read_lines(path), 1):
        data = line.split("#", 1)[0].strip()
        if not data:
            continue
        fields = [f.strip() for f in data.split(";")]
        if len(fields) < 2 or fields[1] != name:
            continue
        span = fields[0].split("..")
        first = parse_code_point(span[0], path, number)
        last = parse_code_point(span[-1], path, number) if len(span) == 2 else first
        if len(span) > 2 or last < first:
            fail(f"{path}:{number}: bad range {fields[0]!r}")
        points.append((first, last))
    if not points:
        fail(f"{path}: no code points have the property {name}")
    return merge_ranges(points)


def case_ranges(mappings, what):
    """Packs the mappings into ranges of code points that step by 1 or 2 and share one offset.

    Latin, Greek and Cyrillic capitals mostly come in blocks (A..Z) or alternate with their small
    letters (U+0100 Ā, U+0101 ā, U+0102 Ă, ...), so some 1,400 mappings pack into a few hundred
    ranges. Ranges never overlap, so a lookup finds the last range that starts at or before the
    character and checks the stride.
    """
    ranges = []
    for code in sorted(mappings):
        delta = mappings[code] - code
        if ranges:
            first, last, rdelta, stride = ranges[-1]
            if rdelta == delta:
                if first == last and code - last in (1, 2):
                    ranges[-1] = (first, code, delta, code - last)
                    continue
                if first != last and code - last == stride:
                    ranges[-1] = (first, code, delta, stride)
                    continue
        ranges.append((code, code, delta, 1))
    # Check the packing against the mappings it came from, both ways.
    covered = {}
    for first, last, delta, stride in ranges:
        for c in range(first, last + 1, stride):
            covered[c] = c + delta
    if covered != mappings:
        fail(f"internal error: the packed {what} ranges do not reproduce the mappings")
    return ranges


def hex_cp(c):
    return f"0x{c:04X}"


def render(version, lowers, uppers, specials, properties):
    out = []
    out.append(f"// Unicode {version} tables for text cleaning, the chat word filter, log escaping and upper-cased")
    out.append("// titles, generated at build time by tools/gen_unicode_tables.py from the system's Unicode")
    out.append("// Character Database.")
    out.append("// Do not edit.")
    out.append("#pragma once")
    out.append("")
    out.append("#include <cstdint>")
    out.append("")
    out.append("namespace hv::net::unicode_tables {")
    out.append("")
    out.append(f'inline constexpr char kVersion[] = "{version}";')
    out.append("")
    out.append("// Code points first..last inclusive.")
    out.append("struct Range {")
    out.append("  char32_t first;")
    out.append("  char32_t last;")
    out.append("};")
    out.append("")
    out.append("// Every stride-th code point from first to last lower-cases to itself plus delta.")
    out.append("struct LowerRange {")
    out.append("  char32_t first;")
    out.append("  char32_t last;")
    out.append("  std::int32_t delta;")
    out.append("  std::uint8_t stride;")
    out.append("};")
    out.append("")
    out.append(f"inline constexpr LowerRange kLower[{len(lowers)}] = {{")
    for first, last, delta, stride in lowers:
        out.append(f"    {{{hex_cp(first)}, {hex_cp(last)}, {delta}, {stride}}},")
    out.append("};")
    out.append("")
    out.append("// The same packing for the simple upper-case mappings.")
    out.append(f"inline constexpr LowerRange kUpper[{len(uppers)}] = {{")
    for first, last, delta, stride in uppers:
        out.append(f"    {{{hex_cp(first)}, {hex_cp(last)}, {delta}, {stride}}},")
    out.append("};")
    out.append("")
    out.append("// Unconditional upper-case mappings to two or three characters, sorted by code point; unused")
    out.append("// places of `upper` are 0.")
    out.append("struct SpecialUpper {")
    out.append("  char32_t code;")
    out.append("  char32_t upper[3];")
    out.append("};")
    out.append("")
    out.append(f"inline constexpr SpecialUpper kSpecialUpper[{len(specials)}] = {{")
    for code in sorted(specials):
        parts = specials[code] + [0] * (3 - len(specials[code]))
        out.append(f"    {{{hex_cp(code)}, {{{', '.join(hex_cp(c) for c in parts)}}}}},")
    out.append("};")
    for name, ranges in properties:
        out.append("")
        out.append(f"inline constexpr Range k{name.replace('_', '')}[{len(ranges)}] = {{")
        for first, last in ranges:
            out.append(f"    {{{hex_cp(first)}, {hex_cp(last)}}},")
        out.append("};")
    out.append("")
    out.append("}  // namespace hv::net::unicode_tables")
    out.append("")
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--unicode-dir", required=True)
    parser.add_argument("--output", required=True)
    args = parser.parse_args()

    prop_list = os.path.join(args.unicode_dir, "PropList.txt")
    derived = os.path.join(args.unicode_dir, "DerivedCoreProperties.txt")
    version = database_version(read_lines(prop_list), prop_list)
    derived_version = database_version(read_lines(derived), derived)
    if derived_version != version:
        fail(f"{prop_list} is version {version} but {derived} is {derived_version}")

    unicode_data = os.path.join(args.unicode_dir, "UnicodeData.txt")
    lowers = case_ranges(case_mappings(unicode_data, 13), "lower-case")
    uppers = case_ranges(case_mappings(unicode_data, 12), "upper-case")
    specials = special_upper(os.path.join(args.unicode_dir, "SpecialCasing.txt"))
    properties = [
        ("White_Space", property_ranges(prop_list, "White_Space")),
        ("Uppercase", property_ranges(derived, "Uppercase")),
        ("Lowercase", property_ranges(derived, "Lowercase")),
        ("Bidi_Control", property_ranges(prop_list, "Bidi_Control")),
        ("Format", category_ranges(unicode_data, "Cf")),
    ]
    text = render(version, lowers, uppers, specials, properties)

    os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)
    temp = args.output + ".tmp"
    with open(temp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(temp, args.output)


if __name__ == "__main__":
    main()
