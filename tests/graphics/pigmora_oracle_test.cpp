// Gradient brushes, and drawings painted by the backend compared with the
// same drawings written as PDF and rendered by pdftoppm.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "Canvas.h"
#include "CorvanPDFLibraryGDIPlus.h"
#include "CorvanPDFLibraryPigmora.h"
#include "Graphics.h"
#include "Rtl.h"
#include "TestSupport.h"
#include "pigmora_test_helpers.h"

namespace {

using testsupport::RunOracle;
using testsupport::ScratchDir;

using pigmoratest::At;
using pigmoratest::DifferingShare;
using pigmoratest::FromPpm;
using pigmoratest::MakePdf;
using pigmoratest::Near;
using pigmoratest::RGB;

// Sets every byte of each row, padding included, to 0xFF, so a 24-bit or 32-bit bitmap turns
// white: the unpainted colour the tests compare against.
void Clear(TBitmap& b) {
  for (int y = 0; y < b.Height(); ++y) memset(b.ScanLine(y), 0xFF, static_cast<size_t>(b.RowBytes()));
}

// Adds one closed figure with corners (x,y), (x+w,y), (x+w,y+h), (x,y+h); it begins with MoveTo,
// so the callers call NewPath first.
void Rect(TPDFPigmora& p, double x, double y, double w, double h) {
  p.MoveTo(x, y);
  p.LineTo(x + w, y);
  p.LineTo(x + w, y + h);
  p.LineTo(x, y + h);
  p.ClosePath();
}

// Renders the PDF with pdftoppm into a 24-bit bitmap; empty when it fails.
TBitmap RenderWithPdftoppm(const std::string& pdf, int dpi, bool antiAlias) {
  ScratchDir dir;
  testsupport::WriteFileBytes(dir / "in.pdf", pdf);
  // The same yes or no goes to both -aa and -aaVector, so pdftoppm smooths edges exactly when the
  // backend under comparison does.
  const std::string aa = antiAlias ? "yes" : "no";
  // -singlefile writes out.ppm with no page-number suffix, which is the name read back below.
  const auto result = RunOracle({"pdftoppm", "-r", std::to_string(dpi), "-aa", aa, "-aaVector", aa, "-singlefile",
                                 (dir / "in.pdf").string(), (dir / "out").string()},
                                {}, 60);
  // A failed render gives an empty bitmap, so the callers' width and height assertions fail rather
  // than comparing against nothing.
  if (result.exitCode != 0) return TBitmap();
  return FromPpm(testsupport::ReadFileBytes(dir / "out.ppm"));
}

// Each test starts on a white 100 x 20 bitmap painted by GDI+ without anti-aliasing, with an
// identity matrix, so gradient coordinates are device pixels.
class PigmoraGradientTest : public ::testing::Test {
protected:
  void SetUp() override {
    Clear(bitmap);
    TGDIPlusSettings s;
    InitGDIPlusSettings(s);
    s.AntiAlias = false;
    p.StartGDIPlus(&canvas, s);
    ASSERT_EQ(p.Mode, TPDFPigmora::kModeGDIPlus);
    p.SetMatrix(TPDFMatrix{1, 0, 0, 1, 0, 0});
  }
  // Fills the whole bitmap with the gradient; false when no brush was made.
  bool FillWith(const TAxialGradient& g) {
    // The brush is made first so that a null brush returns before any path exists; the path is
    // then filled straight through GDI+, the brush deleted and the path discarded.
    GpBrush* brush = p.CreateAxialBrush(g);
    if (!brush) return false;
    p.NewPath();
    Rect(p, 0, 0, 100, 20);
    p.PrepareGDIPlusPath();
    p.GDIPlus->GdipFillPath(p.Graphics, brush, p.Path);
    p.GDIPlus->GdipDeleteBrush(brush);
    p.EndPath();
    return true;
  }
  // Only Coords[0] and Coords[2] are set: the axis runs along x from 20 (red) to 80 (blue).
  TAxialGradient RedToBlue() {
    TAxialGradient g;
    g.Coords[0] = 20;
    g.Coords[2] = 80;
    g.Stops = {{1, 0, 0}, {0, 0, 1}};
    return g;
  }
  TBitmap bitmap{100, 20, TPixelFormat::pf32bit};
  TBitmapCanvas canvas{bitmap};
  TPDFPigmora p;
};

TEST_F(PigmoraGradientTest, ExtendDecidesWhatLiesBeyondTheEnds) {
  struct Case {
    bool start, end;
  } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const Case& c : cases) {
    Clear(bitmap);
    TAxialGradient g = RedToBlue();
    g.Extend[0] = c.start;
    g.Extend[1] = c.end;
    ASSERT_TRUE(FillWith(g));
    const RGB white{255, 255, 255};
    // Column 5 lies before the axis start at 20 and column 95 past its end at 80; each takes its
    // end colour only when that end is extended, and otherwise stays white.
    EXPECT_TRUE(Near(At(bitmap, 5, 10), c.start ? RGB{255, 0, 0} : white, 0)) << c.start << c.end;
    EXPECT_TRUE(Near(At(bitmap, 95, 10), c.end ? RGB{0, 0, 255} : white, 0)) << c.start << c.end;
    EXPECT_TRUE(Near(At(bitmap, 21, 10), RGB{250, 0, 5}, 8));
    // Column 50 is (50 - 20) / 60 = 0.5 along the axis, so red and blue each sit near half of 255.
    EXPECT_TRUE(Near(At(bitmap, 50, 10), RGB{127, 0, 128}, 6));
    EXPECT_TRUE(Near(At(bitmap, 78, 10), RGB{5, 0, 250}, 8));
  }
}

