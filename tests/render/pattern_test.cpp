// Patterns and shadings: which pattern object a name finds, that one object
// serves each dictionary, tile images for GDI+ canvases, sh leaving the fill
// colour alone, and shaded and tiled pages against pdftoppm and mutool.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "CorvanPDFLibraryOCGStateList.h"
#include "CorvanPDFLibraryPatterns.h"
#include "CorvanPDFLibraryRenderer.h"
#include "Graphics.h"
#include "page_oracle_helpers.h"
#include "render_test_helpers.h"

using pigmoratest::MakePdf;
using rendertest::RecordingCanvas;
using rendertest::TestDocument;

namespace {

// 5: an axial shading pattern; 6: an axial shading; 7: a tiling pattern
// whose step is wider than its box; 8: a radial shading; 9: a
// function-based shading; 10: a hidden group; 11: a tiling pattern whose
// step is its box; 12: the function of 9; 13: an axial shading with a box;
// 14: the radial shading 8 as a pattern; 15: the boxed shading 13 as one;
// 16: the cell of 7 with steps far beyond its box.
const std::vector<std::string> kObjects = {
    "<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] "
    "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> /Extend [true true] >> >>",
    "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 0 100] "
    "/Function << /FunctionType 2 /Domain [0 1] /C0 [0 1 0] /C1 [1 1 0] /N 1 >> /Extend [true true] >>",
    "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 10] /XStep 50 /YStep 40 /Resources << >> "
    "/Length 40 >>\nstream\n1 0 0 rg 0 0 20 10 re f 0 0 1 rg 0 0 5 5 re f\nendstream",
    "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [50 50 5 50 50 45] "
    "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 1 0] /C1 [0 0 1] /N 1 >> /Extend [true true] >>",
    "<< /ShadingType 1 /ColorSpace /DeviceRGB /Domain [0 1 0 1] /Matrix [100 0 0 100 0 0] /Function 12 0 R >>",
    "<< /Type /OCG /Name (Hidden) >>",
    "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 10] /XStep 20 /YStep 10 /Resources << >> "
    "/Length 40 >>\nstream\n1 0 0 rg 0 0 20 10 re f 0 0 1 rg 0 0 5 5 re f\nendstream",
    "<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] /Length 21 >>\nstream\n{ pop pop 1 0.5 0 }\nendstream",
    "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /BBox [30 30 70 80] "
    "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> /Extend [true true] >>",
    "<< /PatternType 2 /Shading 8 0 R >>",
    "<< /PatternType 2 /Shading 13 0 R >>",
    "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 10] /XStep 90000 /YStep 90000 /Resources << >> "
    "/Length 40 >>\nstream\n1 0 0 rg 0 0 20 10 re f 0 0 1 rg 0 0 5 5 re f\nendstream",
};
const char* kResources =
    "/Pattern << /P 5 0 R /Both 5 0 R /Tile 7 0 R /Tile2 11 0 R /RP 14 0 R /BP 15 0 R /Far 16 0 R >> /Shading << /Both 6 0 R /S 6 0 R /Same 6 0 R /R 8 0 R "
    "/F 9 0 R /B 13 0 R >> /Properties << /Off 10 0 R >>";

struct Rendered {
  std::vector<std::string> calls;
  std::vector<TPDFDictionary*> sources;
};

Rendered Render(TestDocument& doc) {
  TOPLOCGStateList states;
  states.Items.push_back({static_cast<TPDFIndRef*>(doc.store.ParseText("10 0 R")), 0});
  TPDFRenderer r(nullptr);
  doc.Attach(r);
  r.OCGStates = &states;
  RecordingCanvas canvas;
  r.RenderContent(&canvas, doc.Page(), std::string(), nullptr);
  EXPECT_EQ(r.MessageText, "");
  Rendered result;
  result.calls = canvas.Calls;
  for (const auto& pattern : r.Patterns) result.sources.push_back(pattern->Source);
  return result;
}

TPDFDictionary* DictionaryOf(TestDocument& doc, int number) {
  TPDFObject* obj = doc.Find(number);
  return obj->KindTag() == 'S' ? static_cast<TPDFStream*>(obj)->Dictionary() : static_cast<TPDFDictionary*>(obj);
}

}  // namespace

