#!/usr/bin/python3
"""Writes a one-page PDF whose text is drawn by a font program made here
from an installed URW face, in one of the forms real files take.

    font_program_pdf.py CASE OUT.pdf

The programs are subsets of Nimbus Sans (fonts-urw-base35), cut with
fontTools, so every peer reader draws the same glyphs. CASE is one of the
names in CASES below.
"""
import io
import os
import re
import sys

from fontTools import subset
from fontTools.cffLib import FDArrayIndex, FDSelect, FontDict
from fontTools.misc import eexec
from fontTools.ttLib import TTFont
from fontTools.ttLib.tables._c_m_a_p import cmap_format_0, cmap_format_4

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from pdf_file import write_pdf_objects  # noqa: E402

URW_OTF = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"
URW_T1 = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1"
LIBERATION = "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf"
DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
SYMBOL_OTF = "/usr/share/fonts/opentype/urw-base35/StandardSymbolsPS.otf"
SYMBOL_T1 = "/usr/share/fonts/type1/urw-base35/StandardSymbolsPS.t1"
# Math operators and arrows of the symbol face, by glyph name.
SYMBOL_NAMES = ["angle", "perpendicular", "degree", "gradient", "circlemultiply", "lozenge", "arrowleft", "arrowright"]
# Arrows, a square and math operators (ring, angle, perpendicular, triangle).
SYMBOLS = "\u2190\u2191\u2192\u2193\u25a0\u2218\u2220\u22a5\u25b3"
TEXT = "Hello world"
# The PDF's name for the face: one no installed font answers to, described
# as a serif face, so that a stand-in shows.
FACE = "ABCDEF+CorvanSample"
# Licence text as open font licences write it: its parentheses do not pair.
NOTICE = "Licensed under the SIL Open Font License 1.1 (see clauses 1) and 2) of it)."


class _NoBoxes:
    recalcBBoxes = False


def subset_font(text, source=URW_OTF, glyphs=None):
    """The font cut to the glyphs of text, or to the named glyphs."""
    font = TTFont(source)
    options = subset.Options()
    options.desubroutinize = True
    options.notdef_outline = True
    options.glyph_names = True
    subsetter = subset.Subsetter(options)
    if glyphs is None:
        subsetter.populate(text=text)
    else:
        subsetter.populate(glyphs=glyphs)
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
    write_pdf_objects(path, objects, 1)


def stream(dictionary, data):
    return b"<< %s /Length %d >>\nstream\n" % (dictionary.encode(), len(data)) + data + b"\nendstream"


DESCRIPTOR = ("/Type /FontDescriptor /FontName /%s /Flags 34 /FontBBox [-200 -300 1100 1000] /ItalicAngle %s "
              "/Ascent 729 /Descent -218 /CapHeight 729 /StemV 80 %s")


def cid_cff_objects(program, w, to_unicode_data, encoding="/Identity-H"):
    """Objects 5 to 9 of a Type 0 font over a CID-keyed CFF program: the
    font, its CIDFontType0 (widths w), descriptor, program and ToUnicode."""
    return [
        ("<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+CorvanSample /Encoding %s "
         "/DescendantFonts [6 0 R] /ToUnicode 9 0 R >>" % encoding).encode(),
        ("<< /Type /Font /Subtype /CIDFontType0 /BaseFont /ABCDEF+CorvanSample /CIDSystemInfo << /Registry "
         "(Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 7 0 R /DW 500 /W [%s] >>" % w).encode(),
        ("<< " + DESCRIPTOR % (FACE, "0", "/FontFile3 8 0 R") + " >>").encode(),
        stream("/Subtype /CIDFontType0C", program),
        stream("", to_unicode_data),
    ]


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
    objects = cid_cff_objects(program, w, to_unicode(dict(zip(cids, TEXT))))
    hexcodes = "".join("%04X" % cid for cid in cids)
    write_pdf(path, objects, "BT /F1 30 Tf 12 18 Td <%s> Tj ET" % hexcodes)


