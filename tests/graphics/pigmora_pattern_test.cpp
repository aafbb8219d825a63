// Pattern fills in GDI+ mode: patterns read by the pattern reader become
// gradient or texture brushes; a pattern with nothing drawable paints in
// the fill colour.
#include <gtest/gtest.h>

#include "Canvas.h"
#include "CorvanPDFLibraryColorManagement.h"
#include "CorvanPDFLibraryGDIPlus.h"
#include "CorvanPDFLibraryPatterns.h"
#include "CorvanPDFLibraryPigmora.h"
#include "CorvanPDFLibraryStructure.h"
#include "function_test_objects.h"
#include "pigmora_test_helpers.h"

namespace {

using namespace pigmoratest;

constexpr RGB kWhite{255, 255, 255}, kRed{255, 0, 0}, kBlue{0, 0, 255};

void Rect(TPDFPigmora& p, double x, double y, double w, double h) {
  p.MoveTo(x, y);
  p.LineTo(x + w, y);
  p.LineTo(x + w, y + h);
  p.LineTo(x, y + h);
  p.ClosePath();
}

class PigmoraPatternTest : public ::testing::Test {
protected:
  void Start(int width, int height) {
    P.reset();
    canvas.reset();
    bitmap = std::make_unique<TBitmap>(width, height, TPixelFormat::pf24bit);
    Fill(*bitmap, kWhite);
    canvas = std::make_unique<TBitmapCanvas>(*bitmap);
    TGDIPlusSettings s;
    InitGDIPlusSettings(s);
    s.AntiAlias = false;
    P = std::make_unique<TPDFPigmora>();
    P->StartGDIPlus(canvas.get(), s);
    ASSERT_EQ(P->Mode, TPDFPigmora::kModeGDIPlus);
    P->SetMatrix(TPDFMatrix{1, 0, 0, 1, 0, 0});
  }
  void FillRect(double x, double y, double w, double h) {
    P->NewPath();
    Rect(*P, x, y, w, h);
    P->Fill();
  }
  // A tile of 10 x 10 pixels: its left half (or top half) red, the rest
  // blue.
  static std::string Tile(bool vertical) {
    TBitmap tile(10, 10, TPixelFormat::pf24bit);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) SetPixel(tile, x, y, (vertical ? y : x) < 5 ? kRed : kBlue);
    return BmpFile(tile);
  }

  TPDFStructure store;
  testobjects::Builder build{store};
  TPDFSimpleColorManager manager;
  std::unique_ptr<TBitmap> bitmap;
  std::unique_ptr<TBitmapCanvas> canvas;
  std::unique_ptr<TPDFPigmora> P;
};

TEST_F(PigmoraPatternTest, NothingDrawablePaintsNothingAndRadialsPaintTheirColours) {
  Start(40, 20);
  // A shading without a function cannot be prepared: it paints nothing,
  // neither black nor the fill colour.
  TOPLPattern broken(&manager);
  broken.Load(build.Dict("<< /PatternType 2 /Shading << /ShadingType 3 /ColorSpace /DeviceRGB "
                         "/Coords [0 0 0 0 0 10] >> >>"),
              nullptr, nullptr);
  ASSERT_EQ(broken.Kind, 0);
  P->SetFillColor(0x00FF00);  // green
  P->SetFillPattern(&broken);
  FillRect(0, 0, 40, 20);
  EXPECT_EQ(At(*bitmap, 20, 10), kWhite);
  EXPECT_EQ(P->CreatePatternBrush(&broken), nullptr);
  EXPECT_EQ(P->CreatePatternBrush(nullptr), nullptr);
  // A radial shading is evaluated at device resolution: red at its centre.
  TOPLPattern radial(&manager);
  radial.Load(build.Dict("<< /PatternType 2 /Shading << /ShadingType 3 /ColorSpace /DeviceRGB /Coords [20 10 0 20 10 "
                         "30] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >>"),
              nullptr, nullptr);
  ASSERT_EQ(radial.Kind, 2);
  P->SetMatrix(TPDFMatrix{1, 0, 0, 1, 0, 0});
  P->SetFillPattern(&radial);
  FillRect(0, 0, 40, 20);
  EXPECT_TRUE(Near(At(*bitmap, 20, 10), kRed, 30));
}

TEST_F(PigmoraPatternTest, StrokesInAPatternPaintWithItsBrush) {
  // An axial shading from red at x 0 to blue at x 40 as the stroke: the
  // line takes its colours where it runs. A pattern with nothing drawable
  // strokes nothing, never a line in the stroke colour.
  Start(40, 20);
  TOPLPattern axial(&manager);
  axial.Load(build.Dict("<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 40 0] "
                        "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> "
                        "/Extend [true true] >> >>"),
             nullptr, nullptr);
  ASSERT_EQ(axial.Kind, 1);
  TOPLPattern broken(&manager);
  broken.Load(build.Dict("<< /PatternType 2 /Shading << /ShadingType 3 /ColorSpace /DeviceRGB "
                         "/Coords [0 0 0 0 0 10] >> >>"),
              nullptr, nullptr);
  ASSERT_EQ(broken.Kind, 0);
  struct Case {
    TOPLPattern* pattern;
    RGB left, right;
  } cases[] = {{&axial, kRed, kBlue}, {&broken, kWhite, kWhite}};
  for (const Case& c : cases) {
    Fill(*bitmap, kWhite);
    P->SetStrokeColor(0x00FF00);  // green
    P->SetStrokePattern(c.pattern);
    P->SetLineWidth(6);
    P->NewPath();
    P->MoveTo(0, 10);
    P->LineTo(40, 10);
    P->Stroke();
    EXPECT_TRUE(Near(At(*bitmap, 1, 10), c.left, 30));
    EXPECT_TRUE(Near(At(*bitmap, 38, 10), c.right, 30));
    EXPECT_EQ(At(*bitmap, 20, 2), kWhite);
  }
  P->SetStrokePattern(nullptr);
}

