// Coverage masks through the flat interface: a smoothed mask holds the
// exact share of each pixel the path covers, and painted with a brush it
// inks what filling the path inks, inside the clip; a solid colour through
// masks leaves the pixels cairo's own compositing of it leaves; sizes and
// strides from callers are checked.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <memory>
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

// A figure of four bezier quarters around (x, y) of radius r, turning one
// way or the other.
void AddCircle(TCOPLGDIPlus& gdip, GpPath* p, float x, float y, float radius, float turn) {
  const float k = 0.5523f;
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
}

// A closed figure through the points (x, y) pairs.
void AddPolygon(TCOPLGDIPlus& gdip, GpPath* p, const std::vector<float>& v) {
  gdip.GdipStartPathFigure(p);
  for (size_t i = 2; i + 1 < v.size(); i += 2) gdip.GdipAddPathLine(p, v[i - 2], v[i - 1], v[i], v[i + 1]);
  gdip.GdipClosePathFigure(p);
}

// A glyph-like outline at a fractional origin: a ring of two opposite
// bezier circles and a slanted stem, winding.
GpPath* Ring(TCOPLGDIPlus& gdip, float x, float y, float r) {
  GpPath* p = nullptr;
  gdip.GdipCreatePath(FillModeWinding, &p);
  AddCircle(gdip, p, x, y, r, 1.f);
  AddCircle(gdip, p, x, y, r * 0.6f, -1.f);
  AddPolygon(gdip, p, {x + r * 0.2f, y - r * 1.6f, x + r * 0.5f, y - r * 1.6f, x + r * 0.1f, y + r * 0.3f,
                       x - r * 0.2f, y + r * 0.3f});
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
    // Levels: a smoothed mask is exact where a fill samples each pixel at
    // a grid of points (16 of them for the fast scan), so an edge pixel
    // differs by up to a few grid steps.
    int tolerance;
  } cases[] = {
      {"smooth", SmoothingModeAntiAlias, 20.3f, 30.7f, 9.0f, false, true, 64},
      {"smooth at another fraction", SmoothingModeAntiAlias, 21.85f, 25.1f, 12.5f, false, true, 64},
      {"smooth, clipped", SmoothingModeAntiAlias, 20.3f, 30.7f, 9.0f, true, false, 64},
      {"finest, wider than the fast scan", static_cast<SmoothingMode>(SmoothingModeAntiAlias + 1), 45.4f, 35.2f, 26.0f,
       false, false, 32},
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
    double inkFilled = 0, inkMasked = 0;
    for (int y = 0; y < filled.bitmap.Height(); ++y)
      for (int x = 0; x < filled.bitmap.Width(); ++x) {
        const TRGBQuad a = filled.bitmap.Pixel(x, y), b = masked.bitmap.Pixel(x, y);
        worst = std::max({worst, std::abs(a.rgbRed - b.rgbRed), std::abs(a.rgbGreen - b.rgbGreen),
                          std::abs(a.rgbBlue - b.rgbBlue)});
        if (a.rgbRed != 255) ++inked;
        inkFilled += 255 - a.rgbRed;
        inkMasked += 255 - b.rgbRed;
      }
    EXPECT_LE(worst, c.tolerance);
    EXPECT_GT(inked, 50);
    // As much ink in all, to within the sampling's error along the edges.
    EXPECT_NEAR(inkMasked, inkFilled, inkFilled / 25);
  }
}

