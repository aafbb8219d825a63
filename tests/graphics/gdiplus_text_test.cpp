// Fonts made from a device context's logical font, and glyphs drawn from
// positions, compared with the same face rendered by PIL (FreeType); fonts
// of a private collection, added from memory, their glyphs drawn by index.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

#include "CorvanPDFLibraryGDIPlus.h"
#include "DeviceContext.h"
#include "Fonts.h"
#include "Graphics.h"
#include "Modules.h"
#include "TestSupport.h"
#include "glyph_font_test_shapes.h"

namespace {

using testsupport::kPython;

// Family mapping ignores case, as "arial" shows, and passes an unknown face through unchanged.
TEST(InstalledFontsTest, WindowsFacesMapOntoInstalledFaces) {
  struct Case {
    std::u16string windows;
    std::string installed;
  };
  for (const Case& c : {Case{u"Arial", "Liberation Sans"}, Case{u"arial", "Liberation Sans"},
                        Case{u"Times New Roman", "Liberation Serif"}, Case{u"Courier New", "Nimbus Mono PS"},
                        Case{u"Symbol", "Standard Symbols PS"}, Case{u"Unknown Face", "Unknown Face"}})
    EXPECT_EQ(InstalledFamilyFor(c.windows), c.installed);
  TInstalledFace face;
  ASSERT_TRUE(FindInstalledFace(u"Arial", false, false, face));
  // The file checks need the Liberation faces, so a system where Arial resolves to another family
  // skips rather than fails; asking for bold and italic together must pick the BoldItalic file.
  if (face.Family != "Liberation Sans") SKIP_WITHOUT_ORACLE("fonts-liberation");
  EXPECT_NE(face.FileName.find("LiberationSans-Regular"), std::string::npos);
  ASSERT_TRUE(FindInstalledFace(u"Arial", true, true, face));
  EXPECT_NE(face.FileName.find("LiberationSans-BoldItalic"), std::string::npos);
}

// Fixture: each test draws on a 120 x 80 24-bit bitmap selected into a memory device context,
// through a GDI+ graphics measured in pixels, antialiased, with half-pixel offset and cleared to
// white. TearDown releases things in reverse order of need: the graphics before its DC, the DC
// before the bitmap object, then every HFONT that FontOf or a test recorded, and GDI+ last, only
// when startup set a token.
class GdiPlusTextTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(gdip.Load(nullptr, false), 3);
    GdiplusStartupInput input;
    ASSERT_EQ(gdip.GdiplusStartup(&token, &input, nullptr), Ok);
    bitmap = std::make_unique<TBitmap>(120, 80, TPixelFormat::pf24bit);
    dc = CreateCompatibleDC(nullptr);
    object = CreateBitmapObject(bitmap.get());
    SelectObject(dc, object);
    ASSERT_EQ(gdip.GdipCreateFromHDC(dc, &g), Ok);
    gdip.GdipSetPageUnit(g, UnitPixel);
    gdip.GdipSetSmoothingMode(g, SmoothingModeAntiAlias);
    gdip.GdipSetPixelOffsetMode(g, PixelOffsetModeHalf);
    gdip.GdipGraphicsClear(g, 0xFFFFFFFF);
  }
  void TearDown() override {
    if (g) gdip.GdipDeleteGraphics(g);
    DeleteDC(dc);
    DeleteObject(object);
    for (HFONT f : fonts) DeleteObject(f);
    if (token) gdip.GdiplusShutdown(token);
  }
  // The logical font is selected into the fixture's DC and GDI+ builds its font from that DC; a
  // negative height asks for that many pixels of em, as LOGFONT heights do. Each HFONT is recorded
  // so TearDown deletes it, and a refusal returns null with a failure recorded.
  GpFont* FontOf(const std::u16string& face, LONG height, LONG weight = FW_NORMAL) {
    LOGFONTW lf;
    lf.lfHeight = height;
    lf.lfWeight = weight;
    face.copy(lf.lfFaceName, LF_FACESIZE - 1);
    HFONT font = CreateFontIndirectW(&lf);
    fonts.push_back(font);
    SelectObject(dc, font);
    GpFont* result = nullptr;
    EXPECT_EQ(gdip.GdipCreateFontFromDC(dc, &result), Ok);
    return result;
  }
  // The bounding box of the pixels darker than mid-grey.
  struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  };
  // Every pixel is scanned, but only green is tested: ink is black on white, so an antialiased
  // edge pixel counts once it is darker than half.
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
  std::vector<HFONT> fonts;
};