TEST_F(PigmoraPatternTest, TilingPatternTilesItsImage) {
  // The tile shows the cell [0 0 10 10] of pattern space; the canvas matrix
  // is that of a page 20 pixels high at Scale times 72 dpi, y flipped.
  struct Case {
    const char* name;
    const char* matrix;
    double scale;
    bool vertical;     // the tile's top half red, else its left half
    bool sampleDown;   // the samples are rows of column 20, else columns of row 10
    std::vector<std::pair<int, RGB>> samples;  // column (or row) and colour
  };
  const std::vector<Case> cases = {
      {"identity", "[1 0 0 1 0 0]", 1, false, false, {{0, kRed}, {4, kRed}, {5, kBlue}, {9, kBlue}, {10, kRed}, {37, kBlue}}},
      {"moved right by 3", "[1 0 0 1 3 0]", 1, false, false, {{1, kBlue}, {3, kRed}, {7, kRed}, {8, kBlue}, {13, kRed}}},
      // The tile's top row is the cell's top: pattern y 10 is page row 10.
      {"upright", "[1 0 0 1 0 0]", 1, true, true, {{0, kRed}, {4, kRed}, {5, kBlue}, {9, kBlue}, {10, kRed}, {15, kBlue}}},
      {"moved up by 3", "[1 0 0 1 0 3]", 1, true, true, {{1, kRed}, {2, kBlue}, {6, kBlue}, {7, kRed}, {11, kRed}, {12, kBlue}}},
      // Twice the resolution: the cell covers 20 pixels, whatever the page height.
      {"at 144 dpi", "[1 0 0 1 0 0]", 2, false, false, {{2, kRed}, {8, kRed}, {12, kBlue}, {18, kBlue}, {22, kRed}}},
      {"moved up by 3 at 144 dpi", "[1 0 0 1 0 3]", 2, true, true, {{1, kRed}, {2, kRed}, {6, kBlue}, {11, kBlue}, {16, kRed}, {19, kRed}}},
      // Turned a quarter anticlockwise: the red left half of the cell lies
      // along its bottom, page y 0 to 5, the lowest rows.
      {"turned by 90 degrees", "[0 1 -1 0 0 0]", 1, false, true, {{16, kRed}, {19, kRed}, {11, kBlue}, {14, kBlue}, {6, kRed}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(40, 20);
    P->SetMatrix(TPDFMatrix{c.scale, 0, 0, -c.scale, 0, 20});
    TOPLPattern tiling(&manager);
    tiling.Load(build.Dict(std::string("<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 "
                                       "/YStep 10 /Matrix ") +
                           c.matrix + " >>"),
                nullptr, nullptr);
    ASSERT_EQ(tiling.Kind, 3);
    tiling.TileImage->DataString() = Tile(c.vertical);
    tiling.Tile.Cell = {0, 0, 10, 10};
    P->SetFillColor(0x00FF00);
    P->SetFillPattern(&tiling);
    FillRect(0, 0, 40, 20);
    for (const auto& [at, colour] : c.samples) {
      const RGB got = c.sampleDown ? At(*bitmap, 20, at) : At(*bitmap, at, 10);
      EXPECT_EQ(got, colour) << "at " << at;
    }
  }
}

TEST_F(PigmoraPatternTest, TileThatDoesNotLoadPaintsNothing) {
  Start(20, 20);
  TOPLPattern tiling(&manager);
  tiling.Load(build.Dict("<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] >>"), nullptr, nullptr);
  ASSERT_EQ(tiling.Kind, 3);
  tiling.TileImage->DataString() = "not an image";
  P->SetFillColor(0x00FF00);
  P->SetFillPattern(&tiling);
  FillRect(0, 0, 20, 20);
  EXPECT_EQ(At(*bitmap, 10, 10), kWhite);
}

// An axial shading pattern read by the pattern reader, moved by its matrix
// and painted on a page scaled by 2, against pdftoppm.
TEST_F(PigmoraPatternTest, AxialShadingAgreesWithPdftoppm) {
  REQUIRE_PROGRAM("pdftoppm");
  const std::string shading =
      "<< /PatternType 2 /Matrix [1 0 0 1 20 5] /Shading << /ShadingType 2 /ColorSpace /DeviceRGB "
      "/Coords [0 0 40 20] /Extend [true true] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] "
      "/C1 [0 0 1] /N 1 >> >> >>";
  const TBitmap expected =
      RenderWithPdftoppm(MakePdf(100, 40, "/Pattern << /P1 5 0 R >>", "/Pattern cs /P1 scn 0 0 100 40 re f", {shading}),
                         144, false);
  ASSERT_EQ(expected.Width(), 200);
  ASSERT_EQ(expected.Height(), 80);

  Start(200, 80);
  TOPLPattern pattern(&manager);
  pattern.Load(build.Dict(shading), nullptr, nullptr);
  ASSERT_EQ(pattern.Kind, 1);
  ASSERT_EQ(pattern.GetStopCount(), 2);
  P->SetMatrix(TPDFMatrix{2, 0, 0, -2, 0, 80});
  P->SetFillPattern(&pattern);
  FillRect(0, 0, 200, 80);
  EXPECT_LT(DifferingShare(*bitmap, expected, 24), 0.01);
  // The colours at the ends of the axis and beyond.
  EXPECT_TRUE(Near(At(*bitmap, 2, 78), kRed, 8)) << At(*bitmap, 2, 78);
  EXPECT_TRUE(Near(At(*bitmap, 197, 1), kBlue, 8)) << At(*bitmap, 197, 1);
}

}  // namespace