TEST(Patterns, NamesFindOnePatternObjectPerDictionary) {
  struct Case {
    const char* name;
    const char* content;
    std::vector<int> sources;  // object numbers of the cached patterns
  };
  const std::vector<Case> cases = {
      {"a name in both resources is the pattern", "/Pattern cs /Both scn 0 0 5 5 re f", {5}},
      {"two names of one pattern share it", "/Pattern cs /P scn 0 0 5 5 re f /Both scn 0 0 5 5 re f", {5}},
      {"sh reaches shadings, twice through two names", "/S sh /Same sh /S sh", {6}},
      {"a missing name gives no pattern", "/Pattern cs /Missing scn 0 0 5 5 re f /Missing sh", {}},
  };
  for (const Case& c : cases) {
    TestDocument doc(MakePdf(100, 100, kResources, c.content, kObjects));
    std::vector<TPDFDictionary*> expected;
    for (int number : c.sources) expected.push_back(DictionaryOf(doc, number));
    EXPECT_EQ(Render(doc).sources, expected) << c.name;
  }
}

TEST(Patterns, ShLeavesTheFillColourAndObeysOptionalContent) {
  struct Case {
    const char* name;
    const char* content;
    std::vector<std::string> fills;
  };
  const std::vector<Case> cases = {
      // Without GDI+ the shading is painted as a plain fill of the clip.
      {"fill after sh keeps the colour before it", "1 0 0 rg /S sh 0 0 5 5 re f",
       {"pattern", "FILL color=255 rule=1 alpha=1"}},
      {"a missing shading paints white", "0 1 0 rg /Missing sh 0 0 5 5 re f",
       {"FILL color=16777215 rule=1 alpha=1", "FILL color=65280 rule=1 alpha=1"}},
      {"sh in a hidden section paints nothing", "/OC /Off BDC /S sh EMC", {}},
  };
  for (const Case& c : cases) {
    TestDocument doc(MakePdf(100, 100, kResources, c.content, kObjects));
    std::vector<std::string> fills;
    const Rendered run = Render(doc);
    for (const std::string& call : run.calls)
      if (call.rfind("FILL", 0) == 0) fills.push_back(call);
    // A fill with the shading found: the pattern, not a colour, paints.
    if (!run.sources.empty() && !fills.empty()) fills[0] = "pattern";
    EXPECT_EQ(fills, c.fills) << c.name;
  }
}

TEST(Patterns, TileImageOnlyForGdiPlusSpanningTheStep) {
  struct Case {
    const char* name;
    const char* content;
    bool gdiPlus;
    int width, height;  // of the tile at 72 dpi
  };
  const std::vector<Case> cases = {
      {"no tile without GDI+", "/Pattern cs /Tile scn 0 0 100 100 re f", false, 0, 0},
      // The cell is 20 x 10, the gap up to the 50 x 40 step left clear.
      {"a step beyond the box", "/Pattern cs /Tile scn 0 0 100 100 re f", true, 50, 40},
      // A step of 90000 leaves one copy of the cell in sight: it is drawn
      // where it lies, and no tile is made.
      {"a step far beyond the box", "/Pattern cs /Far scn 0 0 100 100 re f", true, 0, 0},
  };
  for (const Case& c : cases) {
    TestDocument doc(MakePdf(100, 100, kResources, c.content, kObjects));
    TPDFRenderer r(nullptr);
    doc.Attach(r);
    r.Dpi = 72;
    r.Settings.UseGDIPlus = c.gdiPlus;
    r.RenderPage();
    EXPECT_EQ(r.MessageText, "") << c.name;
    ASSERT_EQ(r.Patterns.size(), 1u) << c.name;
    TOPLPattern& pattern = *r.Patterns[0];
    if (!c.gdiPlus) {
      EXPECT_FALSE(pattern.TileImage && pattern.TileImage->Size() > 0) << c.name;
      continue;
    }
    // The tile is kept as the pixels drawn, not as an image file.
    EXPECT_FALSE(pattern.TileImage && pattern.TileImage->Size() > 0) << c.name;
    ASSERT_EQ(pattern.Tile.Pixels.size(),
              static_cast<size_t>(pattern.Tile.PixelWidth) * static_cast<size_t>(pattern.Tile.PixelHeight))
        << c.name;
    const int width = pattern.Tile.PixelWidth, height = pattern.Tile.PixelHeight;
    EXPECT_EQ(width, c.width) << c.name;
    EXPECT_EQ(height, c.height) << c.name;
    if (width > 0) {
      EXPECT_DOUBLE_EQ(pattern.TileScale, 1.0) << c.name;
    }
  }
}

