// Coverage masks in GDI+ mode: a smoothed mask holds the exact share of
// each pixel the outline covers, and painted in the fill colour it inks
// what filling the outline inks, inside the clip; the colour through masks
// leaves the pixels cairo's own compositing of it leaves; masks that cannot
// stand for a fill are refused.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <vector>

#include "Canvas.h"
#include "CorvanPDFLibraryGDIPlus.h"
#include "CorvanPDFLibraryPigmora.h"
#include "Graphics.h"

namespace {

// Points and GDI+ point types of an outline.
struct Outline {
  std::vector<GpPointF> points;
  std::vector<uint8_t> types;
  void Polygon(const std::vector<float>& v) {
    for (size_t i = 0; i + 1 < v.size(); i += 2) {
      points.push_back(GpPointF{v[i], v[i + 1]});
      types.push_back(i == 0 ? 0 : 1);
    }
    types.back() |= 0x80;
  }
  // Four bezier quarters around (x, y), turning one way or the other.
  void Circle(float x, float y, float radius, float turn) {
    const float k = 0.5523f;
    points.push_back(GpPointF{x + radius, y});
    types.push_back(0);
    for (int i = 0; i < 4; ++i) {
      const double a = turn * i * M_PI / 2, b = turn * (i + 1) * M_PI / 2;
      const float ax = static_cast<float>(std::cos(a)), ay = static_cast<float>(std::sin(a));
      const float bx = static_cast<float>(std::cos(b)), by = static_cast<float>(std::sin(b));
      points.push_back(GpPointF{x + radius * (ax - turn * k * ay), y + radius * (ay + turn * k * ax)});
      points.push_back(GpPointF{x + radius * (bx + turn * k * by), y + radius * (by - turn * k * bx)});
      points.push_back(GpPointF{x + radius * bx, y + radius * by});
      types.insert(types.end(), {3, 3, 3});
    }
    types.back() |= 0x80;
  }
};

// A glyph-like outline: a ring of two opposite circles and a slanted stem.
Outline Ring(float x, float y, float r) {
  Outline o;
  o.Circle(x, y, r, 1.f);
  o.Circle(x, y, r * 0.6f, -1.f);
  o.Polygon({x + r * 0.2f, y - r * 1.6f, x + r * 0.5f, y - r * 1.6f, x + r * 0.1f, y + r * 0.3f, x - r * 0.2f,
             y + r * 0.3f});
  return o;
}

// GDI+ mode over a 32-bit page of every colour level (or white); or over
// a 24-bit page whose pixels the engine paints itself where it can (its
// layers enabled).
struct Page {
  explicit Page(bool white = true, TPixelFormat format = TPixelFormat::pf32bit) : bitmap{kWidth, kHeight, format} {
    const int bytes = format == TPixelFormat::pf32bit ? 4 : 3;
    for (int y = 0; y < kHeight; ++y) {
      uint8_t* row = bitmap.ScanLine(y);
      for (int x = 0; x < kWidth; ++x) {
        const uint32_t c = white ? 0xFFFFFFu : Background(x, y);
        row[bytes * x] = c & 0xFF, row[bytes * x + 1] = (c >> 8) & 0xFF, row[bytes * x + 2] = (c >> 16) & 0xFF;
        if (bytes == 4) row[4 * x + 3] = 0xFF;
      }
    }
    TGDIPlusSettings s;
    InitGDIPlusSettings(s);
    p.StartGDIPlus(&canvas, s);
    if (format == TPixelFormat::pf24bit) p.EnableLayers(&bitmap);
  }
  static uint32_t Background(int x, int y) {
    return (uint32_t((x * 37 + y * 3) % 256) << 16) | (uint32_t((x * 5 + y * 41) % 256) << 8) | uint32_t((x * y) % 256);
  }
  void Colour(uint32_t argb) {
    p.SetFillColor(static_cast<int32_t>(((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16)));
    p.SetFillAlpha((argb >> 24) / 255.0);
  }
  // Intersects the clip with the closed polygon.
  void Clip(const std::vector<float>& v) {
    Outline o;
    o.Polygon(v);
    GpPath* path = nullptr;
    ASSERT_EQ(p.GDIPlus->GdipCreatePath2(o.points.data(), o.types.data(), static_cast<INT>(o.points.size()),
                                         FillModeWinding, &path),
              Ok);
    ASSERT_EQ(p.GDIPlus->GdipSetClipPath(p.Graphics, path, CombineModeIntersect), Ok);
    p.GDIPlus->GdipDeletePath(path);
  }
  // Fills the outline as a path, with the fill colour.
  void Fill(const Outline& o) {
    GpPath* path = nullptr;
    GpBrush* brush = nullptr;
    ASSERT_EQ(p.GDIPlus->GdipCreatePath2(o.points.data(), o.types.data(), static_cast<INT>(o.points.size()),
                                         FillModeWinding, &path),
              Ok);
    ASSERT_EQ(p.GDIPlus->GdipCreateSolidFill(p.FillARGB(), &brush), Ok);
    EXPECT_EQ(p.GDIPlus->GdipFillPath(p.Graphics, brush, path), Ok);
    p.GDIPlus->GdipDeleteBrush(brush);
    p.GDIPlus->GdipDeletePath(path);
  }
  uint32_t Pixel(int x, int y) const {
    const TRGBQuad q = bitmap.Pixel(x, y);
    return (uint32_t{q.rgbRed} << 16) | (uint32_t{q.rgbGreen} << 8) | q.rgbBlue;
  }
  static constexpr int kWidth = 90, kHeight = 60;
  TBitmap bitmap;
  TBitmapCanvas canvas{bitmap};
  TPDFPigmora p;
};

TEST(PigmoraCoverageTest, MasksCoverWhatFillsCover) {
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page filled, masked;
    for (Page* page : {&filled, &masked}) {
      ASSERT_EQ(page->p.Mode, TPDFPigmora::kModeGDIPlus);
      page->p.GDIPlus->GdipSetSmoothingMode(page->p.Graphics, c.smoothing);
      page->Colour(0xC0204080);
      if (c.clip) page->Clip({10.5f, 5, 50.5f, 5, 30, 55});
    }
    const Outline ring = Ring(c.x, c.y, c.r);
    filled.Fill(ring);
    if (c.twice) filled.Fill(Ring(c.x + 45, c.y, c.r));
    GpRect bounds;
    std::vector<uint8_t> data;
    int32_t stride = 0;
    ASSERT_TRUE(masked.p.PathCoverage(ring.points, ring.types, bounds, data, stride));
    ASSERT_GT(bounds.Width, 0);
    // Painted twice, half a page apart: the mask is placed where asked.
    const TCoverageMask masks[2] = {{data.data(), stride, bounds.X, bounds.Y, bounds.Width, bounds.Height},
                                 {data.data(), stride, bounds.X + 45, bounds.Y, bounds.Width, bounds.Height}};
    ASSERT_TRUE(masked.p.FillCoverage(masks, c.twice ? 2 : 1));
    int worst = 0, inked = 0;
    double inkFilled = 0, inkMasked = 0;
    for (int y = 0; y < Page::kHeight; ++y)
      for (int x = 0; x < Page::kWidth; ++x) {
        const uint32_t a = filled.Pixel(x, y), b = masked.Pixel(x, y);
        for (int shift : {0, 8, 16})
          worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
        if ((a >> 16) != 255) ++inked;
        inkFilled += 255 - (a >> 16);
        inkMasked += 255 - (b >> 16);
      }
    EXPECT_LE(worst, c.tolerance);
    EXPECT_GT(inked, 50);
    // As much ink in all, to within the sampling's error along the edges.
    EXPECT_NEAR(inkMasked, inkFilled, inkFilled / 25);
  }
}

// A smoothed mask is the share of each pixel the outline covers: a
// rectangle on fractions of pixels, two overlapping squares, a triangle's
// slanted side, and a disc of curves; with pixel centres on whole
// coordinates, everything lies half a pixel further on.
TEST(PigmoraCoverageTest, SmoothedMasksHoldTheCoveredShareOfEachPixel) {
  auto inSquare = [](double x, double y, int left, int top) {
    return x >= left && x < left + 6 && y >= top && y < top + 6;
  };
  struct Case {
    const char* name;
    std::vector<std::vector<float>> polygons;  // closed figures of (x, y) pairs
    bool disc;                                 // and a circle of radius 7 around (27.3, 17.6)
    std::function<double(double, double)> share;  // of the pixel from (x, y) on
    double tolerance;                          // levels
    bool anywhere = false;  // share measures pixels off whole coordinates too
  } cases[] = {
      {"rectangle on fractions", {{10.25f, 20.5f, 15.75f, 20.5f, 15.75f, 23.25f, 10.25f, 23.25f}}, false,
       [](double x, double y) {
         const double w = std::max(0.0, std::min(x + 1.0, 15.75) - std::max(x, 10.25));
         const double h = std::max(0.0, std::min(y + 1.0, 23.25) - std::max(y, 20.5));
         return w * h;
       },
       1, true},
      {"overlapping squares",
       {{10, 10, 16, 10, 16, 16, 10, 16}, {13, 13, 19, 13, 19, 19, 13, 19}},
       false,
       [&](double x, double y) { return inSquare(x, y, 10, 10) || inSquare(x, y, 13, 13) ? 1.0 : 0.0; },
       0},
      {"triangle", {{10, 6, 14, 10, 10, 10}}, false,
       [](double x, double y) {
         // Below the line from (10, 6) to (14, 10): y > x - 4.
         if (x < 10 || x >= 14 || y < 6 || y >= 10) return 0.0;
         const double d = y - (x - 4);
         return d > 0 ? 1.0 : d == 0 ? 0.5 : 0.0;
       },
       1},
      {"disc", {}, true,
       [](double x, double y) {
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
       26, true},
  };
  for (const PixelOffsetMode offset : {PixelOffsetModeHalf, PixelOffsetModeNone}) {
    const double shift = offset == PixelOffsetModeHalf ? 0 : 0.5;
    for (const Case& c : cases) {
      if (shift != 0 && !c.anywhere) continue;
      SCOPED_TRACE(testing::Message() << c.name << ", offset mode " << offset);
      Page page;
      ASSERT_EQ(page.p.Mode, TPDFPigmora::kModeGDIPlus);
      page.p.GDIPlus->GdipSetPixelOffsetMode(page.p.Graphics, offset);
      Outline o;
      for (const std::vector<float>& polygon : c.polygons) o.Polygon(polygon);
      if (c.disc) o.Circle(27.3f, 17.6f, 7, 1.f);
      GpRect bounds;
      std::vector<uint8_t> data;
      int32_t stride = 0;
      ASSERT_TRUE(page.p.PathCoverage(o.points, o.types, bounds, data, stride));
      double worst = 0, inside = 0;
      for (int y = bounds.Y - 2; y < bounds.Y + bounds.Height + 2; ++y)
        for (int x = bounds.X - 2; x < bounds.X + bounds.Width + 2; ++x) {
          const bool held = x >= bounds.X && x < bounds.X + bounds.Width && y >= bounds.Y && y < bounds.Y + bounds.Height;
          const double got = held ? data[static_cast<size_t>(y - bounds.Y) * stride + (x - bounds.X)] : 0;
          const double want = 255 * c.share(x - shift, y - shift);
          worst = std::max(worst, std::fabs(got - want));
          inside += got;
        }
      EXPECT_LE(worst, c.tolerance + 0.5);
      EXPECT_GT(inside, 0);
    }
  }
}

// The colour through masks comes out as cairo composites a colour through
// A8 masks, to the level, clipped by rectangles on whole pixels, on
// fractions of pixels and by nothing, with masks partly off the page, in
// one call and in several, with masks of every width up to a few blocks of
// pixels (the pixels past each mask stay as they are), and with masks that
// ink the same pixels again and again, in order: through GDI+'s drawing of
// pictures on a page the engine cannot reach, and straight into the pixels
// of a page it holds, of a layer moved on it and of the page's own group
// (through the clip's coverage where it cuts pixels the masks reach).
TEST(PigmoraCoverageTest, ColourThroughMasksMatchesCairoCompositing) {
  // Polygons of (x, y) pairs; a rectangle from its corners.
  using Polygon = std::vector<float>;
  auto box = [](float x1, float y1, float x2, float y2) { return Polygon{x1, y1, x2, y1, x2, y2, x1, y2}; };
  // Where the clip cuts pixels the masks reach, GDI+ masks a clip of any
  // other shape than upright rectangles as it covers outlines, a few levels
  // off cairo's own clip along its edges (slanted): there the masks painted
  // straight into the page leave what GDI+ leaves drawing them as pictures
  // through the same clip, to the level. A picture GDI+ draws through a clip that cuts
  // pixels is rounded twice, to within 3 levels.
  struct Case {
    const char* name;
    uint32_t color;
    std::vector<Polygon> clip;  // intersected; none: unclipped
    bool cuts = false, slanted = false;
  } cases[] = {
      {"opaque black, unclipped", 0xFF000000, {}},
      {"opaque colour, whole-pixel clip", 0xFF3366CC, {box(10, 6, 40, 30)}},
      {"translucent, unclipped", 0x80C04020, {}},
      {"faint", 0x01FF8040, {}},
      {"no alpha", 0x00FFFFFF, {}},
      {"translucent, clip edges within pixels", 0xB0208040, {box(10.4f, 6.7f, 40.25f, 30.5f)}, true},
      {"translucent, clip of fractions around the masks", 0xB0208040, {box(-3.5f, -2.25f, 95.5f, 62.75f)}},
      {"two rectangles", 0xFF102030, {box(0, 0, 50, 40), box(20, 10, 90, 60)}},
      {"empty clip", 0xFF102030, {box(0, 0, 50, 40), box(50, 40, 90, 60)}},
      {"translucent, slanted clip", 0xB0208040, {{6.3f, 3.1f, 70.6f, 12.2f, 58.2f, 57.4f, 2.5f, 40.9f}}, true, true},
      {"opaque, slanted clip within a rectangle",
       0xFF3366CC,
       {box(10, 6, 80, 50), {30.5f, 0, 89.7f, 30.2f, 30.5f, 59.5f, 0.4f, 30.2f}},
       true,
       true},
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
  std::vector<TCoverageMask> masks = {
      {levels.data(), kStride, 8, 5, kMaskWidth, kMaskHeight},
      {levels.data(), kStride, -20, -9, kMaskWidth, kMaskHeight},  // off the left and top
      {levels.data(), kStride, 70, 45, kMaskWidth, kMaskHeight},   // off the right and bottom
      {full.data(), kStride, 20, 20, 12, 9},
      {none.data(), kStride, 2, 30, kMaskWidth, kMaskHeight},
      {levels.data(), kStride, 25, 12, kMaskWidth, kMaskHeight},  // over what the first painted
  };
  // Masks of every width from 1 to 24, ending at the page's right edge.
  for (int width = 1; width <= 24; ++width)
    masks.push_back(TCoverageMask{levels.data() + 4 * kStride, kStride, Page::kWidth - width, 52, width, 3});
  // Seven masks inking the same pixels in turn, a pixel apart.
  for (int i = 0; i < 7; ++i)
    masks.push_back(TCoverageMask{levels.data() + 6 * kStride, kStride, 40 + i % 2, 30, 12, 6});
  // Pixel centres on halves and on whole coordinates: masks are device
  // pixels either way.
  enum class Target { Picture, Page, Layer, PageGroup };
  // The layer holds the page pixels from (2, 1) to (81, 56): painting
  // beyond them is dropped.
  const double reach[4] = {3, 2, 80, 55};
  const Polygon layerBox = box(2, 1, 81, 56);
  // The pixels of the pictures GDI+ drew, by offset mode and case.
  std::vector<uint32_t> drawn[2][std::size(cases)];
  for (const Target target : {Target::Picture, Target::Page, Target::Layer, Target::PageGroup})
  for (const PixelOffsetMode offset : {PixelOffsetModeHalf, PixelOffsetModeNone}) {
    for (const Case& c : cases) {
      std::vector<uint32_t>& gdiplus = drawn[offset == PixelOffsetModeHalf][&c - cases];
      SCOPED_TRACE(testing::Message() << c.name << ", offset mode " << offset << ", target " << int(target));
      Page page(false, target == Target::Picture ? TPixelFormat::pf32bit : TPixelFormat::pf24bit);
      ASSERT_EQ(page.p.Mode, TPDFPigmora::kModeGDIPlus);
      if (target == Target::Layer) {
        ASSERT_TRUE(page.p.BeginLayer(true, false, reach));
      }
      // The group is painted over nothing, then put onto white.
      const bool group = target == Target::PageGroup;
      if (group) {
        ASSERT_TRUE(page.bitmap.ClearWideRows() != nullptr && page.p.BeginPageGroup());
      }
      page.p.GDIPlus->GdipSetPixelOffsetMode(page.p.Graphics, offset);
      page.Colour(c.color);
      for (const Polygon& v : c.clip) page.Clip(v);
      // Painted in two calls: masks of one call and of the next both count.
      ASSERT_TRUE(page.p.FillCoverage(masks.data(), 4));
      ASSERT_TRUE(page.p.FillCoverage(masks.data() + 4, static_cast<int32_t>(masks.size()) - 4));
      const bool pictures = (c.color >> 24) != 0 && target == Target::Picture;
      EXPECT_EQ(page.p.CoveragePicture != nullptr, pictures);
      PixelOffsetMode after = PixelOffsetModeDefault;
      page.p.GDIPlus->GdipGetPixelOffsetMode(page.p.Graphics, &after);
      EXPECT_EQ(after, offset);
      if (target == Target::Layer || group) page.p.EndLayer(1, 0, nullptr);
      std::vector<Polygon> clip = c.clip;
      if (target == Target::Layer) clip.push_back(layerBox);
      // cairo, on pixels of its own.
      std::vector<uint32_t> expected(Page::kWidth * Page::kHeight);
      for (int y = 0; y < Page::kHeight; ++y)
        for (int x = 0; x < Page::kWidth; ++x)
          expected[static_cast<size_t>(y) * Page::kWidth + x] = group ? 0 : Page::Background(x, y);
      cairo_surface_t* surface = cairo_image_surface_create_for_data(
          reinterpret_cast<unsigned char*>(expected.data()), group ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24,
          Page::kWidth, Page::kHeight, Page::kWidth * 4);
      cairo_t* cr = cairo_create(surface);
      for (const Polygon& v : clip) {
        for (size_t i = 0; i + 1 < v.size(); i += 2) cairo_line_to(cr, v[i], v[i + 1]);
        cairo_close_path(cr);
        cairo_clip(cr);
      }
      const uint32_t argb = page.p.FillARGB();
      cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                            (argb >> 24) / 255.0);
      for (const TCoverageMask& m : masks) {
        cairo_surface_t* mask = cairo_image_surface_create_for_data(const_cast<BYTE*>(m.Data), CAIRO_FORMAT_A8,
                                                                    m.Width, m.Height, m.Stride);
        cairo_mask_surface(cr, mask, m.X, m.Y);
        cairo_surface_destroy(mask);
      }
      cairo_destroy(cr);
      cairo_surface_finish(surface);
      cairo_surface_destroy(surface);
      // Onto white: each premultiplied channel and the white its alpha
      // leaves.
      if (group)
        for (uint32_t& v : expected) {
          const uint32_t white = 255 - (v >> 24);
          v = (std::min(((v >> 16) & 0xFF) + white, 255u) << 16) | (std::min(((v >> 8) & 0xFF) + white, 255u) << 8) |
              std::min((v & 0xFF) + white, 255u);
        }
      const int tolerance = c.slanted ? 6 : target == Target::Picture && c.cuts ? 3 : 0;
      int differing = 0;
      for (int y = 0; y < Page::kHeight; ++y)
        for (int x = 0; x < Page::kWidth; ++x) {
          const uint32_t want = expected[static_cast<size_t>(y) * Page::kWidth + x] & 0xFFFFFF, got = page.Pixel(x, y);
          if (target == Target::Picture) gdiplus.push_back(got);
          const uint32_t drawnThere = target == Target::Page ? gdiplus[static_cast<size_t>(y) * Page::kWidth + x] : got;
          int offDrawn = 0;
          for (int shift : {0, 8, 16})
            offDrawn = std::max(offDrawn, std::abs(int((got >> shift) & 0xFF) - int((drawnThere >> shift) & 0xFF)));
          if (c.slanted && offDrawn > 1 && differing++ < 3)
            ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got << " != GDI+'s "
                          << gdiplus[static_cast<size_t>(y) * Page::kWidth + x];
          int off = 0;
          for (int shift : {0, 8, 16})
            off = std::max(off, std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)));
          if (off > tolerance && differing++ < 3)
            ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got << " != " << want;
        }
      EXPECT_EQ(differing, 0);
    }
  }
}

