// Glyphs of installed fonts drawn from the system's character outlines:
// placement at one em = 1000 units against fontTools' reading of the same
// face, CJK stand-ins, and keys that name no character.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "Canvas.h"
#include "../graphics/pigmora_test_helpers.h"
#include "CorvanPDFLibraryPigmora.h"
#include "Graphics.h"
#include "CorvanPDFLibraryTrueTypeRasterizer.h"
#include "Fonts.h"
#include "Rtl.h"
#include "TestSupport.h"

namespace {

using testsupport::kPython;

// Bounds of the points a glyph path passes through (end points only).
class BoundsCanvas : public TPDFGenericCanvas {
public:
  double minX = std::numeric_limits<double>::max(), minY = minX, maxX = -minX, maxY = -minX;
  int moves = 0, segments = 0, closes = 0, newPaths = 0;
  void NewPath() override { ++newPaths; }
  void MoveTo(double X, double Y) override {
    ++moves;
    Add(X, Y);
  }
  void LineTo(double X, double Y) override {
    ++segments;
    Add(X, Y);
  }
  void CurveTo(double, double, double, double, double X3, double Y3) override {
    ++segments;
    Add(X3, Y3);
  }
  void QuadCurveTo(double, double, double X, double Y) override {
    ++segments;
    Add(X, Y);
  }
  void ClosePath() override { ++closes; }
  void Stroke() override {}
  void Fill() override {}
  void FillAndStroke() override {}
  void DrawImage(TGraphic*, double, double, double, double, double, double) override {}

private:
  void Add(double x, double y) {
    minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
  }
};

// Bounds of the outline points of a character in thousandths of an em, from
// fontTools.
std::vector<double> OracleBounds(const std::string& file, int32_t code) {
  const char* script = R"PY(
import sys
from fontTools.ttLib import TTFont
from fontTools.pens.boundsPen import ControlBoundsPen
f = TTFont(sys.argv[1], fontNumber=0)
gs = f.getGlyphSet()
name = f.getBestCmap()[int(sys.argv[2])]
pen = ControlBoundsPen(gs)
gs[name].draw(pen)
upm = f["head"].unitsPerEm
print(" ".join(str(v * 1000.0 / upm) for v in pen.bounds))
)PY";
  const auto result = testsupport::RunOracle({kPython, "-c", script, file, std::to_string(code)}, {}, 60);
  std::vector<double> bounds;
  std::istringstream in(result.out);
  for (double v; in >> v;) bounds.push_back(v);
  return bounds;
}

TEST(SimpleTrueTypeRasterizer, CharactersAreDrawnAtThousandUnitsPerEm) {
  REQUIRE_PROGRAM(kPython);
  struct Case {
    const char* face;
    int32_t code;
  } cases[] = {{"Arial", 'A'}, {"Times New Roman", 'g'}, {"MS Mincho", 0x3042}, {"MS PGothic", 0x6F22}};
  for (const Case& c : cases) {
    TInstalledFace installed;
    if (!FindInstalledFace(Utf8ToUtf16(c.face), false, false, installed)) continue;
    const std::vector<double> oracle = OracleBounds(installed.FileName, c.code);
    ASSERT_EQ(oracle.size(), 4u) << c.face;
    TPDFSimpleTrueTypeRasterizer rasterizer;
    rasterizer.InstalledFont().Name = c.face;
    // Moved by (X, Y) = (10, 20) first, then scaled by 2 and moved by (5, 7).
    BoundsCanvas canvas;
    double x = 10, y = 20;
    EXPECT_TRUE(rasterizer.DrawGlyph(x, y, 0, "CID:" + std::to_string(c.code), TPDFMatrix{2, 0, 0, 2, 5, 7}, canvas));
    ASSERT_GT(canvas.moves, 0) << c.face;
    EXPECT_EQ(canvas.moves, canvas.closes);
    EXPECT_EQ(canvas.newPaths, 0);
    // Grid fitting of a 1000-pixel em moves points by at most a pixel.
    const double tol = 2 * 2.5;
    EXPECT_NEAR(canvas.minX, (oracle[0] + 10) * 2 + 5, tol) << c.face;
    EXPECT_NEAR(canvas.minY, (oracle[1] + 20) * 2 + 7, tol) << c.face;
    EXPECT_NEAR(canvas.maxX, (oracle[2] + 10) * 2 + 5, tol) << c.face;
    EXPECT_NEAR(canvas.maxY, (oracle[3] + 20) * 2 + 7, tol) << c.face;
  }
}

