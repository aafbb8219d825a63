// Outlines of installed fonts: the walk over the native outline format, and
// whole characters of an installed face against fontTools' reading of the
// same file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "CorvanPDFLibraryTTFVector.h"
#include "TestSupport.h"

namespace {

using testsupport::kPython;

// Builds native outline buffers: 16.16 points, polygons and curves.
class TNative {
public:
  // Writes a polygon header (byte count, type, 24 unless given, and start point) and remembers
  // where it starts, so later Curve and ForceSize calls update its byte count.
  TNative& Polygon(double x, double y, uint32_t type = 24) {
    at_ = bytes_.size();
    U32(0);
    U32(type);
    Point(x, y);
    Close();
    return *this;
  }
  // A curve record is a 16-bit type, a 16-bit point count and the points; Close then stretches the
  // current polygon's byte count over it.
  TNative& Curve(uint16_t type, const std::vector<std::pair<double, double>>& pts) {
    U16(type);
    U16(static_cast<uint16_t>(pts.size()));
    for (const auto& p : pts) Point(p.first, p.second);
    Close();
    return *this;
  }
  // The polygon's byte count as written, or forced.
  TNative& ForceSize(uint32_t cb) {
    // Overwrites the four count bytes at the current polygon's start. Called after Curve, it
    // replaces what Close wrote: 28 covers the 16-byte header and one 12-byte, one-point curve.
    std::memcpy(bytes_.data() + at_, &cb, 4);
    return *this;
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
  // Bytes go in host byte order, copied straight from the value.
  void U32(uint32_t v) { bytes_.insert(bytes_.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4); }
  void U16(uint16_t v) { bytes_.insert(bytes_.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 2); }
  void Point(double x, double y) {
    // 16.16 fixed point: 10.5 becomes 688128, and -2.5 keeps its sign as -163840 through the int32
    // cast.
    U32(static_cast<uint32_t>(static_cast<int32_t>(std::lround(x * 65536))));
    U32(static_cast<uint32_t>(static_cast<int32_t>(std::lround(y * 65536))));
  }
  // The count is every byte from the polygon's start, so each Curve enlarges it.
  void Close() { ForceSize(static_cast<uint32_t>(bytes_.size() - at_)); }
  std::vector<uint8_t> bytes_;
  size_t at_ = 0;
};

// "M x y", "L x y", "C ax ay bx by x y", one contour after the other.
std::string Describe(const TFontCurveCollection& c) {
  std::ostringstream out;
  for (size_t i = 0; i < c.ContourStarts.size(); ++i) {
    out << "M " << c.ContourStarts[i].X << " " << c.ContourStarts[i].Y << ";";
    for (const auto& s : c.ContourSegments[i]) {
      // The cast follows Kind(); any segment that is not a line is read as a spline.
      if (s->Kind() == TFontSegment::kLine) {
        const auto& l = static_cast<const TFontLine&>(*s);
        out << " L " << l.Target.X << " " << l.Target.Y << ";";
      } else {
        const auto& q = static_cast<const TFontSpline&>(*s);
        out << " C " << q.ControlA.X << " " << q.ControlA.Y << " " << q.ControlB.X << " " << q.ControlB.Y << " "
            << q.Target.X << " " << q.Target.Y << ";";
      }
    }
    // Each contour ends with "|", so an empty collection gives "".
    out << "|";
  }
  return out.str();
}

TEST(TTFVector, NativeOutlinesBecomeLinesAndCubicSplines) {
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Buffer;
    std::string Expected;
  };
  // Padding keeps the last polygon's header clear of the last 16 bytes.
  const std::vector<uint8_t> pad(16, 0);
  // Takes the builder by value and appends the pad after all its records, so the ForceSize counts
  // are unaffected.
  auto padded = [&](TNative n) {
    auto b = n.Bytes();
    b.insert(b.end(), pad.begin(), pad.end());
    return b;
  };
  // In qspline, the controls (3, 3) and (9, 3) imply the on-curve point (6, 3). The first piece's
  // cubic controls are (0, 0) plus 2/3 of (3, 3), giving (2, 2), and (6, 3) plus 2/3 of (-3, 0),
  // giving (4, 3). ForceSize(3) is below the 16-byte header, so only the start point survives.
  const std::vector<TCase> cases = {
      {"lines", padded(TNative().Polygon(0, 0).Curve(1, {{10, 0}, {10, 10.5}})), "M 0 0; L 10 0; L 10 10.5;|"},
      // Quadratic B-spline: an implied on-curve point between two controls,
      // each piece raised to a cubic.
      {"qspline", padded(TNative().Polygon(0, 0).Curve(2, {{3, 3}, {9, 3}, {12, 0}})),
       "M 0 0; C 2 2 4 3 6 3; C 8 3 10 2 12 0;|"},
      {"unknown curve types are passed over",
       padded(TNative().Polygon(0, 0).Curve(3, {{1, 1}, {2, 2}, {3, 3}}).Curve(1, {{5, 5}})), "M 0 0; L 5 5;|"},
      {"two polygons", padded(TNative().Polygon(0, 0).Curve(1, {{1, 0}}).Polygon(-2.5, 4).Curve(1, {{0, 4}})),
       "M 0 0; L 1 0;|M -2.5 4; L 0 4;|"},
      {"a polygon in the last 16 bytes is not read", TNative().Polygon(0, 0).Curve(1, {{1, 0}}).Polygon(7, 7).Bytes(),
       "M 0 0; L 1 0;|"},
      {"curves beyond the polygon's size are left out",
       TNative().Polygon(0, 0).Curve(1, {{1, 0}}).Curve(1, {{2, 0}}).ForceSize(28).Bytes(), "M 0 0; L 1 0;|"},
      {"a size below the header stops the walk",
       padded(TNative().Polygon(0, 0).Curve(1, {{1, 0}}).ForceSize(3).Polygon(5, 5)), "M 0 0;|"},
      {"a size beyond the buffer keeps to the buffer",
       TNative().Polygon(0, 0).Curve(1, {{1, 0}}).Curve(1, {{2, 0}, {3, 0}}).ForceSize(0xFFFFFFF0).Bytes(),
       "M 0 0; L 1 0; L 2 0; L 3 0;|"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TTTFToVectorConverter converter;
    converter.AddNativeOutline(c.Buffer.data(), c.Buffer.size());
    EXPECT_EQ(Describe(*converter.Contours), c.Expected);
  }
  TTTFToVectorConverter converter;
  // Fifteen bytes hold no polygon the walk reads, so no contour comes out.
  const std::vector<uint8_t> tiny(15, 0xFF);
  converter.AddNativeOutline(tiny.data(), tiny.size());
  EXPECT_TRUE(converter.Contours->ContourStarts.empty());
}

// The file of the installed Liberation Sans, as fontconfig finds it; empty
// when it finds none.
std::string LiberationSansFile() {
  // Asks fontconfig for the file path alone; a nonzero exit gives "".
  const auto match = testsupport::RunOracle({"fc-match", "-f", "%{file}", "Liberation Sans:style=Regular"}, {}, 30);
  return match.exitCode == 0 ? match.out : std::string();
}

TEST(TTFVector, InstalledCharactersMatchTheFontFile) {
  REQUIRE_PROGRAM("fc-match");
  const std::string font = LiberationSansFile();
  ASSERT_FALSE(font.empty());
  // fontTools: contour count, bounding box and advance of each character,
  // at 1000 pixels per em.
  const char* script =
      "import sys\n"
      "from fontTools.ttLib import TTFont\n"
      "f = TTFont(sys.argv[1]); upem = f['head'].unitsPerEm; glyf = f['glyf']\n"
      "cmap = f.getBestCmap()\n"
      "for ch in sys.argv[2:]:\n"
      "    name = cmap[ord(ch)]; g = glyf[name]; g.recalcBounds(glyf)\n"
      "    s = 1000.0 / upem\n"
      "    print(ord(ch), g.numberOfContours, g.xMin * s, g.yMin * s, g.xMax * s, g.yMax * s,"
      " round(f['hmtx'][name][0] * s))\n";
  // The characters A, O, g and 8; the script prints one line for each.
  const auto oracle = testsupport::RunOracle({kPython, "-c", script, font, "A", "O", "g", "8"}, {}, 60);
  ASSERT_EQ(oracle.exitCode, 0) << oracle.err;
  std::istringstream lines(oracle.out);
  int checked = 0;
  // Reads until the stream runs out, so short output shows up as checked below 4.
  for (int code, contours; lines >> code >> contours;) {
    double xMin, yMin, xMax, yMax;
    int advance;
    lines >> xMin >> yMin >> xMax >> yMax >> advance;
    SCOPED_TRACE(code);
    TTTFToVectorConverter converter;
    LOGFONTW font = converter.OutlineFont;
    // A negative lfHeight asks for an em of 1000, matching the script's 1000 / upem scale.
    font.lfHeight = -1000;
    converter.SetFont(font);
    converter.GetOutline(code);
    const TFontCurveCollection& c = *converter.Contours;
    EXPECT_EQ(static_cast<int>(c.ContourStarts.size()), contours);
    // The script rounds the advance to an integer before printing it.
    EXPECT_EQ(converter.LastAdvance, advance);
    // Extreme points of TrueType outlines lie on the curve, so the on-curve
    // points span the font's bounding box.
    double lo[2] = {1e9, 1e9}, hi[2] = {-1e9, -1e9};
    auto take = [&](const TFontPoint& p) {
      lo[0] = std::min(lo[0], p.X), lo[1] = std::min(lo[1], p.Y);
      hi[0] = std::max(hi[0], p.X), hi[1] = std::max(hi[1], p.Y);
    };
    for (size_t i = 0; i < c.ContourStarts.size(); ++i) {
      take(c.ContourStarts[i]);
      for (const auto& s : c.ContourSegments[i]) {
        take(s->Kind() == TFontSegment::kLine ? static_cast<const TFontLine&>(*s).Target
                                              : static_cast<const TFontSpline&>(*s).Target);
      }
    }
    // 0.01 absorbs the floating-point scaling of the script's bounds.
    EXPECT_NEAR(lo[0], xMin, 0.01);
    EXPECT_NEAR(lo[1], yMin, 0.01);
    EXPECT_NEAR(hi[0], xMax, 0.01);
    EXPECT_NEAR(hi[1], yMax, 0.01);
    ++checked;
  }
  EXPECT_EQ(checked, 4);

  // A blank character has no contours but an advance.
  TTTFToVectorConverter space;
  // A space has an advance but no outline.
  space.GetOutline(' ');
  EXPECT_TRUE(space.Contours->ContourStarts.empty());
  EXPECT_GT(space.LastAdvance, 0);
}

TEST(TTFVector, GlyphsAskedForByIndexAreTheCharactersGlyphs) {
  REQUIRE_PROGRAM("fc-match");
  const std::string font = LiberationSansFile();
  ASSERT_FALSE(font.empty());
  const char* script =
      "import sys\n"
      "from fontTools.ttLib import TTFont\n"
      "f = TTFont(sys.argv[1]); cmap = f.getBestCmap()\n"
      "print(f.getGlyphID(cmap[ord('g')]), len(f.getGlyphOrder()))\n";
  const auto oracle = testsupport::RunOracle({kPython, "-c", script, font}, {}, 60);
  ASSERT_EQ(oracle.exitCode, 0) << oracle.err;
  std::istringstream line(oracle.out);
  int glyph = 0, glyphs = 0;
  line >> glyph >> glyphs;
  ASSERT_GT(glyph, 0);
  TTTFToVectorConverter byCharacter, byIndex, beyond;
  byCharacter.GetOutline('g');
  // true makes the argument a glyph index rather than a character.
  byIndex.GetOutline(glyph, true);
  EXPECT_FALSE(byIndex.Contours->ContourStarts.empty());
  EXPECT_EQ(Describe(*byIndex.Contours), Describe(*byCharacter.Contours));
  EXPECT_EQ(byIndex.LastAdvance, byCharacter.LastAdvance);
  // An index past the face's glyphs draws nothing.
  beyond.GetOutline(glyphs, true);
  EXPECT_TRUE(beyond.Contours->ContourStarts.empty());
}

}  // namespace
