#!/usr/bin/env python3
"""Draw the fourteen standard rubber-stamp pictures from DejaVu Sans Bold.

usage: gen_stamps.py DEJAVU_SANS_BOLD.ttf OUTPUT

Each picture is a content stream (CR LF line ends) of an identity cm line and
groups of a colour line (rg) and subpaths (m, l, c, h) filled with f*: a grey
frame and word, then the same frame and word in the stamp's colour 0.6 units
left of and above them. Everything lies in the box (0.6, 0.8) - (119.8, 31.8).
The output holds one line per stamp: its name, a tab and the upper-case
hexadecimal text of the zlib stream of its picture.
"""
import sys
import zlib

from fontTools.pens.basePen import BasePen
from fontTools.ttLib import TTFont

GREY = (0.80, 0.80, 0.80)
GREEN = (0.25, 0.95, 0.00)
BLUE = (0.00, 0.50, 1.00)
RED = (1.00, 0.00, 0.00)

# Name, colour, lines of the word, in the order of the look-up.
STAMPS = [
    ("Approved", GREEN, ["APPROVED"]),
    ("Experimental", BLUE, ["EXPERIMENTAL"]),
    ("NotApproved", RED, ["NOT APPROVED"]),
    ("AsIs", RED, ["AS IS"]),
    ("Expired", RED, ["EXPIRED"]),
    ("NotForPublicRelease", RED, ["NOT FOR", "PUBLIC RELEASE"]),
    ("Confidential", RED, ["CONFIDENTIAL"]),
    ("Final", RED, ["FINAL"]),
    ("Sold", BLUE, ["SOLD"]),
    ("Departmental", BLUE, ["DEPARTMENTAL"]),
    ("ForComment", GREEN, ["FOR COMMENT"]),
    ("TopSecret", RED, ["TOP SECRET"]),
    ("Draft", RED, ["DRAFT"]),
    ("ForPublicRelease", GREEN, ["FOR PUBLIC", "RELEASE"]),
]

# The frame of the grey picture; the coloured one is moved by SHADOW.
FRAME = (1.2, 0.8, 119.8, 31.2)
SHADOW = (-0.6, 0.6)
FRAME_WIDTH = 1.6
RADIUS = 4.0
MARGIN = 4.0  # between the frame's inner edge and the word


def num(value):
    text = f"{value:.4f}"
    return "0.0000" if text == "-0.0000" else text


class ContentPen(BasePen):
    """Writes glyph outlines as content-stream path operators through a
    scale and an offset."""

    def __init__(self, glyph_set, lines, scale, dx, dy):
        super().__init__(glyph_set)
        self.lines, self.scale, self.dx, self.dy = lines, scale, dx, dy

    def _point(self, pt):
        return f"{num(pt[0] * self.scale + self.dx)} {num(pt[1] * self.scale + self.dy)}"

    def _moveTo(self, pt):
        self.lines.append(f"{self._point(pt)} m")

    def _lineTo(self, pt):
        self.lines.append(f"{self._point(pt)} l")

    def _curveToOne(self, p1, p2, p3):
        self.lines.append(f"{self._point(p1)} {self._point(p2)} {self._point(p3)} c")

    def _closePath(self):
        self.lines.append("h")

    def _endPath(self):
        self.lines.append("h")


def rounded_rectangle(lines, x0, y0, x1, y1, r):
    k = 0.5523 * r

    def p(x, y):
        return f"{num(x)} {num(y)}"

    lines.append(f"{p(x0 + r, y0)} m")
    lines.append(f"{p(x1 - r, y0)} l")
    lines.append(f"{p(x1 - r + k, y0)} {p(x1, y0 + r - k)} {p(x1, y0 + r)} c")
    lines.append(f"{p(x1, y1 - r)} l")
    lines.append(f"{p(x1, y1 - r + k)} {p(x1 - r + k, y1)} {p(x1 - r, y1)} c")
    lines.append(f"{p(x0 + r, y1)} l")
    lines.append(f"{p(x0 + r - k, y1)} {p(x0, y1 - r + k)} {p(x0, y1 - r)} c")
    lines.append(f"{p(x0, y0 + r)} l")
    lines.append(f"{p(x0, y0 + r - k)} {p(x0 + r - k, y0)} {p(x0 + r, y0)} c")
    lines.append("h")


def text_width(font, text):
    cmap = font.getBestCmap()
    hmtx = font["hmtx"]
    return sum(hmtx[cmap[ord(ch)]][0] for ch in text)


def word_groups(font, glyph_set, words, dx, dy):
    """One list of path lines per line of the word, centred in the frame."""
    units = font["head"].unitsPerEm
    cap = getattr(font["OS/2"], "sCapHeight", 0) or font["glyf"]["H"].yMax or int(units * 0.73)
    x0, y0, x1, y1 = FRAME
    inner_w = (x1 - x0) - 2 * (FRAME_WIDTH + MARGIN)
    inner_h = (y1 - y0) - 2 * (FRAME_WIDTH + MARGIN)
    gap = 0.35  # between lines, in cap heights
    count = len(words)
    scale = min(inner_h / (cap * (count + gap * (count - 1))), min(inner_w / text_width(font, w) for w in words))
    block = cap * scale * (count + gap * (count - 1))
    top = (y0 + y1) / 2 + block / 2
    cmap = font.getBestCmap()
    hmtx = font["hmtx"]
    groups = []
    for index, word in enumerate(words):
        lines = []
        baseline = top - cap * scale * (index * (1 + gap) + 1)
        x = (x0 + x1) / 2 - text_width(font, word) * scale / 2
        for ch in word:
            name = cmap[ord(ch)]
            pen = ContentPen(glyph_set, lines, scale, x + dx, baseline + dy)
            glyph_set[name].draw(pen)
            x += hmtx[name][0] * scale
        groups.append(lines)
    return groups


def frame_group(dx, dy):
    x0, y0, x1, y1 = FRAME
    lines = []
    rounded_rectangle(lines, x0 + dx, y0 + dy, x1 + dx, y1 + dy, RADIUS)
    w = FRAME_WIDTH
    rounded_rectangle(lines, x0 + w + dx, y0 + w + dy, x1 - w + dx, y1 - w + dy, RADIUS - w)
    return lines


def picture(font, glyph_set, colour, words, dx=0.0, dy=0.0):
    out = []
    for rgb, (sx, sy) in ((GREY, (0.0, 0.0)), (colour, SHADOW)):
        colour_line = f"{rgb[0]:.2f} {rgb[1]:.2f} {rgb[2]:.2f} rg"
        for group in [frame_group(dx + sx, dy + sy)] + word_groups(font, glyph_set, words, dx + sx, dy + sy):
            out.append(colour_line)
            out.extend(group)
            out.append("f*")
    return out


def main():
    font_path, output = sys.argv[1], sys.argv[2]
    font = TTFont(font_path)
    glyph_set = font.getGlyphSet()
    rows = []
    for name, colour, words in STAMPS:
        lines = ["1 0 0 1 0 0 cm"] + picture(font, glyph_set, colour, words)
        content = "".join(line + "\r\n" for line in lines).encode("ascii")
        rows.append(f"{name}\t{zlib.compress(content, 6).hex().upper()}\n")
    with open(output, "w", encoding="ascii", newline="\n") as f:
        f.writelines(rows)


if __name__ == "__main__":
    main()
