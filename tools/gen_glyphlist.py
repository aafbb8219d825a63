#!/usr/bin/env python3
"""Write the glyph list: every name of the Adobe Glyph List with one 16-bit
Unicode value, sorted by name.

usage: gen_glyphlist.py OUTPUT

Layout: the entries, each a length byte L, L bytes of the name and the value
as 16-bit little-endian, in the names' byte order; then where each entry
starts, in the same order, each 32-bit little-endian; then their count,
32-bit little-endian, last. A name is looked up by halving the offsets where
they lie, with nothing built first.
"""
import sys

from fontTools import agl


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    table = agl.LEGACY_AGL2UV  # name -> list of code points, first one preferred
    names = sorted(table, key=lambda n: n.encode("ascii"))
    body = bytearray()
    offsets = bytearray()
    for name in names:
        raw = name.encode("ascii")
        if not raw or len(raw) > 255:
            raise SystemExit(f"gen_glyphlist: unexpected glyph name {name!r}")
        value = table[name][0]
        if value > 0xFFFF:
            raise SystemExit(f"gen_glyphlist: {name} lies beyond 16 bits")
        offsets += len(body).to_bytes(4, "little")
        body += bytes([len(raw)]) + raw + value.to_bytes(2, "little")
    offsets += len(names).to_bytes(4, "little")
    with open(sys.argv[1], "wb") as out:
        out.write(bytes(body) + bytes(offsets))
    return 0


if __name__ == "__main__":
    sys.exit(main())