// The DC still holds the font it was created with, since FontOf has not run, and a null DC is
// refused with InvalidParameter.
TEST_F(GdiPlusTextTest, TheDefaultFontIsNotTrueType) {
  GpFont* font = nullptr;
  EXPECT_EQ(gdip.GdipCreateFontFromDC(dc, &font), NotTrueTypeFont);
  EXPECT_EQ(gdip.GdipCreateFontFromDC(nullptr, &font), InvalidParameter);
}

TEST_F(GdiPlusTextTest, GlyphsMatchFreeTypeThroughPil) {
  // The face file and collection index found here go to PIL, so both renderers draw from the same
  // font file.
  REQUIRE_PROGRAM(kPython);
  TInstalledFace face;
  ASSERT_TRUE(FindInstalledFace(u"Arial", false, false, face));
  // A height of -40 gives a 40-pixel em, the size the PIL script passes to truetype.
  GpFont* font = FontOf(u"Arial", -40);
  ASSERT_NE(font, nullptr);
  GpBrush* brush = nullptr;
  gdip.GdipCreateSolidFill(0xFF000000, &brush);
  // "Ag" on the baseline y = 55 from x = 10, advancing by the glyphs' widths.
  const UINT16 text[] = {u'A', u'g'};
  const PointF origin[] = {{10, 55}};
  // CmapLookup maps the codes through the font's character map, and RealizedAdvance places only
  // the first glyph at the origin given, which is why one point suffices.
  ASSERT_EQ(gdip.GdipDrawDriverString(g, text, 2, font, brush, origin,
                                      DriverStringOptionsCmapLookup | DriverStringOptionsRealizedAdvance, nullptr),
            Ok);
  const Box ours = Ink();
  // The script draws at (10, 55) with anchor 'ls' (left, baseline), thresholds at 128 as Ink does,
  // and inverts, so getbbox, which bounds nonzero pixels, bounds the ink.
  const char* script =
      "import sys\n"
      "from PIL import Image, ImageDraw, ImageFont\n"
      "f = ImageFont.truetype(sys.argv[1], 40, index=int(sys.argv[2]))\n"
      "im = Image.new('L', (120, 80), 255)\n"
      "ImageDraw.Draw(im).text((10, 55), 'Ag', font=f, fill=0, anchor='ls')\n"
      "print(*im.point(lambda v: 255 if v < 128 else 0).getbbox())\n";
  const auto r = testsupport::RunOracle({kPython, "-c", script, face.FileName, std::to_string(face.Index)}, {}, 30);
  // Only a missing module skips; any other failure fails with PIL's error text.
  if (r.exitCode != 0 && r.err.find("No module named") != std::string::npos) SKIP_WITHOUT_ORACLE("python3-pil");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  int left, top, right, bottom;
  ASSERT_EQ(std::sscanf(r.out.c_str(), "%d %d %d %d", &left, &top, &right, &bottom), 4) << r.out;
  // PIL's box ends one past the last pixel.
  EXPECT_NEAR(ours.left, left, 1);
  EXPECT_NEAR(ours.top, top, 1);
  EXPECT_NEAR(ours.right, right - 1, 1);
  EXPECT_NEAR(ours.bottom, bottom - 1, 1);
  gdip.GdipDeleteBrush(brush);
}

TEST_F(GdiPlusTextTest, PositionsAndGlyphIndices) {
  // Here each glyph is given its own point, without RealizedAdvance.
  GpFont* font = FontOf(u"Courier New", -20, FW_BOLD);
  ASSERT_NE(font, nullptr);
  GpBrush* brush = nullptr;
  gdip.GdipCreateSolidFill(0xFF000000, &brush);
  // Each glyph at its own position: two I's 60 apart.
  const UINT16 text[] = {u'I', u'I'};
  const PointF at[] = {{20, 40}, {80, 40}};
  ASSERT_EQ(gdip.GdipDrawDriverString(g, text, 2, font, brush, at, DriverStringOptionsCmapLookup, nullptr), Ok);
  const Box both = Ink();
  // The ink runs from the first stem's left to the second's right: the 60-pixel gap plus one stem
  // width, so more than 60 but less than 75.
  EXPECT_GT(both.right - both.left, 60);
  EXPECT_LT(both.right - both.left, 75);
  // Without the character-map flag the codes are glyph indices: index 0
  // is the missing-glyph box, drawn as ink too (in a face whose box has
  // ink: the Courier stand-in's is empty).
  gdip.GdipGraphicsClear(g, 0xFFFFFFFF);
  GpFont* boxed = FontOf(u"Arial", -20, FW_BOLD);
  ASSERT_NE(boxed, nullptr);
  const UINT16 notdef[] = {0};
  // Options 0 leaves the code a glyph index; any ink reaching x = 20 shows the box was drawn at
  // the first position, since an empty bitmap leaves right at -1.
  ASSERT_EQ(gdip.GdipDrawDriverString(g, notdef, 1, boxed, brush, at, 0, nullptr), Ok);
  EXPECT_GE(Ink().right, 20);
  gdip.GdipDeleteBrush(brush);
}