TEST(Patterns, ShadedAndTiledPagesMatchPdftoppmAndMutool) {
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("mutool");
  REQUIRE_PROGRAM("qpdf");
  struct Case {
    const char* name;
    const char* content;
    double limit;
  };
  const std::vector<Case> cases = {
      {"axial pattern fill", "/Pattern cs /P scn 10 10 80 80 re f", 0.03},
      {"axial sh in a clip", "q 20 20 60 40 re W n /S sh Q", 0.03},
      {"tiling pattern", "/Pattern cs /Tile2 scn 0 0 100 100 re f", 0.03},
      {"tiling pattern with gaps between its cells", "/Pattern cs /Tile scn 0 0 100 100 re f", 0.03},
  };
  for (const Case& c : cases) {
    const std::string pdf = pageoracle::Pdf(100, 100, kResources, c.content, kObjects, "/Rotate 0");
    pageoracle::ExpectAlike(c.name, pageoracle::Ours(pdf, 72), pdf, 72, true, c.limit);
  }
}

TEST(Patterns, EveryShadingPaintsItsColoursOverTheClipLikeThePeers) {
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("mutool");
  REQUIRE_PROGRAM("qpdf");
  // Axial, radial, function-based and boxed shadings, each in a rectangle and a
  // triangle, directly and through a scaled matrix: colours and coverage as
  // pdftoppm and mutool draw them, never a box in the fill colour.
  for (const char* name : {"S", "R", "F", "B"}) {
    const std::string content = std::string("q 20 20 60 40 re W n /") + name + " sh Q q 10 70 m 90 70 l 50 95 l h W n /" +
                                name + " sh Q q 0.5 0 0 0.5 100 0 cm 0 0 100 100 re W n /" + name + " sh Q";
    const std::string pdf = pageoracle::Pdf(200, 100, kResources, content, kObjects, "/Rotate 0");
    pageoracle::ExpectAlike(std::string("shading ") + name, pageoracle::Ours(pdf, 72), pdf, 72, true, 0.02);
  }
}