// What is drawn after masks does not depend on how they were painted: a
// clip set next is cut with the smoothing then in force, after masks
// painted straight into the pixels of the page or of a layer as after
// pictures of them, though the call before the masks was not smoothed.
TEST(PigmoraCoverageTest, DrawingAfterMasksIsAlikeHoweverTheyWerePainted) {
  constexpr int kSide = 16, kStride = 16;
  std::vector<BYTE> levels(kStride * kSide);
  for (size_t i = 0; i < levels.size(); ++i) levels[i] = static_cast<BYTE>(i * 13 % 256);
  const TCoverageMask mask{levels.data(), kStride, 30, 20, kSide, kSide};
  Outline unsmoothed, clipped;
  unsmoothed.Polygon({2, 2, 20, 3, 4, 15});
  clipped.Polygon({5, 3, 80, 25, 12, 55});
  std::vector<uint32_t> first;
  for (const bool layer : {false, false, true}) {
    // Pictures on a 32-bit page first, then straight into the pixels.
    const bool pictures = first.empty();
    SCOPED_TRACE(testing::Message() << "pictures " << pictures << ", layer " << layer);
    Page page(false, pictures ? TPixelFormat::pf32bit : TPixelFormat::pf24bit);
    ASSERT_EQ(page.p.Mode, TPDFPigmora::kModeGDIPlus);
    if (layer) {
      ASSERT_TRUE(page.p.BeginLayer(true, false, nullptr));
    }
    page.Colour(0xFF204080);
    page.p.GDIPlus->GdipSetSmoothingMode(page.p.Graphics, SmoothingModeNone);
    page.Fill(unsmoothed);
    page.p.GDIPlus->GdipSetSmoothingMode(page.p.Graphics, SmoothingModeAntiAlias);
    page.Colour(0xC0A03010);
    ASSERT_TRUE(page.p.FillCoverage(&mask, 1));
    EXPECT_EQ(page.p.CoveragePicture != nullptr, pictures);
    page.Clip({10.5f, 6.25f, 60.75f, 6.25f, 60.75f, 40.5f, 10.5f, 40.5f});
    page.Colour(0xFF10C060);
    page.Fill(clipped);
    if (layer) page.p.EndLayer(1, 0, nullptr);
    std::vector<uint32_t> pixels;
    for (int y = 0; y < Page::kHeight; ++y)
      for (int x = 0; x < Page::kWidth; ++x) pixels.push_back(page.Pixel(x, y));
    if (pictures) {
      first = pixels;
      continue;
    }
    int differing = 0;
    for (size_t i = 0; i < pixels.size(); ++i)
      if (pixels[i] != first[i] && differing++ < 3)
        ADD_FAILURE() << "pixel " << i % Page::kWidth << "," << i / Page::kWidth << ": " << std::hex << pixels[i]
                      << " != " << first[i];
    EXPECT_EQ(differing, 0);
  }
}

