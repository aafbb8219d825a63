// An OpenType font program with CFF outlines, written from glyph outlines:
// a bare CFF (one font, a custom charset of the glyphs' names, Type 2
// charstrings with no hints) wrapped in the tables a reader of OpenType
// needs to lay it out (head, hhea, hmtx, maxp, name, OS/2, post).
#include "CorvanPDFLibraryGlyphFont.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace {

// Font units per em.
constexpr int32_t kUnitsPerEm = 1000;
// The first string identifier past the standard strings.
constexpr uint16_t kFirstCustomSID = 391;

constexpr uint8_t kTypeStart = 0, kTypeLine = 1, kTypeBezier = 3, kTypeMask = 0x07, kTypeClose = 0x80;

// Writes the low 16 bits of v big-endian, as every OpenType and CFF field here is stored.
void Put16(std::string& s, uint32_t v) {
  s += static_cast<char>((v >> 8) & 0xFF);
  s += static_cast<char>(v & 0xFF);
}

void Put32(std::string& s, uint32_t v) {
  Put16(s, v >> 16);
  Put16(s, v & 0xFFFF);
}

int16_t Clamp16(double v) { return static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L)); }

// A CFF INDEX of the items, its offsets as wide as the last needs.
void PutIndex(std::string& s, const std::vector<std::string>& items) {
  // The count comes first and is the whole INDEX when there are no items: two zero bytes, as
  // IndexSize also counts.
  Put16(s, static_cast<uint32_t>(items.size()));
  if (items.empty()) return;
  size_t total = 1;
  for (const std::string& item : items) total += item.size();
  // Offsets are 1-based, so the last offset is total (the data length plus one), and the offset
  // size is the fewest bytes that hold it: data of 299 bytes gives total 300 and two-byte offsets.
  const uint8_t size = total < 0x100 ? 1 : total < 0x10000 ? 2 : total < 0x1000000 ? 3 : 4;
  s += static_cast<char>(size);
  size_t offset = 1;
  const auto putOffset = [&](size_t v) {
    for (int shift = 8 * (size - 1); shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
  };
  putOffset(offset);
  for (const std::string& item : items) putOffset(offset += item.size());
  for (const std::string& item : items) s += item;
}

size_t IndexSize(const std::vector<std::string>& items) {
  if (items.empty()) return 2;
  size_t total = 1;
  for (const std::string& item : items) total += item.size();
  const size_t size = total < 0x100 ? 1 : total < 0x10000 ? 2 : total < 0x1000000 ? 3 : 4;
  // Count (2), offset size (1), one offset per item plus one, then the data. One 3-byte item gives
  // 3 + 2 + 3 = 8.
  return 3 + (items.size() + 1) * size + total - 1;
}

// A DICT operand as a five-byte integer, so that a DICT's size does not
// depend on the offsets it holds.
void PutDictInt(std::string& s, int32_t v) {
  s += static_cast<char>(29);
  Put32(s, static_cast<uint32_t>(v));
}

// A charstring operand in 16.16 fixed point: the short forms for whole
// numbers, the fixed form otherwise.
void PutNumber(std::string& s, int32_t fixed) {
  // Any fractional part forces the 255 form, whose four bytes are the 16.16 value itself.
  if ((fixed & 0xFFFF) != 0) {
    s += static_cast<char>(255);
    Put32(s, static_cast<uint32_t>(fixed));
    return;
  }
  // Exact because the low 16 bits are zero. 500 falls in 108..1131: 500 - 108 = 392, giving bytes
  // 248 and 136.
  int32_t v = fixed / 65536;
  if (v >= -107 && v <= 107) {
    s += static_cast<char>(v + 139);
  } else if (v >= 108 && v <= 1131) {
    v -= 108;
    s += static_cast<char>((v >> 8) + 247);
    s += static_cast<char>(v & 0xFF);
  } else if (v >= -1131 && v <= -108) {
    v = -v - 108;
    s += static_cast<char>((v >> 8) + 251);
    s += static_cast<char>(v & 0xFF);
  } else {
    s += static_cast<char>(28);
    Put16(s, static_cast<uint32_t>(v) & 0xFFFF);
  }
}

struct TFixedPoint {
  int32_t X, Y;
};

// A point in font units, 16.16, y upwards.
TFixedPoint Fixed(const GpPointF& p) {
  // Ems become font units (times 1000) in 16.16 fixed point; y is negated to turn the downward
  // GDI+ axis upwards.
  return {static_cast<int32_t>(std::lround(p.X * kUnitsPerEm * 65536.0)),
          static_cast<int32_t>(std::lround(-p.Y * kUnitsPerEm * 65536.0))};
}

struct TBox {
  double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  bool Empty = true;
  void Add(double x, double y) {
    // The first point added sets both corners, so an empty box never mixes in its zero defaults.
    if (Empty) X1 = X2 = x, Y1 = Y2 = y, Empty = false;
    X1 = std::min(X1, x), Y1 = std::min(Y1, y), X2 = std::max(X2, x), Y2 = std::max(Y2, y);
  }
};

// The Type 2 charstring of an outline that fits, and its box in font units.
std::string Charstring(const TGlyphFontGlyph& glyph, TBox& box) {
  std::string s;
  TFixedPoint at{0, 0};
  bool open = false;
  // Each point goes out as its fixed-point difference from the previous one, the relative form
  // every charstring operator here takes. The box uses the unrounded point.
  const auto to = [&](const GpPointF& p) {
    const TFixedPoint f = Fixed(p);
    PutNumber(s, f.X - at.X);
    PutNumber(s, f.Y - at.Y);
    at = f;
    box.Add(p.X * kUnitsPerEm, -p.Y * kUnitsPerEm);
  };
  const size_t n = glyph.Points.size();
  for (size_t i = 0; i < n; ++i) {
    const uint8_t type = glyph.Types[i] & kTypeMask;
    size_t last = i;
    // A point that follows a closed figure starts a new one with rmoveto, whatever its type.
    if (type == kTypeStart || !open) {
      to(glyph.Points[i]);
      s += static_cast<char>(21);  // rmoveto
      open = true;
    } else if (type == kTypeLine) {
      to(glyph.Points[i]);
      s += static_cast<char>(5);  // rlineto
    } else {
      // A curve takes this point and the next two; last ends on the third, so its close flag is
      // the one checked below. GlyphFontOutlineFits guarantees that those three points exist.
      for (last = i; last < i + 3; ++last) to(glyph.Points[last]);
      --last;
      s += static_cast<char>(8);  // rrcurveto
    }
    if (glyph.Types[last] & kTypeClose) open = false;
    i = last;
  }
  s += static_cast<char>(14);  // endchar
  return s;
}

std::string Cff(const std::vector<TGlyphFontGlyph>& glyphs, const std::string& family, std::vector<TBox>& boxes,
                TBox& fontBox) {
  // Glyph 0, .notdef, is an endchar-only charstring with an empty box, so charstrings and boxes
  // are indexed by glyph id while names start at glyph 1.
  std::vector<std::string> names, charstrings{std::string(1, static_cast<char>(14))};
  boxes.assign(1, TBox{});
  for (size_t i = 0; i < glyphs.size(); ++i) {
    names.push_back(GlyphFontGlyphName(glyphs[i].Text, static_cast<uint32_t>(i + 1)));
    TBox box;
    charstrings.push_back(Charstring(glyphs[i], box));
    boxes.push_back(box);
    // Only glyphs with points widen the font box; a blank glyph leaves it as it is.
    if (!box.Empty) fontBox.Add(box.X1, box.Y1), fontBox.Add(box.X2, box.Y2);
  }
  // The Top DICT is 44 bytes: four five-byte FontBBox numbers and the operator, charset and
  // CharStrings at six each, and Private's two numbers and operator. Five-byte integers keep this
  // size fixed whatever the offsets are.
  constexpr size_t kTopDictSize = 4 * 5 + 1 + 6 + 6 + 11;
  const std::string privateDict{'\x8b', '\x14', '\x8b', '\x15'};  // defaultWidthX 0, nominalWidthX 0
  // The layout is the header, Name INDEX, Top DICT INDEX (sized from a placeholder of the fixed
  // length), String INDEX and an empty Global Subr INDEX; the charset follows.
  const size_t charsetAt = 4 + IndexSize({family}) + IndexSize({std::string(kTopDictSize, '\0')}) +
                           IndexSize(names) + IndexSize({});
  // A format 2 charset with one range takes 5 bytes: format, first SID and the count left.
  const size_t charstringsAt = charsetAt + 5;
  const size_t privateAt = charstringsAt + IndexSize(charstrings);
  std::string top;
  for (const double v : {std::floor(fontBox.X1), std::floor(fontBox.Y1), std::ceil(fontBox.X2), std::ceil(fontBox.Y2)})
    PutDictInt(top, static_cast<int32_t>(v));
  top += static_cast<char>(5);  // FontBBox
  PutDictInt(top, static_cast<int32_t>(charsetAt));
  top += static_cast<char>(15);  // charset
  PutDictInt(top, static_cast<int32_t>(charstringsAt));
  top += static_cast<char>(17);  // CharStrings
  PutDictInt(top, static_cast<int32_t>(privateDict.size()));
  PutDictInt(top, static_cast<int32_t>(privateAt));
  top += static_cast<char>(18);  // Private
  // Major version 1, minor 0, a header size of 4 and an absolute offset size of 4.
  std::string cff{'\x01', '\x00', '\x04', '\x04'};
  PutIndex(cff, {family});
  PutIndex(cff, {top});
  PutIndex(cff, names);
  PutIndex(cff, {});
  // The charset: one range of custom names from glyph 1 on.
  cff += static_cast<char>(2);
  Put16(cff, kFirstCustomSID);
  // The range covers the first SID plus glyphs.size() - 1 more, so SIDs 391 onwards name glyphs
  // 1..n in the String INDEX's order.
  Put16(cff, static_cast<uint32_t>(glyphs.size() - 1));
  PutIndex(cff, charstrings);
  cff += privateDict;
  return cff;
}

std::string Head(const TBox& box) {
  std::string s;
  Put32(s, 0x00010000);
  Put32(s, 0x00010000);
  Put32(s, 0);  // checkSumAdjustment, set once the whole font is written
  // The fixed magic number of the head table; the flags after it are 3.
  Put32(s, 0x5F0F3CF5);
  Put16(s, 0x0003);
  Put16(s, kUnitsPerEm);
  s.append(16, '\0');  // created, modified
  // The font box is rounded, not floored or ceiled as in the CFF FontBBox.
  for (const double v : {box.X1, box.Y1, box.X2, box.Y2}) Put16(s, static_cast<uint16_t>(Clamp16(v)));
  Put16(s, 0);  // macStyle
  Put16(s, 3);  // lowestRecPPEM
  Put16(s, 2);  // fontDirectionHint
  Put16(s, 0);
  Put16(s, 0);
  return s;
}

std::string Hhea(const TBox& box, uint16_t advanceMax, size_t count) {
  std::string s;
  Put32(s, 0x00010000);
  // The ascender is never below the baseline and the descender never above it.
  Put16(s, static_cast<uint16_t>(Clamp16(std::max(box.Y2, 0.0))));
  Put16(s, static_cast<uint16_t>(Clamp16(std::min(box.Y1, 0.0))));
  Put16(s, 0);  // lineGap
  Put16(s, advanceMax);
  Put16(s, static_cast<uint16_t>(Clamp16(box.X1)));
  Put16(s, 0);  // minRightSideBearing
  Put16(s, static_cast<uint16_t>(Clamp16(box.X2)));
  Put16(s, 1);  // caretSlopeRise
  // CaretSlopeRun, caretOffset and four reserved fields, all zero.
  s.append(2 * 6, '\0');
  Put16(s, 0);  // metricDataFormat
  // NumberOfHMetrics equals the glyph count, so every glyph has its own hmtx entry.
  Put16(s, static_cast<uint32_t>(count));
  return s;
}

std::string Name(const std::string& family) {
  const std::array<std::pair<uint16_t, std::string>, 4> names{
      {{1, family}, {2, "Regular"}, {4, family}, {6, family}}};
  std::string s, strings;
  Put16(s, 0);
  Put16(s, names.size());
  // The strings start after the 6-byte header and 12 bytes per record: 54 for the four records.
  Put16(s, 6 + 12 * names.size());
  for (const auto& [id, text] : names) {
    Put16(s, 3);
    Put16(s, 1);
    Put16(s, 0x409);
    Put16(s, id);
    Put16(s, static_cast<uint32_t>(2 * text.size()));
    Put16(s, static_cast<uint32_t>(strings.size()));
    // Windows Unicode records hold UTF-16BE; each byte is widened to one code unit, which suits
    // the ASCII family names BuildGlyphFont admits.
    for (const char c : text) Put16(strings, static_cast<uint8_t>(c));
  }
  return s + strings;
}

std::string Os2(const TBox& box) {
  std::string s;
  Put16(s, 4);    // version
  Put16(s, 500);  // xAvgCharWidth
  Put16(s, 400);  // usWeightClass
  Put16(s, 5);    // usWidthClass
  Put16(s, 0);    // fsType: installable, may be embedded
  // With the ten header bytes before it and the fields after, the table comes to 96 bytes, the
  // size of version 4.
  s.append(2 * 10 + 2 + 10 + 16, '\0');  // sub- and superscripts, strikeout, family class, PANOSE, ranges
  s += "CRVN";
  Put16(s, 0x40);  // fsSelection: regular
  Put16(s, 0);
  Put16(s, 0);
  Put16(s, static_cast<uint16_t>(Clamp16(std::max(box.Y2, 0.0))));
  Put16(s, static_cast<uint16_t>(Clamp16(std::min(box.Y1, 0.0))));
  Put16(s, 0);
  // The Windows ascent and descent are unsigned, the descent as a positive distance below the
  // baseline.
  Put16(s, static_cast<uint16_t>(std::clamp(std::lround(std::max(box.Y2, 0.0)), 0L, 65535L)));
  Put16(s, static_cast<uint16_t>(std::clamp(std::lround(-std::min(box.Y1, 0.0)), 0L, 65535L)));
  s.append(8 + 2 * 5, '\0');  // code pages, heights, default and break characters, context
  return s;
}

std::string Post() {
  std::string s;
  // Version 3 carries no glyph names, so the names live only in the CFF charset.
  Put32(s, 0x00030000);
  Put32(s, 0);  // italicAngle
  Put16(s, static_cast<uint16_t>(-100));
  Put16(s, 50);
  s.append(4 * 5, '\0');
  return s;
}

// The sum of big-endian 32-bit words modulo 2^32, a short tail padded with zeros.
uint32_t Checksum(const std::string& data) {
  uint32_t sum = 0;
  for (size_t i = 0; i < data.size(); i += 4) {
    uint32_t word = 0;
    for (size_t j = 0; j < 4; ++j)
      word = (word << 8) | (i + j < data.size() ? static_cast<uint8_t>(data[i + j]) : 0u);
    sum += word;
  }
  return sum;
}

// The tables, sorted by tag, in an OpenType file with CFF outlines.
std::string Sfnt(const std::vector<std::pair<std::string, std::string>>& tables) {
  const uint16_t count = static_cast<uint16_t>(tables.size());
  uint16_t power = 1, log = 0;
  while (power * 2 <= count) power *= 2, ++log;
  std::string out = "OTTO";
  Put16(out, count);
  Put16(out, power * 16u);
  Put16(out, log);
  Put16(out, count * 16u - power * 16u);
  // The table records (16 bytes each) follow the 12-byte header: 140 bytes for eight tables.
  size_t offset = out.size() + 16 * tables.size();
  std::string body;
  size_t headAt = 0;
  for (const auto& [tag, data] : tables) {
    out += tag;
    Put32(out, Checksum(data));
    Put32(out, static_cast<uint32_t>(offset + body.size()));
    Put32(out, static_cast<uint32_t>(data.size()));
    // Where head's data starts, so that its checkSumAdjustment can be patched once the whole file
    // is known.
    if (tag == "head") headAt = offset + body.size();
    body += data;
    // Each table is padded to four bytes; its checksum above, taken without the padding, is the
    // same, since Checksum pads with zeros.
    body.append((4 - data.size() % 4) % 4, '\0');
  }
  out += body;
  // Computed over the file while the adjustment is still zero, then stored big-endian at byte 8 of
  // head.
  const uint32_t adjustment = 0xB1B0AFBAu - Checksum(out);
  for (int i = 0; i < 4; ++i) out[headAt + 8 + i] = static_cast<char>((adjustment >> (24 - 8 * i)) & 0xFF);
  return out;
}

}  // namespace