TEST(Patterns, StrokesAndShadingsOnEitherCanvasMatchThePeers) {
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("mutool");
  REQUIRE_PROGRAM("qpdf");
  // Strokes paint their pattern inside the stroked outline, and the canvas
  // without GDI+ paints shadings as pictures through the path or the clip.
  // That canvas prepares no tiles: tiling patterns are checked with GDI+.
  struct Case {
    const char* name;
    const char* content;
    bool gdi;
  };
  const std::vector<Case> cases = {
      {"axial stroke", "/Pattern CS /P SCN 12 w 10 20 m 90 20 l S 1 J 20 40 m 80 90 l S", true},
      {"radial stroke", "/Pattern CS /RP SCN 10 w 15 15 m 85 15 l 85 85 l 15 85 l h S", true},
      {"boxed shading stroke", "/Pattern CS /BP SCN 10 w 10 50 m 90 50 l S 50 10 m 50 90 l S", true},
      {"tiling stroke", "/Pattern CS /Tile2 SCN 14 w 10 50 m 90 50 l 50 90 l S", false},
      {"fill and stroke in two shadings", "/Pattern cs /RP scn /Pattern CS /P SCN 8 w 20 20 60 60 re B", true},
      {"solid fill with a shaded stroke", "0 1 0 rg /Pattern CS /RP SCN 8 w 20 20 60 60 re B", true},
      {"shadings in clips",
       "q 10 10 40 30 re W n /S sh Q q 55 10 m 95 10 l 75 45 l h W n /R sh Q q 10 55 40 40 re W n /F sh Q "
       "q 0 50 100 50 re W n /B sh Q",
       true},
  };
  for (bool gdiPlus : {true, false})
    for (const Case& c : cases) {
      if (!gdiPlus && !c.gdi) continue;
      const std::string pdf = pageoracle::Pdf(100, 100, kResources, c.content, kObjects, "/Rotate 0");
      const TBitmap ours =
          pageoracle::Ours(pdf, 72, [&](TPDFRenderer& r) { r.Settings.UseGDIPlus = gdiPlus; });
      pageoracle::ExpectAlike(std::string(c.name) + (gdiPlus ? " (GDI+)" : " (GDI)"), ours, pdf, 72, true, 0.02);
    }
}

TEST(Patterns, HostileStrokesAndShadingsOnEitherCanvasStayBounded) {
  // Far-off and huge paths, a singular matrix and a shading whose function
  // does not fit: each paints within the page or nothing, without a fault.
  const char* contents[] = {
      "/Pattern CS /P SCN 900 w -1e9 -1e9 m 1e9 1e9 l S",
      "/Pattern cs /RP scn /Pattern CS /F SCN 5 w -3e7 50 m 3e7 50 l 50 -3e7 l b",
      "q 0 0 0 0 0 0 cm /Pattern CS /P SCN 10 10 m 90 90 l S Q q 1e-9 0 0 1e-9 0 0 cm /S sh Q",
      "q 10 10 80 80 re W n /R sh Q /Pattern CS /Missing SCN 4 w 10 10 m 90 90 l S",
  };
  for (bool gdiPlus : {true, false})
    for (const char* content : contents) {
      TestDocument doc(MakePdf(100, 100, kResources, content, kObjects));
      TPDFRenderer r(nullptr);
      doc.Attach(r);
      r.Dpi = 72;
      r.Settings.UseGDIPlus = gdiPlus;
      r.RenderPage();
      EXPECT_EQ(r.MessageText, "") << content;
      ASSERT_TRUE(r.Bitmap) << content;
      EXPECT_EQ(r.Bitmap->Width(), 100) << content;
    }
}

namespace {

// A tiling pattern stream of this content and these entries.
std::string TilingPattern(const std::string& content, const std::string& entries, int paintType = 1) {
  return "<< /PatternType 1 /PaintType " + std::to_string(paintType) + " /TilingType 1 " + entries +
         " /Resources << >> /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
}

}  // namespace

