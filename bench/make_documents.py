#!/usr/bin/env python3
"""Writes the made-up documents of bench/render.sh into a folder.

  bench/make_documents.py FOLDER

  vector-manual.pdf  300 pages of a manual's look: headings and paragraphs in
                     the standard fonts, and on every page diagrams of filled
                     and stroked boxes, circles, curves, arrows and shaded
                     bars
  maps.pdf           12 pages of maps: contour lines and roads drawn as long
                     polylines of thousands of points with thin pens
  icc-photo.pdf      one page with a 2500 x 1750 JPEG photograph (a fractal
                     landscape made by ImageMagick) in an ICC-based colour
                     space, drawn at about half its sample size
  transparency.pdf   one page of alpha-blended shapes in several blend modes,
                     a picture with a soft mask and a group under a
                     luminosity soft mask
  font-catalogue.pdf 12 pages of sample lines, each in a font object of its
                     own (168 in all) without an embedded program, naming
                     four installed TrueType faces between them

The pages are drawn from a fixed seed, so every run writes the same files.
Needs ImageMagick's convert and ghostscript's ICC profiles for the photograph
(it is left out, with a note, without them).
"""
import math
import os
import random
import subprocess
import sys
import zlib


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
        out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
        offsets = []
        for number, body in enumerate(self.objects, 1):
            offsets.append(len(out))
            out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
        xref = len(out)
        out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(self.objects) + 1)
        for offset in offsets:
            out += b"%010d 00000 n \n" % offset
        out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(self.objects) + 1, catalog, xref)
        with open(path, "wb") as f:
            f.write(out)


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
            for _ in range(2500):
                heading += (rnd.random() - 0.5) * 0.4
                x = min(max(x + math.cos(heading) * 1.5, 0), 612)
                y = min(max(y + math.sin(heading) * 1.5, 0), 792)
                c.append(b"%s %s l" % (n(x), n(y)))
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
    font_catalogue(os.path.join(folder, "font-catalogue.pdf"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