bool GlyphFontOutlineFits(const std::vector<GpPointF>& Points, const std::vector<uint8_t>& Types) {
  if (Points.size() != Types.size() || Points.size() > kGlyphFontMaxPoints) return false;
  for (const GpPointF& p : Points)
    if (!(std::fabs(p.X) <= kGlyphFontMaxReach && std::fabs(p.Y) <= kGlyphFontMaxReach)) return false;
  for (size_t i = 0; i < Types.size(); ++i) {
    const uint8_t type = Types[i] & kTypeMask;
    // A curve's three points are checked and skipped together; only its last may close the figure.
    if (type == kTypeBezier) {
      // Three points of one curve, the first two not closing a figure.
      if (i + 2 >= Types.size() || (Types[i + 1] & kTypeMask) != kTypeBezier ||
          (Types[i + 2] & kTypeMask) != kTypeBezier || (Types[i] & kTypeClose) || (Types[i + 1] & kTypeClose))
        return false;
      i += 2;
    } else if (type != kTypeStart && type != kTypeLine) {
      return false;
    }
  }
  return true;
}

std::string GlyphFontGlyphName(const std::u16string& Text, uint32_t Number) {
  std::string name;
  size_t points = 0;
  for (size_t i = 0; i < Text.size(); ++i) {
    uint32_t c = Text[i];
    // A valid surrogate pair becomes one code point beyond 0xFFFF; Text[++i] also moves past the
    // low half.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < Text.size() && Text[i + 1] >= 0xDC00 && Text[i + 1] <= 0xDFFF)
      c = 0x10000 + ((c - 0xD800) << 10) + (Text[++i] - 0xDC00);
    else if (c >= 0xD800 && c <= 0xDFFF)
      points = kGlyphFontMaxTextPoints;  // a lone surrogate spells nothing
    // Past 12 code points the name is dropped, and the result is glyph followed by the number. For
    // example "fi" as glyph 5 gives uni0066_uni0069.5.
    if (++points > kGlyphFontMaxTextPoints) {
      name.clear();
      break;
    }
    char part[16];
    std::snprintf(part, sizeof part, c < 0x10000 ? "%suni%04X" : "%su%05X", name.empty() ? "" : "_", c);
    name += part;
  }
  return (name.empty() ? std::string("glyph") : name + ".") + std::to_string(Number);
}