TEST(Patterns, TilesAreDrawnAtTheResolutionTheyArePaintedAt) {
  // A 3-unit hatching cell: three pixels at 72 dpi; 6.25 at 150 dpi, where
  // four cells make a tile of 25 whole pixels. Turned by the pattern matrix,
  // the cell keeps its own size in pixels (12.5, rounded).
  struct Case {
    const char* matrix;
    int dpi;
    int pixels;
    double cellUnits;
  };
  const std::vector<Case> cases = {
      {"[1 0 0 1 0 0]", 72, 3, 3},
      {"[1 0 0 1 0 0]", 150, 25, 12},
      {"[0.6 0.8 -0.8 0.6 0 0]", 300, 12, 3},
  };
  for (const Case& c : cases) {
    const std::string pattern =
        TilingPattern("0 0 0.6 RG 0.5 w 0 0 m 3 3 l S", std::string("/BBox [0 0 3 3] /XStep 3 /YStep 3 /Matrix ") + c.matrix);
    TestDocument doc(MakePdf(100, 100, "/Pattern << /H 5 0 R >>", "/Pattern cs /H scn 0 0 100 100 re f", {pattern}));
    TPDFRenderer r(nullptr);
    doc.Attach(r);
    r.Dpi = c.dpi;
    r.RenderPage();
    ASSERT_EQ(r.Patterns.size(), 1u) << c.matrix;
    const TOPLPattern& tiling = *r.Patterns[0];
    EXPECT_EQ(tiling.Tile.PixelWidth, c.pixels) << c.matrix << " at " << c.dpi;
    EXPECT_EQ(tiling.Tile.PixelHeight, c.pixels) << c.matrix << " at " << c.dpi;
    EXPECT_DOUBLE_EQ(tiling.Tile.Cell[2], c.cellUnits) << c.matrix << " at " << c.dpi;
  }
}

TEST(Patterns, TilesHoldTheCellsCoverageWithPremultipliedColours) {
  // A 10-unit cell (10 pixels at 72 dpi) whose left half is painted: the
  // tile holds what the cell paints, its colour premultiplied by its
  // coverage, and nothing where the cell paints nothing.
  struct Case {
    const char* name;
    const char* content;
    uint32_t left, right;  // 0xAARRGGBB of the tile's pixels at (2, 5) and (7, 5)
  };
  const std::vector<Case> cases = {
      {"an opaque red half", "1 0 0 rg 0 0 5 10 re f", 0xFFFF0000u, 0u},
      {"a red half at half opacity", "/Half gs 1 0 0 rg 0 0 5 10 re f", 0x80800000u, 0u},
      {"blue over half-opaque red", "/Half gs 1 0 0 rg 0 0 5 10 re f /Full gs 0 0 1 rg 0 0 5 10 re f", 0xFF0000FFu, 0u},
      {"green over the whole cell", "0 1 0 rg 0 0 10 10 re f", 0xFF00FF00u, 0xFF00FF00u},
  };
  for (const Case& c : cases) {
    const std::string content = c.content;
    const std::string pattern =
        "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
        "/Resources << /ExtGState << /Half << /ca 0.5 >> /Full << /ca 1 >> >> >> /Length " +
        std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
    TestDocument doc(MakePdf(100, 100, "/Pattern << /H 5 0 R >>", "/Pattern cs /H scn 0 0 100 100 re f", {pattern}));
    TPDFRenderer r(nullptr);
    doc.Attach(r);
    r.Dpi = 72;
    r.RenderPage();
    EXPECT_EQ(r.MessageText, "") << c.name;
    ASSERT_EQ(r.Patterns.size(), 1u) << c.name;
    const TOPLPattern& tiling = *r.Patterns[0];
    ASSERT_EQ(tiling.Tile.PixelWidth, 10) << c.name;
    ASSERT_EQ(tiling.Tile.PixelHeight, 10) << c.name;
    ASSERT_EQ(tiling.Tile.Pixels.size(), 100u) << c.name;
    // Each channel within one level of what is expected (a half is 127 or
    // 128 as rounding goes).
    auto expectNear = [&](uint32_t got, uint32_t want, const char* where) {
      for (int shift = 0; shift < 32; shift += 8) {
        const int g = static_cast<int>(got >> shift & 0xFF), w = static_cast<int>(want >> shift & 0xFF);
        EXPECT_LE(std::abs(g - w), 1) << c.name << " " << where << std::hex << ": got " << got << ", want " << want;
      }
    };
    expectNear(tiling.Tile.Pixels[5 * 10 + 2], c.left, "left");
    expectNear(tiling.Tile.Pixels[5 * 10 + 7], c.right, "right");
    // Every pixel is a premultiplied one: no channel above its alpha.
    for (const uint32_t pixel : tiling.Tile.Pixels)
      for (int shift = 0; shift < 24; shift += 8) ASSERT_LE(pixel >> shift & 0xFF, pixel >> 24) << c.name;
    const std::unique_ptr<TBitmap>& page = r.Bitmap;
    ASSERT_TRUE(page) << c.name;
    // On the page (blue, green, red), the right half of a cell shows its
    // colour, or the white page where the cell lets it through.
    const uint8_t* row = page->ScanLine(50);
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(row[3 * 7 + k], c.right == 0 ? 255 : (c.right >> (8 * k) & 0xFF)) << c.name << " channel " << k;
  }
}