// A smoothed mask is the share of each pixel the path covers: a
// rectangle on fractions of pixels, two overlapping squares by either
// fill rule, a triangle's slanted side, and a disc of curves.
TEST_F(GdiPlusCoverageTest, SmoothedMasksHoldTheCoveredShareOfEachPixel) {
  auto inSquare = [](int x, int y, int left, int top) { return x >= left && x < left + 6 && y >= top && y < top + 6; };
  const std::vector<float> square1{10, 10, 16, 10, 16, 16, 10, 16}, square2{13, 13, 19, 13, 19, 19, 13, 19};
  struct Case {
    const char* name;
    GpFillMode mode;
    std::vector<std::vector<float>> polygons;  // closed figures of (x, y) pairs
    bool disc;                                 // and a circle of radius 7 around (27.3, 17.6)
    std::function<double(int, int)> share;     // of pixel (x, y) of the page
    double tolerance;                          // levels
  } cases[] = {
      {"rectangle on fractions", FillModeWinding, {{10.25f, 20.5f, 15.75f, 20.5f, 15.75f, 23.25f, 10.25f, 23.25f}}, false,
       [](int x, int y) {
         const double w = std::max(0.0, std::min(x + 1.0, 15.75) - std::max(double(x), 10.25));
         const double h = std::max(0.0, std::min(y + 1.0, 23.25) - std::max(double(y), 20.5));
         return w * h;
       },
       1},
      {"overlapping squares, winding", FillModeWinding, {square1, square2}, false,
       [&](int x, int y) { return inSquare(x, y, 10, 10) || inSquare(x, y, 13, 13) ? 1.0 : 0.0; }, 0},
      {"overlapping squares, even-odd", FillModeAlternate, {square1, square2}, false,
       [&](int x, int y) { return inSquare(x, y, 10, 10) != inSquare(x, y, 13, 13) ? 1.0 : 0.0; }, 0},
      {"triangle", FillModeWinding, {{10, 6, 14, 10, 10, 10}}, false,
       [](int x, int y) {
         // Below the line from (10, 6) to (14, 10): y > x - 4.
         if (x < 10 || x >= 14 || y < 6 || y >= 10) return 0.0;
         const int d = y - (x - 4);
         return d > 0 ? 1.0 : d == 0 ? 0.5 : 0.0;
       },
       1},
      {"disc", FillModeWinding, {}, true,
       [](int x, int y) {
         // The share of the pixel within radius 7 of (27.3, 17.6), by a fine grid.
         int in = 0;
         for (int i = 0; i < 64; ++i)
           for (int j = 0; j < 64; ++j) {
             const double px = x + (i + 0.5) / 64 - 27.3, py = y + (j + 0.5) / 64 - 17.6;
             in += px * px + py * py <= 49;
           }
         return in / 4096.0;
       },
       // The circle is four cubic curves (within 0.03% of the radius)
       // flattened to a tenth of a pixel: a pixel's share is off by as
       // much at most.
       26},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page page(gdip, SmoothingModeAntiAlias);
    GpPath* path = nullptr;
    gdip.GdipCreatePath(c.mode, &path);
    for (const std::vector<float>& polygon : c.polygons) AddPolygon(gdip, path, polygon);
    if (c.disc) AddCircle(gdip, path, 27.3f, 17.6f, 7, 1.f);
    GpRect bounds;
    ASSERT_EQ(gdip.GdipGetPathCoverageBounds(page.g(), path, &bounds), Ok);
    const INT stride = (bounds.Width + 3) & ~3;
    std::vector<BYTE> data(static_cast<size_t>(stride) * bounds.Height, 0xAA);
    ASSERT_EQ(gdip.GdipGetPathCoverage(page.g(), path, &bounds, data.data(), stride), Ok);
    gdip.GdipDeletePath(path);
    double worst = 0;
    for (int y = 0; y < bounds.Height; ++y)
      for (int x = 0; x < bounds.Width; ++x)
        worst = std::max(worst, std::fabs(data[static_cast<size_t>(y) * stride + x] -
                                          255 * c.share(bounds.X + x, bounds.Y + y)));
    EXPECT_LE(worst, c.tolerance + 0.5);
  }
}

