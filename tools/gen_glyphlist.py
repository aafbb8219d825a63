#!/usr/bin/env python3
"""Write the glyph list: every name of the Adobe Glyph List with one 16-bit
Unicode value, sorted by name and grouped by first character.

usage: gen_glyphlist.py OUTPUT

Layout: an index of 58 entries of 3 bytes, one per first byte from "A" (65)
to "z" (122), each the 1-based offset of the group's first entry as a 24-bit
little-endian number (0 for a first byte no name starts with); then the
entries, each a length byte L, L bytes of the name and the value as 16-bit
little-endian.
"""
import sys

from fontTools import agl

FIRST, LAST = ord("A"), ord("z")
INDEX_SIZE = 3 * (LAST - FIRST + 1)


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    table = agl.LEGACY_AGL2UV  # name -> list of code points, first one preferred
    names = sorted(table, key=lambda n: n.encode("ascii"))
    index = bytearray(INDEX_SIZE)
    body = bytearray()
    for name in names:
        raw = name.encode("ascii")
        if not (FIRST <= raw[0] <= LAST) or len(raw) > 255:
            raise SystemExit(f"gen_glyphlist: unexpected glyph name {name!r}")
        value = table[name][0]
        if value > 0xFFFF:
            raise SystemExit(f"gen_glyphlist: {name} lies beyond 16 bits")
        slot = 3 * (raw[0] - FIRST)
        if index[slot:slot + 3] == b"\0\0\0":
            index[slot:slot + 3] = (INDEX_SIZE + len(body) + 1).to_bytes(3, "little")
        body += bytes([len(raw)]) + raw + value.to_bytes(2, "little")
    with open(sys.argv[1], "wb") as out:
        out.write(bytes(index) + bytes(body))
    return 0


if __name__ == "__main__":
    sys.exit(main())