TEST(Patterns, TilingPatternsDrawLikeThePeers) {
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("mutool");
  REQUIRE_PROGRAM("qpdf");
  const std::string square = "1 0 0 rg 0 0 20 20 re f 0 0 1 rg 5 5 10 10 re f";
  const std::string profile = "not a profile";
  struct Case {
    const char* name;
    std::string pattern;
    const char* content;
    std::vector<int> dpis;
  };
  const std::vector<Case> cases = {
      // (At 72 dpi the peers draw this hatching each its own way.)
      {"hatching of a 3-unit cell", TilingPattern("0 0 0.6 RG 0.5 w 0 0 m 3 3 l S", "/BBox [0 0 3 3] /XStep 3 /YStep 3"),
       "/Pattern cs /P scn 0 0 200 200 re f", {144}},
      {"a 10-unit cell every 2 units",
       TilingPattern("0.5 0 0 RG 0.4 w 0 0 m 10 10 l S 0 10 m 10 0 l S", "/BBox [0 0 10 10] /XStep 2 /YStep 2"),
       "/Pattern cs /P scn 0 0 200 200 re f", {72, 144}},
      // The peers draw the cell once where its step takes it off the page.
      {"a step far beyond the cell",
       TilingPattern(square, "/BBox [0 0 20 20] /XStep 5000 /YStep 5000 /Matrix [1 0 0 1 30 40]"),
       "/Pattern cs /P scn 0 0 200 200 re f", {72, 144, 288}},
      {"a step beyond what a tile holds",
       TilingPattern(square, "/BBox [0 0 20 20] /XStep 800 /YStep 800 /Matrix [1 0 0 1 30 40]"),
       "/Pattern cs /P scn 0 0 200 200 re f", {72, 144, 288}},
      // The content lies in the BBox, outside the step's cell: each step
      // brings it into view.
      {"content outside the step's cell", TilingPattern("0 0.5 0 rg 50 50 4 4 re f", "/BBox [0 0 100 100] /XStep 10 /YStep 10"),
       "/Pattern cs /P scn 0 0 200 200 re f", {72, 144, 288}},
      // A mark in each cell, the rest of the cell letting a drawn page
      // through. (At 150 dpi, where a cell is 16.7 pixels, pdftoppm places
      // the marks otherwise than mutool and we do.)
      {"a cell that lets the page through", TilingPattern("0.8 0.2 0.4 rg 1 1 3 2 re f", "/BBox [0 0 8 8] /XStep 8 /YStep 8"),
       "0 0.6 0 rg 0 0 200 90 re f /Pattern cs /P scn 10 10 180 180 re f", {72, 144}},
      // A cell that paints half opaque in a blend mode of its own: the cell
      // is drawn by itself, and what it paints shows over the page.
      {"a cell painting half opaque in a blend mode",
       "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
       "/Resources << /ExtGState << /G << /ca 0.5 /BM /Multiply >> >> >> /Length 27 >>\nstream\n"
       "/G gs 0 0 1 rg 2 2 6 6 re f\nendstream",
       "0.9 0.8 0.1 rg 0 0 200 100 re f /Pattern cs /P scn 0 0 200 200 re f", {72, 144}},
      // Uncoloured, over an ICC-based space and over a device space.
      {"an uncoloured pattern over an ICC-based space",
       TilingPattern("0 0 m 10 10 l 2 w S 2 2 4 4 re f", "/BBox [0 0 10 10] /XStep 10 /YStep 10", 2),
       "/ICC cs 1 0 0 /P scn 0 0 200 100 re f /RGB cs 0 0 1 /P scn 0 100 200 100 re f", {72, 144, 288}},
  };
  for (const Case& c : cases)
    for (const int dpi : c.dpis) {
      const std::string pdf = pageoracle::Pdf(
          200, 200,
          "/Pattern << /P 5 0 R >> /ColorSpace << /ICC [/Pattern [/ICCBased 6 0 R]] /RGB [/Pattern /DeviceRGB] >>",
          c.content,
          {c.pattern, "<< /N 3 /Alternate /DeviceRGB /Length " + std::to_string(profile.size()) + " >>\nstream\n" +
                          profile + "\nendstream"},
          "/Rotate 0");
      const std::string name = std::string(c.name) + " at " + std::to_string(dpi) + " dpi";
      pageoracle::ExpectAlike(name, pageoracle::Ours(pdf, dpi), pdf, dpi, true, 0.03);
    }
}

