#!/usr/bin/env python3
"""CID -> Unicode table of a character collection, made by inverting the
UTF-32 CMaps of that collection.

usage: gen_cid_to_unicode.py CMAP[,CMAP...] COUNT OUTPUT

The horizontal CMap gives the CIDs of ordinary forms; the vertical one adds
the CIDs of the vertical forms, which take the code points they stand in for.

Writes COUNT 16-bit little-endian values, the k-th being the Unicode value
of CID k, 0 when the CMap maps no code point of the Basic Multilingual Plane
to it; CID 0 is U+FFFD. Where several code points map to one CID the
ordinary character is taken over radicals, compatibility ideographs and
forms and private use, then the smallest code point.
"""
import re
import sys

TOKEN = re.compile(rb"<([0-9A-Fa-f]+)>|(-?\d+)|([A-Za-z]+)")


def entries(text):
    """(low, high, cid) of every cidchar and cidrange entry."""
    section = None
    pending = []
    for line in text.split(b"\n"):
        line = line.split(b"%", 1)[0]
        for m in TOKEN.finditer(line):
            hexa, num, word = m.groups()
            if word:
                if word in (b"begincidchar", b"begincidrange"):
                    section, pending = word, []
                elif word.startswith(b"end"):
                    section = None
                continue
            if section is None:
                continue
            pending.append(int(hexa, 16) if hexa else int(num))
            need = 2 if section == b"begincidchar" else 3
            if len(pending) == need:
                if need == 2:
                    yield pending[0], pending[0], pending[1]
                else:
                    yield pending[0], pending[1], pending[2]
                pending = []


# Blocks whose characters stand in for an ordinary character elsewhere.
SECONDARY = [
    (0x2E80, 0x2FDF),  # CJK radicals supplement, Kangxi radicals
    (0x3300, 0x33FF),  # CJK compatibility
    (0xE000, 0xF8FF),  # private use
    (0xF900, 0xFAFF),  # CJK compatibility ideographs
    (0xFE10, 0xFE1F),  # vertical forms
    (0xFE30, 0xFE4F),  # CJK compatibility forms
]


def rank(code):
    secondary = any(lo <= code <= hi for lo, hi in SECONDARY)
    return (1 if secondary else 0, code)


def main() -> int:
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    sources, count, target = sys.argv[1].split(","), int(sys.argv[2]), sys.argv[3]
    table = [0] * count
    # A later CMap only fills the CIDs the earlier ones leave without a
    # character (the vertical CMap maps some arrows and lines to CIDs that
    # are other characters when set horizontally).
    for source in sources:
        with open(source, "rb") as f:
            text = f.read()
        found = [0] * count
        for low, high, cid in entries(text):
            for code in range(low, high + 1):
                k = cid + code - low
                if not 0 <= k < count or code > 0xFFFF or 0xD800 <= code <= 0xDFFF:
                    continue
                if found[k] == 0 or rank(code) < rank(found[k]):
                    found[k] = code
        for k in range(count):
            if table[k] == 0:
                table[k] = found[k]
    table[0] = 0xFFFD
    with open(target, "wb") as out:
        out.write(b"".join(v.to_bytes(2, "little") for v in table))
    return 0


if __name__ == "__main__":
    sys.exit(main())
