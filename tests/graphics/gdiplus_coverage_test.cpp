// Coverage masks through the flat interface: a path's mask painted with a
// brush covers the pixels that filling the path covers, inside the clip;
// sizes and strides from callers are checked.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "CorvanPDFLibraryGDIPlus.h"
#include "DeviceContext.h"
#include "Graphics.h"
#include "gdiplus_test_helpers.h"

namespace {

// A 24-bit page with graphics in pixels over it, cleared to white.
struct Page {
  Page(TCOPLGDIPlus& gdip, SmoothingMode smoothing) : bitmap(90, 60, TPixelFormat::pf24bit), over(gdip, bitmap) {
    gdip.GdipSetSmoothingMode(g(), smoothing);
    gdip.GdipSetPixelOffsetMode(g(), PixelOffsetModeHalf);
    gdip.GdipGraphicsClear(g(), 0xFFFFFFFF);
  }
  GpGraphics* g() const { return over.graphics; }
  void End() { over.End(); }
  TBitmap bitmap;
  GraphicsOver over;
};

// A glyph-like outline at a fractional origin: a ring of two opposite
// bezier circles and a slanted stem, winding.
GpPath* Ring(TCOPLGDIPlus& gdip, float x, float y, float r) {
  GpPath* p = nullptr;
  gdip.GdipCreatePath(FillModeWinding, &p);
  const float k = 0.5523f;
  auto circle = [&](float radius, float turn) {
    gdip.GdipStartPathFigure(p);
    for (int i = 0; i < 4; ++i) {
      const double a = turn * i * M_PI / 2, b = turn * (i + 1) * M_PI / 2;
      const float ax = static_cast<float>(std::cos(a)), ay = static_cast<float>(std::sin(a));
      const float bx = static_cast<float>(std::cos(b)), by = static_cast<float>(std::sin(b));
      gdip.GdipAddPathBezier(p, x + radius * ax, y + radius * ay, x + radius * (ax - turn * k * ay),
                             y + radius * (ay + turn * k * ax), x + radius * (bx + turn * k * by),
                             y + radius * (by - turn * k * bx), x + radius * bx, y + radius * by);
    }
    gdip.GdipClosePathFigure(p);
  };
  circle(r, 1.f);
  circle(r * 0.6f, -1.f);
  gdip.GdipStartPathFigure(p);
  gdip.GdipAddPathLine(p, x + r * 0.2f, y - r * 1.6f, x + r * 0.5f, y - r * 1.6f);
  gdip.GdipAddPathLine(p, x + r * 0.5f, y - r * 1.6f, x + r * 0.1f, y + r * 0.3f);
  gdip.GdipAddPathLine(p, x + r * 0.1f, y + r * 0.3f, x - r * 0.2f, y + r * 0.3f);
  gdip.GdipClosePathFigure(p);
  return p;
}

class GdiPlusCoverageTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(gdip.Load(nullptr, false), 3);
    GdiplusStartupInput input;
    ASSERT_EQ(gdip.GdiplusStartup(&token, &input, nullptr), Ok);
  }
  void TearDown() override {
    if (token) gdip.GdiplusShutdown(token);
  }
  TCOPLGDIPlus gdip;
  ULONG_PTR token = 0;
};

