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
    if path.endswith(".otf"):
        from fontTools.ttLib import TTFont
        return TTFont(path).getGlyphSet()
    if path.endswith(".cff"):
        from fontTools.cffLib import CFFFontSet
        import io
        cff = CFFFontSet()
        with open(path, "rb") as f:
            cff.decompile(io.BytesIO(f.read()), None)
        top = cff[cff.fontNames[0]]
        return top.CharStrings
    from fontTools.t1Lib import T1Font
    font = T1Font(path)
    font.parse()
    return font.getGlyphSet()


def our_name(name):
    if name.startswith("cid") and name[3:].isdigit():
        return "CID:%d" % int(name[3:])
    return name


def outlines(path):
    gs = glyph_set(path)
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
            for pt in args:
                nums.extend(pt)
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
