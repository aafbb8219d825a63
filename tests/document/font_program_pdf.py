#!/usr/bin/python3
"""Writes a one-page PDF whose text is drawn by a font program made here
from an installed URW face, in one of the forms real files take.

    font_program_pdf.py CASE OUT.pdf

The programs are subsets of Nimbus Sans (fonts-urw-base35), cut with
fontTools, so every peer reader draws the same glyphs. CASE is one of the
names in CASES below.
"""
import io
import re
import sys

from fontTools import subset
from fontTools.cffLib import FDArrayIndex, FDSelect, FontDict
from fontTools.misc import eexec
from fontTools.ttLib import TTFont

URW_OTF = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"
URW_T1 = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1"
LIBERATION = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf"
TEXT = "Hello world"
# The PDF's name for the face: one no installed font answers to, described
# as a serif face, so that a stand-in shows.
FACE = "ABCDEF+CorvanSample"
# Licence text as open font licences write it: its parentheses do not pair.
NOTICE = "Licensed under the SIL Open Font License 1.1 (see clauses 1) and 2) of it)."


class _NoBoxes:
    recalcBBoxes = False


def subset_font(text, source=URW_OTF):
    font = TTFont(source)
    options = subset.Options()
    options.desubroutinize = True
    options.notdef_outline = True
    options.glyph_names = True
    subsetter = subset.Subsetter(options)
    subsetter.populate(text=text)
    subsetter.subset(font)
    return font


def cff_bytes(cff):
    out = io.BytesIO()
    cff.compile(out, _NoBoxes())
    return out.getvalue()


def widths_by_glyph(font):
    scale = 1000.0 / font["head"].unitsPerEm
    return {name: round(adv * scale) for name, (adv, _) in font["hmtx"].metrics.items()}


def cid_keyed(font):
    """The subset's CFF made CID-keyed (Adobe-Identity-0, one font DICT),
    glyph i being CID i. Returns the program and the glyph order."""
    cff = font["CFF "].cff
    top = cff.topDictIndex[0]
    order = font.getGlyphOrder()
    names = [".notdef"] + ["cid%05d" % i for i in range(1, len(order))]
    strings = top.CharStrings
    strings.charStrings = {names[order.index(n)]: i for n, i in strings.charStrings.items()}
    top.charset = names
    top.ROS = ("Adobe", "Identity", 0)
    top.CIDCount = len(order)
    fd_array = FDArrayIndex()
    fd_array.strings = None
    fd_array.GlobalSubrs = top.GlobalSubrs
    top.GlobalSubrs.fdArray = fd_array
    strings.charStringsIndex.fdArray = fd_array
    fd = FontDict()
    fd.setCFF2(False)
    fd.Private = top.Private
    fd.FontMatrix = [0.001, 0, 0, 0.001, 0, 0]
    del top.rawDict["Private"]
    del top.Private
    fd_array.append(fd)
    top.FDArray = fd_array
    select = FDSelect()
    select.format = 3
    select.gidArray = [0] * len(order)
    top.FDSelect = select
    return top, order


def to_unicode(chars):
    """A ToUnicode CMap of two-byte codes."""
    entries = "".join("<%04X> <%04X>\n" % (code, ord(char)) for code, char in sorted(chars.items()))
    return ("/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Adobe-Identity-UCS def "
            "/CMapType 2 def 1 begincodespacerange <0000> <FFFF> endcodespacerange\n%d beginbfchar\n%s"
            "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end" % (len(chars), entries)).encode()


def pdf_string(text):
    return "(" + text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)") + ")"


def write_pdf(path, font_objects, content):
    """font_objects: list of (body bytes) for objects 5 on; object 5 is the
    font resource. Objects 1-4: catalog, pages, page, content."""
    content = content.encode("latin-1")
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 240 60] /Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> "
        b"/Contents 4 0 R >>",
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
    ] + font_objects
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open(path, "wb") as f:
        f.write(out)


def stream(dictionary, data):
    return b"<< %s /Length %d >>\nstream\n" % (dictionary.encode(), len(data)) + data + b"\nendstream"


DESCRIPTOR = ("/Type /FontDescriptor /FontName /%s /Flags 34 /FontBBox [-200 -300 1100 1000] /ItalicAngle %s "
              "/Ascent 729 /Descent -218 /CapHeight 729 /StemV 80 %s")