TEST(SimpleTrueTypeRasterizer, KeysWithoutACharacter) {
  TPDFSimpleTrueTypeRasterizer rasterizer;
  rasterizer.InstalledFont().Name = "Arial";
  struct Case {
    const char* key;
    bool result;
    bool drawn;
  } cases[] = {{"A", false, false},      {"CID:", false, false}, {"CID:x", false, false},
               {"GID:65", true, true},   {"CID:-5", false, false}, {"CID:99999999999", false, false},
               {"CID:57344", true, false}};  // a private-use character the face lacks
  for (const Case& c : cases) {
    BoundsCanvas canvas;
    double x = 0, y = 0;
    EXPECT_EQ(rasterizer.DrawGlyph(x, y, 0, c.key, TPDFMatrix{1, 0, 0, 1, 0, 0}, canvas), c.result) << c.key;
    // Keys without a character ask for character 0, which the system may
    // still outline as its missing-glyph box.
    if (c.drawn) {
      EXPECT_GT(canvas.moves, 0) << c.key;
    }
  }
  // A screen without a resolution still gives one em of 1000 units.
  rasterizer.ScreenPixelsPerInch = 0;
  BoundsCanvas canvas;
  double x = 0, y = 0;
  EXPECT_TRUE(rasterizer.DrawGlyph(x, y, 0, "CID:72", TPDFMatrix{1, 0, 0, 1, 0, 0}, canvas));
  EXPECT_NEAR(canvas.maxY, 688, 5);  // cap height of H in the Arial metrics
}

// The picture of one text run drawn on a white 32-bit bitmap by a GDI+
// backend: through the GDI+ font when Attach is set, else as outlines
// filled like the text-showing operators fill them.
TBitmap DrawRun(const std::vector<std::string>& Keys, bool Attach, const TPDFMatrix& M) {
  TBitmap bitmap(160, 70, TPixelFormat::pf32bit);
  pigmoratest::Fill(bitmap, {255, 255, 255});
  TBitmapCanvas bitmapCanvas(bitmap);
  TPDFPigmora p;
  TGDIPlusSettings settings;
  InitGDIPlusSettings(settings);
  p.StartGDIPlus(&bitmapCanvas, settings);
  EXPECT_EQ(p.Mode, TPDFPigmora::kModeGDIPlus);
  p.SetFillColor(0x000000);
  TPDFSimpleTrueTypeRasterizer rasterizer;
  rasterizer.InstalledFont().Name = "Arial";
  if (Attach) {
    rasterizer.AttachCanvas(&p);
    EXPECT_NE(rasterizer.GDIPlusFont, nullptr);
  }
  p.NewPath();
  double x = 0, y = 0;
  for (const std::string& key : Keys) {
    EXPECT_TRUE(rasterizer.DrawGlyph(x, y, 0, key, M, p)) << key;
    x += 700;
  }
  p.Fill();
  return bitmap;
}

