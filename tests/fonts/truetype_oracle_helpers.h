// fontTools as the oracle of the TrueType tests: a dump of a font's tables
// (per glyph contours, points and components; widths; post names; cmap
// mappings; head and hhea metrics) in a line format parsed here.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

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

struct OracleGlyph {
  int contours = 0;
  int box[4] = {0, 0, 0, 0};
  std::vector<int> ends;
  std::vector<int> xs, ys, on;
  struct Component {
    int glyph = 0, x = 0, y = 0;
    double m[4] = {1, 0, 0, 1};
  };
  std::vector<Component> components;
};

struct OracleFont {
  int upem = 0, numGlyphs = 0, cff = 0;
  bool hasHhea = false;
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

inline bool DumpFont(const std::string& path, OracleFont& font, std::string& error) {
  const auto r = testsupport::RunOracle({"/usr/bin/python3", "-c", kDumpScript, path}, {}, 120);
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
      for (int& v : font.hhea) in >> v;
    } else if (kind == "G") {
      int i;
      in >> i;
      OracleGlyph& g = font.glyphs[i];
      in >> g.contours >> g.box[0] >> g.box[1] >> g.box[2] >> g.box[3];
      std::string t;
      in >> t;  // e
      while (in >> t && t != "p") g.ends.push_back(std::stoi(t));
      int x, y, o;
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

}  // namespace truetypetest
