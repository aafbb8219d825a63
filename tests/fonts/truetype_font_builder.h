// Small sfnt fonts built byte by byte for the TrueType tests: tables are
// written big-endian and placed behind a directory.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace truetypetest {

// Appends big-endian fields to s, and each writer returns *this so calls chain. U8 keeps only the
// low byte, so a negative value written with U16 comes out as two's complement: U16(-10) gives
// 0xFF then 0xF6.
struct Bytes {
  std::string s;
  Bytes& U8(int v) {
    s += static_cast<char>(v & 0xFF);
    return *this;
  }
  Bytes& U16(int v) { return U8(v >> 8).U8(v); }
  Bytes& U32(uint32_t v) { return U16(static_cast<int>(v >> 16)).U16(static_cast<int>(v & 0xFFFF)); }
  // Copies exactly four characters, so t must hold at least four.
  Bytes& Tag(const char* t) {
    s.append(t, 4);
    return *this;
  }
  Bytes& Raw(const std::string& r) {
    s += r;
    return *this;
  }
  Bytes& Zeros(size_t n) {
    s.append(n, '\0');
    return *this;
  }
};

using Table = std::pair<std::string, std::string>;

// The font: version word, directory, then each table at a 4-byte boundary.
inline std::string Sfnt(uint32_t version, const std::vector<Table>& tables) {
  Bytes b;
  // Header fields after the version and table count (searchRange, entrySelector, rangeShift) are
  // left zero.
  b.U32(version).U16(static_cast<int>(tables.size())).U16(0).U16(0).U16(0);
  // The first table starts after the 12-byte header and a 16-byte record per table: with two
  // tables, it starts at offset 44.
  size_t offset = 12 + 16 * tables.size();
  std::string body;
  for (const Table& t : tables) {
    // Checksums are written as zero. The recorded length is the unpadded size, but the offset
    // advances by the padded size.
    b.Tag(t.first.c_str()).U32(0).U32(static_cast<uint32_t>(offset)).U32(static_cast<uint32_t>(t.second.size()));
    std::string data = t.second;
    // Pads to a 4-byte boundary: a 5-byte table gets 3 zero bytes, and an 8-byte table gets none.
    data.append((4 - data.size() % 4) % 4, '\0');
    body += data;
    offset += data.size();
  }
  return b.s + body;
}

// Packs the four characters into one word with the first character in the top byte.
inline uint32_t TagWord(const char* t) {
  return static_cast<uint32_t>(static_cast<uint8_t>(t[0])) << 24 | static_cast<uint8_t>(t[1]) << 16 |
         static_cast<uint8_t>(t[2]) << 8 | static_cast<uint8_t>(t[3]);
}

inline std::string Head(int unitsPerEm, int indexToLocFormat) {
  Bytes b;
  b.U32(0x00010000).U32(0x00020000).U32(0).U32(0x5F0F3CF5).U16(3).U16(unitsPerEm);
  b.U32(0).U32(7).U32(0).U32(9);  // created, modified
  b.U16(0xFFF6).U16(0xFFEC).U16(600).U16(800).U16(0).U16(8).U16(2);
  // indexToLocFormat is written as given. A loca from GlyfAndLoca uses long offsets, which pairs
  // with 1.
  b.U16(indexToLocFormat).U16(0);
  return b.s;
}

// Only numGlyphs is set, and the 26 bytes after it are zero.
inline std::string Maxp(int numGlyphs) { return Bytes().U32(0x00010000).U16(numGlyphs).Zeros(26).s; }

inline std::string Hhea(int numberOfHMetrics, uint32_t version = 0x00010000) {
  Bytes b;
  b.U32(version).U16(800).U16(0xFF38).U16(90).U16(1200).U16(0xFFF6).U16(0xFFEC).U16(1100);
  // numberOfHMetrics is the last field of the table.
  b.U16(1).U16(0).U16(0).Zeros(8).U16(0).U16(numberOfHMetrics);
  return b.s;
}

inline std::string Hmtx(const std::vector<int>& advances) {
  Bytes b;
  // Writes one metric per advance, each with a left side bearing of 0.
  for (int a : advances) b.U16(a).U16(0);
  return b.s;
}

struct Point {
  int x, y;
  bool on;
};

// A simple glyph, written without flag compression: every delta 16 bits.
inline std::string SimpleGlyph(const std::vector<std::vector<Point>>& contours) {
  Bytes b;
  // The bounding box is always 0,0 to 1000,1000, whatever the points are.
  b.U16(static_cast<int>(contours.size())).U16(0).U16(0).U16(1000).U16(1000);
  int end = -1;
  // End indices are cumulative: contours of 3 and 4 points give 2 and 6.
  for (const auto& c : contours) b.U16(end += static_cast<int>(c.size()));
  // Instruction length is zero.
  b.U16(0);
  for (const auto& c : contours)
    for (const Point& p : c) b.U8(p.on ? 1 : 0);
  int last = 0;
  for (const auto& c : contours)
    for (const Point& p : c) {
      // Deltas run from the previous point across contour boundaries, starting at 0: x values 100
      // then 150 give 100 and 50.
      b.U16(p.x - last);
      last = p.x;
    }
  last = 0;
  for (const auto& c : contours)
    for (const Point& p : c) {
      b.U16(p.y - last);
      last = p.y;
    }
  return b.s;
}