TEST_F(GdiPlusCoverageTest, MasksCoverWhatFillsCover) {
  struct Case {
    const char* name;
    SmoothingMode smoothing;
    float x, y, r;
    bool clip, twice;  // clipped to a triangle; painted again 45 pixels right
    int tolerance;  // levels: the full sampling composites its coverage with other roundings
  } cases[] = {
      {"smooth", SmoothingModeAntiAlias, 20.3f, 30.7f, 9.0f, false, true, 1},
      {"smooth at another fraction", SmoothingModeAntiAlias, 21.85f, 25.1f, 12.5f, false, true, 1},
      {"smooth, clipped", SmoothingModeAntiAlias, 20.3f, 30.7f, 9.0f, true, false, 1},
      {"finest, wider than the fast scan", static_cast<SmoothingMode>(SmoothingModeAntiAlias + 1), 45.4f, 35.2f, 26.0f,
       false, false, 4},
      {"aliased", SmoothingModeNone, 33.6f, 28.4f, 15.0f, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page filled(gdip, c.smoothing), masked(gdip, c.smoothing);
    GpPath* path = Ring(gdip, c.x, c.y, c.r);
    GpBrush* brush = nullptr;
    ASSERT_EQ(gdip.GdipCreateSolidFill(0xC0204080, &brush), Ok);
    for (Page* page : {&filled, &masked}) {
      if (!c.clip) continue;
      GpPath* clip = nullptr;
      gdip.GdipCreatePath(FillModeWinding, &clip);
      gdip.GdipAddPathLine(clip, 10.5f, 5, 50.5f, 5);
      gdip.GdipAddPathLine(clip, 50.5f, 5, 30, 55);
      gdip.GdipClosePathFigure(clip);
      gdip.GdipSetClipPath(page->g(), clip, CombineModeIntersect);
      gdip.GdipDeletePath(clip);
    }
    ASSERT_EQ(gdip.GdipFillPath(filled.g(), brush, path), Ok);
    GpRect bounds;
    ASSERT_EQ(gdip.GdipGetPathCoverageBounds(masked.g(), path, &bounds), Ok);
    ASSERT_GT(bounds.Width, 0);
    const INT stride = (bounds.Width + 3) & ~3;
    std::vector<BYTE> data(static_cast<size_t>(stride) * bounds.Height, 0xAA);
    ASSERT_EQ(gdip.GdipGetPathCoverage(masked.g(), path, &bounds, data.data(), stride), Ok);
    // Painted twice, half a page apart: the mask is placed where asked.
    const GpCoverage masks[2] = {{data.data(), stride, bounds.X, bounds.Y, bounds.Width, bounds.Height},
                                 {data.data(), stride, bounds.X + 45, bounds.Y, bounds.Width, bounds.Height}};
    ASSERT_EQ(gdip.GdipFillCoverage(masked.g(), brush, masks, c.twice ? 2 : 1), Ok);
    if (c.twice) {
      GpPath* moved = Ring(gdip, c.x + 45, c.y, c.r);
      gdip.GdipFillPath(filled.g(), brush, moved);
      gdip.GdipDeletePath(moved);
    }
    gdip.GdipDeleteBrush(brush);
    gdip.GdipDeletePath(path);
    filled.End();
    masked.End();
    int worst = 0, inked = 0;
    for (int y = 0; y < filled.bitmap.Height(); ++y)
      for (int x = 0; x < filled.bitmap.Width(); ++x) {
        const TRGBQuad a = filled.bitmap.Pixel(x, y), b = masked.bitmap.Pixel(x, y);
        worst = std::max({worst, std::abs(a.rgbRed - b.rgbRed), std::abs(a.rgbGreen - b.rgbGreen),
                          std::abs(a.rgbBlue - b.rgbBlue)});
        if (a.rgbRed != 255) ++inked;
      }
    EXPECT_LE(worst, c.tolerance);
    EXPECT_GT(inked, 50);
  }
}

TEST_F(GdiPlusCoverageTest, RefusesWhatAMaskCannotHold) {
  Page page(gdip, SmoothingModeAntiAlias);
  GpRect bounds;
  // Wider than the fast scan takes in one piece: the fill cuts it into
  // strips, a mask does not stand for it.
  GpPath* wide = Ring(gdip, 40, 30, 35);
  EXPECT_EQ(gdip.GdipGetPathCoverageBounds(page.g(), wide, &bounds), ValueOverflow);
  gdip.GdipDeletePath(wide);
  GpPath* huge = Ring(gdip, 1e30f, 30, 5);
  EXPECT_EQ(gdip.GdipGetPathCoverageBounds(page.g(), huge, &bounds), ValueOverflow);
  gdip.GdipDeletePath(huge);
  GpPath* empty = nullptr;
  gdip.GdipCreatePath(FillModeWinding, &empty);
  EXPECT_EQ(gdip.GdipGetPathCoverageBounds(page.g(), empty, &bounds), Ok);
  EXPECT_EQ(bounds.Width, 0);
  EXPECT_EQ(gdip.GdipGetPathCoverageBounds(page.g(), nullptr, &bounds), InvalidParameter);

  std::vector<BYTE> data(64 * 64);
  GpRect rect{0, 0, 10, 10};
  EXPECT_EQ(gdip.GdipGetPathCoverage(page.g(), empty, &rect, data.data(), 10), InvalidParameter);  // stride
  rect = GpRect{0, 0, 5000, 1};
  EXPECT_EQ(gdip.GdipGetPathCoverage(page.g(), empty, &rect, data.data(), 5000), InvalidParameter);  // width
  rect = GpRect{0, 0, -4, 4};
  EXPECT_EQ(gdip.GdipGetPathCoverage(page.g(), empty, &rect, data.data(), 4), InvalidParameter);
  gdip.GdipDeletePath(empty);

  GpBrush* brush = nullptr;
  gdip.GdipCreateSolidFill(0xFF000000, &brush);
  const GpCoverage bad[] = {{data.data(), 6, 0, 0, 6, 6}, {nullptr, 8, 0, 0, 8, 8}, {data.data(), 8, 0, 0, 0, 8}};
  for (const GpCoverage& mask : bad) EXPECT_EQ(gdip.GdipFillCoverage(page.g(), brush, &mask, 1), InvalidParameter);
  EXPECT_EQ(gdip.GdipFillCoverage(page.g(), brush, bad, -1), InvalidParameter);
  EXPECT_EQ(gdip.GdipFillCoverage(page.g(), brush, nullptr, 0), Ok);
  gdip.GdipSetCompositingMode(page.g(), CompositingModeSourceCopy);
  const GpCoverage good{data.data(), 8, 0, 0, 8, 8};
  EXPECT_EQ(gdip.GdipFillCoverage(page.g(), brush, &good, 1), NotImplemented);
  gdip.GdipDeleteBrush(brush);
}

}  // namespace
