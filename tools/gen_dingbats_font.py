#!/usr/bin/env python3
"""Build the TrueType font that stands in for ZapfDingbats from URW's
metric-compatible dingbats face (D050000L, whose glyphs carry the
ZapfDingbats names and widths).

usage: gen_dingbats_font.py D050000L.otf OUTPUT

Every ZapfDingbats glyph name (a1 to a206) gets the outline the source face
draws under that name (cubic curves turned into quadratic ones, within a
thousandth of the em), flattened to simple glyphs. The (3, 1) character map
maps the Unicode value of each name, with the ornamental brackets at their
private-use values U+F8D7 to U+F8E4, and the post table keeps the names.
"""
import sys

from fontTools import agl
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.cu2quPen import Cu2QuPen
from fontTools.pens.recordingPen import DecomposingRecordingPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont

# The ornamental brackets U+2768 to U+2775 are mapped at U+F8D7 onwards.
BRACKETS_FIRST, BRACKETS_LAST, BRACKETS_PRIVATE = 0x2768, 0x2775, 0xF8D7


def dingbat_names():
    """(name, mapped Unicode value) per glyph."""
    result = []
    for number in range(1, len(agl._AGL_ZAPF_DINGBATS)):
        name = f"a{number}"
        char = agl._zapfDingbatsToUnicode(name)
        if not char:
            continue
        mapped = ord(char)
        if BRACKETS_FIRST <= mapped <= BRACKETS_LAST:
            mapped = BRACKETS_PRIVATE + mapped - BRACKETS_FIRST
        result.append((name, mapped))
    return result


def main() -> int:
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    source_path, output = sys.argv[1:]
    source = TTFont(source_path)
    glyph_set = source.getGlyphSet()
    hmtx = source["hmtx"]

    order = [".notdef", "space"]
    cmap = {0x20: "space"}
    glyphs, metrics = {}, {}

    def take(new_name, source_name):
        recorder = DecomposingRecordingPen(glyph_set)
        glyph_set[source_name].draw(recorder)
        pen = TTGlyphPen(None)
        recorder.replay(Cu2QuPen(pen, max_err=source["head"].unitsPerEm / 1000, reverse_direction=True))
        glyphs[new_name] = pen.glyph()
        metrics[new_name] = hmtx[source_name]

    take(".notdef", ".notdef")
    take("space", "space")
    for name, mapped in dingbat_names():
        if name not in glyph_set:
            raise SystemExit(f"gen_dingbats_font: {source_path} lacks the glyph {name}")
        take(name, name)
        order.append(name)
        cmap[mapped] = name

    head = source["head"]
    hhea = source["hhea"]
    builder = FontBuilder(head.unitsPerEm, isTTF=True)
    builder.setupGlyphOrder(order)
    builder.setupCharacterMap(cmap)
    builder.setupGlyf(glyphs)
    for name, glyph in glyphs.items():
        glyph.recalcBounds(builder.font["glyf"])
        metrics[name] = (metrics[name][0], getattr(glyph, "xMin", 0))
    builder.setupHorizontalMetrics(metrics)
    builder.setupHorizontalHeader(ascent=hhea.ascent, descent=hhea.descent)
    builder.setupNameTable({"familyName": "CVNDingbats", "styleName": "Regular",
                            "psName": "CVNDingbats", "version": "Version 1.0"})
    builder.setupOS2(sTypoAscender=hhea.ascent, sTypoDescender=hhea.descent,
                     usWinAscent=hhea.ascent, usWinDescent=-hhea.descent)
    builder.setupPost(keepGlyphNames=True)
    builder.font["head"].created = builder.font["head"].modified = 0
    builder.save(output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
