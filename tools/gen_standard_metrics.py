#!/usr/bin/env python3
"""Write the widths and metrics of the fourteen standard fonts, taken from
the AFM files of their URW equivalents, and the Symbol glyph table.

usage: gen_standard_metrics.py LATIN_TABLE.cpp AFM_DIR OUTPUT

LATIN_TABLE.cpp holds the Latin glyph names as {"name", 0x... rows of the
LatinGlyphs array, in the order the widths are written. Layout of OUTPUT (little-endian):
  u16 Latin count N; 12 x N s16 widths (fonts 1 to 12, Latin order);
  u16 Symbol count S; S x (u8 code, u16 Unicode, s16 width, u8 length, name)
      in byte order of the names;
  223 x s16 ZapfDingbats widths of codes 32 to 254;
  14 x 7 s16: font bounding box (4), cap height, x height, italic angle x 10.
"""
import os
import re
import struct
import sys

from fontTools import agl

# Standard font number - 1 -> URW font.
FONTS = [
    "NimbusMonoPS-Regular", "NimbusMonoPS-Bold", "NimbusMonoPS-BoldItalic", "NimbusMonoPS-Italic",
    "NimbusSans-Regular", "NimbusSans-Bold", "NimbusSans-BoldItalic", "NimbusSans-Italic",
    "NimbusRoman-Regular", "NimbusRoman-Bold", "NimbusRoman-Italic", "NimbusRoman-BoldItalic",
    "StandardSymbolsPS", "D050000L",
]
# The URW Symbol font places "apple" at 128, where the Symbol font's own
# encoding has no glyph; it is left out of the Symbol table.
SYMBOL_LEFT_OUT = {"apple"}
# ZapfDingbats codes without a glyph get the width of a missing glyph.
MISSING_WIDTH = 750


def read_afm(path):
    header, glyphs = {}, []
    with open(path, encoding="latin-1") as f:
        in_metrics = False
        for line in f:
            line = line.strip()
            if line.startswith("StartCharMetrics"):
                in_metrics = True
            elif line.startswith("EndCharMetrics"):
                in_metrics = False
            elif in_metrics and line.startswith("C "):
                fields = {}
                for part in line.split(";"):
                    words = part.split()
                    if words:
                        fields[words[0]] = words[1:]
                glyphs.append((int(fields["C"][0]), fields["N"][0], round(float(fields["WX"][0]))))
            elif not in_metrics and " " in line:
                key, value = line.split(" ", 1)
                header[key] = value
    return header, glyphs


def main() -> int:
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    table, afm_dir, output = sys.argv[1:]
    with open(table, encoding="ascii") as f:
        source = f.read()
    body = source[source.index("LatinGlyphs[") :]
    latin = re.findall(r'\{"([^"]+)", 0x', body[: body.index("};")])
    if len(latin) != 229:
        raise SystemExit(f"gen_standard_metrics: {len(latin)} Latin names in {table}, expected 229")
    fonts = [read_afm(os.path.join(afm_dir, name + ".afm")) for name in FONTS]

    out = bytearray(struct.pack("<H", len(latin)))
    for number in range(12):
        widths = {name: width for _, name, width in fonts[number][1]}
        for name in latin:
            if name not in widths:
                raise SystemExit(f"gen_standard_metrics: {FONTS[number]} lacks {name}")
            out += struct.pack("<h", widths[name])

    symbols = sorted(((name, code, width) for code, name, width in fonts[12][1]
                      if code >= 0 and name not in SYMBOL_LEFT_OUT),
                     key=lambda g: g[0].encode("ascii"))
    out += struct.pack("<H", len(symbols))
    for name, code, width in symbols:
        unicode = agl.AGL2UV.get(name) or agl.LEGACY_AGL2UV[name][0]
        raw = name.encode("ascii")
        out += struct.pack("<BHhB", code, unicode, width, len(raw)) + raw

    dingbats = {code: width for code, _, width in fonts[13][1] if code >= 0}
    for code in range(32, 255):
        out += struct.pack("<h", dingbats.get(code, MISSING_WIDTH))

    for header, _ in fonts:
        box = [round(float(v)) for v in header["FontBBox"].split()]
        out += struct.pack("<7h", *box, round(float(header.get("CapHeight", 0))),
                           round(float(header.get("XHeight", 0))),
                           round(float(header.get("ItalicAngle", 0)) * 10))
    with open(output, "wb") as f:
        f.write(bytes(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
