// Paths built and painted by the backend in GDI+ mode (directly and
// buffered) and in GDI mode, checked at sample pixels of small bitmaps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "Canvas.h"
#include "CorvanPDFLibraryGDIPlus.h"
#include "CorvanPDFLibraryPigmora.h"
#include "DeviceContext.h"
#include "Graphics.h"

namespace {

uint32_t At(const TBitmap& b, int x, int y) {
  const TRGBQuad q = b.Pixel(x, y);
  return (uint32_t{q.rgbRed} << 16) | (uint32_t{q.rgbGreen} << 8) | q.rgbBlue;
}

void Clear(TBitmap& b) {
  for (int y = 0; y < b.Height(); ++y) memset(b.ScanLine(y), 0xFF, static_cast<size_t>(b.RowBytes()));
}

void Rect(TPDFPigmora& p, double x, double y, double w, double h) {
  p.MoveTo(x, y);
  p.LineTo(x + w, y);
  p.LineTo(x + w, y + h);
  p.LineTo(x, y + h);
  p.ClosePath();
}

// A five-pointed star drawn in one figure: its inner pentagon is wound
// twice.
void Star(TPDFPigmora& p, double cx, double cy, double r) {
  for (int i = 0; i < 5; ++i) {
    const double a = -M_PI / 2 + i * 4 * M_PI / 5;
    const double x = cx + r * std::cos(a), y = cy + r * std::sin(a);
    if (i == 0)
      p.MoveTo(x, y);
    else
      p.LineTo(x, y);
  }
  p.ClosePath();
}

enum class Way { GdiPlusDirect, GdiPlusBuffered, Gdi };

const char* Name(Way w) {
  return w == Way::GdiPlusDirect ? "GDI+ direct" : w == Way::GdiPlusBuffered ? "GDI+ buffered" : "GDI";
}

class PigmoraPaintTest : public ::testing::TestWithParam<Way> {
protected:
  void SetUp() override {
    Clear(bitmap);
    if (GetParam() == Way::Gdi) {
      p.StartGDI(&canvas);
    } else {
      TGDIPlusSettings s;
      InitGDIPlusSettings(s);
      s.AntiAlias = false;
      p.StartGDIPlus(&canvas, s);
      ASSERT_EQ(p.Mode, TPDFPigmora::kModeGDIPlus);
      p.BufferPaths = GetParam() == Way::GdiPlusBuffered;
    }
  }
  bool GdiPlus() const { return GetParam() != Way::Gdi; }

