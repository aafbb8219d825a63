#!/usr/bin/python3
"""Damages the first embedded font program of a PDF the way real files are
damaged, and writes the PDF again.

    damage_font.py IN.pdf DAMAGE OUT.pdf

The PDF is rewritten by qpdf in its QDF form (streams plain, one object at a
time), the font program's bytes are changed, and fix-qdf mends the stream
lengths. DAMAGE is one of the names in DAMAGES below; a damage that does not
fit the font's kind exits with status 2.
"""
import io
import re
import struct
import subprocess
import sys
import tempfile

from fontTools.cffLib import CFFFontSet
from fontTools.ttLib import TTFont


# --- sfnt (TrueType) -------------------------------------------------------

def sfnt_directory(data):
    count = struct.unpack(">H", data[4:6])[0]
    entries = []
    for i in range(count):
        at = 12 + 16 * i
        tag, _, offset, length = struct.unpack(">4sLLL", data[at:at + 16])
        entries.append((at, tag, offset, length))
    return entries


def sfnt_entry(data, tag):
    for entry in sfnt_directory(data):
        if entry[1] == tag:
            return entry
    raise SystemExit(2)


def rename_table(data, tag, new):
    at = sfnt_entry(data, tag)[0]
    return data[:at] + new + data[at + 4:]


def move_table_offset(data, tag, delta):
    at, _, offset, _ = sfnt_entry(data, tag)
    return data[:at + 8] + struct.pack(">L", offset + delta) + data[at + 12:]


def cut_table(data, tag, keep):
    """Cuts the font short inside a table: what follows is gone."""
    _, _, offset, length = sfnt_entry(data, tag)
    return data[:offset + int(length * keep)]


def cmap_only(data, platform, encoding):
    """Keeps the cmap subtables of one platform and encoding; a (3, 0) one is
    made from the Unicode map, its codes moved to F000 + the low byte."""
    font = TTFont(io.BytesIO(data))
    cmap = font["cmap"]
    unicode_map = font.getBestCmap() or {}
    if platform == 3 and encoding == 0:
        from fontTools.ttLib.tables._c_m_a_p import cmap_format_4
        table = cmap_format_4(4)
        table.platformID, table.platEncID, table.language = 3, 0, 0
        table.cmap = {0xF000 + (code & 0xFF): glyph for code, glyph in unicode_map.items() if code < 0x100}
        cmap.tables = [table]
    elif platform == 1 and encoding == 0:
        from fontTools.ttLib.tables._c_m_a_p import cmap_format_6
        table = cmap_format_6(6)
        table.platformID, table.platEncID, table.language = 1, 0, 0
        table.cmap = {code: glyph for code, glyph in unicode_map.items() if 0x20 <= code < 0x7F}
        cmap.tables = [table]
    out = io.BytesIO()
    font.save(out)
    return out.getvalue()


# --- CFF --------------------------------------------------------------------

def cff_offsize(data, size):
    """The header's offset size byte (the fourth) set to a wrong value."""
    return data[:3] + bytes([size]) + data[4:]


def cff_name_count(data, count):
    """The Name INDEX count (right after the header) set to count."""
    at = data[2]
    return data[:at] + bytes([count >> 8, count & 0xFF]) + data[at + 2:]


def cff_break_charstrings(data):
    """Every glyph but .notdef gets a charstring that ends before it draws:
    an operator with too few operands and no endchar."""
    fonts = CFFFontSet()
    fonts.decompile(io.BytesIO(data), None)
    top = fonts[fonts.fontNames[0]]
    strings = top.CharStrings
    for name in list(strings.keys()):
        if name in (".notdef", "space", "cid00000"):
            continue
        cs = strings[name]
        cs.decompile()
        cs.program = [100, "rlineto", "rrcurveto"]  # one operand short, no endchar
        cs.bytecode = None
    out = io.BytesIO()
    fonts.compile(out, type("Font", (), {"recalcBBoxes": False})())
    return out.getvalue()


# --- Type 1 -----------------------------------------------------------------

def type1_cut(data, keep):
    """The encrypted part cut short; the length entries still name it whole."""
    at = data.find(b"eexec")
    if at < 0:
        raise SystemExit(2)
    start = at + len(b"eexec")
    while start < len(data) and data[start] in b"\r\n \t":
        start += 1
    return data[:start + int((len(data) - start) * keep)]


DAMAGES = {
    "none": ("any", lambda d: d),
    "tt-no-cmap": ("FontFile2", lambda d: rename_table(d, b"cmap", b"xmap")),
    "tt-cmap-mac-only": ("FontFile2", lambda d: cmap_only(d, 1, 0)),
    "tt-cmap-symbol-only": ("FontFile2", lambda d: cmap_only(d, 3, 0)),
    "tt-no-glyf": ("FontFile2", lambda d: rename_table(d, b"glyf", b"xglf")),
    "tt-glyf-cut": ("FontFile2", lambda d: cut_table(d, b"glyf", 0.5)),
    "tt-loca-moved": ("FontFile2", lambda d: move_table_offset(d, b"loca", 2)),
    "tt-glyf-moved": ("FontFile2", lambda d: move_table_offset(d, b"glyf", 7)),
    "tt-head-moved": ("FontFile2", lambda d: move_table_offset(d, b"head", 12)),
    "tt-cut-directory": ("FontFile2", lambda d: d[:40]),
    "cff-offsize-0": ("FontFile3", lambda d: cff_offsize(d, 0)),
    "cff-offsize-5": ("FontFile3", lambda d: cff_offsize(d, 5)),
    "cff-charstrings": ("FontFile3", cff_break_charstrings),
    "cff-name-count": ("FontFile3", lambda d: cff_name_count(d, 0xFFFF)),
    "cff-header-zeros": ("FontFile3", lambda d: bytes(8) + d[8:]),
    "cff-cut": ("FontFile3", lambda d: d[:len(d) // 2]),
    "t1-eexec-cut": ("FontFile", lambda d: type1_cut(d, 0.5)),
    "t1-eexec-gone": ("FontFile", lambda d: type1_cut(d, 0.0)),
}


def main():
    source, damage, target = sys.argv[1:4]
    kind, change = DAMAGES[damage]
    with tempfile.TemporaryDirectory() as work:
        qdf = work + "/in.qdf"
        subprocess.run(["qpdf", "--qdf", "--object-streams=disable", "--stream-data=uncompress",
                        "--decode-level=generalized", source, qdf], check=False)
        with open(qdf, "rb") as f:
            pdf = f.read()
        found = re.search(rb"/(FontFile[23]?) (\d+) 0 R", pdf)
        if not found or (kind != "any" and found.group(1).decode() != kind):
            raise SystemExit(2)
        head = re.search(rb"\n%d 0 obj\n" % int(found.group(2)), pdf)
        begin = pdf.index(b"stream\n", head.end()) + len(b"stream\n")
        end = pdf.index(b"endstream", begin)
        # QDF ends stream data with a newline of its own.
        data = pdf[begin:end]
        if data.endswith(b"\n"):
            data = data[:-1]
        pdf = pdf[:begin] + change(data) + b"\n" + pdf[end:]
        with open(work + "/damaged.qdf", "wb") as f:
            f.write(pdf)
        fixed = subprocess.run(["fix-qdf", work + "/damaged.qdf"], capture_output=True, check=True).stdout
        with open(work + "/fixed.qdf", "wb") as f:
            f.write(fixed)
        subprocess.run(["qpdf", work + "/fixed.qdf", target], check=False)


if __name__ == "__main__":
    main()
