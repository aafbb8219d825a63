#!/usr/bin/env python3
"""Writes the made-up documents of bench/render.sh into a folder.

  bench/make_documents.py FOLDER

  vector-manual.pdf  300 pages of a manual's look: headings and paragraphs in
                     the standard fonts, and on every page diagrams of filled
                     and stroked boxes, circles, curves, arrows and shaded
                     bars
                     (measures: fills and strokes of many small paths)
  maps.pdf           12 pages of maps: contour lines and roads drawn as long
                     polylines of thousands of points with thin pens
                     (measures: long thin strokes)
  icc-photo.pdf      one page with a 2500 x 1750 JPEG photograph (a fractal
                     landscape made by ImageMagick) in an ICC-based colour
                     space, drawn at about half its sample size
                     (measures: a large JPEG decoded, converted through
                     its profile and reduced while drawn)
  transparency.pdf   one page of alpha-blended shapes in several blend modes,
                     a picture with a soft mask and a group under a
                     luminosity soft mask
                     (measures: layers, blend modes and soft masks)
  patterns.pdf       six pages of tiling patterns: hatching of a 3-unit cell
                     holding one thin diagonal over the page, a 10-unit cell
                     repeated every 2 units, a cell repeated every 0.3 unit,
                     a hatch under a skewed pattern matrix, large text filled
                     with a 1-unit hatch, and 300 small boxes each filled
                     with a pattern of its own whose cell lets the page
                     through
                     (measures: cells drawn once and tiled, small and
                     large steps)
  clipped-fills.pdf  one page: a clip of a wavy outline of 600 segments over
                     100,000 small filled rectangles of changing colours
                     (measures: fills under a clip of many segments)
  curve-clip-cells.pdf  2 pages of 180,000 small filled rectangles each (a
                     heat map's cells) under a clip of a curved outline of
                     311 points intersected with a triangle
                     (measures: tiny fills under a curved clip)
  type3-bitmaps.pdf  4 pages of text in a bitmap Type 3 font whose glyphs
                     are inline image masks
                     (measures: glyph masks of Type 3 fonts drawn page
                     after page)
  type3-manual.pdf   40 pages of a manual set in four bitmap Type 3 fonts as
                     TeX's pk fonts are written: every glyph an inline image
                     mask of its 600-dpi pixels, lines set with TJ and kerns
  enlarged-pictures.pdf  3 pages of small pictures (60 x 60 to 613 x 800)
                     drawn larger than their samples: a grid of them upright,
                     mirrored and upside down, one over a whole page, some
                     asking for /Interpolate, one turned and one skewed
  font-catalogue.pdf 12 pages of sample lines, each in a font object of its
                     own (168 in all) without an embedded program, naming
                     four installed TrueType faces between them
                     (measures: finding and loading a stand-in face for
                     many font objects)
  long-manual.pdf    1,300 pages of a reference manual's look: paragraphs in
                     the standard fonts, a small picture and 24 link
                     annotations on every page, pages under nodes of ten
                     (measures: text page after page through the engine
                     interface, and the walk of a deep page tree)
  stencils.pdf       3 pages of stencil masks drawn much smaller than their
                     pixels: CCITT of 16000 x 16000, samples of a scanned
                     page's look, JBIG2 of 8000 x 8000
                     (measures: huge masks decoded and reduced to the
                     few pixels they cover)
  dashed-form.pdf    2 pages of a form, worth drawing at 300 dpi too:
                     labels, field boxes and 20 dashed strokes
                     with square caps a page, lines and field outlines
                     (measures: dashes, caps and thin strokes at print
                     resolution)
  logo-deck.pdf      16 slides, each drawing one 3090 x 2774 JPEG logo
                     object about 52 points wide; its soft mask is a grey
                     JPEG that carries an ICC_PROFILE APP2 marker
                     (measures: a large picture and its soft mask
                     decoded once and reduced, then kept for every slide)
  slide-deck.pdf     25 slides, each drawing the same two pictures: a
                     1000 x 750 JPEG photograph over 300 x 225 points and a
                     320 x 160 Flate logo over 120 x 60 points, beside a
                     title and a few lines of text
                     (measures: the kept-pictures cache: the same
                     pictures are decoded once for all slides)
  photo-calendar.pdf 12 pages of a calendar, each a 1200 x 800 JPEG photo
                     in DeviceRGB that carries an RGB ICC_PROFILE APP2
                     marker (Adobe RGB), drawn over most of the page, and
                     a grid of days
                     (measures: colour conversion through an embedded ICC
                     profile over a whole page's picture)
  long-table.pdf     one page and 75,759 objects listed in one classic
                     cross-reference table (for bench/open.sh)
                     (measures: opening a document, reading its
                     cross-reference table)
  jbig2-scan.pdf     4 pages of a scan at 300 dpi: each page one JBIG2 image
                     of 2550 x 3300 holding one generic region of the whole
                     page, template 0, arithmetic coding
                     (measures: the JBIG2 generic region decoder)
  fax-scan.pdf       6 pages of a fax scan at 300 dpi: each page one image
                     mask of 2550 x 3300 in CCITT Group 4 (made by Pillow
                     and tiffcp) of lines of ragged words, drawn over the
                     whole page
  cmyk-photos.pdf    4 pages, each a 1200 x 800 CMYK JPEG photo (inks stored
                     inverted, with an Adobe marker, and a Decode array that
                     turns them round, as Adobe's programs write them) whose
                     ICC_PROFILE APP2 markers carry a CMYK profile
                     (ghostscript's default), over most of the page
  inline-map.pdf     one map page of a 19 MB content: 200 map symbols, each
                     a 16 x 16 Flate inline image, between long roads
                     (measures: a long content stream and many inline
                     images)
  page-cells.pdf     2 pages of 63 tiling patterns each whose cell is the
                     page (a BBox of 506 x 842 with a step of 2876), each
                     filling a small box under a clip
                     (measures: tiling patterns whose cell is far larger
                     than what they fill: the tile drawn only where seen)
  cjk-thesis.pdf     30 pages of a thesis set in Japanese: headings, body
                     text and notes in one embedded CID-keyed CFF font
                     (Type0 over CIDFontType0, FontFile3) of some 4,000
                     ideographs and kana, subset from Noto Sans CJK with
                     fontTools, most glyphs on a page new to it
                     (measures: glyphs of a large CID-keyed CFF font
                     loaded and rasterised as pages need them)
  page-cell-copies.pdf  the same cells under a pattern matrix of a fifth,
                     so that two copies of the cell lie side by side on the
                     page: 2 pages of 63 patterns, each filling a strip
                     across the page clipped to a band 8 points high
                     (measures: a cell drawn once and repeated, rather
                     than drawn for each copy)
  type1-manual.pdf   120 pages of a text manual's look: dense paragraphs in
                     five embedded Type 1 programs (FontFile, the URW faces
                     of fonts-urw-base35) at several sizes, headings,
                     italic and bold words and monospaced code lines
                     (measures: embedded Type 1 programs and their glyphs)
  type-specimen.pdf  57 pages of a type specimen: the 35 faces of
                     fonts-urw-base35 embedded as Type 1 programs three
                     times over (105 font objects and programs), two new
                     fonts a page, a footer font every page shares, and
                     the first pages' fonts shown again at the end
  substitute-table.pdf 2 pages of a table: cells in Arial and Arial bold
                     without a program (drawn by the installed stand-in)
                     and a header row in an embedded DejaVu Sans
                     (measures: text in installed stand-in faces beside an
                     embedded TrueType font)
  cjk-substitute.pdf one page of Japanese text in a CID font without a
                     program (UniJIS-UCS2-H, drawn by an installed face)
                     (measures: a predefined CMap and an installed CJK face)
  cjk-embedded.pdf   one page of 60 Japanese characters in the whole IPA
                     Gothic font (6 MB, 12,728 glyphs) embedded as a
                     CIDFontType2 program
                     (measures: loading a large embedded TrueType font
                     for a few glyphs)
  truetype-table.pdf 29 pages of a font table: every glyph of six whole
                     TrueType fonts of fonts-dejavu-core and fonts-liberation
                     (15,186 glyphs), each embedded as a CIDFontType2
                     program and shown glyph by glyph in a grid of cells
  business-letters.pdf  4 pages of business letters as an office program
                     writes them and a mail merge joins them: each letter
                     its own subsets of twelve embedded fonts (3 Type 1,
                     4 CFF, 5 TrueType; 48 font programs in all)
                     (measures: loading many small subset fonts a page)
  empty-page.pdf     one blank letter-size page (what starting a program and
                     loading a document costs)

The pages are drawn from a fixed seed, so every run writes the same files.
Needs ImageMagick's convert and ghostscript's ICC profiles for the photograph,
fontTools and the face of fonts-noto-cjk for the thesis, the Type 1 faces of
fonts-urw-base35 for the text manual, fonts-dejavu-core, fonts-liberation,
fonts-ipafont-gothic and fontTools for the TrueType documents (each is left out, with a note,
without them).
"""
import math
import os
import random
import re
import subprocess
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from pdf_file import write_pdf_objects  # noqa: E402


class Pdf:
    """A small PDF writer: numbered objects, pages of one content stream."""

    def __init__(self):
        self.objects = []
        self.pages = []

    def add(self, body):
        self.objects.append(body)
        return len(self.objects)

    def stream(self, data, extra=b"", compress=True):
        if compress:
            data = zlib.compress(data, 6)
            extra += b" /Filter /FlateDecode"
        return self.add(b"<< /Length %d%s >>\nstream\n" % (len(data), extra) + data + b"\nendstream")

    def page(self, content, resources=b"", width=612, height=792):
        self.pages.append((self.stream(content), resources, width, height))

    def write(self, path):
        pages_num = len(self.objects) + 1
        kids = []
        for index, (content, resources, width, height) in enumerate(self.pages):
            kids.append(pages_num + 1 + index)
        self.add(b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(b"%d 0 R" % k for k in kids), len(kids)))
        for content, resources, width, height in self.pages:
            self.add(b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 %d %d] /Contents %d 0 R /Resources << %s >> >>"
                     % (pages_num, width, height, content, resources))
        catalog = self.add(b"<< /Type /Catalog /Pages %d 0 R >>" % pages_num)
        write_pdf_objects(path, self.objects, catalog)


def n(value):
    return b"%.2f" % value


WORDS = ("the renderer draws each path with its pen and fills the shapes of the page while the text funnel "
         "collects glyphs into lines and words so that a reader sees what the author wrote on every page of "
         "the manual with figures tables and notes").split()


