# Prints the outline of every glyph of a Type 1 (.t1/.pfb/.pfa) or OpenType
# CFF font as fontTools records it, one glyph per line:
#   name<TAB>op x y ...;op x y ...
# Components (seac accents) are decomposed. Used as the oracle of the
# outline tests; run with the system Python that has fontTools.
import sys

from fontTools.pens.recordingPen import DecomposingRecordingPen


def glyph_set(path):
    if path.endswith(".otf"):
        from fontTools.ttLib import TTFont
        return TTFont(path).getGlyphSet()
    from fontTools.t1Lib import T1Font
    font = T1Font(path)
    font.parse()
    return font.getGlyphSet()


def main():
    gs = glyph_set(sys.argv[1])
    out = []
    for name in sorted(gs.keys()):
        pen = DecomposingRecordingPen(gs)
        gs[name].draw(pen)
        ops = []
        for op, args in pen.value:
            nums = []
            for pt in args:
                nums.extend(pt)
            ops.append(" ".join([op] + ["%.6f" % v for v in nums]))
        out.append(name + "\t" + ";".join(ops))
    sys.stdout.write("\n".join(out) + "\n")


main()