  // 32 bits per pixel: GDI+ paints such bitmaps in place, so that the
  // tests may clear them between drawings.
  TBitmap bitmap{100, 100, TPixelFormat::pf32bit};
  TBitmapCanvas canvas{bitmap};
  TPDFPigmora p;
};

TEST_P(PigmoraPaintTest, FillsRectanglesAndCurves) {
  p.SetFillColor(0x0000FF);
  p.NewPath();
  Rect(p, 10, 10, 30, 20);
  p.Fill();
  EXPECT_EQ(At(bitmap, 10, 10), 0xFF0000u);
  EXPECT_EQ(At(bitmap, 39, 29), 0xFF0000u);
  EXPECT_EQ(At(bitmap, 41, 20), 0xFFFFFFu);
  EXPECT_EQ(At(bitmap, 20, 31), 0xFFFFFFu);
  // A quadratic curve from (10, 90) bulging up to (50, 50) at its middle,
  // closed along its chord.
  p.SetFillColor(0x00FF00);
  p.NewPath();
  p.MoveTo(10, 90);
  p.QuadCurveTo(50, 10, 90, 90);
  p.ClosePath();
  p.Fill();
  EXPECT_EQ(At(bitmap, 50, 53), 0x00FF00u) << Name(GetParam());
  EXPECT_EQ(At(bitmap, 50, 46), 0xFFFFFFu);
  EXPECT_EQ(At(bitmap, 15, 60), 0xFFFFFFu);
  EXPECT_EQ(p.CurrentX, 90.0);
  EXPECT_EQ(p.CurrentY, 90.0);
}

TEST_P(PigmoraPaintTest, StarInnerPentagonFollowsTheFillRule) {
  // GDI fills with the device context's polygon mode (alternate) whatever
  // the rule.
  for (uint8_t rule : {1, 2}) {
    Clear(bitmap);
    p.SetFillRule(rule);
    p.SetFillColor(0x0000FF);
    p.NewPath();
    Star(p, 50, 50, 40);
    p.Fill();
    const bool hole = rule == 2 || !GdiPlus();
    EXPECT_EQ(At(bitmap, 50, 50), hole ? 0xFFFFFFu : 0xFF0000u) << Name(GetParam()) << " rule " << int(rule);
    EXPECT_EQ(At(bitmap, 50, 15), 0xFF0000u);  // inside the top point
  }
}

TEST_P(PigmoraPaintTest, StrokesWithTheLineWidthAndColour) {
  p.SetStrokeColor(0xFF0000);
  p.SetLineWidth(4);
  p.NewPath();
  p.MoveTo(10, 50);
  p.LineTo(90, 50);
  p.Stroke();
  for (int y : {49, 50}) EXPECT_EQ(At(bitmap, 50, y), 0x0000FFu) << Name(GetParam()) << " y " << y;
  EXPECT_EQ(At(bitmap, 50, 45), 0xFFFFFFu);
  EXPECT_EQ(At(bitmap, 50, 55), 0xFFFFFFu);
}

TEST_P(PigmoraPaintTest, FillAndStrokePaintsBoth) {
  p.SetFillColor(0x0000FF);
  p.SetStrokeColor(0x00FF00);
  p.SetLineWidth(4);
  p.NewPath();
  Rect(p, 20, 20, 60, 60);
  p.FillAndStroke();
  EXPECT_EQ(At(bitmap, 50, 50), 0xFF0000u);
  EXPECT_EQ(At(bitmap, 20, 50), 0x00FF00u);
  EXPECT_EQ(At(bitmap, 50, 80), 0x00FF00u);
  EXPECT_EQ(At(bitmap, 10, 10), 0xFFFFFFu);
}

TEST_P(PigmoraPaintTest, ClipAppliesOnlyInGDIPlusMode) {
  p.NewPath();
  Rect(p, 0, 0, 50, 100);
  p.ClipPath(1);
  p.SetFillColor(0x0000FF);
  p.Fill();  // paints the path and makes it the clip
  EXPECT_EQ(At(bitmap, 25, 50), 0xFF0000u);
  p.SetFillColor(0x00FF00);
  p.NewPath();
  Rect(p, 0, 0, 100, 100);
  p.Fill();
  EXPECT_EQ(At(bitmap, 25, 50), 0x00FF00u);
  EXPECT_EQ(At(bitmap, 75, 50), GdiPlus() ? 0xFFFFFFu : 0x00FF00u) << Name(GetParam());
}

TEST_P(PigmoraPaintTest, EndPathPaintsNothing) {
  p.SetFillColor(0x0000FF);
  p.NewPath();
  Rect(p, 0, 0, 100, 100);
  p.EndPath();
  EXPECT_EQ(At(bitmap, 50, 50), 0xFFFFFFu);
  // GDI keeps its path bracket open until the next NewPath, so only GDI+
  // has nothing left to paint.
  p.Fill();
  EXPECT_EQ(At(bitmap, 50, 50), GdiPlus() ? 0xFFFFFFu : 0xFF0000u);
  EXPECT_EQ(p.Path, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Ways, PigmoraPaintTest,
                         ::testing::Values(Way::GdiPlusDirect, Way::GdiPlusBuffered, Way::Gdi),
                         [](const auto& info) {
                           return info.param == Way::Gdi ? "GDI" : info.param == Way::GdiPlusDirect ? "Direct"
                                                                                                    : "Buffered";
                         });

class PigmoraGdiPlusTest : public ::testing::Test {
protected:
  void SetUp() override {
    Clear(bitmap);
    TGDIPlusSettings s;
    InitGDIPlusSettings(s);
    s.AntiAlias = false;
    p.StartGDIPlus(&canvas, s);
    ASSERT_EQ(p.Mode, TPDFPigmora::kModeGDIPlus);
  }
  INT PointCount() {
    INT n = 0;
    if (p.Path) p.GDIPlus->GdipGetPointCount(p.Path, &n);
    return n;
  }
  TBitmap bitmap{100, 100, TPixelFormat::pf32bit};
  TBitmapCanvas canvas{bitmap};
  TPDFPigmora p;
};

TEST_F(PigmoraGdiPlusTest, TwoPointPathGetsAZeroLengthSegment) {
  for (bool buffered : {false, true}) {
    p.BufferPaths = buffered;
    p.NewPath();
    p.MoveTo(10, 10);
    p.LineTo(20, 10);
    p.PrepareGDIPlusPath();
    EXPECT_GT(PointCount(), 2) << buffered;
    p.EndPath();
  }
  // A line of round caps and zero length paints a dot.
  p.BufferPaths = false;
  p.SetLineWidth(6);
  p.SetLineCap(1);
  p.NewPath();
  p.MoveTo(50, 50);
  p.LineTo(50, 50);
  p.Stroke();
  EXPECT_EQ(At(bitmap, 50, 50), 0x000000u);
}

TEST_F(PigmoraGdiPlusTest, FarCoordinatesKeepEndPathFromClipping) {
  // With a line beyond 100000 units, ClipPath and EndPath leave the clip;
  // ClipPath and Fill intersect it all the same.
  for (bool fill : {false, true}) {
    TBitmap b(100, 100, TPixelFormat::pf24bit);
    Clear(b);
    TBitmapCanvas c(b);
    TGDIPlusSettings s;
    InitGDIPlusSettings(s);
    s.AntiAlias = false;
    TPDFPigmora q;
    q.StartGDIPlus(&c, s);
    q.NewPath();
    q.MoveTo(0, 0);
    q.LineTo(50, 0);
    q.LineTo(50, 100);
    q.LineTo(0, 100);
    q.LineTo(-150000, 50);
    q.ClosePath();
    EXPECT_FALSE(q.CoordinatesInRange);
    q.ClipPath(1);
    q.SetFillColor(0xFFFFFF);
    if (fill)
      q.Fill();
    else
      q.EndPath();
    EXPECT_FALSE(q.ClipPending);
    q.SetFillColor(0x0000FF);
    q.NewPath();
    EXPECT_TRUE(q.CoordinatesInRange);
    Rect(q, 0, 0, 100, 100);
    q.Fill();
    EXPECT_EQ(At(b, 25, 50), 0xFF0000u);
    // (90, 50) lies outside the far-reaching path.
    EXPECT_EQ(At(b, 90, 50), fill ? 0xFFFFFFu : 0xFF0000u) << fill;
  }
}

TEST_F(PigmoraGdiPlusTest, BufferedPathGrowsByDoubling) {
  p.BufferPaths = true;
  // A point before any NewPath starts the buffers instead of writing past
  // their end.
  p.LineTo(5, 5);
  EXPECT_EQ(p.BufferedCount, 1);
  EXPECT_EQ(p.BufferedPoints.size(), 32u);
  p.NewPath();
  EXPECT_EQ(p.BufferedCount, 0);
  p.ClosePath();  // right after NewPath: nothing to close
  EXPECT_EQ(p.BufferedCount, 0);
  p.MoveTo(10, 10);
  for (int i = 1; i < 40; ++i) p.LineTo(10 + i, 10 + (i % 2) * 50);
  EXPECT_EQ(p.BufferedCount, 40);
  EXPECT_EQ(p.BufferedPoints.size(), 64u);
  EXPECT_EQ(p.BufferedTypes.size(), 64u);
  EXPECT_EQ(p.BufferedTypes[0], 0);
  EXPECT_EQ(p.BufferedTypes[39], 1);
  p.ClosePath();
  EXPECT_EQ(p.BufferedTypes[39], 0x81);
  p.CurveTo(1, 2, 3, 4, 5, 6);
  EXPECT_EQ(p.BufferedTypes[40], 3);
  EXPECT_EQ(p.BufferedTypes[42], 3);
  EXPECT_EQ(p.BufferedPoints[42].X, 5.0f);
}

TEST_F(PigmoraGdiPlusTest, CapsAndJoinsFollowTheTable) {
  // A horizontal line 10 wide from x 20 to 60: flat caps end at 60, round
  // and square ones reach 65; only square ones fill the corner.
  struct Case {
    int32_t cap;
    bool past, corner;
  } cases[] = {{0, false, false}, {1, true, false}, {2, true, true}};
  for (const Case& c : cases) {
    Clear(bitmap);
    p.SetLineWidth(10);
    p.SetLineCap(c.cap);
    p.NewPath();
    p.MoveTo(20, 50);
    p.LineTo(60, 50);
    p.Stroke();
    EXPECT_EQ(At(bitmap, 62, 50), c.past ? 0u : 0xFFFFFFu) << c.cap;
    EXPECT_EQ(At(bitmap, 64, 46), c.corner ? 0u : 0xFFFFFFu) << c.cap;
  }
  // A right angle at (60, 50): the miter join fills the outer corner, round
  // and bevel joins do not.
  struct Join {
    int32_t join;
    bool corner;
  } joins[] = {{0, true}, {1, false}, {2, false}};
  for (const Join& j : joins) {
    Clear(bitmap);
    p.SetLineCap(0);
    p.SetLineJoin(j.join);
    p.SetMiterLimit(10);
    p.NewPath();
    p.MoveTo(20, 50);
    p.LineTo(60, 50);
    p.LineTo(60, 90);
    p.Stroke();
    EXPECT_EQ(At(bitmap, 64, 46), j.corner ? 0u : 0xFFFFFFu) << j.join;
  }
}

TEST_F(PigmoraGdiPlusTest, DashesInMultiplesOfTheWidth) {
  p.SetLineWidth(2);
  p.SetGDIPlusDash({5, 5}, 0);  // 10 on, 10 off
  p.NewPath();
  p.MoveTo(0, 50);
  p.LineTo(100, 50);
  p.Stroke();
  EXPECT_EQ(At(bitmap, 5, 50), 0u);
  EXPECT_EQ(At(bitmap, 15, 50), 0xFFFFFFu);
  EXPECT_EQ(At(bitmap, 25, 50), 0u);
}

// Dashes as PDF draws them, on a line 2 wide along y = 50: dashes of no
// length are dots under round and square caps and nothing under butt caps;
// under square caps every dash reaches a half width past either end.
TEST_F(PigmoraGdiPlusTest, DashCapsOfPdf) {
  struct Case {
    int32_t cap;
    TGPDashArray dashes;
    std::vector<std::pair<int, bool>> inked;  // x, painted
  } cases[] = {
      {1, {0, 5}, {{10, true}, {15, false}, {20, true}}},
      {2, {0, 5}, {{10, true}, {15, false}, {20, true}}},
      {0, {0, 5}, {{10, false}, {15, false}, {20, false}}},
      {2, {2, 3}, {{4, true}, {7, false}, {9, true}, {14, true}, {17, false}}},
  };
  for (const Case& c : cases) {
    Clear(bitmap);
    p.SetLineWidth(2);
    p.SetLineCap(c.cap);
    p.SetGDIPlusDash(c.dashes, 0);
    p.NewPath();
    p.MoveTo(0, 50);
    p.LineTo(100, 50);
    p.Stroke();
    for (const auto& [x, painted] : c.inked)
      EXPECT_EQ(At(bitmap, x, 50) != 0xFFFFFFu, painted) << "cap " << c.cap << " x " << x;
  }
}

// Strokes in a pattern: pigmora_pattern_test.cpp.
TEST_F(PigmoraGdiPlusTest, StrokeIgnoresTheBlendMode) {
  p.SetStrokeColor(0x0000FF);
  p.SetBlendMode(10);
  p.SetLineWidth(4);
  p.NewPath();
  p.MoveTo(10, 50);
  p.LineTo(90, 50);
  p.Stroke();
  EXPECT_EQ(At(bitmap, 50, 50), 0xFF0000u);
}

TEST_F(PigmoraGdiPlusTest, FillAlphaBlends) {
  p.SetFillColor(0x000000);
  p.SetFillAlpha(0.5);
  p.NewPath();
  Rect(p, 0, 0, 100, 100);
  p.Fill();
  const uint32_t c = At(bitmap, 50, 50);
  EXPECT_NEAR(static_cast<int>(c & 0xFF), 127, 2);
}

TEST_F(PigmoraGdiPlusTest, FillClipBoundsCoversTheClip) {
  p.NewPath();
  Rect(p, 20, 30, 40, 20);
  p.ClipPath(1);
  p.EndPath();
  // A path under construction does not limit the fill.
  p.BufferPaths = true;
  p.NewPath();
  Rect(p, 0, 0, 5, 5);
  p.SetFillColor(0x0000FF);
  p.FillClipBounds();
  EXPECT_EQ(At(bitmap, 21, 31), 0xFF0000u);
  EXPECT_EQ(At(bitmap, 58, 48), 0xFF0000u);
  EXPECT_EQ(At(bitmap, 62, 40), 0xFFFFFFu);
  EXPECT_EQ(At(bitmap, 2, 2), 0xFFFFFFu);
}

TEST_F(PigmoraGdiPlusTest, PathBoundsGrowByTheLineWidth) {
  for (bool buffered : {false, true}) {
    p.BufferPaths = buffered;
    p.SetLineWidth(2);
    p.NewPath();
    Rect(p, 10, 20, 30, 40);
    GpRectF r;
    p.GetPathBoundsGDIPlus(r);
    EXPECT_FLOAT_EQ(r.X, 8);
    EXPECT_FLOAT_EQ(r.Y, 18);
    EXPECT_FLOAT_EQ(r.Width, 34);
    EXPECT_FLOAT_EQ(r.Height, 44);
    p.EndPath();
  }
}

TEST_F(PigmoraGdiPlusTest, QualityOverridesAndHighQuality) {
  // A diagonal edge: aliased painting leaves only the two colours, an
  // override to anti-aliasing mixes them.
  auto mixed = [&](const TGDIPlusSettings& s) {
    TBitmap b(40, 40, TPixelFormat::pf24bit);
    Clear(b);
    TBitmapCanvas c(b);
    TPDFPigmora q;
    q.StartGDIPlus(&c, s);
    q.SetFillColor(0);
    q.NewPath();
    q.MoveTo(0, 0);
    q.LineTo(40, 0);
    q.LineTo(0, 37);
    q.ClosePath();
    q.Fill();
    int grey = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) grey += At(b, x, y) != 0 && At(b, x, y) != 0xFFFFFF;
    return grey > 0;
  };
  TGDIPlusSettings s;
  InitGDIPlusSettings(s);
  s.AntiAlias = false;
  EXPECT_FALSE(mixed(s));
  s.SmoothingOverride = SmoothingModeAntiAlias;
  EXPECT_TRUE(mixed(s));
  s.AntiAlias = true;
  s.SmoothingOverride = SmoothingModeNone;
  EXPECT_FALSE(mixed(s));
  s.HighQualityAll = true;  // overrides are not consulted
  EXPECT_TRUE(mixed(s));
}

class PigmoraGdiTest : public ::testing::Test {
protected:
  void SetUp() override {
    Clear(bitmap);
    p.StartGDI(&canvas);
  }
  TBitmap bitmap{100, 100, TPixelFormat::pf32bit};
  TBitmapCanvas canvas{bitmap};
  TPDFPigmora p;
};

TEST_F(PigmoraGdiTest, PenWidthRoundsTiesToEven) {
  struct Case {
    double width;
    int32_t pen;
    int rows;
  } cases[] = {{0.5, 0, 1}, {1.5, 2, 2}, {2.5, 2, 2}, {3.5, 4, 4}};
  for (const Case& c : cases) {
    Clear(bitmap);
    p.SetLineWidth(c.width);
    p.NewPath();
    p.MoveTo(10, 50);
    p.LineTo(90, 50);
    p.Stroke();
    EXPECT_EQ(canvas.Pen.Width, c.pen) << c.width;
    int rows = 0;
    for (int y = 40; y < 60; ++y) rows += At(bitmap, 50, y) == 0;
    EXPECT_EQ(rows, c.rows) << c.width;
  }
}

TEST_F(PigmoraGdiTest, CoordinatesRoundToWholePixels) {
  p.NewPath();
  p.MoveTo(10.5, 20.5);
  EXPECT_EQ(canvas.Handle()->CurrentX, 10);
  EXPECT_EQ(canvas.Handle()->CurrentY, 20);
  EXPECT_EQ(p.CurrentX, 10.5);
  p.LineTo(11.5, 20.5);
  EXPECT_EQ(canvas.Handle()->CurrentX, 12);
}

TEST_F(PigmoraGdiTest, ImagesOnlyByRectangle) {
  TBitmap image(2, 2, TPixelFormat::pf24bit);
  image.ScanLine(0)[2] = 0xFF;  // red at (0, 0)
  p.DrawImage(nullptr, 0, 0, 50, 0, 0, 50);
  EXPECT_EQ(At(bitmap, 10, 10), 0xFFFFFFu);
  p.DrawBitmapRect(image, 10.4, 10, 20, 20);
  EXPECT_EQ(At(bitmap, 12, 12), 0xFF0000u);
  EXPECT_EQ(At(bitmap, 25, 12), 0x000000u);
  EXPECT_EQ(At(bitmap, 9, 12), 0xFFFFFFu);
  EXPECT_EQ(At(bitmap, 30, 12), 0xFFFFFFu);
  EXPECT_EQ(canvas.LockCount(), 0);
}

}  // namespace
