// fontTools as the oracle of the TrueType tests: a dump of a font's tables
// (per glyph contours, points and components; widths; post names; cmap
// mappings; head and hhea metrics) in a line format parsed here.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CorvanPDFLibraryTrueTypeParser.h"
#include "TestSupport.h"

namespace truetypetest {

// Prints, for the font given as argv[1]:
//   U upem numGlyphs cff
//   H asc desc lineGap advMax numberOfHMetrics   (hhea, thousandths)
//   G index contours xMin yMin xMax yMax e end... p x y on ...
//   C index component x y xx xy yx yy           (x y = -99999 for point matching)
//   W index advance                              (thousandths)
//   N index name
//   M platform encoding format code glyph code glyph ...
inline const char* kDumpScript = R"PY(
import sys
from fontTools.ttLib import TTFont
f = TTFont(sys.argv[1], lazy=False)
upem = f['head'].unitsPerEm
order = f.getGlyphOrder()
index = {n: i for i, n in enumerate(order)}
out = []
def th(v):
    q = abs(v) * 1000 // upem
    return -q if v < 0 else q
out.append('U %d %d %d' % (upem, f['maxp'].numGlyphs, 1 if 'CFF ' in f else 0))
if 'hhea' in f:
    h = f['hhea']
    out.append('H %d %d %d %d %d' % (th(h.ascent), th(h.descent), th(h.lineGap), th(h.advanceWidthMax), h.numberOfHMetrics))
if 'glyf' in f:
    glyf = f['glyf']
    for i, n in enumerate(order):
        g = glyf[n]
        if g.numberOfContours == 0:
            continue
        if g.isComposite():
            for c in g.components:
                t = c.transform if hasattr(c, 'transform') else [[1, 0], [0, 1]]
                x, y = (c.x, c.y) if hasattr(c, 'x') else (-99999, -99999)
                out.append('C %d %d %d %d %.6f %.6f %.6f %.6f' % (i, index[c.glyphName], x, y, t[0][0], t[0][1], t[1][0], t[1][1]))
            continue
        s = ['G %d %d %d %d %d %d e' % (i, g.numberOfContours, g.xMin, g.yMin, g.xMax, g.yMax)]
        s += [str(e) for e in g.endPtsOfContours]
        s.append('p')
        for (x, y), fl in zip(g.coordinates, g.flags):
            s.append('%d %d %d' % (x, y, fl & 1))
        out.append(' '.join(s))
if 'hmtx' in f:
    m = f['hmtx'].metrics
    for i, n in enumerate(order):
        out.append('W %d %d' % (i, m[n][0] * 1000 // upem))
if 'post' in f and f['post'].formatType in (1.0, 2.0):
    for i, n in enumerate(order):
        if '#' not in n:
            out.append('N %d %s' % (i, n))
for t in f['cmap'].tables:
    s = ['M %d %d %d' % (t.platformID, t.platEncID, t.format)]
    for code, name in sorted(t.cmap.items()):
        if code <= 0xFFFF:
            s.append('%d %d' % (code, index[name]))
    out.append(' '.join(s))
print('\n'.join(out))
)PY";

// One glyph as the dump gives it. A simple glyph fills contours, the box (xMin, yMin, xMax, yMax),
// the contour end indexes, and x, y and the on-curve bit in three parallel vectors with one entry
// per point. A composite fills only components.
struct OracleGlyph {
  int contours = 0;
  int box[4] = {0, 0, 0, 0};
  std::vector<int> ends;
  std::vector<int> xs, ys, on;
  // One component of a composite. x and y are both -99999 when the dump found no offsets, that is,
  // for point matching. m is the 2x2 transform in the dump's order xx xy yx yy, and it defaults to
  // the identity the script prints for components without a transform.
  struct Component {
    int glyph = 0, x = 0, y = 0;
    double m[4] = {1, 0, 0, 1};
  };
  std::vector<Component> components;
};

// The whole dump. glyphs holds only indexes that had a G or C line, so glyphs with zero contours
// are absent. names has entries only for post formats 1 and 2, and only for names without '#'.
// cmaps keeps the font's subtable order.
struct OracleFont {
  int upem = 0, numGlyphs = 0, cff = 0;
  bool hasHhea = false;
  // Ascent, descent, lineGap and advanceWidthMax in thousandths, then numberOfHMetrics unscaled.
  // The H line lists them in this order.
  int hhea[5] = {0, 0, 0, 0, 0};
  std::map<int, OracleGlyph> glyphs;
  std::map<int, int> widths;
  std::map<int, std::string> names;
  struct Subtable {
    int platform = 0, encoding = 0, format = 0;
    std::map<int, int> map;
  };
  std::vector<Subtable> cmaps;
};

// Runs the Python script with the font path as argv[1] and 120 as RunOracle's last argument. A
// nonzero exit returns false with stderr in error. Otherwise each stdout line is dispatched on its
// first token, and lines of any other kind are skipped. A field that fails to read keeps its
// default.
inline bool DumpFont(const std::string& path, OracleFont& font, std::string& error) {
  const auto r = testsupport::RunOracle({testsupport::kPython, "-c", kDumpScript, path}, {}, 120);
  if (r.exitCode != 0) {
    error = r.err;
    return false;
  }
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    if (kind == "U") {
      in >> font.upem >> font.numGlyphs >> font.cff;
    } else if (kind == "H") {
      font.hasHhea = true;
      // Reads the five H fields in order into hhea[0..4].
      for (int& v : font.hhea) in >> v;
    } else if (kind == "G") {
      int i;
      in >> i;
      // operator[] creates the entry. A later C line for the same index would land in the same
      // OracleGlyph.
      OracleGlyph& g = font.glyphs[i];
      in >> g.contours >> g.box[0] >> g.box[1] >> g.box[2] >> g.box[3];
      std::string t;
      in >> t;  // e
      while (in >> t && t != "p") g.ends.push_back(std::stoi(t));
      int x, y, o;
      // Points come as x y on triplets until the line runs out. A 3-point glyph therefore yields
      // three entries in each of xs, ys and on.
      while (in >> x >> y >> o) {
        g.xs.push_back(x);
        g.ys.push_back(y);
        g.on.push_back(o);
      }
    } else if (kind == "C") {
      int i;
      in >> i;
      OracleGlyph::Component c;
      in >> c.glyph >> c.x >> c.y >> c.m[0] >> c.m[1] >> c.m[2] >> c.m[3];
      // Components are appended in the order of their C lines. CompareFont pairs the k-th one with
      // the parser's k-th component.
      font.glyphs[i].components.push_back(c);
    } else if (kind == "W") {
      int i, w;
      in >> i >> w;
      font.widths[i] = w;
    } else if (kind == "N") {
      int i;
      std::string n;
      in >> i >> n;
      font.names[i] = n;
    } else if (kind == "M") {
      OracleFont::Subtable s;
      in >> s.platform >> s.encoding >> s.format;
      int c, g;
      while (in >> c >> g) s.map[c] = g;
      font.cmaps.push_back(s);
    }
  }
  return true;
}

// The table reader's records against the fontTools dump of the font file.
inline void CompareFont(const std::string& path) {
  // The dump must succeed and hold widths and at least one cmap. An empty dump would make every
  // later comparison pass vacuously.
  OracleFont want;
  std::string error;
  ASSERT_TRUE(truetypetest::DumpFont(path, want, error)) << error;
  ASSERT_FALSE(want.widths.empty());
  ASSERT_FALSE(want.cmaps.empty());
  // A font flagged CFF carries no glyf table, so the dump has no G or C lines. The glyph loop then
  // expects every glyph to come back empty.
  if (want.cff == 1) {
    ASSERT_TRUE(want.glyphs.empty());
  }
  TPDFTrueTypeParser p;
  p.LoadFromString(testsupport::ReadFileBytes(path));

  TPDFTTheadTable head;
  p.GetHeadTable(head);
  EXPECT_EQ(head.UnitsPerEm, want.upem);
  EXPECT_EQ(p.GlyphCount(), want.numGlyphs);
  // The parser reports CFF through a positive table offset, and the dump reports it as 1.
  EXPECT_EQ(p.CFFTableOffset() > 0, want.cff == 1);
  if (want.hasHhea) {
    EXPECT_EQ(p.Hhea.Ascender, want.hhea[0]);
    EXPECT_EQ(p.Hhea.Descender, want.hhea[1]);
    EXPECT_EQ(p.Hhea.LineGap, want.hhea[2]);
    EXPECT_EQ(p.Hhea.AdvanceWidthMax, want.hhea[3]);
    EXPECT_EQ(p.Hhea.NumberOfHMetrics, want.hhea[4]);
  }

  // Counts glyphs that mismatch, stopping the glyph loop after 5. A broken reader then reports a
  // handful of failures instead of one per glyph.
  int glyphFaults = 0;
  for (int32_t i = 0; i < p.GlyphCount() && glyphFaults < 5; ++i) {
    SCOPED_TRACE("glyph " + std::to_string(i));
    TPDFTTglyfTable g;
    p.GetGlyph(i, g);
    const auto it = want.glyphs.find(i);
    // No dump line means fontTools saw zero contours, or the font uses CFF. The reader must give
    // no contours and no components.
    if (it == want.glyphs.end()) {
      EXPECT_EQ(g.NumberOfContours, 0);
      EXPECT_TRUE(g.Components.empty());
      // The bool adds 1 when either check failed.
      glyphFaults += g.NumberOfContours != 0 || !g.Components.empty();
      continue;
    }
    const truetypetest::OracleGlyph& w = it->second;
    // The reader gives a composite zero contours. The ASSERT ends CompareFont if the component
    // counts differ, since pairing by position would be meaningless.
    if (!w.components.empty()) {
      EXPECT_EQ(g.NumberOfContours, 0);
      ASSERT_EQ(g.Components.size(), w.components.size());
      for (size_t k = 0; k < g.Components.size(); ++k) {
        const TPDFTTComponent& c = g.Components[k];
        const auto& wc = w.components[k];
        EXPECT_EQ(c.GlyphIndex, wc.glyph);
        // Offsets are checked only for components the dump gave x and y for. The reader must then
        // have set flag bit 2 (arguments are x, y values).
        if (wc.x != -99999) {
          EXPECT_TRUE(c.Flags & 2);
          EXPECT_EQ(c.Arg1, wc.x);
          EXPECT_EQ(c.Arg2, wc.y);
        }
        // The tolerance matches the six decimals the script prints.
        EXPECT_NEAR(c.XScale, wc.m[0], 1e-6);
        EXPECT_NEAR(c.Scale01, wc.m[1], 1e-6);
        EXPECT_NEAR(c.Scale10, wc.m[2], 1e-6);
        EXPECT_NEAR(c.YScale, wc.m[3], 1e-6);
      }
      continue;
    }
    // Header fields and the point and flag counts are checked first. Only when all agree are
    // points compared, so indexing w.xs[k] stays within the dump's vectors.
    const bool same = g.NumberOfContours == w.contours && g.XMin == w.box[0] && g.YMin == w.box[1] &&
                      g.XMax == w.box[2] && g.YMax == w.box[3] &&
                      std::vector<int>(g.EndPoints.begin(), g.EndPoints.end()) == w.ends &&
                      g.Points.size() == w.xs.size() && g.Flags.size() == w.xs.size();
    EXPECT_TRUE(same) << "contours " << g.NumberOfContours << " vs " << w.contours;
    if (!same) {
      ++glyphFaults;
      continue;
    }
    // Only the first differing point of a glyph is reported, then the loop moves to the next
    // glyph.
    for (size_t k = 0; k < g.Points.size(); ++k) {
      if (g.Points[k].X != w.xs[k] || g.Points[k].Y != w.ys[k] || (g.Flags[k] & 1) != w.on[k]) {
        ADD_FAILURE() << "point " << k << ": " << g.Points[k].X << "," << g.Points[k].Y << " vs " << w.xs[k]
                      << "," << w.ys[k];
        ++glyphFaults;
        break;
      }
    }
  }

  // Widths are in thousandths on both sides. The loop stops at the first mismatch.
  for (const auto& [i, w] : want.widths) {
    if (p.GetAdvanceWidth(i) != w) {
      ADD_FAILURE() << "width of glyph " << i << ": " << p.GetAdvanceWidth(i) << " vs " << w;
      break;
    }
  }
  // A glyph index outside the font gives the width 750.
  EXPECT_EQ(p.GetAdvanceWidth(-1), 750);

  for (const auto& [i, n] : want.names) {
    // at() throws if the reader holds fewer names than the dump's highest index.
    if (p.GlyphNames().at(static_cast<size_t>(i)) != n) {
      ADD_FAILURE() << "name of glyph " << i << ": " << p.GlyphNames()[static_cast<size_t>(i)] << " vs " << n;
      break;
    }
  }

  // Records are compared by position, so the reader must keep the cmap's subtable order.
  ASSERT_EQ(p.Cmap.EncodingRecords.size(), want.cmaps.size());
  for (size_t k = 0; k < want.cmaps.size(); ++k) {
    const TPDFTTEncodingRecord& rec = p.Cmap.EncodingRecords[k];
    const OracleFont::Subtable& w = want.cmaps[k];
    SCOPED_TRACE("cmap (" + std::to_string(w.platform) + ", " + std::to_string(w.encoding) + ") format " +
                 std::to_string(w.format));
    EXPECT_EQ(rec.PlatformID, w.platform);
    EXPECT_EQ(rec.EncodingID, w.encoding);
    EXPECT_EQ(rec.Format, w.format);
    // Codes and GlyphIDs are parallel arrays.
    ASSERT_EQ(rec.Codes.size(), rec.GlyphIDs.size());
    // For formats other than 0, 4 and 6, the reader must list no codes, and the mappings are not
    // compared.
    if (w.format != 0 && w.format != 4 && w.format != 6) {
      EXPECT_TRUE(rec.Codes.empty());
      continue;
    }
    // Both sides drop mappings to glyph 0, so a code mapped to glyph 0 and an absent code compare
    // equal. The oracle's code 0xFFFF is also left out of expected.
    std::map<int, int> got;
    for (size_t j = 0; j < rec.Codes.size(); ++j)
      if (rec.GlyphIDs[j] != 0) got[rec.Codes[j]] = rec.GlyphIDs[j];
    std::map<int, int> expected;
    for (const auto& [c, g] : w.map)
      if (g != 0 && c != 0xFFFF) expected[c] = g;
    EXPECT_EQ(got, expected);
    // The record's codes come in subtable order: ascending for these
    // formats.
    EXPECT_TRUE(std::is_sorted(rec.Codes.begin(), rec.Codes.end()));
  }
}

}  // namespace truetypetest