def mixed_code_lengths_case(path):
    """Text in a CID-keyed CFF font whose embedded CMap reads codes of one
    and of two bytes: the blanks are the one-byte code 20, the letters
    two-byte codes, and the two-byte code 00 20 (never shown) stands
    earlier in the CMap for a letter."""
    font = subset_font(TEXT)
    top, order = cid_keyed(font)
    program = cff_bytes(font["CFF "].cff)
    widths = widths_by_glyph(font)
    cmap = font.getBestCmap()
    cid = {c: order.index(cmap[ord(c)]) for c in set(TEXT)}
    w = " ".join("%d [%d]" % (c, widths[order[c]]) for c in sorted(cid.values()))
    encoding = ("/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Mixed-Lengths def "
                "/CMapType 1 def 2 begincodespacerange <20> <20> <0000> <19FF> endcodespacerange\n"
                "1 begincidrange <0000> <0019> 0 endcidrange\n"
                "2 begincidchar <0020> %d <20> %d endcidchar\n"
                "endcmap CMapName currentdict /CMap defineresource pop end end" % (cid["d"], cid[" "])).encode()
    to_unicode = ("/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Mixed-UCS def "
                  "/CMapType 2 def 2 begincodespacerange <20> <20> <0000> <19FF> endcodespacerange\n"
                  "%d beginbfchar\n%s<0020> <0021>\n<20> <0020>\nendbfchar endcmap CMapName currentdict /CMap "
                  "defineresource pop end end" % (
                      len(cid) + 1,
                      "".join("<%04X> <%04X>\n" % (cid[c], ord(c)) for c in sorted(cid) if c != " "))).encode()
    objects = cid_cff_objects(program, w, to_unicode, "10 0 R") + [
        stream("/Type /CMap /CMapName /Mixed-Lengths /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
               "/Supplement 0 >>", encoding),
    ]
    hexcodes = "".join("20" if c == " " else "%04X" % cid[c] for c in TEXT)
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


def type1_program(change, source=URW_T1):
    """A Type 1 program's clear text, encrypted part and trailer, its
    decrypted private part changed by change."""
    with open(source, "rb") as f:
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
    return clear, encrypted, trailer


def type1_case(path, change):
    """Text in a Type 1 font (FontFile) whose decrypted private part is
    changed by change."""
    clear, encrypted, trailer = type1_program(change)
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


def symbol_truetype_case(path, cmap, flags, encoding=None):
    """The symbols above, at codes 0xE0 on, in a TrueType font whose cmap
    holds them as cmap(codes, glyph names) says: a list of (platform,
    encoding, {code: glyph}) subtables, or None for no cmap at all."""
    font = subset_font(SYMBOLS, DEJAVU)
    unicode_cmap = font.getBestCmap()
    codes = list(range(0xE0, 0xE0 + len(SYMBOLS)))
    glyphs = {code: unicode_cmap[ord(char)] for code, char in zip(codes, SYMBOLS)}
    tables = cmap(glyphs)
    if tables is None:
        del font["cmap"]
    else:
        font["cmap"].tables = []
        for platform, platform_encoding, mapping in tables:
            table = cmap_format_0(0) if max(mapping) < 256 else cmap_format_4(4)
            table.platformID, table.platEncID, table.language = platform, platform_encoding, 0
            table.cmap = mapping
            font["cmap"].tables.append(table)
    out = io.BytesIO()
    font.save(out)
    program = out.getvalue()
    widths = widths_by_glyph(font)
    objects = simple_font_objects(FACE, {code: widths[glyphs[code]] for code in codes}, "/FontFile2 7 0 R")
    if encoding is None:
        encoding_entry = b""
    elif encoding == "names":
        encoding_entry = b"/Encoding << /Differences [%d %s] >>" % (
            codes[0], " ".join("/" + glyphs[code] for code in codes).encode())
    else:
        encoding_entry = b"/Encoding /" + encoding.encode()
    objects[0] = objects[0].replace(b"/Subtype /Type1", b"/Subtype /TrueType").replace(
        b"/Encoding /WinAnsiEncoding", encoding_entry)
    objects[1] = objects[1].replace(b"/Flags 34", b"/Flags %d" % flags)
    objects.append(stream("/Length1 %d" % len(program), program))
    write_pdf(path, objects, "BT /F1 24 Tf 10 20 Td <%s> Tj ET" % "".join("%02X" % code for code in codes))


def symbol_cmap(glyphs):
    return [(3, 0, {0xF000 + code: glyph for code, glyph in glyphs.items()})]


def mac_cmap(glyphs):
    return [(1, 0, dict(glyphs))]