def vector_manual(path, pages=300):
    rnd = random.Random(1)
    pdf = Pdf()
    fonts = pdf.add(b"<< /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"
                    b" /F2 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>"
                    b" /F3 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >> >>")
    resources = b"/Font %d 0 R" % fonts
    for number in range(1, pages + 1):
        c = []
        c.append(b"BT /F3 16 Tf 72 740 Td (%d. Drawing figure %d) Tj ET" % (number, number))
        y = 712
        for _ in range(8):
            line = " ".join(rnd.choice(WORDS) for _ in range(14))
            c.append(b"BT /F2 10 Tf 72 %d Td (%s) Tj ET" % (y, line.encode()))
            y -= 13
        # Diagrams: boxes joined by arrows, circles, curves and a bar chart.
        for box in range(6):
            x, y0 = 80 + (box % 3) * 160, 420 + (box // 3) * 120
            r, g, b = (rnd.random() * 0.5 + 0.5 for _ in range(3))
            c.append(b"q %s %s %s rg 0.2 0.2 0.4 RG 1.2 w %d %d 120 70 re B Q" % (n(r), n(g), n(b), x, y0))
            c.append(b"BT /F1 9 Tf %d %d Td (node %d.%d) Tj ET" % (x + 20, y0 + 30, number, box))
            c.append(b"q 0 0 0 RG 0.8 w %d %d m %d %d l S %d %d m %d %d l %d %d l h f Q"
                     % (x + 120, y0 + 35, x + 158, y0 + 35, x + 158, y0 + 35, x + 150, y0 + 39, x + 150, y0 + 31))
        for _ in range(12):
            cx, cy, r = 80 + rnd.random() * 450, 160 + rnd.random() * 200, 8 + rnd.random() * 30
            k = 0.5523 * r
            c.append(b"q %s %s %s rg 0 0 0.5 RG 0.6 w" % (n(rnd.random()), n(rnd.random()), n(rnd.random())))
            c.append(b"%s %s m %s %s %s %s %s %s c %s %s %s %s %s %s c %s %s %s %s %s %s c %s %s %s %s %s %s c b Q" % (
                n(cx + r), n(cy),
                n(cx + r), n(cy + k), n(cx + k), n(cy + r), n(cx), n(cy + r),
                n(cx - k), n(cy + r), n(cx - r), n(cy + k), n(cx - r), n(cy),
                n(cx - r), n(cy - k), n(cx - k), n(cy - r), n(cx), n(cy - r),
                n(cx + k), n(cy - r), n(cx + r), n(cy - k), n(cx + r), n(cy)))
        curve = [b"q 0.1 0.3 0.7 RG 1.5 w 72 120 m"]
        for step in range(1, 40):
            x = 72 + step * 12
            curve.append(b"%s %s %s %s %d %s c" % (n(x - 8), n(120 + rnd.random() * 60), n(x - 4),
                                                   n(120 + rnd.random() * 60), x, n(120 + rnd.random() * 40)))
        curve.append(b"S Q")
        c.append(b" ".join(curve))
        for bar in range(20):
            height = 10 + rnd.random() * 50
            c.append(b"q %s 0.4 0.2 rg %d 60 16 %s re f Q" % (n(bar / 20), 72 + bar * 24, n(height)))
        c.append(b"BT /F1 8 Tf 300 30 Td (%d) Tj ET" % number)
        pdf.page(b"\n".join(c), resources)
    pdf.write(path)


def wander(rnd, c, x, y, heading, steps):
    """Appends a random walk of steps lines from (x, y) to c; its end."""
    for _ in range(steps):
        heading += (rnd.random() - 0.5) * 0.4
        x = min(max(x + math.cos(heading) * 1.5, 0), 612)
        y = min(max(y + math.sin(heading) * 1.5, 0), 792)
        c.append(b"%s %s l" % (n(x), n(y)))
    return x, y


def maps(path, pages=12):
    rnd = random.Random(2)
    pdf = Pdf()
    for _ in range(pages):
        c = [b"1 J 1 j"]
        # Contour lines: closed wandering rings of thousands of points.
        for ring in range(60):
            cx, cy = 60 + rnd.random() * 490, 60 + rnd.random() * 670
            radius = 20 + rnd.random() * 180
            phase = [rnd.random() * 6.28 for _ in range(4)]
            c.append(b"%s %s %s RG %s w" % (n(0.3 + 0.4 * rnd.random()), n(0.2 + 0.3 * rnd.random()), n(0.1),
                                             n(0.2 + rnd.random() * 0.3)))
            points = 1500
            for i in range(points + 1):
                a = 2 * math.pi * i / points
                r = radius * (1 + 0.15 * math.sin(3 * a + phase[0]) + 0.08 * math.sin(7 * a + phase[1])
                              + 0.04 * math.sin(13 * a + phase[2]) + 0.02 * math.sin(29 * a + phase[3]))
                c.append(b"%s %s %s" % (n(cx + r * math.cos(a)), n(cy + r * math.sin(a)), b"m" if i == 0 else b"l"))
            c.append(b"S")
        # Roads and rivers: long random walks.
        for road in range(40):
            x, y = rnd.random() * 612, rnd.random() * 792
            heading = rnd.random() * 6.28
            c.append(b"%s %s %s RG %s w" % (n(rnd.random() * 0.3), n(rnd.random() * 0.3), n(0.4 + 0.6 * rnd.random()),
                                             n(0.3 + rnd.random() * 0.9)))
            c.append(b"%s %s m" % (n(x), n(y)))
            wander(rnd, c, x, y, heading, 2500)
            c.append(b"S")
        pdf.page(b"\n".join(c))
    pdf.write(path)


def icc_photo(path, scratch):
    profile = next((p for p in ("/usr/share/ghostscript/iccprofiles/default_rgb.icc",
                                "/usr/share/ghostscript/iccprofiles/srgb.icc",
                                "/usr/share/color/icc/ghostscript/default_rgb.icc") if os.path.exists(p)), None)
    if profile is None:
        for root, _, files in os.walk("/usr/share/ghostscript"):
            if "default_rgb.icc" in files:
                profile = os.path.join(root, "default_rgb.icc")
                break
    if profile is None:
        print("make_documents.py: no RGB ICC profile of ghostscript; icc-photo.pdf is left out", file=sys.stderr)
        return False
    jpeg = os.path.join(scratch, "photo.jpg")
    try:
        subprocess.run(["convert", "-seed", "3", "-size", "2500x1750", "plasma:green-blue", "-blur", "0x1",
                        "-quality", "90", jpeg], check=True)
    except (OSError, subprocess.CalledProcessError):
        print("make_documents.py: ImageMagick's convert failed; icc-photo.pdf is left out", file=sys.stderr)
        return False
    with open(profile, "rb") as f:
        icc = f.read()
    with open(jpeg, "rb") as f:
        data = f.read()
    os.remove(jpeg)
    pdf = Pdf()
    space = pdf.stream(icc, b" /N 3")
    image = pdf.add(b"<< /Type /XObject /Subtype /Image /Width 2500 /Height 1750 /BitsPerComponent 8"
                    b" /ColorSpace [/ICCBased %d 0 R] /Filter /DCTDecode /Length %d >>\nstream\n" % (space, len(data))
                    + data + b"\nendstream")
    pdf.page(b"q 576 0 0 403 18 300 cm /Im0 Do Q", b"/XObject << /Im0 %d 0 R >>" % image)
    pdf.write(path)
    return True


def transparency(path):
    rnd = random.Random(4)
    pdf = Pdf()
    modes = [b"Normal", b"Multiply", b"Screen", b"Overlay", b"Darken", b"Lighten", b"Difference", b"Hardlight"]
    states = []
    for i, mode in enumerate(modes):
        states.append(b"/G%d << /Type /ExtGState /ca %s /CA %s /BM /%s >>" % (i, n(0.35 + 0.08 * i), n(0.6), mode))
    # A picture whose soft mask is a radial fade.
    size = 400
    rgb = bytearray()
    alpha = bytearray()
    for y in range(size):
        for x in range(size):
            rgb += bytes(((x * 255) // size, (y * 255) // size, ((x + y) * 127) // size))
            d = math.hypot(x - size / 2, y - size / 2) / (size / 2)
            alpha.append(max(0, min(255, int(255 * (1 - d)))))
    mask = pdf.stream(bytes(alpha), b" /Type /XObject /Subtype /Image /Width %d /Height %d /BitsPerComponent 8"
                      b" /ColorSpace /DeviceGray" % (size, size))
    picture = pdf.stream(bytes(rgb), b" /Type /XObject /Subtype /Image /Width %d /Height %d /BitsPerComponent 8"
                         b" /ColorSpace /DeviceRGB /SMask %d 0 R" % (size, size, mask))
    # A luminosity soft mask: a gradient of grey boxes.
    mask_content = b" ".join(b"%s g %d 0 30 792 re f" % (n(i / 20), i * 30) for i in range(21))
    mask_group = pdf.stream(mask_content, b" /Type /XObject /Subtype /Form /BBox [0 0 612 792]"
                            b" /Group << /S /Transparency /CS /DeviceGray >>")
    states.append(b"/SM << /Type /ExtGState /SMask << /S /Luminosity /G %d 0 R >> >>" % mask_group)
    group_content = b" ".join(b"%s %s %s rg %d %d 60 60 re f" % (n(rnd.random()), n(rnd.random()), n(rnd.random()),
                                                                  40 + (i % 9) * 60, 420 + (i // 9) * 60)
                              for i in range(45))
    group = pdf.stream(group_content, b" /Type /XObject /Subtype /Form /BBox [0 0 612 792]"
                       b" /Group << /S /Transparency /I true >>")
    c = []
    for i in range(160):
        x, y = rnd.random() * 540, rnd.random() * 360
        c.append(b"q /G%d gs %s %s %s rg %s %s %s %s re f Q" % (i % len(modes), n(rnd.random()), n(rnd.random()),
                                                               n(rnd.random()), n(x), n(y), n(20 + rnd.random() * 120),
                                                               n(20 + rnd.random() * 120)))
    for i in range(4):
        c.append(b"q /G%d gs 220 0 0 220 %d %d cm /Im0 Do Q" % (i, 30 + i * 130, 80 + (i % 2) * 150))
    c.append(b"q /SM gs /Fm0 Do Q")
    resources = (b"/ExtGState << %s >> /XObject << /Im0 %d 0 R /Fm0 %d 0 R >>"
                 % (b" ".join(states), picture, group))
    pdf.page(b"\n".join(c), resources)
    pdf.write(path)


def patterns(path):
    """Tiling patterns: hatching cells of a few units, steps smaller than the
    cell, a skewed pattern matrix, text painted with a pattern, and many
    patterns of their own, each used once."""
    pdf = Pdf()
    font = pdf.add(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>")

    def tiling(content, bbox, xstep, ystep, matrix=b"[1 0 0 1 0 0]"):
        return pdf.stream(content, b" /Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [%s]"
                          b" /XStep %s /YStep %s /Matrix %s /Resources << >>"
                          % (b" ".join(bbox), xstep, ystep, matrix))

    def page_with(pattern, content, extra=b""):
        pdf.page(content, b"/Pattern << /P0 %d 0 R >>%s" % (pattern, extra))

    fill_page = b"/Pattern cs /P0 scn 0 0 612 792 re f"
    # A 3-unit cell holding one 0.5-unit diagonal.
    page_with(tiling(b"0 0 0.6 RG 0.5 w 0 0 m 3 3 l S", (b"0", b"0", b"3", b"3"), b"3", b"3"), fill_page)
    # A 10-unit cell repeated every 2 units.
    page_with(tiling(b"0.5 0 0 RG 0.4 w 0 0 m 10 10 l S 0 10 m 10 0 l S", (b"0", b"0", b"10", b"10"), b"2", b"2"),
              fill_page)
    # A cell repeated every 0.3 unit.
    page_with(tiling(b"0 0.4 0 RG 0.1 w 0 0 m 1 1 l S", (b"0", b"0", b"1", b"1"), b"0.3", b"0.3"), fill_page)
    # A hatch under a skewed, rotated pattern matrix.
    page_with(tiling(b"0 0 0 RG 0.3 w 0 0 m 4 0 l S", (b"0", b"0", b"4", b"4"), b"4", b"4",
                     b"[0.866 0.5 -0.2 0.9 0 0]"), fill_page)
    # Large text filled with a 1-unit hatch.
    text = b"BT /F1 60 Tf /Pattern cs /P0 scn"
    for line in range(11):
        text += b" 1 0 0 1 30 %d Tm (Hatched letters %d) Tj" % (720 - line * 66, line)
    text += b" ET"
    page_with(tiling(b"0.2 0.2 0.8 RG 0.25 w 0 0 m 1 1 l S", (b"0", b"0", b"1", b"1"), b"1", b"1"), text,
              b" /Font << /F1 %d 0 R >>" % font)
    # 300 boxes, each with a pattern of its own whose cell lets the page
    # through around its mark.
    names = []
    content = []
    for i in range(300):
        r, g, b = (i % 7) / 7, (i % 11) / 11, (i % 13) / 13
        number = tiling(b"%s %s %s rg 1 1 %s %s re f" % (n(r), n(g), n(b), n(2 + i % 5), n(2 + i % 3)),
                        (b"0", b"0", b"8", b"8"), b"8", b"8")
        names.append(b"/Q%d %d 0 R" % (i, number))
        content.append(b"/Pattern cs /Q%d scn %d %d 30 36 re f" % (i, 18 + (i % 20) * 29, 18 + (i // 20) * 50))
    pdf.page(b"\n".join(content), b"/Pattern << %s >>" % b" ".join(names))
    pdf.write(path)


def page_cells(path, pages=2, fills=63, copies=False):
    """Pages of small clipped boxes, each filled with a tiling pattern of its
    own whose cell is page-sized (a BBox of 506 x 842, steps of 2876), so
    that one copy of the cell shows in each box. With copies, the cells lie
    under a pattern matrix of a fifth, and each fills a thin strip across
    the page that shows a band of two copies of the cell."""
    pdf = Pdf()
    for page in range(pages):
        names = []
        content = []
        for i in range(fills):
            r, g, b = (i % 7) / 7, (i % 11) / 11, (i % 13) / 13
            cell = b"%s %s %s rg 0 0 506 842 re f 0 0 0 RG %s w 0 0 m 506 842 l S" % (
                n(r), n(g), n(b), b"6" if copies else b"2")
            if copies:
                matrix = b"0.2 0 0 0.2 %d %d" % (page * 7 - 10, 11 * i - (i % 5) * 25)
                y = 30 + i * 11
                fill = b"q 20 %d 572 8 re W n /Pattern cs /C%d scn 10 %d 592 12 re f Q" % (y, i, y - 2)
            else:
                matrix = b"1 0 0 1 %d 0" % (page * 7)
                x, y = 40 + (i % 7) * 76, 60 + (i // 7) * 80
                fill = b"q %d %d 64 64 re W n /Pattern cs /C%d scn %d %d 70 70 re f Q" % (x, y, i, x - 3, y - 3)
            number = pdf.stream(cell, b" /Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1"
                                b" /BBox [0 0 506 842] /XStep 2876 /YStep 2876 /Matrix [%s]"
                                b" /Resources << >>" % matrix)
            names.append(b"/C%d %d 0 R" % (i, number))
            content.append(fill)
        pdf.page(b"\n".join(content), b"/Pattern << %s >>" % b" ".join(names))
    pdf.write(path)


def clipped_fills(path):
    """One page: a clip of a wavy outline of 600 segments, then 100,000 small
    filled rectangles of changing colours (a scatter plot's look)."""
    rnd = random.Random(5)
    c = [b"q"]
    points = 600
    for i in range(points):
        a = 2 * math.pi * i / points
        r = 280 + 18 * math.sin(11 * a) + 9 * math.sin(29 * a)
        c.append(b"%s %s %s" % (n(306 + r * math.cos(a)), n(396 + r * math.sin(a)), b"l" if i else b"m"))
    c.append(b"h W n")
    for i in range(100000):
        c.append(b"%s %s %s rg %s %s 2.5 2.5 re f" % (n(rnd.random()), n(rnd.random()), n(rnd.random()),
                                                      n(rnd.random() * 600), n(rnd.random() * 780)))
    c.append(b"Q")
    pdf = Pdf()
    pdf.page(b"\n".join(c))
    pdf.write(path)


def curve_clip_cells(path, pages=2, cells=180000):
    """Pages of tiny rectangles of changing colours filled under a clip of a
    curved outline (103 Bezier curves: 311 points with the start and the
    close) intersected with a triangle."""
    rnd = random.Random(7)
    pdf = Pdf()
    for page in range(pages):
        c = [b"q"]
        curves = 103
        def at(i):
            a = 2 * math.pi * i / (3 * curves)
            r = 250 + 30 * math.sin(7 * a + page) + 12 * math.sin(17 * a)
            return n(306 + r * math.cos(a)), n(396 + r * math.sin(a))
        c.append(b"%s %s m" % at(0))
        for i in range(curves):
            c.append(b"%s %s %s %s %s %s c" % (at(3 * i + 1) + at(3 * i + 2) + at(3 * i + 3)))
        c.append(b"h W n 40 100 m 572 140 l 260 760 l h W n")
        columns = 480
        for i in range(cells):
            x, y = 36 + (i % columns) * 1.125, 60 + (i // columns) * 1.8
            c.append(b"%s %s %s rg %s %s 1.1 1.7 re f" % (n(rnd.random()), n(rnd.random()), n(0.5), n(x), n(y)))
        c.append(b"Q")
        pdf.page(b"\n".join(c))
    pdf.write(path)


def type3_bitmaps(path, pages=4):
    """Pages of text in a bitmap Type 3 font whose glyphs are inline image
    masks (as old TeX output carries them): 52 letters of 10 x 14 samples."""
    rnd = random.Random(6)
    pdf = Pdf()
    procs = []
    for code in range(52):
        rows = bytearray()
        for y in range(14):
            bits = 0
            for x in range(10):
                on = 2 <= y <= 12 and (x in (1, 8) or y in (2, 7, 12) or (x + y + code) % 5 == 0)
                bits |= (0 if on else 1) << (15 - x)
            rows += bytes((bits >> 8, bits & 0xFF))
        body = (b"600 0 0 0 500 700 d1 q 500 0 0 700 0 0 cm BI /IM true /W 10 /H 14 /BPC 1 /F /AHx ID "
                + rows.hex().encode() + b"> EI Q")
        procs.append(pdf.stream(body, compress=False))
    names = [b"g%d" % i for i in range(52)]
    font = pdf.add(b"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 500 700] /FontMatrix [0.001 0 0 0.001 0 0]"
                   b" /CharProcs << %s >> /Encoding << /Type /Encoding /Differences [65 %s] >>"
                   b" /FirstChar 65 /LastChar 116 /Widths [%s] >>"
                   % (b" ".join(b"/%s %d 0 R" % (name, proc) for name, proc in zip(names, procs)),
                      b" ".join(b"/" + name for name in names), b" ".join(b"600" for _ in names)))
    letters = bytes(range(65, 117))
    for _ in range(pages):
        c = [b"BT /T3 9 Tf 11 TL 40 760 Td"]
        for _ in range(66):
            line = bytes(rnd.choice(letters) for _ in range(95)).replace(b"\\", b"A")
            line = line.replace(b"(", b"B").replace(b")", b"C")
            c.append(b"(%s) '" % line)
        c.append(b"ET")
        pdf.page(b"\n".join(c), b"/Font << /T3 %d 0 R >>" % font)
    pdf.write(path)


def pk_glyph(rnd, width, height, bold):
    """A letter-like bitmap of width x height (1 paints): stems, bowls and
    bars, as a font's glyph rasterised at 600 dpi looks."""
    ink = [[0] * width for _ in range(height)]
    stem = max(2, width // (6 if bold else 9))
    parts = rnd.randrange(1, 4)
    for _ in range(parts):
        kind = rnd.randrange(3)
        if kind == 0:
            x0 = rnd.randrange(0, max(1, width - stem))
            for y in range(height):
                for x in range(x0, min(width, x0 + stem)):
                    ink[y][x] = 1
        elif kind == 1:
            cx, cy = width / 2.0, height * rnd.uniform(0.4, 0.7)
            rx, ry = width / 2.0 - 1, height * rnd.uniform(0.25, 0.4)
            for y in range(height):
                for x in range(width):
                    d = ((x + 0.5 - cx) / rx) ** 2 + ((y + 0.5 - cy) / ry) ** 2
                    if 1 - 2.2 * stem / (rx + ry) <= d <= 1:
                        ink[y][x] = 1
        else:
            y0 = rnd.randrange(0, max(1, height - stem // 2 - 1))
            for y in range(y0, min(height, y0 + max(1, stem * 2 // 3))):
                for x in range(width):
                    ink[y][x] = 1
    return ink


def mask_bytes(ink):
    """The rows of a 1-bit stencil mask whose samples of 0 paint (the
    default decode of an image mask), as TeX's bitmap fonts carry them."""
    out = bytearray()
    for row in ink:
        bits = 0
        count = 0
        for value in row:
            bits = (bits << 1) | (0 if value else 1)
            count += 1
        pad = (8 - count % 8) % 8
        bits = (bits << pad) | ((1 << pad) - 1)
        out += bits.to_bytes((count + pad) // 8, "big")
    return bytes(out)


def type3_manual(path, pages=40):
    """A manual set in bitmap Type 3 fonts as TeX's pk fonts are written:
    four fonts (body, bold headings, italic, typewriter) of 90 glyphs each,
    every glyph an inline image mask of its 600-dpi pixels (some 30 to 60
    samples a side), placed by a font matrix of 1/600 inch a unit; lines
    set with TJ and kerns, so glyphs fall at every fraction of a pixel."""
    rnd = random.Random(88)
    pdf = Pdf()
    faces = [(10.0, False), (14.0, True), (10.0, False), (9.0, False)]  # design size, bold
    fonts, advances = [], []
    for face, (design, bold) in enumerate(faces):
        em = design / 72.0 * 600  # pixels of the em at 600 dpi
        procs, widths = [], []
        for code in range(33, 123):
            w = int(em * (0.55 if face == 3 else rnd.uniform(0.35, 0.75)))
            h = int(em * rnd.uniform(0.45, 0.72))
            below = int(em * 0.2) if code in (103, 106, 112, 113, 121) else 0
            ink = pk_glyph(rnd, w, h + below, bold)
            advance = w + int(em * 0.08)
            widths.append(advance)
            left = int(em * 0.03)
            body = (b"%d 0 %d %d %d %d d1 q %d 0 0 %d %d %d cm BI /IM true /W %d /H %d /BPC 1 /F /AHx ID %s> EI Q"
                    % (advance, left, -below, left + w, h, w, h + below, left, -below, w, h + below,
                       mask_bytes(ink).hex().encode()))
            procs.append(pdf.stream(body))
        advances.append(widths)
        names = [b"c%d" % code for code in range(33, 123)]
        fonts.append(pdf.add(
            b"<< /Type /Font /Subtype /Type3 /FontBBox [0 %d %d %d] /FontMatrix [%s 0 0 %s 0 0]"
            b" /CharProcs << %s >> /Encoding << /Type /Encoding /Differences [33 %s] >>"
            b" /FirstChar 33 /LastChar 122 /Widths [%s] /Resources << >> >>"
            % (-int(em * 0.25), int(em), int(em), n(0.12 / design), n(0.12 / design),
               b" ".join(b"/%s %d 0 R" % (name, proc) for name, proc in zip(names, procs)),
               b" ".join(b"/" + name for name in names), b" ".join(b"%d" % w for w in widths))))
    resources = b"/Font << %s >>" % b" ".join(b"/T%d %d 0 R" % (k, f) for k, f in enumerate(fonts))
    letters = bytes(range(97, 123)) * 3 + bytes(range(65, 91)) + b".,;:-()0123456789"

    def word():
        return bytes(rnd.choice(letters[:78]) for _ in range(rnd.randrange(2, 10)))

    def escape(text):
        return text.replace(b"\\", b"\\\\").replace(b"(", b"\\(").replace(b")", b"\\)")

    for page in range(pages):
        c = [b"BT"]
        y = 740
        c.append(b"/T1 14 Tf 1 0 0 1 72 %d Tm [(%d)-400(%s)] TJ" % (y, page + 1, escape(word() + b"-" + word())))
        y -= 28
        while y > 60:
            kind = rnd.random()
            font, size, lead = (b"T3", 9, 11) if kind < 0.15 else (b"T0", 10, 12)
            pieces = []
            for k in range(rnd.randrange(9, 13)):
                text = word()
                if rnd.random() < 0.1:
                    pieces.append(b"] TJ /T2 10 Tf [(%s)] TJ /%s %d Tf [" % (escape(text), font, size))
                else:
                    pieces.append(b"(%s)" % escape(text))
                pieces.append(b"%d" % -rnd.randrange(250, 420))
                if rnd.random() < 0.3:
                    pieces.append(b"(%s)%d(%s)" % (escape(word()[:2]), rnd.randrange(-60, 60), escape(word()[:3])))
            c.append(b"/%s %d Tf 1 0 0 1 72 %d Tm [%s] TJ" % (font, size, y, b"".join(pieces)))
            y -= lead
        c.append(b"ET")
        pdf.page(b"\n".join(c), resources)
    pdf.write(path)


def picture_samples(width, height, channels, seed):
    """Smooth colour fields with a little texture: the samples of a small
    photograph or screenshot."""
    rnd = random.Random(seed)
    fx = [rnd.uniform(1, 6) for _ in range(channels)]
    fy = [rnd.uniform(1, 6) for _ in range(channels)]
    out = bytearray()
    for y in range(height):
        v = y / height
        for x in range(width):
            u = x / width
            for ch in range(channels):
                value = 128 + 90 * math.sin(fx[ch] * u * 6.283 + fy[ch] * v * 3.1) + ((x * 7 + y * 13 + ch * 5) % 23)
                out.append(max(0, min(255, int(value))))
    return bytes(out)


def enlarged_pictures(path):
    """Pages of small pictures drawn larger than their samples, as a slide
    or a layer demo shows them: RGB and grey pictures of 60 x 60 to
    613 x 800 samples, upright, mirrored and upside down, some asking for
    /Interpolate, and one turned (which stays on the general path)."""
    pdf = Pdf()
    pictures = {}
    for name, (w, h, channels, interpolate) in {
            b"A": (60, 60, 3, False), b"B": (120, 90, 3, False), b"C": (200, 150, 1, False),
            b"D": (96, 128, 3, True), b"E": (613, 800, 3, False), b"F": (300, 200, 3, True)}.items():
        data = picture_samples(w, h, channels, len(pictures) + 3)
        extra = b" /Type /XObject /Subtype /Image /Width %d /Height %d /BitsPerComponent 8 /ColorSpace /%s%s" % (
            w, h, b"DeviceRGB" if channels == 3 else b"DeviceGray", b" /Interpolate true" if interpolate else b"")
        pictures[name] = pdf.stream(data, extra)
    resources = b"/XObject << %s >>" % b" ".join(b"/%s %d 0 R" % (k, v) for k, v in pictures.items())
    # A grid of small pictures, several times their size.
    grid = []
    names = [b"A", b"B", b"C", b"D", b"F"]
    for row in range(5):
        for col in range(4):
            name = names[(row * 4 + col) % len(names)]
            x, y = 40 + col * 136, 640 - row * 140
            if (row + col) % 5 == 3:
                grid.append(b"q -128 0 0 128 %d %d cm /%s Do Q" % (x + 128, y, name))  # mirrored
            elif (row + col) % 5 == 4:
                grid.append(b"q 128 0 0 -128 %d %d cm /%s Do Q" % (x, y + 128, name))  # upside down
            else:
                grid.append(b"q 128.3 0 0 127.6 %d.4 %d.7 cm /%s Do Q" % (x, y, name))
    pdf.page(b"\n".join(grid), resources)
    # One picture over the whole page, and a band of wide ones.
    pdf.page(b"q 560 0 0 730 26 31 cm /E Do Q", resources)
    pdf.page(b"\n".join([b"q 540 0 0 300 36 460 cm /F Do Q", b"q 270 0 0 360 36 60 cm /D Do Q",
                         b"q 0 360 -260 0 560 60 cm /B Do Q",  # turned a quarter
                         b"q 200 40 -30 180 330 250 cm /A Do Q"]), resources)  # skewed: the general path
    pdf.write(path)


def font_catalogue(path, pages=12, fonts_per_page=14):
    rnd = random.Random(5)
    pdf = Pdf()
    faces = ((b"ArialMT", 32, "NimbusSans-Regular"), (b"Arial-BoldMT", 262176, "NimbusSans-Bold"),
             (b"TimesNewRomanPSMT", 34, "NimbusRoman-Regular"),
             (b"TimesNewRomanPS-ItalicMT", 98, "NimbusRoman-Italic"))
    # Each face's widths, from the metrics of the URW face that matches it
    # (500 for every code without them).
    widths = {}
    for _, _, metrics in faces:
        table = dict.fromkeys(range(32, 127), 500)
        try:
            with open("/usr/share/fonts/type1/urw-base35/%s.afm" % metrics) as f:
                for line in f:
                    fields = dict(part.split(None, 1) for part in line.strip().split(" ; ") if " " in part)
                    if line.startswith("C ") and 32 <= int(fields["C"]) <= 126:
                        table[int(fields["C"])] = round(float(fields["WX"]))
        except OSError:
            pass
        widths[metrics] = b" ".join(b"%d" % table[code] for code in range(32, 127))
    for number in range(pages):
        fonts, c = [], []
        y = 750
        for index in range(fonts_per_page):
            name, flags, metrics = faces[(number * fonts_per_page + index) % len(faces)]
            descriptor = pdf.add(b"<< /Type /FontDescriptor /FontName /%s /Flags %d /FontBBox [-665 -325 2000 1040]"
                                 b" /ItalicAngle 0 /Ascent 891 /Descent -216 /CapHeight 716 /StemV 80 >>"
                                 % (name, flags))
            font = pdf.add(b"<< /Type /Font /Subtype /TrueType /BaseFont /%s /Encoding /WinAnsiEncoding"
                           b" /FirstChar 32 /LastChar 126 /Widths [%s] /FontDescriptor %d 0 R >>"
                           % (name, widths[metrics], descriptor))
            fonts.append(b"/F%d %d 0 R" % (index, font))
            for _ in range(3):
                line = " ".join(rnd.choice(WORDS) for _ in range(10))
                c.append(b"BT /F%d 11 Tf 50 %d Td (%s) Tj ET" % (index, y, line.encode()))
                y -= 16
        pdf.page(b"\n".join(c), b"/Font << %s >>" % b" ".join(fonts))
    pdf.write(path)


def long_manual(path, pages=1300, links=24, per_node=10):
    """A long manual whose pages each have objects of their own (content,
    resources, a picture, link annotations), for the memory held after
    paging through it."""
    rnd = random.Random(1300)
    objects = []

    def add(body):
        objects.append(body)
        return len(objects)

    fonts = [add(b"<< /Type /Font /Subtype /Type1 /BaseFont /%s >>" % name)
             for name in (b"Times-Roman", b"Helvetica-Bold", b"Courier")]
    root = add(b"")
    nodes = [add(b"") for _ in range((pages + per_node - 1) // per_node)]
    page_numbers = []
    for number in range(pages):
        c = [b"BT /F2 14 Tf 50 740 Td (Reference page %d) Tj ET" % (number + 1)]
        y = 710
        for _ in range(40):
            face = 1 if rnd.random() < 0.85 else 3
            line = " ".join(rnd.choice(WORDS) for _ in range(12))
            c.append(b"BT /F%d 10 Tf 50 %d Td (%s) Tj ET" % (face, y, line.encode()))
            y -= 15
        c.append(b"q 60 0 0 40 480 60 cm /Im1 Do Q")
        content = add(b"<< /Length %d >>\nstream\n" % len(b"\n".join(c)) + b"\n".join(c) + b"\nendstream")
        pixels = bytes(rnd.randrange(256) for _ in range(8 * 8 * 3))
        image = add(b"<< /Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB"
                    b" /BitsPerComponent 8 /Length %d >>\nstream\n" % len(pixels) + pixels + b"\nendstream")
        resources = add(b"<< /Font << %s >> /XObject << /Im1 %d 0 R >> >>"
                        % (b" ".join(b"/F%d %d 0 R" % (i + 1, f) for i, f in enumerate(fonts)), image))
        annots = []
        for k in range(links):
            x, yy = 50 + (k % 4) * 130, 700 - (k // 4) * 90
            annots.append(add(b"<< /Type /Annot /Subtype /Link /Rect [%d %d %d %d] /Border [0 0 0] /H /I"
                              b" /A << /S /GoTo /D (page.%d) >> >>" % (x, yy, x + 60, yy + 10, rnd.randrange(pages))))
        page_numbers.append(add(b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Contents %d 0 R"
                                b" /Resources %d 0 R /Annots [%s] >>"
                                % (nodes[number // per_node], content, resources,
                                   b" ".join(b"%d 0 R" % a for a in annots))))
    for index, node in enumerate(nodes):
        kids = page_numbers[index * per_node:(index + 1) * per_node]
        objects[node - 1] = (b"<< /Type /Pages /Parent %d 0 R /Kids [%s] /Count %d >>"
                             % (root, b" ".join(b"%d 0 R" % k for k in kids), len(kids)))
    objects[root - 1] = (b"<< /Type /Pages /Kids [%s] /Count %d >>"
                         % (b" ".join(b"%d 0 R" % k for k in nodes), pages))
    catalog = add(b"<< /Type /Catalog /Pages %d 0 R >>" % root)
    write_pdf_objects(path, objects, catalog)


def jbig2_segment(number, kind, data):
    """A JBIG2 segment of page 1 referring to no other segment."""
    return number.to_bytes(4, "big") + bytes((kind, 0, 1)) + len(data).to_bytes(4, "big") + data


def stencils(path):
    """Three pages of stencil masks drawn much smaller than their pixels: a
    16000 x 16000 Group 4 mask whose all-white rows paint (BlackIs1), a
    4000 x 5000 mask of samples shaped like a scanned page of text, and an
    8000 x 8000 JBIG2 mask of one black page, each in a colour."""
    rnd = random.Random(7)
    pdf = Pdf()
    # Group 4: each all-white row is one vertical-mode code, a 1 bit.
    ccitt = pdf.stream(b"\xff" * 2000, b" /Type /XObject /Subtype /Image /ImageMask true /Width 16000 /Height 16000"
                       b" /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 16000 /BlackIs1 true >>",
                       compress=False)
    pdf.page(b"q 0.1 0.3 0.6 rg 500 0 0 500 56 146 cm /M Do Q", b"/XObject << /M %d 0 R >>" % ccitt)
    width, height = 4000, 5000
    rows = []
    for y in range(height):
        if y % 60 == 0:
            # A new line of words: runs of ink over the next 40 rows.
            words = bytearray(b"\xff" * (width // 8))
            x = 40
            while x < width // 8 - 40:
                length = rnd.randint(3, 12)
                for i in range(x, min(x + length, width // 8 - 40)):
                    words[i] = rnd.choice((0x00, 0x81, 0x18, 0x3c))
                x += length + rnd.randint(1, 3)
        line = words if 300 <= y < height - 300 and y % 60 < 40 else b"\xff" * (width // 8)
        rows.append(bytes(line))
    page = pdf.stream(b"".join(rows), b" /Type /XObject /Subtype /Image /ImageMask true /Width %d /Height %d"
                      % (width, height))
    pdf.page(b"q 0.2 0.2 0.2 rg 612 0 0 792 0 0 cm /M Do Q", b"/XObject << /M %d 0 R >>" % page)
    side = (8000).to_bytes(4, "big")
    jbig2 = (jbig2_segment(0, 48, side + side + bytes(8) + b"\x04" + bytes(2)) + jbig2_segment(2, 49, b""))
    black = pdf.stream(jbig2, b" /Type /XObject /Subtype /Image /ImageMask true /Width 8000 /Height 8000"
                       b" /Filter /JBIG2Decode", compress=False)
    pdf.page(b"q 0.7 0.1 0.1 rg 300 0 0 300 156 246 cm /M Do Q", b"/XObject << /M %d 0 R >>" % black)
    pdf.write(path)


def dashed_form(path, pages=2):
    rnd = random.Random(11)
    pdf = Pdf()
    fonts = pdf.add(b"<< /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >>")
    for _ in range(pages):
        ops = [b"0 g BT /F1 9 Tf"]
        for row in range(30):
            ops.append(b"1 0 0 1 40 %s Tm (%s) Tj" % (n(750 - 22 * row), " ".join(rnd.choices(WORDS, k=4)).encode()))
        ops.append(b"ET 0.5 w 0 G")
        for row in range(30):
            ops.append(b"200 %s 360 16 re S" % n(744 - 22 * row))
        # The dashed strokes: lines across the page and around groups of
        # fields, square caps, pens of 0.5 to 1.5 points.
        ops.append(b"2 J")
        for k in range(20):
            ops.append(b"%s w [%d %d] 0 d" % (n(rnd.uniform(0.5, 1.5)), rnd.randint(2, 4), rnd.randint(2, 3)))
            if k % 2:
                y = rnd.uniform(60, 760)
                ops.append(b"36 %s m 576 %s l S" % (n(y), n(y)))
            else:
                y = rnd.uniform(60, 600)
                ops.append(b"%s %s %s %s re S" % (n(rnd.uniform(36, 200)), n(y), n(rnd.uniform(150, 370)),
                                                   n(rnd.uniform(40, 150))))
        pdf.page(b"\n".join(ops), b"/Font %d 0 R" % fonts)
    pdf.write(path)


def with_icc_marker(jpeg, profile):
    """The JPEG with ICC_PROFILE APP2 markers after its start marker: as
    many as a profile longer than one marker takes."""
    size = 65519
    pieces = [profile[i:i + size] for i in range(0, len(profile), size)]
    markers = b""
    for index, piece in enumerate(pieces):
        body = b"ICC_PROFILE\0" + bytes((index + 1, len(pieces))) + piece
        markers += b"\xff\xe2" + (len(body) + 2).to_bytes(2, "big") + body
    return jpeg[:2] + markers + jpeg[2:]


def logo_deck(path, scratch, pages=16):
    profile = "/usr/share/color/icc/ghostscript/default_gray.icc"
    logo, mask = os.path.join(scratch, "logo.jpg"), os.path.join(scratch, "logo-mask.jpg")
    try:
        subprocess.run(["convert", "-seed", "5", "-size", "3090x2774", "plasma:red-yellow", "-quality", "85", logo],
                       check=True)
        subprocess.run(["convert", "-size", "3090x2774", "xc:black", "-fill", "white", "-draw",
                        "roundrectangle 200,200 2890,2574 400,400", "-blur", "0x8", "-colorspace", "Gray",
                        "-quality", "85", mask], check=True)
        with open(profile, "rb") as f:
            icc = f.read()
    except (OSError, subprocess.CalledProcessError):
        print("make_documents.py: ImageMagick or the grey profile is missing; logo-deck.pdf is left out",
              file=sys.stderr)
        return False
    with open(logo, "rb") as f:
        picture = f.read()
    with open(mask, "rb") as f:
        alpha = with_icc_marker(f.read(), icc)
    os.remove(logo)
    os.remove(mask)
    pdf = Pdf()
    smask = pdf.add(b"<< /Type /XObject /Subtype /Image /Width 3090 /Height 2774 /BitsPerComponent 8"
                    b" /ColorSpace /DeviceGray /Filter /DCTDecode /Length %d >>\nstream\n" % len(alpha)
                    + alpha + b"\nendstream")
    image = pdf.add(b"<< /Type /XObject /Subtype /Image /Width 3090 /Height 2774 /BitsPerComponent 8"
                    b" /ColorSpace /DeviceRGB /SMask %d 0 R /Filter /DCTDecode /Length %d >>\nstream\n"
                    % (smask, len(picture)) + picture + b"\nendstream")
    fonts = pdf.add(b"<< /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >>")
    for page in range(pages):
        content = (b"0.1 0.2 0.5 rg 0 0 720 540 re f 1 g BT /F1 28 Tf 60 440 Td (Slide %d) Tj ET"
                   b" q 52 0 0 46.7 650 480 cm /Logo Do Q" % (page + 1))
        pdf.page(content, b"/Font %d 0 R /XObject << /Logo %d 0 R >>" % (fonts, image), 720, 540)
    pdf.write(path)
    return True


def slide_deck(path, scratch, pages=25):
    photo = os.path.join(scratch, "slide-photo.jpg")
    try:
        subprocess.run(["convert", "-seed", "7", "-size", "1000x750", "plasma:blue-green", "-blur", "0x1",
                        "-quality", "88", photo], check=True)
    except (OSError, subprocess.CalledProcessError):
        print("make_documents.py: ImageMagick's convert failed; slide-deck.pdf is left out", file=sys.stderr)
        return False
    with open(photo, "rb") as f:
        jpeg = f.read()
    os.remove(photo)
    pdf = Pdf()
    image = pdf.add(b"<< /Type /XObject /Subtype /Image /Width 1000 /Height 750 /BitsPerComponent 8"
                    b" /ColorSpace /DeviceRGB /Filter /DCTDecode /Length %d >>\nstream\n" % len(jpeg)
                    + jpeg + b"\nendstream")
    logo = bytearray()
    for y in range(160):
        for x in range(320):
            inside = (x - 80) ** 2 + (y - 80) ** 2 < 70 ** 2 or (180 < x < 300 and 40 < y < 120)
            logo += bytes((200, 40 + y // 2, 30)) if inside else bytes((255, 255, 255))
    data = zlib.compress(bytes(logo), 6)
    mark = pdf.add(b"<< /Type /XObject /Subtype /Image /Width 320 /Height 160 /BitsPerComponent 8"
                   b" /ColorSpace /DeviceRGB /Filter /FlateDecode /Length %d >>\nstream\n" % len(data)
                   + data + b"\nendstream")
    fonts = pdf.add(b"<< /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >>")
    for page in range(pages):
        lines = b" ".join(b"0 -24 Td (%s) Tj" % " ".join(WORDS[(page + k) % 20:(page + k) % 20 + 6]).encode()
                          for k in range(5))
        content = (b"0.95 0.95 0.9 rg 0 0 720 540 re f 0 0 0.3 rg BT /F1 30 Tf 40 480 Td (Slide %d) Tj ET"
                   b" BT /F1 16 Tf 40 420 Td %s ET q 300 0 0 225 380 150 cm /Photo Do Q"
                   b" q 120 0 0 60 580 460 cm /Logo Do Q" % (page + 1, lines))
        pdf.page(content, b"/Font %d 0 R /XObject << /Photo %d 0 R /Logo %d 0 R >>" % (fonts, image, mark), 720, 540)
    pdf.write(path)
    return True


def ghostscript_profile(name, what, document):
    """The bytes of ghostscript's ICC profile name, or None (saying which
    document is left out) when it is missing."""
    profile = "/usr/share/color/icc/ghostscript/" + name
    if not os.path.exists(profile):
        print("make_documents.py: the %s profile of ghostscript is missing; %s is left out" % (what, document),
              file=sys.stderr)
        return None
    with open(profile, "rb") as f:
        return f.read()


def photo_calendar(path, scratch, pages=12):
    icc = ghostscript_profile("a98.icc", "Adobe RGB", "photo-calendar.pdf")
    if icc is None:
        return False
    pdf = Pdf()
    fonts = pdf.add(b"<< /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >>")
    colours = ("red-yellow", "blue-green", "orange-purple", "green-yellow")
    for page in range(pages):
        photo = os.path.join(scratch, "calendar-%d.jpg" % page)
        try:
            subprocess.run(["convert", "-seed", str(11 + page), "-size", "1200x800",
                            "plasma:" + colours[page % len(colours)], "-blur", "0x1", "-quality", "90", photo],
                           check=True)
        except (OSError, subprocess.CalledProcessError):
            print("make_documents.py: ImageMagick's convert failed; photo-calendar.pdf is left out", file=sys.stderr)
            return False
        with open(photo, "rb") as f:
            jpeg = with_icc_marker(f.read(), icc)
        os.remove(photo)
        image = pdf.add(b"<< /Type /XObject /Subtype /Image /Width 1200 /Height 800 /BitsPerComponent 8"
                        b" /ColorSpace /DeviceRGB /Filter /DCTDecode /Length %d >>\nstream\n" % len(jpeg)
                        + jpeg + b"\nendstream")
        ops = [b"q 540 0 0 360 36 396 cm /Photo Do Q", b"0 g BT /F1 24 Tf 36 360 Td (Month %d) Tj ET" % (page + 1)]
        for day in range(35):
            x, y = 36 + (day % 7) * 77, 300 - (day // 7) * 56
            ops.append(b"0.5 G 0.5 w %d %d 77 56 re S BT /F1 10 Tf %d %d Td (%d) Tj ET" % (x, y, x + 4, y + 44,
                                                                                         day % 31 + 1))
        pdf.page(b"\n".join(ops), b"/Font %d 0 R /XObject << /Photo %d 0 R >>" % (fonts, image))
    pdf.write(path)
    return True


def long_table(path, objects=75759):
    """A table of that many entries (the free object 0 included): a page
    with its content, the page tree and the catalog, and small number
    objects for the rest."""
    pdf = Pdf()
    for i in range(objects - 5):
        pdf.add(b"%d" % i)
    pdf.page(b"0.5 g 72 72 468 648 re f")
    pdf.write(path)


# T.88 table E.1: Qe, next index after MPS and LPS, MPS switch.
QE_TABLE = (
    (0x5601, 1, 1, 1), (0x3401, 2, 6, 0), (0x1801, 3, 9, 0), (0x0AC1, 4, 12, 0), (0x0521, 5, 29, 0),
    (0x0221, 38, 33, 0), (0x5601, 7, 6, 1), (0x5401, 8, 14, 0), (0x4801, 9, 14, 0), (0x3801, 10, 14, 0),
    (0x3001, 11, 17, 0), (0x2401, 12, 18, 0), (0x1C01, 13, 20, 0), (0x1601, 29, 21, 0), (0x5601, 15, 14, 1),
    (0x5401, 16, 14, 0), (0x5101, 17, 15, 0), (0x4801, 18, 16, 0), (0x3801, 19, 17, 0), (0x3401, 20, 18, 0),
    (0x3001, 21, 19, 0), (0x2801, 22, 19, 0), (0x2401, 23, 20, 0), (0x2201, 24, 21, 0), (0x1C01, 25, 22, 0),
    (0x1801, 26, 23, 0), (0x1601, 27, 24, 0), (0x1401, 28, 25, 0), (0x1201, 29, 26, 0), (0x1101, 30, 27, 0),
    (0x0AC1, 31, 28, 0), (0x09C1, 32, 29, 0), (0x08A1, 33, 30, 0), (0x0521, 34, 31, 0), (0x0441, 35, 32, 0),
    (0x02A1, 36, 33, 0), (0x0221, 37, 34, 0), (0x0141, 38, 35, 0), (0x0111, 39, 36, 0), (0x0085, 40, 37, 0),
    (0x0049, 41, 38, 0), (0x0025, 42, 39, 0), (0x0015, 43, 40, 0), (0x0009, 44, 41, 0), (0x0005, 45, 42, 0),
    (0x0001, 45, 43, 0), (0x5601, 46, 46, 0))


def generic_template0(rows, width):
    """Codes rows of 0/1 bytes as a template-0 generic region with the nominal
    adaptive pixels (T.88 6.2.5.3) and the arithmetic coder of Annex E."""
    out = bytearray([0])  # the byte before the first one, dropped at the end
    a, c, ct = 0x8000, 0, 12
    index, mps = [0] * 65536, [0] * 65536

    def byte_out():
        nonlocal c, ct
        if out[-1] == 0xFF:
            out.append(c >> 20)
            c &= 0xFFFFF
            ct = 7
            return
        if c >= 0x8000000:
            out[-1] += 1
            if out[-1] == 0xFF:
                c &= 0x7FFFFFF
                out.append(c >> 20)
                c &= 0xFFFFF
                ct = 7
                return
        out.append((c >> 19) & 0xFF)
        c &= 0x7FFFF
        ct = 8

    blank = bytes(width + 8)
    above1 = above2 = blank
    for row in rows:
        line = bytes(4) + bytes(row) + bytes(4)
        w0 = 0
        r1 = r2 = 0  # x-3 .. x+3 of the row above, x-2 .. x+2 of the one above it
        for k in range(1, 7):
            r1 = (r1 << 1) | above1[k]
        for k in range(2, 6):
            r2 = (r2 << 1) | above2[k]
        for x in range(width):
            r1 = ((r1 << 1) | above1[x + 7]) & 0x7F
            r2 = ((r2 << 1) | above2[x + 6]) & 0x1F
            cx = ((w0 & 15) | (r1 & 1) << 4 | ((r1 >> 1) & 31) << 5 | (r1 >> 6) << 10 | (r2 & 1) << 11
                  | ((r2 >> 1) & 7) << 12 | (r2 >> 4) << 15)
            bit = line[x + 4]
            qe, nmps, nlps, switch = QE_TABLE[index[cx]]
            a -= qe
            if bit == mps[cx]:
                if a & 0x8000:
                    c += qe
                    w0 = (w0 << 1) | bit
                    continue
                if a < qe:
                    a = qe
                else:
                    c += qe
                index[cx] = nmps
            else:
                if a < qe:
                    c += qe
                else:
                    a = qe
                if switch:
                    mps[cx] ^= 1
                index[cx] = nlps
            while True:
                a <<= 1
                c <<= 1
                ct -= 1
                if ct == 0:
                    byte_out()
                if a & 0x8000:
                    break
            w0 = (w0 << 1) | bit
        above2, above1 = above1, line
    temp = c + a
    c |= 0xFFFF
    if c >= temp:
        c -= 0x8000
    c <<= ct
    byte_out()
    c <<= ct
    byte_out()
    if out[-1] != 0xFF:
        out.append(0xFF)
    out.append(0xAC)
    return bytes(out[1:])


def jbig2_scan(path, pages=4, width=2550, height=3300):
    """Pages of a 300 dpi scan, each a JBIG2 image of one page-sized generic
    region (template 0, arithmetic coding) of lines of ragged words. The
    region is coded once and used by every page, in objects of their own."""
    rnd = random.Random(11)
    rows = []
    for y in range(height):
        if y % 50 == 0:
            words = bytearray(width)
            x = 300
            while x < width - 300:
                length = rnd.randint(20, 150)
                for i in range(x, min(x + length, width - 300)):
                    if rnd.random() < 0.6:
                        words[i] = 1
                x += length + rnd.randint(12, 30)
        line = bytearray(width)
        if 300 <= y < height - 300 and 8 <= y % 50 < 38:
            line[:] = words
            for _ in range(20):  # specks of the scanner
                line[rnd.randrange(width)] ^= 1
        rows.append(line)
    coded = generic_template0(rows, width)
    size = width.to_bytes(4, "big") + height.to_bytes(4, "big")
    at = bytes((3, 0xFF, 0xFD, 0xFF, 2, 0xFE, 0xFE, 0xFE))
    jbig2 = (jbig2_segment(0, 48, size + (300).to_bytes(4, "big") * 2 + bytes(3))
             + jbig2_segment(1, 38, size + bytes(9) + b"\x00" + at + coded) + jbig2_segment(2, 49, b""))
    pdf = Pdf()
    for _ in range(pages):
        image = pdf.stream(jbig2, b" /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray"
                           b" /BitsPerComponent 1 /Filter /JBIG2Decode" % (width, height),
                           compress=False)
        pdf.page(b"q 612 0 0 792 0 0 cm /S Do Q", b"/XObject << /S %d 0 R >>" % image)
    pdf.write(path)


def fax_scan(path, scratch, pages=6, width=2550, height=3300):
    """Pages of a 300 dpi fax scan, each a page-sized image mask coded in
    CCITT Group 4 of its own, as scanners write them."""
    try:
        from PIL import Image, ImageDraw, TiffImagePlugin
    except ImportError:
        print("make_documents.py: Pillow is missing; fax-scan.pdf is left out", file=sys.stderr)
        return False
    rnd = random.Random(17)
    pdf = Pdf()
    for page in range(pages):
        # Pillow writes a picture of one bit as min-is-black, whose white
        # runs are its 0 bits: the paper is 0 and the ink 1 here.
        picture = Image.new("1", (width, height), 0)
        draw = ImageDraw.Draw(picture)
        for top in range(300, height - 300, 50):
            x = 300
            while x < width - 300:
                length = rnd.randint(20, 150)
                draw.rectangle((x, top + 8, min(x + length, width - 300), top + 8 + rnd.randint(18, 30)), fill=1)
                for _ in range(length // 12):  # the holes of the letters
                    hx = rnd.randint(x, x + length)
                    draw.rectangle((hx, top + 12, hx + 3, top + 26), fill=0)
                x += length + rnd.randint(12, 30)
        for _ in range(400):  # specks of the scanner
            picture.putpixel((rnd.randrange(width), rnd.randrange(height)), 1)
        strips = os.path.join(scratch, "fax-%d.tif" % page)
        whole = os.path.join(scratch, "fax-%d-strip.tif" % page)
        picture.save(strips, "TIFF", compression="group4")
        try:
            subprocess.run(["tiffcp", "-c", "g4", "-r", str(height), strips, whole], check=True)
        except (OSError, subprocess.CalledProcessError):
            print("make_documents.py: tiffcp (libtiff-tools) failed; fax-scan.pdf is left out", file=sys.stderr)
            return False
        with Image.open(whole) as tiff:
            offset, count = tiff.tag_v2[273], tiff.tag_v2[279]
            offset = offset[0] if isinstance(offset, tuple) else offset
            count = count[0] if isinstance(count, tuple) else count
        with open(whole, "rb") as f:
            f.seek(offset)
            coded = f.read(count)
        os.remove(strips)
        os.remove(whole)
        image = pdf.stream(coded, b" /Type /XObject /Subtype /Image /Width %d /Height %d /ImageMask true"
                           b" /BitsPerComponent 1 /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns %d"
                           b" /Rows %d >>" % (width, height, width, height), compress=False)
        pdf.page(b"q 612 0 0 792 0 0 cm /S Do Q", b"/XObject << /S %d 0 R >>" % image)
    pdf.write(path)
    return True


def cmyk_photos(path, scratch, pages=4):
    """Pages of CMYK JPEG photos that carry a CMYK profile of their own."""
    icc = ghostscript_profile("default_cmyk.icc", "CMYK", "cmyk-photos.pdf")
    if icc is None:
        return False
    pdf = Pdf()
    colours = ("red-yellow", "blue-green", "orange-purple", "green-yellow")
    for page in range(pages):
        photo = os.path.join(scratch, "cmyk-%d.jpg" % page)
        try:
            subprocess.run(["convert", "-seed", str(21 + page), "-size", "1200x800",
                            "plasma:" + colours[page % len(colours)], "-blur", "0x1", "-colorspace", "CMYK",
                            "-quality", "90", photo], check=True)
        except (OSError, subprocess.CalledProcessError):
            print("make_documents.py: ImageMagick's convert failed; cmyk-photos.pdf is left out", file=sys.stderr)
            return False
        with open(photo, "rb") as f:
            jpeg = with_icc_marker(f.read(), icc)
        os.remove(photo)
        image = pdf.add(b"<< /Type /XObject /Subtype /Image /Width 1200 /Height 800 /BitsPerComponent 8"
                        b" /ColorSpace /DeviceCMYK /Decode [1 0 1 0 1 0 1 0] /Filter /DCTDecode /Length %d >>\nstream\n"
                        % len(jpeg)
                        + jpeg + b"\nendstream")
        pdf.page(b"q 540 0 0 360 36 396 cm /Photo Do Q", b"/XObject << /Photo %d 0 R >>" % image)
    pdf.write(path)
    return True


def inline_map(path, symbols=200):
    rnd = random.Random(3)
    pdf = Pdf()
    c = [b"1 J 1 j 0.5 w"]
    for symbol in range(symbols):
        x, y = rnd.random() * 612, rnd.random() * 792
        heading = rnd.random() * 6.28
        c.append(b"%s %s %s RG" % (n(rnd.random() * 0.5), n(rnd.random() * 0.5), n(rnd.random())))
        c.append(b"%s %s m" % (n(x), n(y)))
        x, y = wander(rnd, c, x, y, heading, 6000)
        c.append(b"S")
        samples = bytes((symbol * 37 + i * 11 + (i // 48) * 53) & 255 for i in range(16 * 16 * 3))
        c.append(b"q 12 0 0 12 %s %s cm BI /W 16 /H 16 /BPC 8 /CS /RGB /F /Fl ID %s EI Q"
                  % (n(x), n(y), zlib.compress(samples)))
    pdf.page(b"\n".join(c))
    pdf.write(path)

# The face of the thesis: that of fonts-noto-cjk, or a copy named by NOTO_CJK
# (the package unpacked with dpkg-deb -x, so that installed-font lookups of
# the machine stay as they are).
NOTO_CJK = os.environ.get("NOTO_CJK", "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc")


def cjk_thesis(path, pages=30, glyphs=4000):
    """A thesis in Japanese: every page a heading, about 1,100 characters of
    body text and a few notes, in one embedded CID-keyed CFF font whose
    CIDs the content shows through Identity-H. The characters are drawn
    from a pool of ideographs and kana so that each page brings glyphs the
    pages before it did not use."""
    try:
        from fontTools import subset
        from fontTools.ttLib import TTFont
    except ImportError:
        print("make_documents.py: fontTools is missing; cjk-thesis.pdf is left out", file=sys.stderr)
        return
    if not os.path.exists(NOTO_CJK):
        print("make_documents.py: %s is missing (fonts-noto-cjk); cjk-thesis.pdf is left out" % NOTO_CJK,
              file=sys.stderr)
        return
    rnd = random.Random(9)
    face = TTFont(NOTO_CJK, fontNumber=0)
    cmap = face.getBestCmap()
    kana = [u for u in range(0x3041, 0x3097) if u in cmap] + [u for u in range(0x30A1, 0x30FB) if u in cmap]
    ideographs = [u for u in range(0x4E00, 0x9FA0) if u in cmap]
    pool = kana + rnd.sample(ideographs, glyphs - len(kana))
    options = subset.Options()
    options.layout_features = []
    options.notdef_outline = True
    options.name_IDs = []
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=pool)
    subsetter.subset(face)
    table = face["CFF "]
    top = table.cff.topDictIndex[0]
    cff_data = table.compile(face)
    # The subset keeps the CIDs of the full face: they are the codes.
    cid_of = {}
    for unicode_value, name in face.getBestCmap().items():
        if name.startswith("cid"):
            cid_of[unicode_value] = int(name[3:])
    pool = [u for u in pool if u in cid_of]
    pdf = Pdf()
    program = pdf.stream(cff_data, b" /Subtype /CIDFontType0C")
    descriptor = pdf.add(b"<< /Type /FontDescriptor /FontName /ABCDEF+NotoSansCJKjp-Regular /Flags 4"
                         b" /FontBBox [-1000 -1000 3000 1808] /ItalicAngle 0 /Ascent 880 /Descent -120"
                         b" /CapHeight 733 /StemV 80 /FontFile3 %d 0 R >>" % program)
    ros = top.ROS
    cid_font = pdf.add(b"<< /Type /Font /Subtype /CIDFontType0 /BaseFont /ABCDEF+NotoSansCJKjp-Regular"
                       b" /CIDSystemInfo << /Registry (%s) /Ordering (%s) /Supplement %d >>"
                       b" /FontDescriptor %d 0 R /DW 1000 >>"
                       % (ros[0].encode(), ros[1].encode(), ros[2], descriptor))
    font = pdf.add(b"<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+NotoSansCJKjp-Regular"
                   b" /Encoding /Identity-H /DescendantFonts [%d 0 R] >>" % cid_font)
    resources = b"/Font << /J %d 0 R >>" % font

    def text(count, fresh):
        # Mostly characters common to the whole text, some new ones.
        chosen = [rnd.choice(pool[:600]) if rnd.random() > fresh else rnd.choice(pool) for _ in range(count)]
        return b"<" + "".join("%04X" % cid_of[u] for u in chosen).encode() + b">"

    for number in range(1, pages + 1):
        c = [b"BT /J 16 Tf 72 740 Td %s Tj ET" % text(14, 0.5)]
        c.append(b"BT /J 10.5 Tf 15 TL 72 712 Td")
        for _ in range(32):
            c.append(b"%s '" % text(32, 0.4))
        c.append(b"ET BT /J 8 Tf 10 TL 72 96 Td")
        for _ in range(4):
            c.append(b"%s '" % text(44, 0.4))
        c.append(b"ET")
        pdf.page(b"\n".join(c), resources)
    pdf.write(path)


TYPE1_FOLDER = "/usr/share/fonts/X11/Type1"
AFM_FOLDER = "/usr/share/fonts/type1/urw-base35"


def pfb_portions(data):
    """The clear text, the encrypted part and the trailer of a PFB file."""
    parts = [b"", b"", b""]
    pos, part = 0, 0
    while pos + 2 <= len(data) and data[pos] == 0x80 and data[pos + 1] in (1, 2):
        kind = data[pos + 1]
        length = int.from_bytes(data[pos + 2:pos + 6], "little")
        body = data[pos + 6:pos + 6 + length]
        pos += 6 + length
        part = 1 if kind == 2 else (0 if part == 0 else 2)
        parts[part] += body
    return parts


def afm_widths(name):
    """Advance widths by standard-encoding code from the face's AFM file."""
    widths = {}
    with open(os.path.join(AFM_FOLDER, name + ".afm"), encoding="latin-1") as afm:
        for line in afm:
            match = re.match(r"C (\d+) ; WX (\d+)", line)
            if match:
                widths[int(match.group(1))] = int(match.group(2))
    return widths


def type1_manual(path, pages=120):
    """A text manual set in embedded Type 1 programs: the commonest kind of
    document people read."""
    faces = ("NimbusRoman-Regular", "NimbusRoman-Bold", "NimbusRoman-Italic", "NimbusSans-Bold",
             "NimbusMonoPS-Regular")
    if not all(os.path.exists(os.path.join(TYPE1_FOLDER, face + ".pfb")) for face in faces):
        print("make_documents.py: the fonts-urw-base35 Type 1 faces are missing; type1-manual.pdf is left out",
              file=sys.stderr)
        return
    rnd = random.Random(77)
    pdf = Pdf()
    fonts, widths = [], []
    for face in faces:
        with open(os.path.join(TYPE1_FOLDER, face + ".pfb"), "rb") as pfb:
            clear, binary, trailer = pfb_portions(pfb.read())
        program = pdf.stream(clear + binary + trailer,
                             b" /Length1 %d /Length2 %d /Length3 %d" % (len(clear), len(binary), len(trailer)))
        advance = afm_widths(face)
        widths.append(advance)
        descriptor = pdf.add(b"<< /Type /FontDescriptor /FontName /%s /Flags 34 /FontBBox [-200 -300 1100 1000]"
                             b" /ItalicAngle 0 /Ascent 900 /Descent -250 /CapHeight 700 /StemV 80 /FontFile %d 0 R >>"
                             % (face.encode(), program))
        fonts.append(pdf.add(b"<< /Type /Font /Subtype /Type1 /BaseFont /%s /FirstChar 32 /LastChar 126"
                             b" /Widths [%s] /FontDescriptor %d 0 R >>"
                             % (face.encode(), b" ".join(b"%d" % advance.get(code, 0) for code in range(32, 127)),
                                descriptor)))
    resources = b"/Font << %s >>" % b" ".join(b"/F%d %d 0 R" % (k + 1, f) for k, f in enumerate(fonts))

    def text_width(font, size, text):
        return sum(widths[font].get(ord(ch), 500) for ch in text) * size / 1000.0

    def escape(text):
        return text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)").encode()

    words = WORDS + ["glyph", "outline", "charstring", "subroutine", "encoding", "metrics", "kerning", "baseline"]
    for number in range(1, pages + 1):
        c = [b"BT /F4 14 Tf 72 742 Td (%d  Chapter %d: %s) Tj ET" % (number, (number + 9) // 10,
                                                                      escape(rnd.choice(words).title()))]
        y = 716.0
        while y > 80:
            kind = rnd.random()
            if kind < 0.12:
                # A block of code lines.
                for _ in range(rnd.randint(2, 5)):
                    line = "  " + " ".join(rnd.choice(words)[:8] for _ in range(6)) + "();"
                    c.append(b"BT /F5 8.5 Tf 90 %s Td (%s) Tj ET" % (n(y), escape(line)))
                    y -= 10.5
                y -= 6
                continue
            if kind < 0.2:
                c.append(b"BT /F4 11 Tf 72 %s Td (%d.%d %s) Tj ET" % (n(y), number, rnd.randint(1, 9),
                                                                     escape(rnd.choice(words).title())))
                y -= 18
                continue
            # A justified-looking paragraph: each line a run of words in the
            # body face, now and then one in italic or bold.
            size = rnd.choice((9.0, 10.0, 10.0, 10.0, 12.0))
            for _ in range(rnd.randint(3, 8)):
                if y <= 80:
                    break
                parts, pieces, x = [], [], 0.0
                while x < 460:
                    word = rnd.choice(words)
                    font = 0 if rnd.random() < 0.9 else rnd.choice((1, 2))
                    pieces.append((font, word + " "))
                    x += text_width(font, size, word + " ")
                for font, word in pieces:
                    parts.append(b"/F%d %s Tf (%s) Tj" % (font + 1, n(size), escape(word)))
                c.append(b"BT 72 %s Td %s ET" % (n(y), b" ".join(parts)))
                y -= size * 1.25
            y -= size * 0.6
        c.append(b"BT /F1 9 Tf 300 40 Td (%d) Tj ET" % number)
        pdf.page(b"\n".join(c), resources)
    pdf.write(path)


def type_specimen(path, copies=3, revisits=4):
    """A type specimen: every face of fonts-urw-base35 embedded as a Type 1
    program (FontFile) several times over, each copy a font object and a
    program of its own, two new fonts on each page (a heading, the alphabet
    at several sizes, a paragraph), a footer in one font that every page
    shares, and last a few pages that show the fonts of the first pages
    again."""
    faces = sorted(os.path.splitext(name)[0] for name in os.listdir(TYPE1_FOLDER)
                   if name.endswith(".pfb") and os.path.exists(os.path.join(AFM_FOLDER, os.path.splitext(name)[0] + ".afm"))) \
        if os.path.isdir(TYPE1_FOLDER) else []
    if len(faces) < 20:
        print("make_documents.py: the fonts-urw-base35 Type 1 faces are missing; type-specimen.pdf is left out",
              file=sys.stderr)
        return
    pdf = Pdf()
    fonts = []  # (object, face, widths)
    for copy in range(copies):
        for face in faces:
            with open(os.path.join(TYPE1_FOLDER, face + ".pfb"), "rb") as pfb:
                clear, binary, trailer = pfb_portions(pfb.read())
            program = pdf.stream(clear + binary + trailer,
                                 b" /Length1 %d /Length2 %d /Length3 %d" % (len(clear), len(binary), len(trailer)))
            advance = afm_widths(face)
            tagged = b"%s+%s" % (bytes(65 + (copy * 7 + k) % 26 for k in range(6)), face.encode())
            symbolic = face.startswith(("D050000L", "StandardSymbols"))
            descriptor = pdf.add(b"<< /Type /FontDescriptor /FontName /%s /Flags %d /FontBBox [-200 -300 1100 1000]"
                                 b" /ItalicAngle 0 /Ascent 900 /Descent -250 /CapHeight 700 /StemV 80 /FontFile %d 0 R >>"
                                 % (tagged, 4 if symbolic else 34, program))
            obj = pdf.add(b"<< /Type /Font /Subtype /Type1 /BaseFont /%s /FirstChar 32 /LastChar 126"
                          b" /Widths [%s] /FontDescriptor %d 0 R >>"
                          % (tagged, b" ".join(b"%d" % advance.get(code, 0) for code in range(32, 127)), descriptor))
            fonts.append((obj, face, advance))

    def escape(text):
        return text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)").encode()

    footer = fonts[faces.index("NimbusSans-Regular") if "NimbusSans-Regular" in faces else 0][0]
    lines = (" ".join(WORDS[:12]), " ".join(WORDS[12:24]), " ".join(WORDS[24:36]))
    order = list(range(len(fonts))) + list(range(2 * revisits))
    for number, first in enumerate(range(0, len(order), 2), start=1):
        shown = [order[k] for k in range(first, min(first + 2, len(order)))]
        resources = b"/Font << /Ff %d 0 R %s >>" % (footer, b" ".join(b"/F%d %d 0 R" % (k, fonts[k][0]) for k in shown))
        c, y = [], 740.0
        for k in shown:
            name = b"/F%d" % k
            c.append(b"BT %s 22 Tf 60 %s Td (%s) Tj ET" % (name, n(y), escape(fonts[k][1])))
            y -= 30
            for size in (8, 10, 12, 16, 24):
                c.append(b"BT %s %d Tf 60 %s Td (ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz 0123456789) Tj ET"
                         % (name, size, n(y)))
                y -= size * 1.4
            for line in lines:
                c.append(b"BT %s 10 Tf 60 %s Td (%s) Tj ET" % (name, n(y), escape(line)))
                y -= 13
            y -= 20
        c.append(b"BT /Ff 9 Tf 290 30 Td (%d) Tj ET" % number)
        pdf.page(b"\n".join(c), resources)
    pdf.write(path)


DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
IPA_GOTHIC = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"
# Japanese text: kana and common kanji.
JAPANESE = ("\u65e5\u672c\u8a9e\u306e\u6587\u66f8\u3092\u8868\u793a\u3059\u308b\u305f\u3081\u306e"
            "\u30d5\u30a9\u30f3\u30c8\u3068\u6587\u5b57\u306e\u8a66\u9a13\u3067\u3059\u3002"
            "\u6771\u4eac\u5927\u962a\u540d\u53e4\u5c4b\u672d\u5e4c\u798f\u5ca1\u4eac\u90fd"
            "\u5c71\u5ddd\u6d77\u7a7a\u96e8\u96ea\u82b1\u6728\u706b\u6c34\u91d1\u571f\u6708"
            "\u5e74\u6642\u9593\u4eba\u5b66\u751f\u5148\u751f\u4f1a\u793e")


def font_file(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        print("make_documents.py: %s is missing; its document is left out" % path, file=sys.stderr)
        return None


def embedded_descriptor(pdf, name, flags, program):
    """A font descriptor with the TrueType program embedded whole."""
    file2 = pdf.stream(program, b" /Length1 %d" % len(program))
    return pdf.add(b"<< /Type /FontDescriptor /FontName /%s /Flags %d /FontBBox [-1000 -500 2000 1250]"
                   b" /ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 730 /StemV 80 /FontFile2 %d 0 R >>"
                   % (name, flags, file2))


def substitute_table(path, pages=2, rows=40):
    """A table whose cells use Arial without a program and whose header
    row uses an embedded DejaVu Sans."""
    program = font_file(DEJAVU)
    if program is None:
        return
    rnd = random.Random(7)
    pdf = Pdf()
    descriptor = embedded_descriptor(pdf, b"DejaVuSans", 32, program)
    embedded = pdf.add(b"<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /Encoding /WinAnsiEncoding"
                       b" /FontDescriptor %d 0 R >>" % descriptor)
    fonts = []
    for name, flags in ((b"Arial", 32), (b"Arial,Bold", 262176)):
        d = pdf.add(b"<< /Type /FontDescriptor /FontName /%s /Flags %d /FontBBox [-665 -325 2000 1040]"
                    b" /ItalicAngle 0 /Ascent 905 /Descent -212 /CapHeight 716 /StemV 80 >>" % (name, flags))
        fonts.append(pdf.add(b"<< /Type /Font /Subtype /TrueType /BaseFont /%s /Encoding /WinAnsiEncoding"
                             b" /FontDescriptor %d 0 R >>" % (name, d)))
    resources = b"/Font << /H %d 0 R /C %d 0 R /B %d 0 R >>" % (embedded, fonts[0], fonts[1])
    for number in range(pages):
        c = [b"BT /H 12 Tf 40 752 Td (Item   Quantity   Price   Supplier   Notes   Page %d) Tj ET" % (number + 1)]
        for row in range(rows + 1):
            y = 745 - row * 17
            c.append(b"0.5 w 36 %d m 576 %d l S" % (y, y))
        for x in (36, 150, 250, 350, 460, 576):
            c.append(b"0.5 w %d 745 m %d %d l S" % (x, x, 745 - rows * 17))
        for row in range(rows):
            y = 732 - row * 17
            for column, x in enumerate((40, 154, 254, 354, 464)):
                font = b"/B" if column == 0 else b"/C"
                text = " ".join(rnd.choice(WORDS) for _ in range(2)) if column in (0, 3, 4) else "%d.%02d" % (
                    rnd.randrange(1, 999), rnd.randrange(100))
                c.append(b"BT %s 9 Tf %d %d Td (%s) Tj ET" % (font, x, y, text.encode()))
        pdf.page(b"\n".join(c), resources)
    pdf.write(path)


def japanese_page(pdf, font, codes):
    c = []
    for line in range(12):
        shown = b"".join(codes[(line * 7 + k) % len(codes)] for k in range(len(codes)))
        c.append(b"BT /J 14 Tf 40 %d Td <%s> Tj ET" % (740 - line * 24, shown.hex().encode()))
    pdf.page(b"\n".join(c), b"/Font << /J %d 0 R >>" % font)


def cjk_substitute(path):
    """Japanese text in a CID font without a program."""
    pdf = Pdf()
    descriptor = pdf.add(b"<< /Type /FontDescriptor /FontName /KozMinPr6N-Regular /Flags 6"
                         b" /FontBBox [-437 -340 1147 1317] /ItalicAngle 0 /Ascent 880 /Descent -120"
                         b" /CapHeight 742 /StemV 80 >>")
    cid = pdf.add(b"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /KozMinPr6N-Regular"
                  b" /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 6 >>"
                  b" /FontDescriptor %d 0 R /DW 1000 >>" % descriptor)
    font = pdf.add(b"<< /Type /Font /Subtype /Type0 /BaseFont /KozMinPr6N-Regular /Encoding /UniJIS-UCS2-H"
                   b" /DescendantFonts [%d 0 R] >>" % cid)
    japanese_page(pdf, font, [ch.encode("utf-16-be") for ch in JAPANESE])
    pdf.write(path)


def cjk_embedded(path):
    """Japanese text in the whole IPA Gothic font embedded as a CID font."""
    program = font_file(IPA_GOTHIC)
    if program is None:
        return
    try:
        from fontTools.ttLib import TTFont
    except ImportError:
        print("make_documents.py: fontTools is missing; cjk-embedded.pdf is left out", file=sys.stderr)
        return
    face = TTFont(IPA_GOTHIC, lazy=True)
    cmap = face.getBestCmap()
    glyphs = [face.getGlyphID(cmap[ord(ch)]) for ch in JAPANESE if ord(ch) in cmap]
    pdf = Pdf()
    descriptor = embedded_descriptor(pdf, b"IPAGothic", 4, program)
    cid = pdf.add(b"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /IPAGothic"
                  b" /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                  b" /FontDescriptor %d 0 R /DW 1000 /CIDToGIDMap /Identity >>" % (descriptor))
    font = pdf.add(b"<< /Type /Font /Subtype /Type0 /BaseFont /IPAGothic /Encoding /Identity-H"
                   b" /DescendantFonts [%d 0 R] >>" % cid)
    japanese_page(pdf, font, [g.to_bytes(2, "big") for g in glyphs])
    pdf.write(path)


TABLE_FACES = ("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
               "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
               "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
               "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf",
               "/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf")


def glyph_count(program):
    """numGlyphs of the font's maxp table."""
    tables = int.from_bytes(program[4:6], "big")
    for index in range(tables):
        record = program[12 + 16 * index:28 + 16 * index]
        if record[:4] == b"maxp":
            offset = int.from_bytes(record[8:12], "big")
            return int.from_bytes(program[offset + 4:offset + 6], "big")
    return 0


def truetype_table(path, pages=29):
    """A font table: every glyph of several whole TrueType fonts, each
    embedded as a CIDFontType2 program (glyph numbers as CIDs), in a grid
    of cells, the fonts one after the other over the pages."""
    pdf = Pdf()
    glyphs = []
    for number, face in enumerate(TABLE_FACES):
        program = font_file(face)
        if program is None:
            return
        name = os.path.splitext(os.path.basename(face))[0].encode()
        descriptor = embedded_descriptor(pdf, name, 4, program)
        cid = pdf.add(b"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /%s"
                      b" /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                      b" /FontDescriptor %d 0 R /DW 1000 /CIDToGIDMap /Identity >>" % (name, descriptor))
        font = pdf.add(b"<< /Type /Font /Subtype /Type0 /BaseFont /%s /Encoding /Identity-H"
                       b" /DescendantFonts [%d 0 R] >>" % (name, cid))
        glyphs += [(number, font, g) for g in range(glyph_count(program))]
    per_page = -(-len(glyphs) // pages)
    columns = 28
    for start in range(0, len(glyphs), per_page):
        cells = glyphs[start:start + per_page]
        fonts = sorted({(number, font) for number, font, _ in cells})
        c = [b"0.85 G 0.3 w"]
        for index in range(len(cells)):
            c.append(b"%s %d 19.5 26 re" % (n(36 + (index % columns) * 19.5), 754 - (index // columns) * 26))
        c.append(b"S 0 g")
        for index, (number, _, g) in enumerate(cells):
            x = 36 + (index % columns) * 19.5
            y = 760 - (index // columns) * 26
            c.append(b"BT /T%d 14 Tf %s %d Td <%04x> Tj ET" % (number, n(x + 3), y, g))
        resources = b"/Font << %s >>" % b" ".join(b"/T%d %d 0 R" % (number, font) for number, font in fonts)
        pdf.page(b"\n".join(c), resources)
    pdf.write(path)


OTF_FOLDER = "/usr/share/fonts/opentype/urw-base35"
LIBERATION = "/usr/share/fonts/truetype/liberation"
# The fonts of one letter, as an office program embeds them: each a subset
# of the glyphs the letter uses.  (role, kind, face file)
LETTER_FONTS = (
    ("head", "type1", TYPE1_FOLDER + "/NimbusSans-Bold.pfb"),
    ("tagline", "type1", TYPE1_FOLDER + "/NimbusSans-Italic.pfb"),
    ("sign", "type1", TYPE1_FOLDER + "/Z003-MediumItalic.pfb"),
    ("address", "cff", OTF_FOLDER + "/URWGothic-Book.otf"),
    ("subject", "cff", OTF_FOLDER + "/URWGothic-Demi.otf"),
    ("quote", "cff", OTF_FOLDER + "/C059-Italic.otf"),
    ("footer", "cff", OTF_FOLDER + "/NimbusSansNarrow-Regular.otf"),
    ("body", "truetype", LIBERATION + "/LiberationSerif-Regular.ttf"),
    ("bold", "truetype", LIBERATION + "/LiberationSerif-Bold.ttf"),
    ("italic", "truetype", LIBERATION + "/LiberationSerif-Italic.ttf"),
    ("table", "truetype", LIBERATION + "/LiberationSans-Regular.ttf"),
    ("date", "truetype", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"),
)


def type1_subset(data, keep):
    """A Type 1 program cut down to the glyphs named in keep (and
    .notdef), its subroutines whole, as TeX and office programs embed
    them: the clear part, the re-encrypted private part and the trailer."""
    from fontTools.misc.eexec import decrypt, encrypt
    clear, binary, trailer = pfb_portions(data)
    plain, _ = decrypt(binary, 55665)
    start = plain.index(b"/CharStrings")
    head_end = plain.index(b"begin", start) + len(b"begin")
    kept, pos, count = [], head_end, 0
    entry = re.compile(rb"\s*/(\S+) (\d+) (RD|-\|) ")
    while True:
        match = entry.match(plain, pos)
        if not match:
            break
        length = int(match.group(2))
        body_end = match.end() + length
        tail = plain.index(b"\n", body_end) + 1
        if match.group(1).decode() in keep or match.group(1) == b".notdef":
            kept.append(b"\n" + plain[match.start():tail].lstrip())
            count += 1
        pos = tail
    header = re.sub(rb"/CharStrings \d+", b"/CharStrings %d" % count, plain[start:head_end])
    plain = plain[:start] + header + b"".join(kept) + plain[pos:]
    encrypted, _ = encrypt(plain, 55665)
    return clear, encrypted, trailer


def sfnt_subset(path, text, keep_hinting=True):
    """An OpenType or TrueType face cut down to the characters of text."""
    from fontTools import subset
    from fontTools.ttLib import TTFont
    face = TTFont(path)
    options = subset.Options()
    options.layout_features = []
    options.name_IDs = []
    options.notdef_outline = True
    options.hinting = keep_hinting
    options.drop_tables += ["FFTM"]
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=[ord(ch) for ch in text])
    subsetter.subset(face)
    return face


def business_letters(path, pages=4):
    """Letters as an office program writes them and a mail-merge joins
    them: each page its own letter with its own subsets of twelve fonts
    (Type 1, CFF and TrueType), so every page loads new font programs."""
    try:
        from fontTools.ttLib import TTFont
    except ImportError:
        print("make_documents.py: fontTools is missing; business-letters.pdf is left out", file=sys.stderr)
        return
    missing = [face for _, _, face in LETTER_FONTS if not os.path.exists(face)]
    if missing:
        print("make_documents.py: %s is missing; business-letters.pdf is left out" % missing[0], file=sys.stderr)
        return
    import io
    rnd = random.Random(33)
    pdf = Pdf()
    words = WORDS + ["invoice", "delivery", "contract", "payment", "account", "order", "meeting", "quarter",
                     "proposal", "schedule", "customer", "service", "regards", "office", "project", "budget"]
    widths_of = {}
    for role, kind, face in LETTER_FONTS:
        if kind == "type1":
            widths_of[role] = afm_widths(os.path.splitext(os.path.basename(face))[0])
        else:
            font = TTFont(face, lazy=True)
            scale = 1000.0 / font["head"].unitsPerEm
            cmap, hmtx = font.getBestCmap(), font["hmtx"]
            widths_of[role] = {code: int(round(hmtx[cmap[code]][0] * scale)) for code in range(32, 127)
                               if code in cmap}

    def escape(text):
        return text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)").encode()

    def sentence(count):
        return " ".join(rnd.choice(words) for _ in range(count)).capitalize() + "."

    for number in range(1, pages + 1):
        runs = []  # (role, size, x, y, text)
        runs.append(("head", 20, 72, 738, "Harbour & Finch Consulting Ltd"))
        runs.append(("tagline", 10, 72, 722, "Advice on %s, %s and %s since 19%02d" % (
            rnd.choice(words), rnd.choice(words), rnd.choice(words), rnd.randrange(50, 99))))
        for k, line in enumerate(("%d %s Street" % (rnd.randrange(1, 200), rnd.choice(words).title()),
                                  "Suite %d, Floor %d" % (rnd.randrange(100, 999), rnd.randrange(2, 30)),
                                  "Telephone +44 20 %04d %04d" % (rnd.randrange(10000), rnd.randrange(10000)))):
            runs.append(("address", 9, 400, 738 - 12 * k, line))
        runs.append(("date", 10, 400, 680, "%d %s 20%02d" % (rnd.randrange(1, 29), rnd.choice(
            ("January", "March", "April", "June", "October", "November")), rnd.randrange(20, 30))))
        for k, line in enumerate(("Ms %s %s" % (rnd.choice(words).title(), rnd.choice(words).title()),
                                  "%s House, %d %s Road" % (rnd.choice(words).title(), rnd.randrange(1, 90),
                                                            rnd.choice(words).title()),
                                  "Manchester M%d %dQX" % (rnd.randrange(1, 40), rnd.randrange(1, 9)))):
            runs.append(("body", 11, 72, 660 - 13 * k, line))
        runs.append(("subject", 11, 72, 600, "Re: %s %s no. %d" % (rnd.choice(words).title(), rnd.choice(words),
                                                                  rnd.randrange(1000, 9999))))
        runs.append(("body", 11, 72, 578, "Dear Ms %s," % rnd.choice(words).title()))
        y = 556.0
        for paragraph in range(4):
            for _ in range(rnd.randint(3, 5)):
                x = 72.0
                while x < 500:
                    role = rnd.choice(("body",) * 12 + ("bold", "italic"))
                    word = rnd.choice(words) + " "
                    runs.append((role, 11, x, y, word))
                    x += sum(widths_of[role].get(ord(ch), 500) for ch in word) * 11 / 1000.0
                y -= 14
            y -= 8
            if paragraph == 1:
                runs.append(("quote", 10.5, 100, y, sentence(8)))
                y -= 22
                for row in range(4):
                    for column, x in enumerate((100, 260, 400)):
                        text = rnd.choice(words).title() if column == 0 else "%d.%02d" % (
                            rnd.randrange(10, 9999), rnd.randrange(100))
                        runs.append(("table", 9, x, y, text))
                    y -= 12
                y -= 10
        runs.append(("body", 11, 72, y - 6, "Yours sincerely,"))
        runs.append(("sign", 22, 72, y - 40, "%s %s" % (rnd.choice(words).title(), rnd.choice(words).title())))
        runs.append(("bold", 11, 72, y - 58, "Director of %s" % rnd.choice(words).title()))
        runs.append(("footer", 7.5, 72, 40, "Registered in England no. %07d. VAT %s. Page %d" % (
            rnd.randrange(10 ** 7), rnd.randrange(10 ** 9), number)))

        used = {}
        for role, _, _, _, text in runs:
            used.setdefault(role, set()).update(text)
        names, fonts = {}, []
        tag = "".join(chr(65 + rnd.randrange(26)) for _ in range(6))
        for index, (role, kind, face) in enumerate(LETTER_FONTS):
            if role not in used:
                continue
            chars = "".join(sorted(used[role]))
            base = os.path.splitext(os.path.basename(face))[0]
            tagged = ("%s+%s" % (tag[index % 6:] + tag[:index % 6], base)).encode()
            advance = widths_of[role]
            widths = b" ".join(b"%d" % advance.get(code, 0) for code in range(32, 127))
            if kind == "type1":
                with open(face, "rb") as pfb:
                    std = {code: name for code, name in zip(range(32, 127), STANDARD_NAMES)}
                    clear, binary, trailer = type1_subset(pfb.read(), {std[ord(ch)] for ch in chars})
                program = pdf.stream(clear + binary + trailer, b" /Length1 %d /Length2 %d /Length3 %d"
                                     % (len(clear), len(binary), len(trailer)))
                file_key, subtype, encoding = b"FontFile", b"Type1", b""
            elif kind == "cff":
                subset_face = sfnt_subset(face, chars)
                program = pdf.stream(subset_face["CFF "].compile(subset_face), b" /Subtype /Type1C")
                file_key, subtype, encoding = b"FontFile3", b"Type1", b" /Encoding /WinAnsiEncoding"
            else:
                out = io.BytesIO()
                sfnt_subset(face, chars).save(out)
                data = out.getvalue()
                program = pdf.stream(data, b" /Length1 %d" % len(data))
                file_key, subtype, encoding = b"FontFile2", b"TrueType", b" /Encoding /WinAnsiEncoding"
            descriptor = pdf.add(b"<< /Type /FontDescriptor /FontName /%s /Flags 32 /FontBBox [-200 -300 1100 1000]"
                                 b" /ItalicAngle 0 /Ascent 900 /Descent -250 /CapHeight 700 /StemV 80 /%s %d 0 R >>"
                                 % (tagged, file_key, program))
            fonts.append(pdf.add(b"<< /Type /Font /Subtype /%s /BaseFont /%s /FirstChar 32 /LastChar 126"
                                 b" /Widths [%s]%s /FontDescriptor %d 0 R >>"
                                 % (subtype, tagged, widths, encoding, descriptor)))
            names[role] = b"/T%d" % (index + 1)
        resources = b"/Font << %s >>" % b" ".join(b"%s %d 0 R" % (names[role], obj) for role, obj in
                                                  zip([r for r, _, _ in LETTER_FONTS if r in used], fonts))
        c = [b"0.2 0.3 0.5 rg 72 712 468 1.2 re f 0 g"]
        for role, size, x, y, text in runs:
            c.append(b"BT %s %s Tf %s %s Td (%s) Tj ET" % (names[role], n(size), n(x), n(y), escape(text)))
        pdf.page(b"\n".join(c), resources)
    pdf.write(path)


# Glyph names of the standard encoding for codes 32 to 126.
STANDARD_NAMES = (
    "space exclam quotedbl numbersign dollar percent ampersand quoteright parenleft parenright asterisk plus comma "
    "hyphen period slash zero one two three four five six seven eight nine colon semicolon less equal greater "
    "question at A B C D E F G H I J K L M N O P Q R S T U V W X Y Z bracketleft backslash bracketright "
    "asciicircum underscore quoteleft a b c d e f g h i j k l m n o p q r s t u v w x y z braceleft bar "
    "braceright asciitilde").split()


def empty_page(path):
    pdf = Pdf()
    pdf.page(b"")
    pdf.write(path)


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    vector_manual(os.path.join(folder, "vector-manual.pdf"))
    maps(os.path.join(folder, "maps.pdf"))
    icc_photo(os.path.join(folder, "icc-photo.pdf"), folder)
    transparency(os.path.join(folder, "transparency.pdf"))
    patterns(os.path.join(folder, "patterns.pdf"))
    clipped_fills(os.path.join(folder, "clipped-fills.pdf"))
    curve_clip_cells(os.path.join(folder, "curve-clip-cells.pdf"))
    type3_bitmaps(os.path.join(folder, "type3-bitmaps.pdf"))
    type3_manual(os.path.join(folder, "type3-manual.pdf"))
    enlarged_pictures(os.path.join(folder, "enlarged-pictures.pdf"))
    font_catalogue(os.path.join(folder, "font-catalogue.pdf"))
    long_manual(os.path.join(folder, "long-manual.pdf"))
    stencils(os.path.join(folder, "stencils.pdf"))
    dashed_form(os.path.join(folder, "dashed-form.pdf"))
    logo_deck(os.path.join(folder, "logo-deck.pdf"), folder)
    slide_deck(os.path.join(folder, "slide-deck.pdf"), folder)
    photo_calendar(os.path.join(folder, "photo-calendar.pdf"), folder)
    long_table(os.path.join(folder, "long-table.pdf"))
    jbig2_scan(os.path.join(folder, "jbig2-scan.pdf"))
    inline_map(os.path.join(folder, "inline-map.pdf"))
    fax_scan(os.path.join(folder, "fax-scan.pdf"), folder)
    cmyk_photos(os.path.join(folder, "cmyk-photos.pdf"), folder)
    page_cells(os.path.join(folder, "page-cells.pdf"))
    cjk_thesis(os.path.join(folder, "cjk-thesis.pdf"))
    page_cells(os.path.join(folder, "page-cell-copies.pdf"), copies=True)
    type1_manual(os.path.join(folder, "type1-manual.pdf"))
    type_specimen(os.path.join(folder, "type-specimen.pdf"))
    substitute_table(os.path.join(folder, "substitute-table.pdf"))
    cjk_substitute(os.path.join(folder, "cjk-substitute.pdf"))
    cjk_embedded(os.path.join(folder, "cjk-embedded.pdf"))
    truetype_table(os.path.join(folder, "truetype-table.pdf"))
    business_letters(os.path.join(folder, "business-letters.pdf"))
    empty_page(os.path.join(folder, "empty-page.pdf"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