TEST_F(GdiPlusTextTest, HostileArgumentsAreRefused) {
  GpFont* font = FontOf(u"Arial", -20);
  ASSERT_NE(font, nullptr);
  GpBrush* brush = nullptr;
  gdip.GdipCreateSolidFill(0xFF000000, &brush);
  const UINT16 text[] = {u'A', 0};
  const PointF at[] = {{10, 10}};
  // Zero divided by zero gives a NaN x coordinate.
  const PointF nan[] = {{0.0f / 0.0f, 10}};
  // Each call breaks one argument: no positions, a negative count other than -1, a count of 1 <<
  // 20, a NaN position and options 0x100; vertical text is refused as not implemented.
  EXPECT_EQ(gdip.GdipDrawDriverString(g, text, 1, font, brush, nullptr, 1, nullptr), InvalidParameter);
  EXPECT_EQ(gdip.GdipDrawDriverString(g, text, -5, font, brush, at, 1, nullptr), InvalidParameter);
  EXPECT_EQ(gdip.GdipDrawDriverString(g, text, 1 << 20, font, brush, at, 1, nullptr), InvalidParameter);
  EXPECT_EQ(gdip.GdipDrawDriverString(g, text, 1, font, brush, nan, 1, nullptr), InvalidParameter);
  EXPECT_EQ(gdip.GdipDrawDriverString(g, text, 1, font, brush, at, 0x100, nullptr), InvalidParameter);
  EXPECT_EQ(gdip.GdipDrawDriverString(g, text, 1, font, brush, at, DriverStringOptionsVertical, nullptr),
            NotImplemented);
  // A terminated string of one character with one position.
  EXPECT_EQ(gdip.GdipDrawDriverString(g, text, -1, font, brush, at, 5, nullptr), Ok);
  gdip.GdipDeleteBrush(brush);
  // An em of two thousand million pixels makes no font.
  LOGFONTW huge;
  huge.lfHeight = -2000000000;
  std::u16string(u"Arial").copy(huge.lfFaceName, LF_FACESIZE - 1);
  HFONT hugeFont = CreateFontIndirectW(&huge);
  // Recorded even though GDI+ refuses it, so TearDown still deletes the HFONT.
  fonts.push_back(hugeFont);
  SelectObject(dc, hugeFont);
  GpFont* none = nullptr;
  EXPECT_EQ(gdip.GdipCreateFontFromDC(dc, &none), InvalidParameter);
}

// The private-collection entries, which the binding does not resolve.
struct PrivateFonts {
  // Each entry is looked up by name in the loaded module and cast to the type of the matching flat
  // API declaration; a missing entry records a failure naming it, which callers test with
  // HasFailure before calling any pointer.
  explicit PrivateFonts(const TCOPLGDIPlus& gdip) {
    const auto entry = [&](const char* name, auto& fn) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(GetProcAddress(gdip.Module, name));
      EXPECT_NE(fn, nullptr) << name;
    };
    entry("GdipNewPrivateFontCollection", newCollection);
    entry("GdipDeletePrivateFontCollection", deleteCollection);
    entry("GdipPrivateAddMemoryFont", addMemoryFont);
    entry("GdipGetFontCollectionFamilyList", familyList);
    entry("GdipGetFamilyName", familyName);
    entry("GdipCreateFont", createFont);
    entry("GdipDeleteFont", deleteFont);
  }
  decltype(&GdipNewPrivateFontCollection) newCollection = nullptr;
  decltype(&GdipDeletePrivateFontCollection) deleteCollection = nullptr;
  decltype(&GdipPrivateAddMemoryFont) addMemoryFont = nullptr;
  decltype(&GdipGetFontCollectionFamilyList) familyList = nullptr;
  decltype(&GdipGetFamilyName) familyName = nullptr;
  decltype(&GdipCreateFont) createFont = nullptr;
  decltype(&GdipDeleteFont) deleteFont = nullptr;
};

