// Font programs made from glyph outlines: read back by fontconfig's
// scanner (FreeType) and through GDI+'s private font collection, their
// glyphs drawn by index where the outlines lie; glyph names that spell
// the glyphs' text; and what cannot be a font refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "CorvanPDFLibraryGDIPlus.h"
#include "CorvanPDFLibraryGlyphFont.h"
#include "DeviceContext.h"
#include "Graphics.h"
#include "Modules.h"
#include "TestSupport.h"

namespace {

constexpr uint8_t kStart = 0, kLine = 1, kBezier = 3, kClose = 0x80;

// A square from (x1, y1) to (x2, y2) in ems, y downwards.
TGlyphFontGlyph Square(double x1, double y1, double x2, double y2, std::u16string text) {
  TGlyphFontGlyph g;
  g.Points = {{REAL(x1), REAL(y1)}, {REAL(x2), REAL(y1)}, {REAL(x2), REAL(y2)}, {REAL(x1), REAL(y2)}};
  g.Types = {kStart, kLine, kLine, uint8_t(kLine | kClose)};
  g.Text = std::move(text);
  g.Advance = 0.7;
  return g;
}

// A lens of two curves between (0.2, -0.3) and (0.8, -0.3), bulging up and
// down by 0.2 em at the most (three quarters of the control points' 0.2667).
TGlyphFontGlyph Lens() {
  TGlyphFontGlyph g;
  g.Points = {{0.2f, -0.3f}, {0.4f, -0.5667f}, {0.6f, -0.5667f}, {0.8f, -0.3f},
              {0.6f, -0.0333f}, {0.4f, -0.0333f}, {0.2f, -0.3f}};
  g.Types = {kStart, kBezier, kBezier, kBezier, kBezier, kBezier, uint8_t(kBezier | kClose)};
  g.Text = u"fi";
  g.Advance = 1;
  return g;
}

using NewCollectionFn = decltype(&GdipNewPrivateFontCollection);
using DeleteCollectionFn = decltype(&GdipDeletePrivateFontCollection);
using AddMemoryFontFn = decltype(&GdipPrivateAddMemoryFont);
using FamilyListFn = decltype(&GdipGetFontCollectionFamilyList);
using FamilyNameFn = decltype(&GdipGetFamilyName);
using CreateFontFn = decltype(&GdipCreateFont);
using DeleteFontFn = decltype(&GdipDeleteFont);

class GlyphFontTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(gdip.Load(nullptr, false), 3);
    GdiplusStartupInput input;
    ASSERT_EQ(gdip.GdiplusStartup(&token, &input, nullptr), Ok);
    bitmap = std::make_unique<TBitmap>(120, 100, TPixelFormat::pf24bit);
    dc = CreateCompatibleDC(nullptr);
    object = CreateBitmapObject(bitmap.get());
    SelectObject(dc, object);
    ASSERT_EQ(gdip.GdipCreateFromHDC(dc, &g), Ok);
    gdip.GdipSetPageUnit(g, UnitPixel);
    gdip.GdipSetPixelOffsetMode(g, PixelOffsetModeHalf);
    gdip.GdipGraphicsClear(g, 0xFFFFFFFF);
    Entry("GdipNewPrivateFontCollection", newCollection);
    Entry("GdipDeletePrivateFontCollection", deleteCollection);
    Entry("GdipPrivateAddMemoryFont", addMemoryFont);
    Entry("GdipGetFontCollectionFamilyList", familyList);
    Entry("GdipGetFamilyName", familyName);
    Entry("GdipCreateFont", createFont);
    Entry("GdipDeleteFont", deleteFont);
  }
  void TearDown() override {
    if (g) gdip.GdipDeleteGraphics(g);
    DeleteDC(dc);
    DeleteObject(object);
    if (token) gdip.GdiplusShutdown(token);
  }
  template <class Fn>
  void Entry(const char* name, Fn& fn) {
    fn = reinterpret_cast<Fn>(GetProcAddress(gdip.Module, name));
    ASSERT_NE(fn, nullptr) << name;
  }
  struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  };
  Box Ink() const {
    Box b;
    for (int y = 0; y < bitmap->Height(); ++y)
      for (int x = 0; x < bitmap->Width(); ++x)
        if (bitmap->Pixel(x, y).rgbGreen < 128)
          b.left = std::min(b.left, x), b.right = std::max(b.right, x), b.top = std::min(b.top, y),
          b.bottom = std::max(b.bottom, y);
    return b;
  }

  TCOPLGDIPlus gdip;
  ULONG_PTR token = 0;
  std::unique_ptr<TBitmap> bitmap;
  HDC dc = nullptr;
  HBITMAP object = nullptr;
  GpGraphics* g = nullptr;
  NewCollectionFn newCollection = nullptr;
  DeleteCollectionFn deleteCollection = nullptr;
  AddMemoryFontFn addMemoryFont = nullptr;
  FamilyListFn familyList = nullptr;
  FamilyNameFn familyName = nullptr;
  CreateFontFn createFont = nullptr;
  DeleteFontFn deleteFont = nullptr;
};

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