TEST(Patterns, TilesOfPatternsPaintingOnceAreLetGoAndDrawnAgainWhenNeeded) {
  // Thirty patterns of 100-pixel tiles (40 KB each at 72 dpi), each filling
  // one box; the first two fill a second box at the end, the second also
  // one more before the others. The page keeps only some tiles; those of
  // the first pattern, let go, is drawn again, and its second box equals
  // its first. (The cells lie half a cell off the boxes: each box sees four
  // copies, and so paints from the tile.)
  constexpr int kPatterns = 30;
  std::vector<std::string> objects;
  std::string names, content;
  for (int i = 0; i < kPatterns; ++i) {
    const std::string colour = std::to_string((i % 5) / 5.0) + " " + std::to_string((i % 3) / 3.0) + " 0.5 rg";
    objects.push_back(TilingPattern(colour + " 10 10 30 50 re f 0 0 1 RG 0 0 m 100 100 l S",
                                    "/BBox [0 0 100 100] /XStep 100 /YStep 100 /Matrix [1 0 0 1 50 50]"));
    names += " /P" + std::to_string(i) + " " + std::to_string(5 + i) + " 0 R";
  }
  auto box = [](int pattern, int x, int y) {
    return "/Pattern cs /P" + std::to_string(pattern) + " scn " + std::to_string(x) + " " + std::to_string(y) +
           " 100 100 re f\n";
  };
  content += box(1, 0, 0) + box(1, 100, 0);
  for (int i = 0; i < kPatterns; ++i) content += box(i, (i % 6) * 100, 100 + (i / 6) * 100);
  content += box(0, 500, 700) + box(1, 400, 700);
  TestDocument doc(MakePdf(600, 800, "/Pattern <<" + names + " >>", content, objects));
  TPDFRenderer r(nullptr);
  doc.Attach(r);
  r.Dpi = 72;
  r.RenderPage();
  EXPECT_EQ(r.MessageText, "");
  ASSERT_EQ(r.Patterns.size(), static_cast<size_t>(kPatterns));
  size_t kept = 0, tiles = 0;
  for (const auto& pattern : r.Patterns) {
    kept += pattern->Tile.Pixels.size() * sizeof(uint32_t);
    tiles += pattern->Tile.Pixels.empty() ? 0 : 1;
  }
  EXPECT_LT(tiles, static_cast<size_t>(kPatterns) / 2);
  EXPECT_LE(kept, size_t{1} << 20);
  // The patterns that painted more than once keep their tiles.
  EXPECT_FALSE(r.Patterns[0]->Tile.Pixels.empty());
  EXPECT_FALSE(r.Patterns[1]->Tile.Pixels.empty());
  // Pattern 0 painted (0, 100)-(100, 200) first and (500, 700)-(600, 800)
  // last; pattern 1 (0, 0)-(100, 100) and (400, 700)-(500, 800). Rows from
  // the top.
  const std::unique_ptr<TBitmap>& page = r.Bitmap;
  ASSERT_TRUE(page);
  auto sameBox = [&](int x1, int top1, int x2, int top2) {
    for (int y = 0; y < 100; ++y)
      if (std::memcmp(page->ScanLine(top1 + y) + 3 * x1, page->ScanLine(top2 + y) + 3 * x2, 300) != 0) return false;
    return true;
  };
  EXPECT_TRUE(sameBox(0, 600, 500, 0));
  EXPECT_TRUE(sameBox(0, 700, 400, 0));
  EXPECT_FALSE(sameBox(0, 600, 0, 700));  // (the two patterns differ)
}