TEST(PigmoraCoverageTest, RefusesWhatAMaskCannotHold) {
  Page page;
  ASSERT_EQ(page.p.Mode, TPDFPigmora::kModeGDIPlus);
  GpRect bounds;
  std::vector<uint8_t> data;
  int32_t stride = 0;
  // Wider than the fast scan takes in one piece: the fill cuts it into
  // strips, a mask does not stand for it; nor for a fill far off, or one
  // that is not smoothed.
  EXPECT_FALSE(page.p.PathCoverage(Ring(40, 30, 35).points, Ring(40, 30, 35).types, bounds, data, stride));
  const Outline far = Ring(1e30f, 30, 5);
  EXPECT_FALSE(page.p.PathCoverage(far.points, far.types, bounds, data, stride));
  const Outline ring = Ring(20, 20, 5);
  page.p.GDIPlus->GdipSetSmoothingMode(page.p.Graphics, SmoothingModeNone);
  EXPECT_FALSE(page.p.PathCoverage(ring.points, ring.types, bounds, data, stride));
  page.p.GDIPlus->GdipSetSmoothingMode(page.p.Graphics, SmoothingModeAntiAlias);
  EXPECT_TRUE(page.p.PathCoverage({}, {}, bounds, data, stride));
  EXPECT_EQ(bounds.Width, 0);
  EXPECT_FALSE(page.p.PathCoverage(ring.points, {}, bounds, data, stride));
}