// Through the private collection: the family of the program's name, and
// glyphs drawn by index at their positions where their outlines lie.
TEST_F(GlyphFontTest, GlyphsDrawWhereTheirOutlinesLie) {
  const std::string program = BuildGlyphFont({Square(0.1, -0.1, 0.6, -0.6, u"H"), Lens()}, "CorvanGlyphs7");
  ASSERT_FALSE(program.empty());
  GpFontCollection* collection = nullptr;
  ASSERT_EQ(newCollection(&collection), Ok);
  ASSERT_EQ(addMemoryFont(collection, program.data(), static_cast<INT>(program.size())), Ok);
  GpFontFamily* family = nullptr;
  INT found = 0;
  ASSERT_EQ(familyList(collection, 1, &family, &found), Ok);
  ASSERT_EQ(found, 1);
  WCHAR name[32];
  ASSERT_EQ(familyName(family, name, 0), Ok);
  EXPECT_EQ(std::u16string(name), u"CorvanGlyphs7");
  GpFont* font = nullptr;
  ASSERT_EQ(createFont(family, 100, FontStyleRegular, UnitPixel, &font), Ok);
  // The collection may go: the font keeps its face.
  ASSERT_EQ(deleteCollection(&collection), Ok);
  GpBrush* brush = nullptr;
  gdip.GdipCreateSolidFill(0xFF000000, &brush);
  struct Case {
    UINT16 glyph;
    Box box;
  } cases[] = {
      {1, {20, 10, 69, 59}},  // the square, 10 .. 60 hundredths of the em from (10, 70)
      {2, {30, 20, 89, 59}},  // the lens: 20 .. 80 across, 10 .. 50 up
  };
  for (const Case& c : cases) {
    gdip.GdipGraphicsClear(g, 0xFFFFFFFF);
    const PointF at{10, 70};
    ASSERT_EQ(gdip.GdipDrawDriverString(g, &c.glyph, 1, font, brush, &at, 0, nullptr), Ok);
    const Box ink = Ink();
    EXPECT_NEAR(ink.left, c.box.left, 2) << c.glyph;
    EXPECT_NEAR(ink.top, c.box.top, 2) << c.glyph;
    EXPECT_NEAR(ink.right, c.box.right, 2) << c.glyph;
    EXPECT_NEAR(ink.bottom, c.box.bottom, 2) << c.glyph;
  }
  gdip.GdipDeleteBrush(brush);
  EXPECT_EQ(deleteFont(font), Ok);
}

// What cannot be a font is refused: no glyphs, too many, an outline out of
// reach or with a curve cut short, a family name that is not plain; data
// that is no font, and sizes and styles that are not offered.
TEST_F(GlyphFontTest, WhatCannotBeAFontIsRefused) {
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

  const std::string program = BuildGlyphFont({Lens()}, "CorvanGlyphs1");
  GpFontCollection* collection = nullptr;
  ASSERT_EQ(newCollection(&collection), Ok);
  const std::string garbage(400, 'x');
  EXPECT_NE(addMemoryFont(collection, garbage.data(), static_cast<INT>(garbage.size())), Ok);
  EXPECT_NE(addMemoryFont(collection, program.data(), 100), Ok);  // cut short
  EXPECT_EQ(addMemoryFont(collection, program.data(), 0), InvalidParameter);
  GpFontFamily* family = nullptr;
  INT found = -1;
  ASSERT_EQ(familyList(collection, 1, &family, &found), Ok);
  EXPECT_EQ(found, 0);
  ASSERT_EQ(addMemoryFont(collection, program.data(), static_cast<INT>(program.size())), Ok);
  ASSERT_EQ(familyList(collection, 1, &family, &found), Ok);
  ASSERT_EQ(found, 1);
  GpFont* font = nullptr;
  EXPECT_EQ(createFont(family, std::numeric_limits<REAL>::quiet_NaN(), FontStyleRegular, UnitWorld, &font),
            InvalidParameter);
  EXPECT_EQ(createFont(family, 0, FontStyleRegular, UnitWorld, &font), InvalidParameter);
  EXPECT_EQ(createFont(family, 10, FontStyleBold, UnitWorld, &font), FontStyleNotFound);
  EXPECT_EQ(createFont(family, 10, 4, UnitWorld, &font), NotImplemented);  // underlined
  EXPECT_EQ(deleteCollection(&collection), Ok);
  EXPECT_EQ(collection, nullptr);
}

}  // namespace
