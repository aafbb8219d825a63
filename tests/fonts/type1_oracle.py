# Oracle of the Type 1 and CFF tests, run with the system Python that has
# fontTools.
#
#   type1_oracle.py FONT        prints the outline of every glyph of a Type 1
#                               program (.t1, .pfb, .pfa, or clear text and
#                               binary portions as a PDF embeds them), an
#                               OpenType CFF font (.otf) or a bare CFF program
#                               (.cff), one glyph per line:
#                                 name<TAB>op x y ...;op x y ...
#                               Components (accents) are decomposed; the
#                               glyphs of a CID-keyed font are named "CID:n".
#   type1_oracle.py list        reads qpdf --json=2 output on standard input
#                               and prints one line per embedded font program:
#                                 object key length1 length2 length3
#                               (key FontFile or FontFile3/Subtype).
import json
import sys

from fontTools.pens.recordingPen import DecomposingRecordingPen


def glyph_set(path):
    """The glyphs of the font and its FontMatrix."""
    if path.endswith(".otf"):
        from fontTools.ttLib import TTFont
        font = TTFont(path)
        return font.getGlyphSet(), font["CFF "].cff.topDictIndex[0].FontMatrix
    if path.endswith(".cff"):
        from fontTools.cffLib import CFFFontSet
        import io
        cff = CFFFontSet()
        with open(path, "rb") as f:
            cff.decompile(io.BytesIO(f.read()), None)
        top = cff[cff.fontNames[0]]
        return top.CharStrings, top.FontMatrix
    from fontTools.t1Lib import T1Font
    font = T1Font(path)
    font.parse()
    return font.getGlyphSet(), font.font.get("FontMatrix")


def outline_matrix(matrix):
    """What a FontMatrix does beyond its scale (the slant of an oblique
    face), as readers draw it: the matrix divided by its first element."""
    try:
        values = [float(v) for v in matrix]
    except (TypeError, ValueError):
        return None
    if len(values) != 6 or values[0] == 0:
        return None
    g = [v / values[0] for v in values]
    return None if g == [1, 0, 0, 1, 0, 0] else g


def our_name(name):
    if name.startswith("cid") and name[3:].isdigit():
        return "CID:%d" % int(name[3:])
    return name


def outlines(path):
    gs, matrix = glyph_set(path)
    g = outline_matrix(matrix)
    out = []
    for name in sorted(gs.keys()):
        pen = DecomposingRecordingPen(gs)
        try:
            gs[name].draw(pen)
        except Exception:
            continue
        ops = []
        for op, args in pen.value:
            nums = []
            for x, y in args:
                if g is not None:
                    x, y = g[0] * x + g[2] * y + g[4], g[1] * x + g[3] * y + g[5]
                nums.extend((x, y))
            ops.append(" ".join([op] + ["%.6f" % v for v in nums]))
        out.append(our_name(name) + "\t" + ";".join(ops))
    sys.stdout.write("\n".join(out) + "\n")


def list_fonts():
    objs = json.load(sys.stdin)["qpdf"][1]

    def res(v):
        for _ in range(8):
            if not (isinstance(v, str) and v.endswith(" R")):
                break
            o = objs.get("obj:" + v)
            if not isinstance(o, dict):
                return None
            v = o["value"] if "value" in o else o.get("stream", {}).get("dict")
        return v

    def num(v):
        v = res(v)
        return int(v) if isinstance(v, (int, float)) and not isinstance(v, bool) else 0

    seen = set()
    for k, v in objs.items():
        if not (k.startswith("obj:") and isinstance(v, dict) and isinstance(v.get("value"), dict)):
            continue
        d = v["value"]
        for key in ("/FontFile", "/FontFile3"):
            ref = d.get(key)
            if not (isinstance(ref, str) and ref.endswith(" R")) or ref in seen:
                continue
            o = objs.get("obj:" + ref)
            if not (isinstance(o, dict) and "stream" in o):
                continue
            seen.add(ref)
            sd = o["stream"]["dict"]
            kind = key[1:]
            if key == "/FontFile3":
                sub = res(sd.get("/Subtype"))
                kind += "/" + (sub[1:] if isinstance(sub, str) else "-")
            print(ref.split()[0], kind, num(sd.get("/Length1")), num(sd.get("/Length2")), num(sd.get("/Length3")))


if sys.argv[1] == "list":
    list_fonts()
else:
    outlines(sys.argv[1])