// A solid colour through masks comes out as cairo composites a colour
// through A8 masks, to the level: on a 24-bit page and on a premultiplied
// image with an offset origin, clipped by rectangles on whole pixels, on
// fractions of pixels and by nothing, with masks partly off the surface.
TEST_F(GdiPlusCoverageTest, SolidMasksMatchCairoCompositing) {
  constexpr int kWidth = 64, kHeight = 48;
  struct Rect {
    float x1, y1, x2, y2;
  };
  struct Case {
    const char* name;
    bool image;  // a premultiplied image whose first pixel is device (5, 3)
    ARGB color;
    std::vector<Rect> clip;  // intersected; none: unclipped
  } cases[] = {
      {"opaque black, unclipped", false, 0xFF000000, {}},
      {"opaque colour, whole-pixel clip", false, 0xFF3366CC, {{10, 6, 40, 30}}},
      {"translucent, unclipped", false, 0x80C04020, {}},
      {"faint", false, 0x01FF8040, {}},
      {"no alpha", false, 0x00FFFFFF, {}},
      {"translucent, clip edges within pixels", false, 0xB0208040, {{10.4f, 6.7f, 40.25f, 30.5f}}},
      {"translucent, clip of fractions around the masks", false, 0xB0208040, {{-3.5f, -2.25f, 70.5f, 50.75f}}},
      {"two rectangles", false, 0xFF102030, {{0, 0, 50, 40}, {20, 10, 64, 48}}},
      {"empty clip", false, 0xFF102030, {{0, 0, 50, 40}, {50, 40, 64, 48}}},
      {"image, translucent, unclipped", true, 0x90406080, {}},
      {"image, opaque, whole-pixel clip", true, 0xFF804020, {{12, 8, 44, 36}}},
  };
  // A mask of every level (runs of none and of full included), one of none
  // and one of full; each row's bytes past the width are noise.
  constexpr int kMaskWidth = 37, kMaskHeight = 23, kStride = 40;
  std::vector<BYTE> levels(kStride * kMaskHeight), none(kStride * kMaskHeight), full(kStride * kMaskHeight);
  for (int y = 0; y < kMaskHeight; ++y)
    for (int x = 0; x < kStride; ++x) {
      const size_t i = static_cast<size_t>(y) * kStride + x;
      const bool past = x >= kMaskWidth;
      levels[i] = past ? 0x5A : y < 3 ? 0 : y > 19 ? 255 : static_cast<BYTE>((x * 7 + y * 29) % 256);
      none[i] = past ? 0xA5 : 0;
      full[i] = past ? 0x33 : 255;
    }
  const std::vector<GpCoverage> masks = {
      {levels.data(), kStride, 8, 5, kMaskWidth, kMaskHeight},
      {levels.data(), kStride, -20, -9, kMaskWidth, kMaskHeight},  // off the left and top
      {levels.data(), kStride, 45, 33, kMaskWidth, kMaskHeight},   // off the right and bottom
      {full.data(), kStride, 20, 20, 12, 9},
      {none.data(), kStride, 2, 30, kMaskWidth, kMaskHeight},
      {levels.data(), kStride, 25, 12, kMaskWidth, kMaskHeight},  // over what the first painted
  };
  // Pixels to paint over: every colour level; the image's premultiplied.
  auto background = [&](bool image) {
    std::vector<uint32_t> pixels(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const uint32_t a = image ? static_cast<uint32_t>((x * 11 + y * 5) % 256) : 255;
        const uint32_t r = (x * 37 + y * 3) % 256 * a / 255, g = (x * 5 + y * 41) % 256 * a / 255,
                       b = (x * y) % 256 * a / 255;
        pixels[static_cast<size_t>(y) * kWidth + x] = (a << 24) | (r << 16) | (g << 8) | b;
      }
    return pixels;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int originX = c.image ? 5 : 0, originY = c.image ? 3 : 0;
    // cairo, on pixels of its own.
    std::vector<uint32_t> expected = background(c.image);
    {
      cairo_surface_t* surface = cairo_image_surface_create_for_data(
          reinterpret_cast<unsigned char*>(expected.data()), c.image ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24,
          kWidth, kHeight, kWidth * 4);
      cairo_surface_set_device_offset(surface, -originX, -originY);
      cairo_t* cr = cairo_create(surface);
      for (const Rect& r : c.clip) {
        cairo_rectangle(cr, r.x1, r.y1, r.x2 - r.x1, r.y2 - r.y1);
        cairo_clip(cr);
      }
      cairo_set_source_rgba(cr, ((c.color >> 16) & 0xFF) / 255.0, ((c.color >> 8) & 0xFF) / 255.0,
                            (c.color & 0xFF) / 255.0, (c.color >> 24) / 255.0);
      for (const GpCoverage& m : masks) {
        cairo_surface_t* mask = cairo_image_surface_create_for_data(const_cast<BYTE*>(m.Data), CAIRO_FORMAT_A8,
                                                                    m.Width, m.Height, m.Stride);
        cairo_mask_surface(cr, mask, m.X, m.Y);
        cairo_surface_destroy(mask);
      }
      cairo_destroy(cr);
      cairo_surface_finish(surface);
      cairo_surface_destroy(surface);
    }
    // Ours, through the flat interface.
    std::vector<uint32_t> actual;
    TBitmap page(kWidth, kHeight, TPixelFormat::pf24bit);
    std::vector<uint32_t> imagePixels = background(true);
    GpBitmap* image = nullptr;
    std::unique_ptr<GraphicsOver> over;
    GpGraphics* g = nullptr;
    if (c.image) {
      ASSERT_EQ(gdip.GdipCreateBitmapFromScan0(kWidth, kHeight, kWidth * 4, PixelFormat32bppPARGB,
                                               reinterpret_cast<BYTE*>(imagePixels.data()), &image),
                Ok);
      ASSERT_EQ(gdip.GdipGetImageGraphicsContext(image, &g), Ok);
      ASSERT_EQ(gdip.GdipSetDeviceOrigin(g, originX, originY), Ok);
      gdip.GdipSetPageUnit(g, UnitPixel);
    } else {
      const std::vector<uint32_t> pixels = background(false);
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
          const uint32_t p = pixels[static_cast<size_t>(y) * kWidth + x];
          uint8_t* at = page.ScanLine(y) + 3 * x;
          at[0] = p & 0xFF, at[1] = (p >> 8) & 0xFF, at[2] = (p >> 16) & 0xFF;
        }
      over = std::make_unique<GraphicsOver>(gdip, page);
      g = over->graphics;
    }
    gdip.GdipSetSmoothingMode(g, SmoothingModeAntiAlias);
    for (const Rect& r : c.clip) {
      const GpPointF points[4] = {{r.x1, r.y1}, {r.x2, r.y1}, {r.x2, r.y2}, {r.x1, r.y2}};
      const BYTE types[4] = {0, 1, 1, 0x81};
      GpPath* path = nullptr;
      ASSERT_EQ(gdip.GdipCreatePath2(points, types, 4, FillModeWinding, &path), Ok);
      ASSERT_EQ(gdip.GdipSetClipPath(g, path, CombineModeIntersect), Ok);
      gdip.GdipDeletePath(path);
    }
    GpBrush* brush = nullptr;
    ASSERT_EQ(gdip.GdipCreateSolidFill(c.color, &brush), Ok);
    // Painted in two calls: masks of one call and of the next both count.
    ASSERT_EQ(gdip.GdipFillCoverage(g, brush, masks.data(), 4), Ok);
    ASSERT_EQ(gdip.GdipFillCoverage(g, brush, masks.data() + 4, static_cast<INT>(masks.size()) - 4), Ok);
    gdip.GdipDeleteBrush(brush);
    if (c.image) {
      gdip.GdipDeleteGraphics(g);
      actual = imagePixels;
      gdip.GdipDisposeImage(image);
    } else {
      over->End();
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
          const TRGBQuad q = page.Pixel(x, y);
          actual.push_back(0xFF000000u | (uint32_t{q.rgbRed} << 16) | (uint32_t{q.rgbGreen} << 8) | q.rgbBlue);
        }
    }
    // Every channel the target keeps, exactly; the 24-bit page keeps no alpha.
    const uint32_t kept = c.image ? 0xFFFFFFFFu : 0x00FFFFFFu;
    int differing = 0;
    for (size_t i = 0; i < actual.size(); ++i)
      if (((actual[i] ^ expected[i]) & kept) != 0 && differing++ < 3)
        ADD_FAILURE() << "pixel " << i % kWidth << "," << i / kWidth << ": " << std::hex << actual[i] << " != "
                      << expected[i];
    EXPECT_EQ(differing, 0);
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