// Pixels of A with no pixel of B within one pixel's shift whose channels
// all lie within 40.
double DifferingShare(const TBitmap& A, const TBitmap& B) {
  int64_t differing = 0;
  for (int y = 0; y < A.Height(); ++y)
    for (int x = 0; x < A.Width(); ++x) {
      const TRGBQuad a = A.Pixel(x, y);
      bool near = false;
      for (int v = std::max(0, y - 1); v <= std::min(A.Height() - 1, y + 1) && !near; ++v)
        for (int u = std::max(0, x - 1); u <= std::min(A.Width() - 1, x + 1) && !near; ++u) {
          const TRGBQuad b = B.Pixel(u, v);
          near = std::abs(a.rgbRed - b.rgbRed) <= 40 && std::abs(a.rgbGreen - b.rgbGreen) <= 40 &&
                 std::abs(a.rgbBlue - b.rgbBlue) <= 40;
        }
      differing += !near;
    }
  return static_cast<double>(differing) / (static_cast<double>(A.Width()) * A.Height());
}

int64_t InkedPixels(const TBitmap& B) {
  int64_t inked = 0;
  for (int y = 0; y < B.Height(); ++y)
    for (int x = 0; x < B.Width(); ++x) inked += B.Pixel(x, y).rgbGreen < 128;
  return inked;
}

TEST(SimpleTrueTypeRasterizer, GDIPlusFontDrawsWhatTheOutlinesDraw) {
  TInstalledFace installed;
  if (!FindInstalledFace(u"Arial", false, false, installed)) SKIP_WITHOUT_ORACLE("fonts-liberation (the face for Arial)");
  // Glyph units to device: 40 pixels per em, y downwards, as a page at
  // 30 points and 96 dpi, and a slanted one.
  const std::vector<std::string> keys = {"CID:65", "CID:103", "GID:38"};
  for (const TPDFMatrix& m : {TPDFMatrix{0.04, 0, 0, -0.04, 5, 50}, TPDFMatrix{0.04, 0, 0.012, -0.04, 5, 50}}) {
    const TBitmap outlines = DrawRun(keys, false, m);
    const TBitmap gdiplus = DrawRun(keys, true, m);
    const int64_t ink = InkedPixels(outlines);
    EXPECT_GT(ink, 200);
    EXPECT_NEAR(InkedPixels(gdiplus), ink, ink / 10);
    // Under 2% of the pixels differ, and those are a small part of the ink.
    const double pixels = static_cast<double>(outlines.Width()) * outlines.Height();
    for (const double share : {DifferingShare(outlines, gdiplus), DifferingShare(gdiplus, outlines)}) {
      EXPECT_LT(share, 0.02);
      EXPECT_LT(share * pixels, ink / 5.0);
    }
  }
}

TEST(SimpleTrueTypeRasterizer, GDIPlusFontNeedsItsOwnCanvas) {
  TInstalledFace installed;
  if (!FindInstalledFace(u"Arial", false, false, installed)) SKIP_WITHOUT_ORACLE("fonts-liberation (the face for Arial)");
  TBitmap bitmap(20, 20, TPixelFormat::pf32bit);
  TBitmapCanvas bitmapCanvas(bitmap);
  TPDFPigmora gdi;
  gdi.StartGDI(&bitmapCanvas);
  TPDFSimpleTrueTypeRasterizer rasterizer;
  rasterizer.InstalledFont().Name = "Arial";
  rasterizer.AttachCanvas(&gdi);  // not GDI+: nothing is made
  EXPECT_EQ(rasterizer.GDIPlusFont, nullptr);
  TPDFPigmora plus;
  TGDIPlusSettings settings;
  InitGDIPlusSettings(settings);
  plus.StartGDIPlus(&bitmapCanvas, settings);
  rasterizer.AttachCanvas(&plus);
  ASSERT_NE(rasterizer.GDIPlusFont, nullptr);
  GpFont* made = rasterizer.GDIPlusFont;
  rasterizer.AttachCanvas(&plus);  // the same binding keeps its font
  EXPECT_EQ(rasterizer.GDIPlusFont, made);
  // Another canvas (an outline recorder here) still gets the outlines.
  BoundsCanvas canvas;
  double x = 0, y = 0;
  EXPECT_TRUE(rasterizer.DrawGlyph(x, y, 0, "CID:72", TPDFMatrix{1, 0, 0, 1, 0, 0}, canvas));
  EXPECT_GT(canvas.moves, 0);
}

}  // namespace
