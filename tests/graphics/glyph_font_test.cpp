// Font programs made from glyph outlines: read back by fontconfig's
// scanner (FreeType); glyph names that spell the glyphs' text; and what
// cannot be a font refused. (gdiplus_text_test draws their glyphs.)
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "CorvanPDFLibraryGlyphFont.h"
#include "TestSupport.h"
#include "glyph_font_test_shapes.h"

namespace {

using glyphfonttest::Lens;
using glyphfonttest::Square;

TEST(GlyphFontNames, NamesSpellTheText) {
  struct Case {
    std::u16string text;
    uint32_t number;
    const char* name;
  } cases[] = {
      {u"A", 1, "uni0041.1"},
      {u"fi", 2, "uni0066_uni0069.2"},
      {u"\U0001F600", 3, "u1F600.3"},
      {u"", 4, "glyph4"},
      {std::u16string(1, char16_t(0xD800)), 5, "glyph5"},  // a lone surrogate
      {u"abcdefghijklm", 6, "glyph6"},                     // longer than a name spells
  };
  for (const Case& c : cases) EXPECT_EQ(GlyphFontGlyphName(c.text, c.number), c.name);
}

// The program is an OpenType font with CFF outlines of the family named,
// which fontconfig's scanner reads as such.
TEST(GlyphFontProgram, FontconfigReadsTheProgram) {
  REQUIRE_PROGRAM("fc-scan");
  const std::string program =
      BuildGlyphFont({Square(0.1, -0.1, 0.6, -0.6, u"H"), Lens(), Square(0, 0, 0, 0, u" ")}, "CorvanGlyphs7");
  ASSERT_FALSE(program.empty());
  EXPECT_EQ(program.substr(0, 4), "OTTO");
  testsupport::ScratchDir dir;
  const std::string file = (dir / "glyphs.otf").string();
  std::ofstream(file, std::ios::binary) << program;
  const auto r = testsupport::RunOracle({"fc-scan", "--format", "%{family}|%{fontformat}|%{outline}", file}, {}, 30);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "CorvanGlyphs7|CFF|True");
}

// What cannot be a font is refused: no glyphs, too many, an outline out of
// reach or with a curve cut short, a family name that is not plain.
TEST(GlyphFontProgram, WhatCannotBeAFontIsRefused) {
  TGlyphFontGlyph cut = Lens();
  cut.Points.pop_back();
  cut.Types.pop_back();
  TGlyphFontGlyph far = Square(0, 0, 17, -1, u"x");
  TGlyphFontGlyph unknown = Square(0, 0, 1, -1, u"x");
  unknown.Types[1] = 2;
  const std::vector<std::vector<TGlyphFontGlyph>> refused{
      {}, {cut}, {far}, {unknown}, std::vector<TGlyphFontGlyph>(kGlyphFontMaxGlyphs + 1, Square(0, 0, 1, -1, u""))};
  for (const auto& glyphs : refused) EXPECT_TRUE(BuildGlyphFont(glyphs, "CorvanGlyphs1").empty());
  EXPECT_TRUE(BuildGlyphFont({Lens()}, "Corvan Glyphs").empty());
  EXPECT_FALSE(GlyphFontOutlineFits(cut.Points, cut.Types));
  EXPECT_FALSE(GlyphFontOutlineFits({{0, 0}}, {}));
}

}  // namespace