def cid_cff_case(path):
    """Text in a CID-keyed CFF font whose Notice string holds the licence
    text above."""
    font = subset_font(TEXT)
    top, order = cid_keyed(font)
    top.Notice = NOTICE
    program = cff_bytes(font["CFF "].cff)
    widths = widths_by_glyph(font)
    cids = [order.index(font.getBestCmap()[ord(c)]) for c in TEXT]
    w = " ".join("%d [%d]" % (cid, widths[order[cid]]) for cid in sorted(set(cids)))
    objects = [
        b"<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+CorvanSample /Encoding /Identity-H "
        b"/DescendantFonts [6 0 R] /ToUnicode 9 0 R >>",
        ("<< /Type /Font /Subtype /CIDFontType0 /BaseFont /ABCDEF+CorvanSample /CIDSystemInfo << /Registry "
         "(Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 7 0 R /DW 500 /W [%s] >>" % w).encode(),
        ("<< " + DESCRIPTOR % (FACE, "0", "/FontFile3 8 0 R") + " >>").encode(),
        stream("/Subtype /CIDFontType0C", program),
        stream("", to_unicode(dict(zip(cids, TEXT)))),
    ]
    hexcodes = "".join("%04X" % cid for cid in cids)
    write_pdf(path, objects, "BT /F1 30 Tf 12 18 Td <%s> Tj ET" % hexcodes)


def simple_font_objects(name, widths_by_code, descriptor_extra, italic_angle="0"):
    first = min(widths_by_code)
    last = max(widths_by_code)
    widths = " ".join(str(widths_by_code.get(code, 0)) for code in range(first, last + 1))
    return [
        ("<< /Type /Font /Subtype /Type1 /BaseFont /%s /FirstChar %d /LastChar %d /Widths [%s] "
         "/Encoding /WinAnsiEncoding /FontDescriptor 6 0 R >>" % (name, first, last, widths)).encode(),
        ("<< " + DESCRIPTOR % (name, italic_angle, descriptor_extra) + " >>").encode(),
    ]


def type1c_case(path, change=lambda program: program, matrix=None, italic_angle="0"):
    """Text in a Type1C font (a bare CFF program), changed by change."""
    font = subset_font(TEXT)
    top = font["CFF "].cff.topDictIndex[0]
    if matrix is not None:
        top.FontMatrix = matrix
    program = change(cff_bytes(font["CFF "].cff))
    widths = widths_by_glyph(font)
    cmap = font.getBestCmap()
    by_code = {ord(c): widths[cmap[ord(c)]] for c in TEXT}
    objects = simple_font_objects(FACE, by_code, "/FontFile3 7 0 R", italic_angle)
    objects.append(stream("/Subtype /Type1C", program))
    write_pdf(path, objects, "BT /F1 30 Tf 12 18 Td %s Tj ET" % pdf_string(TEXT))


def name_index_count(program, count):
    """The Name INDEX count (after the header) set to count."""
    at = program[2]
    return program[:at] + bytes([count >> 8, count & 0xFF]) + program[at + 2:]


def type1_case(path, change):
    """Text in a Type 1 font (FontFile) whose decrypted private part is
    changed by change."""
    with open(URW_T1, "rb") as f:
        data = f.read()
    marker = data.index(b"eexec") + len(b"eexec")
    while data[marker:marker + 1] in (b"\r", b"\n"):
        marker += 1
    clear = data[:marker]
    zeros = data.index(b"0000000000", marker)
    encrypted = data[marker:zeros]
    if re.fullmatch(rb"[0-9A-Fa-f\s]+", encrypted):
        encrypted = bytes.fromhex(re.sub(rb"\s", b"", encrypted).decode())
    trailer = data[zeros:]
    private, _ = eexec.decrypt(encrypted, 55665)
    private = change(private)
    encrypted, _ = eexec.encrypt(private, 55665)
    font = TTFont(URW_OTF)
    widths = widths_by_glyph(font)
    cmap = font.getBestCmap()
    by_code = {ord(c): widths[cmap[ord(c)]] for c in TEXT}
    objects = simple_font_objects(FACE, by_code, "/FontFile 7 0 R")
    objects.append(stream("/Length1 %d /Length2 %d /Length3 %d" % (len(clear), len(encrypted), len(trailer)),
                          clear + encrypted + trailer))
    write_pdf(path, objects, "BT /F1 30 Tf 12 18 Td %s Tj ET" % pdf_string(TEXT))