def misplaced_program_case(path, kind, subtype, key):
    """Math operators and arrows drawn by a program of one kind (truetype,
    cff, type1) in a simple font of another subtype, or under another key
    (FontFile, FontFile2, FontFile3 or FontFile3 marked OpenType) than the
    one its kind belongs under."""
    if kind == "truetype":
        font = subset_font(SYMBOLS, DEJAVU)
        names = [font.getBestCmap()[ord(char)] for char in SYMBOLS]
        out = io.BytesIO()
        font.save(out)
        program = out.getvalue()
    elif kind == "cff":
        font = subset_font("", SYMBOL_OTF, SYMBOL_NAMES)
        names = SYMBOL_NAMES
        program = cff_bytes(font["CFF "].cff)
    else:
        names = SYMBOL_NAMES
        program = b"".join(type1_program(lambda private: private, SYMBOL_T1))
    codes = list(range(0xE0, 0xE0 + len(names)))
    objects = simple_font_objects(FACE, {code: 750 for code in codes}, "/%s 7 0 R" % key.split()[0])
    objects[0] = objects[0].replace(b"/Subtype /Type1", b"/Subtype /" + subtype.encode()).replace(
        b"/Encoding /WinAnsiEncoding",
        b"/Encoding << /Differences [%d %s] >>" % (codes[0], " ".join("/" + name for name in names).encode()))
    if key == "FontFile3 OpenType":
        entries = "/Subtype /OpenType"
    elif key == "FontFile3":
        entries = "/Subtype /Type1C"
    elif kind == "type1":
        lengths = type1_program(lambda private: private, SYMBOL_T1)
        entries = "/Length1 %d /Length2 %d /Length3 %d" % tuple(len(part) for part in lengths)
    else:
        entries = "/Length1 %d" % len(program)
    objects.append(stream(entries, program))
    write_pdf(path, objects, "BT /F1 24 Tf 10 20 Td <%s> Tj ET" % "".join("%02X" % code for code in codes))


def type3_mask_case(path, inline, kept):
    """Three Type 3 glyphs (a ring each) painted by a 16 x 16 image mask,
    inline or an XObject, whose data ends after kept of its 32 bytes."""
    rows = []
    for y in range(16):
        bits = 0
        for x in range(16):
            if not 4.5 < ((x - 7.5) ** 2 + (y - 7.5) ** 2) ** 0.5 < 7.5:
                bits |= 1 << (15 - x)  # a set bit leaves its pixel unpainted
        rows.append(bits.to_bytes(2, "big"))
    data = b"".join(rows)[:kept]
    if inline:
        glyph = b"110 0 0 0 100 100 d1 q 100 0 0 100 0 0 cm BI /W 16 /H 16 /IM true ID " + data + b" EI Q"
        resources = b""
        extra = []
    else:
        glyph = b"110 0 0 0 100 100 d1 q 100 0 0 100 0 0 cm /Im1 Do Q"
        resources = b"/Resources << /XObject << /Im1 8 0 R >> >>"
        extra = [stream("/Type /XObject /Subtype /Image /Width 16 /Height 16 /ImageMask true /BitsPerComponent 1",
                        data)]
    objects = [b"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 100 100] /FontMatrix [0.01 0 0 0.01 0 0] "
               b"/CharProcs << /ring 7 0 R >> /Encoding << /Differences [65 /ring /ring /ring] >> /FirstChar 65 "
               b"/LastChar 67 /Widths [110 110 110] " + resources + b" >>",
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
               stream("", glyph)] + extra
    write_pdf(path, objects, "0 0 1 rg BT /F1 30 Tf 10 15 Td (ABC) Tj ET")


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
    "cid-cff-mixed-code-lengths": mixed_code_lengths_case,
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
    # Not flagged symbolic, but with only a symbol cmap, under an encoding
    # whose names are other glyphs.
    "truetype-symbol-cmap-unflagged": lambda p: symbol_truetype_case(p, symbol_cmap, 32, "MacRomanEncoding"),
    # Not flagged symbolic, with only a Macintosh cmap and no encoding.
    "truetype-mac-cmap-no-encoding": lambda p: symbol_truetype_case(p, mac_cmap, 32),
    # Flagged symbolic, with no cmap: the Differences name the glyphs.
    "truetype-symbolic-no-cmap-names": lambda p: symbol_truetype_case(p, lambda g: None, 4, "names"),
    # Programs where a writer put them: under another kind's key, or in a
    # font of another subtype.
    "truetype-under-fontfile": lambda p: misplaced_program_case(p, "truetype", "TrueType", "FontFile"),
    "truetype-under-opentype-key": lambda p: misplaced_program_case(p, "truetype", "TrueType", "FontFile3 OpenType"),
    "truetype-in-type1-font": lambda p: misplaced_program_case(p, "truetype", "Type1", "FontFile2"),
    "cff-in-truetype-font": lambda p: misplaced_program_case(p, "cff", "TrueType", "FontFile2"),
    "type1-in-truetype-font": lambda p: misplaced_program_case(p, "type1", "TrueType", "FontFile2"),
    # Type 3 glyphs painted by image masks whose data ends early.
    "type3-inline-mask-without-data": lambda p: type3_mask_case(p, True, 0),
    "type3-mask-cut-short": lambda p: type3_mask_case(p, False, 16),
}


def main():
    case, target = sys.argv[1:3]
    CASES[case](target)


if __name__ == "__main__":
    main()