// Hostile masks are refused whichever way they would be painted.
TEST(PigmoraCoverageTest, RefusesHostileMasks) {
  std::vector<BYTE> bytes(64 * 64);
  const TCoverageMask bad[] = {{bytes.data(), 6, 0, 0, 6, 6},
                               {nullptr, 8, 0, 0, 8, 8},
                               {bytes.data(), 8, 0, 0, 0, 8},
                               {bytes.data(), 8000, 0, 0, 5000, 1},
                               {bytes.data(), 8, 0, 0, -8, 8},
                               {bytes.data(), 8, 0, 0, 8, -8},
                               {bytes.data(), -8, 0, 0, 8, 8},
                               {bytes.data(), 8, 2147483640, 0, 8, 8},
                               {bytes.data(), 8, 0, -2147483647, 8, 8}};
  for (const TPixelFormat format : {TPixelFormat::pf32bit, TPixelFormat::pf24bit}) {
    SCOPED_TRACE(int(format));
    Page page(true, format);
    ASSERT_EQ(page.p.Mode, TPDFPigmora::kModeGDIPlus);
    page.Colour(0xFF000000);
    for (const TCoverageMask& mask : bad) EXPECT_FALSE(page.p.FillCoverage(&mask, 1));
    EXPECT_TRUE(page.p.FillCoverage(nullptr, 0));
    // Far off the page, a mask paints nothing.
    const TCoverageMask away{bytes.data(), 8, -1000000, 1000000, 8, 8};
    EXPECT_TRUE(page.p.FillCoverage(&away, 1));
    // A copy clears what a mask leaves out: it is filled as a path.
    page.p.GDIPlus->GdipSetCompositingMode(page.p.Graphics, CompositingModeSourceCopy);
    const TCoverageMask good{bytes.data(), 8, 0, 0, 8, 8};
    EXPECT_FALSE(page.p.FillCoverage(&good, 1));
  }
}