struct Component {
  int flags;  // bit 0 and the transform bits; bit 5 is set for all but the last
  int glyph;
  int arg1, arg2;
  std::vector<double> scales;  // as many as the transform bits ask for
};

inline std::string CompositeGlyph(const std::vector<Component>& components) {
  Bytes b;
  // A contour count of -1 (0xFFFF) marks the glyph as composite.
  b.U16(0xFFFF).U16(0).U16(0).U16(1000).U16(1000);
  for (size_t i = 0; i < components.size(); ++i) {
    const Component& c = components[i];
    // Bit 5 is added here for every component but the last, so callers need not set it.
    b.U16(c.flags | (i + 1 < components.size() ? 32 : 0)).U16(c.glyph);
    // Bit 0 selects 16-bit arguments. Otherwise each argument takes one byte and keeps only its
    // low 8 bits.
    if (c.flags & 1)
      b.U16(c.arg1).U16(c.arg2);
    else
      b.U8(c.arg1).U8(c.arg2);
    // Scales are written as 2.14 fixed point: 0.5 gives 8192 and 1.0 gives 16384.
    for (double s : c.scales) b.U16(static_cast<int>(s * 16384));
  }
  return b.s;
}

// glyf and a long-format loca for the glyph programs, in order.
inline std::pair<std::string, std::string> GlyfAndLoca(const std::vector<std::string>& glyphs) {
  Bytes glyf, loca;
  for (const std::string& g : glyphs) {
    loca.U32(static_cast<uint32_t>(glyf.s.size()));
    glyf.Raw(g);
    // Each glyph is padded to 4 bytes, so every loca offset is a multiple of 4.
    glyf.Zeros((4 - glyf.s.size() % 4) % 4);
  }
  // The final entry is the total length, so glyph i spans loca[i] to loca[i+1]. An empty glyph
  // string gets a zero-length span.
  loca.U32(static_cast<uint32_t>(glyf.s.size()));
  return {glyf.s, loca.s};
}

struct Subtable {
  int platform, encoding;
  std::string data;  // from the format word on
};

inline std::string Cmap(const std::vector<Subtable>& subtables) {
  Bytes b;
  b.U16(0).U16(static_cast<int>(subtables.size()));
  // Offsets count from the start of cmap, past the 4-byte header and 8 bytes per record: with two
  // subtables, the first starts at 20.
  uint32_t offset = 4 + 8 * static_cast<uint32_t>(subtables.size());
  std::string body;
  for (const Subtable& s : subtables) {
    b.U16(s.platform).U16(s.encoding).U32(offset);
    body += s.data;
    offset += static_cast<uint32_t>(s.data.size());
  }
  return b.s + body;
}

inline std::string Format0(const std::vector<std::pair<int, int>>& map) {
  std::string glyphs(256, '\0');
  // c must be 0 to 255, and g keeps only its low byte. Codes not in map go to glyph 0.
  for (auto [c, g] : map) glyphs[static_cast<size_t>(c)] = static_cast<char>(g);
  return Bytes().U16(0).U16(262).U16(0).Raw(glyphs).s;
}

inline std::string Format6(int first, const std::vector<int>& glyphs) {
  Bytes b;
  // The length is the 10-byte header plus 2 bytes per glyph.
  b.U16(6).U16(10 + 2 * static_cast<int>(glyphs.size())).U16(0).U16(first).U16(static_cast<int>(glyphs.size()));
  for (int g : glyphs) b.U16(g);
  return b.s;
}

struct Segment {
  int start, end, delta, rangeOffset;
};

// Segments as given (the caller adds the final 0xFFFF one when wanted),
// then the glyph index array.
inline std::string Format4(const std::vector<Segment>& segments, const std::vector<int>& glyphArray) {
  const int n = static_cast<int>(segments.size());
  Bytes b;
  // The length covers a 14-byte header, a 2-byte pad and four arrays of n words. segCountX2 is 2n,
  // and the search fields are zero.
  b.U16(4).U16(16 + 8 * n + 2 * static_cast<int>(glyphArray.size())).U16(0).U16(2 * n).U16(0).U16(0).U16(0);
  for (const Segment& s : segments) b.U16(s.end);
  // The reserved pad between the end and start arrays.
  b.U16(0);
  for (const Segment& s : segments) b.U16(s.start);
  for (const Segment& s : segments) b.U16(s.delta);
  for (const Segment& s : segments) b.U16(s.rangeOffset);
  for (int g : glyphArray) b.U16(g);
  return b.s;
}

// post format 2.0: per glyph a standard name index or a custom name.
inline std::string Post2(const std::vector<int>& indexes, const std::vector<std::string>& custom) {
  Bytes b;
  b.U32(0x00020000).U32(0).U16(0xFF9C).U16(50).U32(0).Zeros(16).U16(static_cast<int>(indexes.size()));
  for (int i : indexes) b.U16(i);
  // Custom names are written as length-prefixed strings, so each must be under 256 bytes.
  for (const std::string& n : custom) b.U8(static_cast<int>(n.size())).Raw(n);
  return b.s;
}

inline std::string PostHeader(uint32_t version) {
  // The header alone, 32 bytes with no glyph name data, for any version number passed in.
  return Bytes().U32(version).U32(0xFFF48000).U16(0xFF9C).U16(50).U32(1).Zeros(16).s;
}

}  // namespace truetypetest