// Masks of every width up to a few blocks of pixels, ending at the right
// edge of the surface, a few pixels short of it and at its left: the
// pixels past each row's end (and past its mask's width, where the mask
// holds noise) stay as they are, and those under it come out as cairo's.
TEST_F(GdiPlusCoverageTest, SolidMasksOfEveryWidthMatchCairo) {
  constexpr int kWidth = 29, kHeight = 5, kStride = 32;
  for (const ARGB color : {ARGB{0xFF000000}, ARGB{0xFF3366CC}, ARGB{0xA0C04020}}) {
    for (int width = 1; width <= 24; ++width) {
      for (const int x : {kWidth - width, std::max(0, kWidth - width - 3), 0}) {
        SCOPED_TRACE(testing::Message() << std::hex << color << std::dec << ", " << width << " wide at " << x);
        std::vector<BYTE> mask(kStride * 3);
        for (int y = 0; y < 3; ++y)
          for (int i = 0; i < kStride; ++i)
            mask[y * kStride + i] = i >= width ? 0x77 : static_cast<BYTE>(y == 0 ? 255 : y == 1 ? (i * 53 + 7) % 256 : (i % 3 ? 0 : 200));
        auto background = [&] {
          std::vector<uint32_t> pixels(kWidth * kHeight);
          for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x030507u);
          return pixels;
        };
        const GpCoverage m{mask.data(), kStride, x, 1, width, 3};
        std::vector<uint32_t> expected = background();
        {
          cairo_surface_t* surface = cairo_image_surface_create_for_data(
              reinterpret_cast<unsigned char*>(expected.data()), CAIRO_FORMAT_ARGB32, kWidth, kHeight, kWidth * 4);
          cairo_t* cr = cairo_create(surface);
          cairo_set_source_rgba(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                                (color & 0xFF) / 255.0, (color >> 24) / 255.0);
          cairo_surface_t* a8 =
              cairo_image_surface_create_for_data(mask.data(), CAIRO_FORMAT_A8, width, 3, kStride);
          cairo_mask_surface(cr, a8, x, 1);
          cairo_surface_destroy(a8);
          cairo_destroy(cr);
          cairo_surface_finish(surface);
          cairo_surface_destroy(surface);
        }
        std::vector<uint32_t> actual = background();
        GpBitmap* image = nullptr;
        ASSERT_EQ(gdip.GdipCreateBitmapFromScan0(kWidth, kHeight, kWidth * 4, PixelFormat32bppPARGB,
                                                 reinterpret_cast<BYTE*>(actual.data()), &image),
                  Ok);
        GpGraphics* g = nullptr;
        ASSERT_EQ(gdip.GdipGetImageGraphicsContext(image, &g), Ok);
        gdip.GdipSetPageUnit(g, UnitPixel);
        GpBrush* brush = nullptr;
        ASSERT_EQ(gdip.GdipCreateSolidFill(color, &brush), Ok);
        ASSERT_EQ(gdip.GdipFillCoverage(g, brush, &m, 1), Ok);
        gdip.GdipDeleteBrush(brush);
        gdip.GdipDeleteGraphics(g);
        gdip.GdipDisposeImage(image);
        int differing = 0;
        for (size_t i = 0; i < actual.size(); ++i)
          if (actual[i] != expected[i] && differing++ < 3)
            ADD_FAILURE() << "pixel " << i % kWidth << "," << i / kWidth << ": " << std::hex << actual[i]
                          << " != " << expected[i];
        EXPECT_EQ(differing, 0);
      }
    }
  }
}

}  // namespace