// A picture's place on the page: its upper-left, upper-right and
// lower-left corners in device pixels, and whether the engine paints it
// there itself.
struct TPlacement {
  const char* name;
  double x1, y1, x2, y2, x3, y3;
  bool inPlace = true;
};

// Draws the W x H premultiplied Pixels at each placement, at both picture
// qualities, with and without a clip of whole pixels, on a page whose pixels
// the engine holds and on one GDI+ holds itself: the engine paints the
// placements marked in place itself (GDI+ none), and no pixel of its page is
// more than 3 levels from GDI+'s (GDI+ weighs bilinear samples in 128ths).
void ExpectPaintedInPlaceAsGDIPlusDraws(const std::vector<uint32_t>& Pixels, int W, int H,
                                        const std::vector<TPlacement>& Placements) {
  for (const bool highQuality : {false, true}) {
    for (const bool clipped : {false, true}) {
      for (const TPlacement& c : Placements) {
        SCOPED_TRACE(testing::Message() << c.name << (highQuality ? ", high quality" : "") << (clipped ? ", clipped" : ""));
        Page engine(false, TPixelFormat::pf24bit), gdiplus(false, TPixelFormat::pf32bit);
        for (Page* page : {&engine, &gdiplus}) {
          TGDIPlusSettings s;
          InitGDIPlusSettings(s);
          s.HighQualityImages = highQuality;
          page->p.Settings = s;
          if (clipped) page->Clip({10, 6, 60, 6, 60, 40, 10, 40});
          ASSERT_TRUE(page->p.DrawPixelsOnPoints(reinterpret_cast<const uint8_t*>(Pixels.data()), W, H, c.x1, c.y1,
                                                 c.x2, c.y2, c.x3, c.y3));
        }
        EXPECT_EQ(engine.p.PicturesPaintedInPlace, c.inPlace ? 1 : 0);
        EXPECT_EQ(gdiplus.p.PicturesPaintedInPlace, 0);
        int most = 0, differing = 0;
        for (int y = 0; y < Page::kHeight; ++y)
          for (int x = 0; x < Page::kWidth; ++x) {
            const uint32_t a = engine.Pixel(x, y), b = gdiplus.Pixel(x, y);
            int d = 0;
            for (const int shift : {0, 8, 16})
              d = std::max(d, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
            most = std::max(most, d);
            differing += d > 3;
          }
        EXPECT_EQ(differing, 0) << "most " << most;
      }
    }
  }
}

// Pictures drawn enlarged and upright onto a page whose pixels the engine
// holds are painted there by the engine, and come out as GDI+ draws them
// onto a page it holds itself: by their nearest samples (the default
// quality) or bilinear (pictures of high quality), with translucent pixels
// over what is there, mirrored either way, at places between pixels, under
// a clip of whole pixels.
TEST(PigmoraCoverageTest, EnlargedUprightPicturesPaintedInPlaceAsGDIPlusDrawsThem) {
  // 7 x 5 premultiplied pixels, opaque but for a translucent corner.
  constexpr int kW = 7, kH = 5;
  std::vector<uint32_t> pixels(kW * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint32_t a = x >= 5 && y >= 3 ? 0x80 : 0xFF;
      const auto ch = [&](int v) { return static_cast<uint32_t>(v % 256) * a / 255; };
      pixels[static_cast<size_t>(y) * kW + x] = a << 24 | ch(x * 37 + 20) << 16 | ch(y * 59 + 10) << 8 | ch(x * y * 23);
    }
  const std::vector<TPlacement> placements = {
      {"upright", 3.3, 2.6, 75.1, 2.6, 3.3, 51.4},
      {"mirrored across", 80.2, 1.7, 10.9, 1.7, 80.2, 57.3},
      {"upside down", 5.4, 58.2, 66.8, 58.2, 5.4, 4.1},
      {"larger one way only", 12.25, 20.5, 81.75, 20.5, 12.25, 25.5},
  };
  ExpectPaintedInPlaceAsGDIPlusDraws(pixels, kW, kH, placements);
}


// Pictures reduced enough that GDI+ averages them through its general
// composite (up to the most it averages whole), and pictures laid pixel for
// pixel, upright or mirrored, are painted straight into the page's pixels
// as GDI+ draws them: each pixel the mean of the samples under it, or the
// samples themselves; slight reductions, pictures between pixels and
// pictures reduced further stay with GDI+.
TEST(PigmoraCoverageTest, ReducedAndOneToOneUprightPicturesPaintedInPlaceAsGDIPlusDrawsThem) {
  // 64 x 48 premultiplied pixels of fine detail, opaque but for a
  // translucent band.
  constexpr int kW = 64, kH = 48;
  std::vector<uint32_t> pixels(kW * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint32_t a = y >= 40 ? 0x90 : 0xFF;
      const auto ch = [&](int v) { return static_cast<uint32_t>(v % 256) * a / 255; };
      pixels[static_cast<size_t>(y) * kW + x] =
          a << 24 | ch(x * 53 + y * 7) << 16 | ch((x ^ y) * 29 + 10) << 8 | ch(x * y * 13 + (x & 1) * 120);
    }
  const std::vector<TPlacement> placements = {
      {"halved", 4.3, 3.6, 36.3, 3.6, 4.3, 27.6, true},
      {"reduced to a third", 10.7, 5.2, 31.9, 5.2, 10.7, 21.1, true},
      {"reduced, mirrored across and upside down", 70.4, 50.5, 40.1, 50.5, 70.4, 20.25, true},
      {"reduced one way, enlarged the other", 2.5, 30.5, 25.75, 30.5, 2.5, 58.5, true},
      {"one to one on whole pixels", 13, 7, 77, 7, 13, 55, true},
      {"one to one mirrored", 80, 4, 16, 4, 80, 52, true},
      // Read bilinear by GDI+'s quick path, and averaged in part by it.
      {"one to one between pixels", 12.4, 6.7, 76.4, 6.7, 12.4, 54.7, false},
      {"reduced slightly", 3.5, 2.5, 59.5, 2.5, 3.5, 44.5, false},
      {"reduced beyond what GDI+ averages", 5, 5, 8.5, 5, 5, 7.5, false},
  };
  ExpectPaintedInPlaceAsGDIPlusDraws(pixels, kW, kH, placements);
}

}  // namespace