TEST_F(PigmoraGradientTest, StopsSpreadEvenlyAndFillAlphaApplies) {
  TAxialGradient g = RedToBlue();
  g.Stops = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  ASSERT_TRUE(FillWith(g));
  // Three stops without positions spread to 0, 0.5 and 1: green lands at 20 + 0.5 * 60 = 50, and
  // column 35, a quarter along, is halfway from red to green.
  EXPECT_TRUE(Near(At(bitmap, 50, 10), RGB{0, 255, 0}, 10));
  EXPECT_TRUE(Near(At(bitmap, 35, 10), RGB{127, 128, 0}, 10));

  Clear(bitmap);
  p.SetFillAlpha(0.5);
  g.Extend[0] = g.Extend[1] = true;
  ASSERT_TRUE(FillWith(g));
  // With fill alpha 0.5 the extended ends blend half over white: red gives about 255, 127, 127.
  EXPECT_TRUE(Near(At(bitmap, 5, 10), RGB{255, 127, 127}, 2));
  EXPECT_TRUE(Near(At(bitmap, 95, 10), RGB{127, 127, 255}, 2));
}

TEST_F(PigmoraGradientTest, StopsSitAtTheirPositions) {
  TAxialGradient g = RedToBlue();
  g.Stops = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  g.Positions = {0, 0.25, 1};
  ASSERT_TRUE(FillWith(g));
  // The axis runs over columns 20 to 80: green at a quarter of it.
  EXPECT_TRUE(Near(At(bitmap, 35, 10), RGB{0, 255, 0}, 10)) << At(bitmap, 35, 10);
  // Column 65 is 0.75 along, two thirds of the way from green at 0.25 to blue at 1, so about 0,
  // 85, 170.
  EXPECT_TRUE(Near(At(bitmap, 65, 10), RGB{0, 85, 170}, 10)) << At(bitmap, 65, 10);
  // Positions that do not match the stops one for one are not used.
  Clear(bitmap);
  g.Positions = {0, 0.25};
  ASSERT_TRUE(FillWith(g));
  // With two positions for three stops, the stops spread evenly again and green returns to column
  // 50.
  EXPECT_TRUE(Near(At(bitmap, 50, 10), RGB{0, 255, 0}, 10)) << At(bitmap, 50, 10);
}

TEST_F(PigmoraGradientTest, OneStopIsFlatAndNoStopsNoBrush) {
  TAxialGradient g = RedToBlue();
  g.Stops = {{0, 1, 0}};
  g.Extend[0] = g.Extend[1] = true;
  ASSERT_TRUE(FillWith(g));
  for (int x : {5, 30, 60, 95}) EXPECT_TRUE(Near(At(bitmap, x, 10), RGB{0, 255, 0}, 0)) << x;
  g.Stops.clear();
  EXPECT_EQ(p.CreateAxialBrush(g), nullptr);
  // An axis of no length gives no brush either.
  g = RedToBlue();
  g.Coords[2] = g.Coords[0];
  EXPECT_EQ(p.CreateAxialBrush(g), nullptr);
}