TEST(Patterns, FarStepCellsAreDrawnOnlyWhereTheFillsSeeThem) {
  REQUIRE_PROGRAM("pdftoppm");
  REQUIRE_PROGRAM("mutool");
  REQUIRE_PROGRAM("qpdf");
  // A page-sized cell (506 x 842, a red ground, a green band, a blue
  // diagonal) with steps of 2876 under a pattern matrix of a fifth: two
  // copies of it side by side across the page, 101 x 168 points each.
  const std::string pattern =
      TilingPattern("1 0 0 rg 0 0 506 842 re f 0 0.6 0 rg 0 400 506 60 re f 0 0 1 RG 8 w 0 0 m 506 842 l S",
                    "/BBox [0 0 506 842] /XStep 2876 /YStep 2876 /Matrix [0.2 0 0 0.2 -10 0]");
  struct Case {
    const char* name;
    std::string content;
    // The least and the most the tile kept at the end holds, as a part of
    // the cell's pixels at the resolution it is drawn at.
    double leastPart, mostPart;
  };
  const std::vector<Case> cases = {
      {"a strip seeing a band of both copies", "q 20 85 560 10 re W n /Pattern cs /P scn 0 80 600 20 re f Q", 0.01, 0.25},
      // The second fill sees another band: the tile grows to hold both.
      {"two strips", "q 20 85 560 10 re W n /Pattern cs /P scn 0 80 600 20 re f Q "
                     "q 20 20 560 6 re W n /Pattern cs /P scn 0 0 600 40 re f Q", 0.2, 0.6},
      // A stroke needs the whole cell.
      {"a strip and then a stroke", "q 20 85 560 10 re W n /Pattern cs /P scn 0 80 600 20 re f Q "
                                   "/Pattern CS /P SCN 12 w 0 120 m 600 150 l S", 0.95, INFINITY},
  };
  for (const Case& c : cases)
    for (const int dpi : {72, 144}) {
      const std::string name = std::string(c.name) + " at " + std::to_string(dpi) + " dpi";
      const std::string pdf = pageoracle::Pdf(600, 170, "/Pattern << /P 5 0 R >>", c.content, {pattern}, "/Rotate 0");
      TestDocument doc(pdf);
      TPDFRenderer r(nullptr);
      doc.Attach(r);
      r.Dpi = dpi;
      r.RenderPage();
      EXPECT_EQ(r.MessageText, "") << name;
      ASSERT_TRUE(r.Bitmap) << name;
      pageoracle::ExpectAlike(name, *r.Bitmap, pdf, dpi, true, 0.03);
      // The tile kept with the pattern at the end of the page.
      ASSERT_EQ(r.Patterns.size(), 1u) << name;
      const size_t keptPixels = r.Patterns[0]->Tile.Pixels.size();
      const double cellPixels = (101.2 * dpi / 72) * (168.4 * dpi / 72);
      EXPECT_GE(static_cast<double>(keptPixels), c.leastPart * cellPixels) << name;
      EXPECT_LE(static_cast<double>(keptPixels), c.mostPart * cellPixels) << name;
    }
}
