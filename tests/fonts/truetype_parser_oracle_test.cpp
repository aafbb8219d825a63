// The table reader against fontTools on installed Debian fonts: every
// glyph's contours, points and components, the advance widths, the post
// names and every cmap mapping.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "CorvanPDFLibraryTrueTypeParser.h"
#include "TestSupport.h"
#include "truetype_oracle_helpers.h"

namespace {

using truetypetest::OracleFont;

const char* const kFonts[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationMono-Italic.ttf",
    "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf",
};

void CompareFont(const std::string& path) {
  OracleFont want;
  std::string error;
  ASSERT_TRUE(truetypetest::DumpFont(path, want, error)) << error;
  ASSERT_FALSE(want.widths.empty());
  ASSERT_FALSE(want.cmaps.empty());
  ASSERT_EQ(want.cff == 1, want.glyphs.empty());
  TPDFTrueTypeParser p;
  p.LoadFromString(testsupport::ReadFileBytes(path));

  TPDFTTheadTable head;
  p.GetHeadTable(head);
  EXPECT_EQ(head.UnitsPerEm, want.upem);
  EXPECT_EQ(p.GlyphCount(), want.numGlyphs);
  EXPECT_EQ(p.CFFTableOffset() > 0, want.cff == 1);
  if (want.hasHhea) {
    EXPECT_EQ(p.Hhea.Ascender, want.hhea[0]);
    EXPECT_EQ(p.Hhea.Descender, want.hhea[1]);
    EXPECT_EQ(p.Hhea.LineGap, want.hhea[2]);
    EXPECT_EQ(p.Hhea.AdvanceWidthMax, want.hhea[3]);
    EXPECT_EQ(p.Hhea.NumberOfHMetrics, want.hhea[4]);
  }

  int glyphFaults = 0;
  for (int32_t i = 0; i < p.GlyphCount() && glyphFaults < 5; ++i) {
    SCOPED_TRACE("glyph " + std::to_string(i));
    TPDFTTglyfTable g;
    p.GetGlyph(i, g);
    const auto it = want.glyphs.find(i);
    if (it == want.glyphs.end()) {
      EXPECT_EQ(g.NumberOfContours, 0);
      EXPECT_TRUE(g.Components.empty());
      glyphFaults += g.NumberOfContours != 0 || !g.Components.empty();
      continue;
    }
    const truetypetest::OracleGlyph& w = it->second;
    if (!w.components.empty()) {
      EXPECT_EQ(g.NumberOfContours, 0);
      ASSERT_EQ(g.Components.size(), w.components.size());
      for (size_t k = 0; k < g.Components.size(); ++k) {
        const TPDFTTComponent& c = g.Components[k];
        const auto& wc = w.components[k];
        EXPECT_EQ(c.GlyphIndex, wc.glyph);
        if (wc.x != -99999) {
          EXPECT_TRUE(c.Flags & 2);
          EXPECT_EQ(c.Arg1, wc.x);
          EXPECT_EQ(c.Arg2, wc.y);
        }
        EXPECT_NEAR(c.XScale, wc.m[0], 1e-6);
        EXPECT_NEAR(c.Scale01, wc.m[1], 1e-6);
        EXPECT_NEAR(c.Scale10, wc.m[2], 1e-6);
        EXPECT_NEAR(c.YScale, wc.m[3], 1e-6);
      }
      continue;
    }
    const bool same = g.NumberOfContours == w.contours && g.XMin == w.box[0] && g.YMin == w.box[1] &&
                      g.XMax == w.box[2] && g.YMax == w.box[3] &&
                      std::vector<int>(g.EndPoints.begin(), g.EndPoints.end()) == w.ends &&
                      g.Points.size() == w.xs.size() && g.Flags.size() == w.xs.size();
    EXPECT_TRUE(same) << "contours " << g.NumberOfContours << " vs " << w.contours;
    if (!same) {
      ++glyphFaults;
      continue;
    }
    for (size_t k = 0; k < g.Points.size(); ++k) {
      if (g.Points[k].X != w.xs[k] || g.Points[k].Y != w.ys[k] || (g.Flags[k] & 1) != w.on[k]) {
        ADD_FAILURE() << "point " << k << ": " << g.Points[k].X << "," << g.Points[k].Y << " vs " << w.xs[k]
                      << "," << w.ys[k];
        ++glyphFaults;
        break;
      }
    }
  }

  for (const auto& [i, w] : want.widths) {
    if (p.GetAdvanceWidth(i) != w) {
      ADD_FAILURE() << "width of glyph " << i << ": " << p.GetAdvanceWidth(i) << " vs " << w;
      break;
    }
  }
  EXPECT_EQ(p.GetAdvanceWidth(-1), 750);

  for (const auto& [i, n] : want.names) {
    if (p.Post.GlyphNames.at(static_cast<size_t>(i)) != n) {
      ADD_FAILURE() << "name of glyph " << i << ": " << p.Post.GlyphNames[static_cast<size_t>(i)] << " vs " << n;
      break;
    }
  }

  ASSERT_EQ(p.Cmap.EncodingRecords.size(), want.cmaps.size());
  for (size_t k = 0; k < want.cmaps.size(); ++k) {
    const TPDFTTEncodingRecord& rec = p.Cmap.EncodingRecords[k];
    const OracleFont::Subtable& w = want.cmaps[k];
    SCOPED_TRACE("cmap (" + std::to_string(w.platform) + ", " + std::to_string(w.encoding) + ") format " +
                 std::to_string(w.format));
    EXPECT_EQ(rec.PlatformID, w.platform);
    EXPECT_EQ(rec.EncodingID, w.encoding);
    EXPECT_EQ(rec.Format, w.format);
    ASSERT_EQ(rec.Codes.size(), rec.GlyphIDs.size());
    if (w.format != 0 && w.format != 4 && w.format != 6) {
      EXPECT_TRUE(rec.Codes.empty());
      continue;
    }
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

TEST(TrueTypeParserOracleTest, TablesMatchFontTools) {
  REQUIRE_PROGRAM("/usr/bin/python3");
  for (const char* path : kFonts) {
    SCOPED_TRACE(path);
    if (!std::filesystem::exists(path)) {
      ADD_FAILURE() << "font package missing: " << path;
      continue;
    }
    CompareFont(path);
  }
}

}  // namespace