// An axial shading pattern whose matrix moves it 20 units right, filling a
// page rendered at twice its size: pattern space goes through the pattern
// matrix first, then through the page's matrix.
TEST(PigmoraOracleTest, PatternMatrixBeforeThePageMatrix) {
  REQUIRE_PROGRAM("pdftoppm");
  // Runs once without extends and once with both ends extended, matching /Extend in the PDF.
  for (bool extend : {false, true}) {
    const std::string ext = extend ? "true" : "false";
    // The shading axis spans pattern x 0 to 50, the pattern matrix moves it to page x 20 to 70,
    // and at 144 dpi, twice 72, that becomes device columns 40 to 140.
    const std::string pdf = MakePdf(
        100, 20, "/Pattern << /P1 5 0 R >>", "/Pattern cs /P1 scn 0 0 100 20 re f",
        {"<< /PatternType 2 /Matrix [1 0 0 1 20 0] /Shading << /ShadingType 2 /ColorSpace /DeviceRGB "
         "/Coords [0 0 50 0] /Extend [" + ext + " " + ext + "] /Function << /FunctionType 2 /Domain [0 1] "
         "/C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >>"});
    const TBitmap expected = RenderWithPdftoppm(pdf, 144, false);
    ASSERT_EQ(expected.Width(), 200);
    ASSERT_EQ(expected.Height(), 40);

    TBitmap bitmap(200, 40, TPixelFormat::pf24bit);
    Clear(bitmap);
    TBitmapCanvas canvas(bitmap);
    TGDIPlusSettings s;
    InitGDIPlusSettings(s);
    s.AntiAlias = false;
    TPDFPigmora p;
    p.StartGDIPlus(&canvas, s);
    ASSERT_EQ(p.Mode, TPDFPigmora::kModeGDIPlus);
    // The same mapping pdftoppm uses at 144 dpi: units doubled and y flipped, so page y 0 lands on
    // device row 40.
    p.SetMatrix(TPDFMatrix{2, 0, 0, -2, 0, 40});
    TAxialGradient g;
    g.Matrix = TPDFMatrix{1, 0, 0, 1, 20, 0};
    g.Coords[2] = 50;
    g.Stops = {{1, 0, 0}, {0, 0, 1}};
    g.Extend[0] = g.Extend[1] = extend;
    GpBrush* brush = p.CreateAxialBrush(g);
    ASSERT_NE(brush, nullptr);
    p.NewPath();
    Rect(p, 0, 0, 200, 40);
    p.PrepareGDIPlusPath();
    p.GDIPlus->GdipFillPath(p.Graphics, brush, p.Path);
    p.GDIPlus->GdipDeleteBrush(brush);
    p.EndPath();
    // The gradient runs over device columns 40 to 140.
    for (int x = 0; x < 200; x += 3) {
      // Columns within two pixels of the axis ends are skipped, where the step from flat colour to
      // ramp may fall a pixel apart between the two renderers.
      if (x >= 38 && x <= 42) continue;
      if (x >= 138 && x <= 142) continue;
      EXPECT_TRUE(Near(At(bitmap, x, 20), At(expected, x, 20), 8))
          << "extend " << extend << " column " << x << ": ours " << At(bitmap, x, 20).r << ","
          << At(bitmap, x, 20).b << " pdftoppm " << At(expected, x, 20).r << "," << At(expected, x, 20).b;
    }
  }
}

// A star filled even-odd, a thick curve with round ends and joins, and a
// thin rectangle outline, on a 100 x 100 page: y runs down in device space.
void PaintScene(TPDFPigmora& p) {
  // Rule 2 fills even-odd here, matching the f* in SceneContent, so the star's inner pentagon
  // stays unpainted.
  p.SetFillRule(2);
  p.SetFillColor(0x0000FF);
  p.NewPath();
  for (int i = 0; i < 5; ++i) {
    const double a = M_PI / 2 + i * 4 * M_PI / 5;
    // Each y is 100 minus the y SceneContent writes in PDF space, turning PDF's upward y on the
    // 100-high page into the device's downward rows.
    const double x = 40 + 30 * std::cos(a), y = 100 - (45 + 30 * std::sin(a));
    if (i == 0)
      p.MoveTo(x, y);
    else
      p.LineTo(x, y);
  }
  p.ClosePath();
  p.Fill();
  p.SetStrokeColor(0xFF0000);
  p.SetLineWidth(6);
  // Round caps and joins, as 1 J and 1 j in the PDF content.
  p.SetLineCap(1);
  p.SetLineJoin(1);
  p.NewPath();
  p.MoveTo(10, 100 - 90);
  p.CurveTo(40, 100 - 60, 70, 100 - 100, 90, 100 - 60);
  p.LineTo(90, 100 - 20);
  p.Stroke();
  p.SetStrokeColor(0x000000);
  p.SetLineWidth(1);
  p.NewPath();
  // Top edge at 100 - 35.5 - 25 = 39.5, the same square as 65.5 35.5 25 25 re; half-unit corners
  // centre the 1-wide outline on a pixel row and column.
  Rect(p, 65.5, 100 - 35.5 - 25, 25, 25);
  p.Stroke();
}