// A font program made from outlines, through a private collection: the
// family of the program's name, and glyphs drawn by index at their
// positions where their outlines lie.
TEST_F(GdiPlusTextTest, MemoryFontGlyphsDrawWhereTheirOutlinesLie) {
  // Stops the test when any entry was missing, so no null pointer is called below.
  const PrivateFonts p(gdip);
  ASSERT_FALSE(HasFailure());
  const std::string program =
      BuildGlyphFont({glyphfonttest::Square(0.1, -0.1, 0.6, -0.6, u"H"), glyphfonttest::Lens()}, "CorvanGlyphs7");
  ASSERT_FALSE(program.empty());
  GpFontCollection* collection = nullptr;
  ASSERT_EQ(p.newCollection(&collection), Ok);
  ASSERT_EQ(p.addMemoryFont(collection, program.data(), static_cast<INT>(program.size())), Ok);
  GpFontFamily* family = nullptr;
  INT found = 0;
  ASSERT_EQ(p.familyList(collection, 1, &family, &found), Ok);
  ASSERT_EQ(found, 1);
  WCHAR name[32];
  // Language 0 asks for the neutral name; the buffer of 32 matches LF_FACESIZE.
  ASSERT_EQ(p.familyName(family, name, 0), Ok);
  EXPECT_EQ(std::u16string(name), u"CorvanGlyphs7");
  GpFont* font = nullptr;
  // A 100-pixel em makes a hundredth of an em one pixel: the square's 0.1 .. 0.6 em from (10, 70)
  // inks x 20 .. 69 and, y being downwards, rows 70 - 60 = 10 .. 59.
  ASSERT_EQ(p.createFont(family, 100, FontStyleRegular, UnitPixel, &font), Ok);
  // The collection may go: the font keeps its face.
  ASSERT_EQ(p.deleteCollection(&collection), Ok);
  GpBrush* brush = nullptr;
  gdip.GdipCreateSolidFill(0xFF000000, &brush);
  // Lens: 0.2 .. 0.8 em gives x 30 .. 89; its bulges reach 0.1 and 0.5 em above the baseline, so
  // rows 20 .. 59.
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
    // The code is a glyph index because the options are 0, drawn at its single point.
    ASSERT_EQ(gdip.GdipDrawDriverString(g, &c.glyph, 1, font, brush, &at, 0, nullptr), Ok);
    const Box ink = Ink();
    // Two pixels of slack for antialiased edges.
    EXPECT_NEAR(ink.left, c.box.left, 2) << c.glyph;
    EXPECT_NEAR(ink.top, c.box.top, 2) << c.glyph;
    EXPECT_NEAR(ink.right, c.box.right, 2) << c.glyph;
    EXPECT_NEAR(ink.bottom, c.box.bottom, 2) << c.glyph;
  }
  gdip.GdipDeleteBrush(brush);
  EXPECT_EQ(p.deleteFont(font), Ok);
}

// Data that is no font adds no family; sizes and styles that are not
// offered make no font.
TEST_F(GdiPlusTextTest, MemoryFontsRefuseWhatIsNotOffered) {
  const PrivateFonts p(gdip);
  ASSERT_FALSE(HasFailure());
  const std::string program = BuildGlyphFont({glyphfonttest::Lens()}, "CorvanGlyphs1");
  GpFontCollection* collection = nullptr;
  ASSERT_EQ(p.newCollection(&collection), Ok);
  // Refused: 400 bytes that are no font, the first 100 bytes of a real program, and a zero length,
  // which must be InvalidParameter in particular.
  const std::string garbage(400, 'x');
  EXPECT_NE(p.addMemoryFont(collection, garbage.data(), static_cast<INT>(garbage.size())), Ok);
  EXPECT_NE(p.addMemoryFont(collection, program.data(), 100), Ok);  // cut short
  EXPECT_EQ(p.addMemoryFont(collection, program.data(), 0), InvalidParameter);
  GpFontFamily* family = nullptr;
  INT found = -1;
  ASSERT_EQ(p.familyList(collection, 1, &family, &found), Ok);
  // found starts at -1, so reading 0 shows the call wrote it and no refused data added a family.
  EXPECT_EQ(found, 0);
  ASSERT_EQ(p.addMemoryFont(collection, program.data(), static_cast<INT>(program.size())), Ok);
  ASSERT_EQ(p.familyList(collection, 1, &family, &found), Ok);
  ASSERT_EQ(found, 1);
  GpFont* font = nullptr;
  struct Case {
    REAL em;
    INT style;
    GpStatus status;
  } cases[] = {
      {std::numeric_limits<REAL>::quiet_NaN(), FontStyleRegular, InvalidParameter},
      {0, FontStyleRegular, InvalidParameter},
      {10, FontStyleBold, FontStyleNotFound},
      {10, 4, NotImplemented},  // underlined
  };
  // NaN and zero ems are invalid; the program has only a regular style, so bold is not found, and
  // underline is not implemented.
  for (const Case& c : cases) EXPECT_EQ(p.createFont(family, c.em, c.style, UnitWorld, &font), c.status) << c.style;
  EXPECT_EQ(p.deleteCollection(&collection), Ok);
  // Deleting the collection also clears the caller's pointer.
  EXPECT_EQ(collection, nullptr);
}

}  // namespace