def symbolic_truetype_case(path):
    """Text in a TrueType font flagged symbolic whose only cmap is a Unicode
    one, under a Differences encoding that puts the letters at codes 1 on,
    which the cmap does not hold."""
    font = subset_font(TEXT, LIBERATION)
    font["cmap"].tables = [table for table in font["cmap"].tables if (table.platformID, table.platEncID) == (3, 1)]
    out = io.BytesIO()
    font.save(out)
    program = out.getvalue()
    widths = widths_by_glyph(font)
    cmap = font.getBestCmap()
    letters = sorted(set(TEXT))
    by_code = {k + 1: widths[cmap[ord(c)]] for k, c in enumerate(letters)}
    names = " ".join("/space" if c == " " else "/" + cmap[ord(c)] for c in letters)
    objects = simple_font_objects(FACE, by_code, "/FontFile2 7 0 R")
    objects[0] = objects[0].replace(b"/Subtype /Type1", b"/Subtype /TrueType").replace(
        b"/Encoding /WinAnsiEncoding", b"/Encoding << /Type /Encoding /Differences [1 " + names.encode() + b"] >>")
    objects[1] = objects[1].replace(b"/Flags 34", b"/Flags 4")
    objects.append(stream("/Length1 %d" % len(program), program))
    codes = "".join("%02X" % (letters.index(c) + 1) for c in TEXT)
    write_pdf(path, objects, "BT /F1 30 Tf 12 18 Td <%s> Tj ET" % codes)


def undefined_codes_case(path):
    """Text in the standard Helvetica and ZapfDingbats (no program in the
    file) ending in codes that their encodings leave without a glyph (the
    peers differ in how far those move the pen)."""
    write_pdf(path, [b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                     b"<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>"],
              "BT /F1 20 Tf 12 34 Td (Hello world\\200\\201\\202\\237) Tj "
              "/F2 20 Tf 0 -24 Td (nu\\220\\221\\240\\360\\377) Tj ET")


def dingbats_case(path):
    """ZapfDingbats (no program in the file): card suits, arrows, stars and
    circled numbers, where a stand-in of another design shows."""
    zapf = b"<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>"
    write_pdf(path, [zapf, zapf],
              "BT /F1 16 Tf 6 43 Td (\\250\\251\\252\\253 \\325\\336\\350 \\300\\301\\312) Tj "
              "0 -19 Td (HIJKLM 3456) Tj /F2 16 Tf 0 -19 Td (nopq \\254\\255\\256) Tj ET")


def comma_decimals(private):
    """Every decimal of the Private dictionary written with a comma, as an
    office suite wrote them."""
    head, sep, rest = private.partition(b"/CharStrings")
    changed = re.sub(rb"(/Blue\w+|/ExpansionFactor) (-?\d*)\.(\d+)", rb"\1 \2,\3", head)
    if changed == head:
        changed = head.replace(b"/BlueScale", b"/BlueScale 0,039625 def /OldBlueScale", 1)
    return changed + sep + rest


CASES = {
    "cid-cff-notice": cid_cff_case,
    "type1c": type1c_case,
    "type1c-name-count": lambda p: type1c_case(p, lambda d: name_index_count(d, 0xFFFF)),
    "type1c-header-zeros": lambda p: type1c_case(p, lambda d: bytes(8) + d[8:]),
    "type1c-header-ff": lambda p: type1c_case(p, lambda d: b"\xff" * 8 + d[8:]),
    "type1c-slanted": lambda p: type1c_case(p, matrix=[0.001, 0, 0.000268, 0.001, 0, 0], italic_angle="-15"),
    "truetype-symbolic-differences": symbolic_truetype_case,
    "standard-undefined-codes": undefined_codes_case,
    "standard-dingbats": dingbats_case,
    "type1": lambda p: type1_case(p, lambda d: d),
    "type1-comma": lambda p: type1_case(p, comma_decimals),
}


def main():
    case, target = sys.argv[1:3]
    CASES[case](target)


if __name__ == "__main__":
    main()