// The PDF content for the same scene: star corners printed to four decimals in PDF's upward y, m
// for the first and l for the rest.
std::string SceneContent() {
  std::string star;
  for (int i = 0; i < 5; ++i) {
    const double a = M_PI / 2 + i * 4 * M_PI / 5;
    char buf[64];
    snprintf(buf, sizeof buf, "%.4f %.4f %s\n", 40 + 30 * std::cos(a), 45 + 30 * std::sin(a), i ? "l" : "m");
    star += buf;
  }
  return "1 0 0 rg\n" + star +
         "h f*\n0 0 1 RG 6 w 1 J 1 j 10 90 m 40 60 70 100 90 60 c 90 20 l S\n"
         "0 G 1 w 65.5 35.5 25 25 re S\n";
}

TEST(PigmoraOracleTest, SceneAgreesWithPdftoppm) {
  REQUIRE_PROGRAM("pdftoppm");
  const std::string pdf = MakePdf(100, 100, "", SceneContent());
  // Anti-aliased edges get a looser per-channel tolerance, 48 rather than 32; the GDI case is
  // compared with an aliased rendering, since StartGDI takes no settings.
  struct Case {
    const char* name;
    bool gdiPlus, antiAlias;
    int tolerance;
    double share;
  } cases[] = {
      {"GDI+ aliased", true, false, 32, 0.002},
      {"GDI+ anti-aliased", true, true, 48, 0.002},
      {"GDI", false, false, 32, 0.002},
  };
  for (const Case& c : cases) {
    // pdftoppm renders at 72 dpi, one pixel per PDF unit, so its 100 x 100 output matches the
    // backend's bitmap pixel for pixel.
    const TBitmap expected = RenderWithPdftoppm(pdf, 72, c.antiAlias);
    ASSERT_EQ(expected.Width(), 100);
    TBitmap bitmap(100, 100, TPixelFormat::pf24bit);
    Clear(bitmap);
    {
      // The canvas and backend live only in this block, so both are gone before the bitmap is
      // compared or saved.
      TBitmapCanvas canvas(bitmap);
      TPDFPigmora p;
      if (c.gdiPlus) {
        TGDIPlusSettings s;
        InitGDIPlusSettings(s);
        s.AntiAlias = c.antiAlias;
        p.StartGDIPlus(&canvas, s);
        ASSERT_EQ(p.Mode, TPDFPigmora::kModeGDIPlus);
      } else {
        p.StartGDI(&canvas);
      }
      PaintScene(p);
    }
    // Setting PIGMORA_KEEP to a directory saves both bitmaps there as BMP files named after the
    // case; the checks below do not depend on it.
    if (const char* keep = getenv("PIGMORA_KEEP")) {
      bitmap.SaveToFile(Utf8ToUtf16(std::string(keep) + "/" + c.name + "-ours.bmp"));
      expected.SaveToFile(Utf8ToUtf16(std::string(keep) + "/" + c.name + "-pdftoppm.bmp"));
    }
    // Whole areas agree; edges may fall a pixel apart.
    EXPECT_TRUE(Near(At(bitmap, 40, 55), At(expected, 40, 55), 8)) << c.name;  // the star's hole
    EXPECT_TRUE(Near(At(bitmap, 40, 30), At(expected, 40, 30), 8)) << c.name;  // a point of the star
    EXPECT_TRUE(Near(At(bitmap, 90, 72), At(expected, 90, 72), 8)) << c.name;  // the thick line
    // The share is checked with the bitmaps in both orders, each against the case's tolerance and
    // limit.
    EXPECT_LT(DifferingShare(bitmap, expected, c.tolerance), c.share) << c.name;
    EXPECT_LT(DifferingShare(expected, bitmap, c.tolerance), c.share) << c.name;
  }
}

}  // namespace