std::string BuildGlyphFont(const std::vector<TGlyphFontGlyph>& Glyphs, const std::string& Family) {
  // Families longer than 63 characters, or with any character but letters and digits, give an
  // empty result.
  if (Glyphs.empty() || Glyphs.size() > kGlyphFontMaxGlyphs || Family.empty() || Family.size() > 63) return {};
  for (const char c : Family)
    if (!std::isalnum(static_cast<unsigned char>(c))) return {};
  size_t points = 0;
  for (const TGlyphFontGlyph& glyph : Glyphs) {
    if (!GlyphFontOutlineFits(glyph.Points, glyph.Types) || !std::isfinite(glyph.Advance)) return {};
    points += glyph.Points.size();
  }
  // The limit is on the points of all glyphs together, on top of the per-outline limit.
  if (points > kGlyphFontMaxProgramPoints) return {};
  std::vector<TBox> boxes;
  TBox box;
  std::string cff = Cff(Glyphs, Family, boxes, box);
  std::string hmtx;
  uint16_t advanceMax = 0;
  for (size_t i = 0; i < boxes.size(); ++i) {
    // Index i runs over glyph ids, so glyph i takes Glyphs[i - 1]'s advance; .notdef advances 0
    // and, having an empty box, has a side bearing of 0.
    const double advance = i == 0 ? 0 : Glyphs[i - 1].Advance * kUnitsPerEm;
    const auto width = static_cast<uint16_t>(std::clamp(std::lround(advance), 0L, 65535L));
    advanceMax = std::max(advanceMax, width);
    Put16(hmtx, width);
    Put16(hmtx, static_cast<uint16_t>(Clamp16(boxes[i].X1)));
  }
  std::string maxp;
  // Version 0.5 of maxp holds only numGlyphs, the form for CFF outlines.
  Put32(maxp, 0x00005000);
  Put16(maxp, static_cast<uint32_t>(boxes.size()));
  // The tables are listed already sorted by tag, as Sfnt writes them in the order given.
  return Sfnt({{"CFF ", std::move(cff)},
               {"OS/2", Os2(box)},
               {"head", Head(box)},
               {"hhea", Hhea(box, advanceMax, boxes.size())},
               {"hmtx", hmtx},
               {"maxp", maxp},
               {"name", Name(Family)},
               {"post", Post()}});
}
