// The rasteriser through its interface: coverage measured by area against
// the exact areas, masks trimmed to their ink, thin strokes holding the ink
// of their length times their width, and colour painted through coverage
// (and upright boxes, in a colour or a tiled picture) against the
// compositing arithmetic worked out pixel by pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "CorvanPDFLibraryRaster.h"

namespace {

using raster::Pt;

// A closed figure through the points.
struct TFigure {
  std::vector<Pt> Points;
  std::vector<uint8_t> Types;
};

void AddPolygon(TFigure& f, std::initializer_list<Pt> corners) {
  bool first = true;
  for (const Pt& p : corners) {
    f.Points.push_back(p);
    f.Types.push_back(first ? raster::kPointStart : raster::kPointLine);
    first = false;
  }
  f.Types.back() |= raster::kPointClose;
}

std::vector<uint8_t> Measure(const TFigure& f, const raster::PixelBox& box, bool evenOdd, int32_t stride) {
  std::vector<uint8_t> data(static_cast<size_t>(stride) * box.height, 0);
  raster::MeasureCoverage(f.Points, f.Types.data(), box, evenOdd, data.data(), stride);
  return data;
}

// The share of pixel column (or row) at that a span low..high covers.
double Share(double low, double high, int at) { return std::clamp(std::min(high, at + 1.0) - std::max(low, at + 0.0), 0.0, 1.0); }

TEST(Raster, CoverageOfAnUprightBoxIsTheProductOfItsShares) {
  // A box on fractional pixels, measured in a rectangle that does not start
  // at the origin and cuts the box on its right.
  TFigure f;
  AddPolygon(f, {{10.25, 20.5}, {14.75, 20.5}, {14.75, 23.125}, {10.25, 23.125}});
  const raster::PixelBox box{9, 19, 5, 6};
  const std::vector<uint8_t> data = Measure(f, box, false, 8);
  for (int y = 0; y < box.height; ++y)
    for (int x = 0; x < box.width; ++x) {
      const double exact = Share(10.25, 14.75, box.left + x) * Share(20.5, 23.125, box.top + y) * 255;
      EXPECT_NEAR(data[y * 8 + x], exact, 0.51) << x << "," << y;
    }
}

// An upright box whose sides are cut into Steps segments each.
TFigure CutBox(double x0, double y0, double x1, double y1, int Steps) {
  TFigure f;
  const Pt corners[5] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
  for (int side = 0; side < 4; ++side)
    for (int i = 0; i < Steps; ++i) {
      const double t = static_cast<double>(i) / Steps;
      const Pt a = corners[side], b = corners[side + 1];
      f.Points.push_back(Pt{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
      f.Types.push_back(f.Points.size() == 1 ? raster::kPointStart : raster::kPointLine);
    }
  f.Types.back() |= raster::kPointClose;
  return f;
}

TEST(Raster, MasksMeasuredOneAfterAnotherAreEachExact) {
  // What one measurement leaves for the next (edges, the windings left of
  // the rectangle, storage grown past what is kept) changes no later mask.
  struct TCase {
    double X0, Y0, X1, Y1;
    int Steps;
    raster::PixelBox Box;
  };
  const TCase cases[] = {
      {-5.5, 2.25, 6.75, 9.5, 1, {0, 0, 10, 12}},       // cut by the rectangle's left side
      {1.5, 3.25, 7.25, 90.75, 1, {0, 0, 10, 100}},     // rows of several bands
      {-5.5, 2.25, 6.75, 9.5, 20000, {0, 0, 10, 12}},   // more edges than are kept
      {2.25, 1.5, 5.75, 6.25, 3, {0, 0, 8, 8}},         // a glyph's size
  };
  for (int round = 0; round < 2; ++round)
    for (const TCase& c : cases) {
      const std::vector<uint8_t> data = Measure(CutBox(c.X0, c.Y0, c.X1, c.Y1, c.Steps), c.Box, false, 12);
      for (int y = 0; y < c.Box.height; ++y)
        for (int x = 0; x < c.Box.width; ++x) {
          const double exact = Share(c.X0, c.X1, x) * Share(c.Y0, c.Y1, y) * 255;
          ASSERT_NEAR(data[y * 12 + x], exact, 0.51) << c.Steps << " " << x << "," << y;
        }
    }
}

TEST(Raster, OverlapsCountByTheFillRule) {
  // Two squares wound the same way overlap in the middle: the winding rule
  // fills the overlap, the even-odd rule leaves it empty; outside the
  // squares both leave nothing.
  TFigure f;
  AddPolygon(f, {{0, 0}, {4, 0}, {4, 4}, {0, 4}});
  AddPolygon(f, {{2, 2}, {6, 2}, {6, 6}, {2, 6}});
  const raster::PixelBox box{0, 0, 8, 8};
  struct TCase {
    bool EvenOdd;
    int X, Y;
    uint8_t Expected;
  } cases[] = {{false, 3, 3, 255}, {true, 3, 3, 0}, {false, 1, 1, 255}, {true, 5, 5, 255},
               {false, 7, 0, 0},   {true, 0, 7, 0}};
  for (const TCase& c : cases) {
    const std::vector<uint8_t> data = Measure(f, box, c.EvenOdd, 8);
    EXPECT_EQ(data[c.Y * 8 + c.X], c.Expected) << c.EvenOdd << " " << c.X << "," << c.Y;
  }
}

TEST(Raster, TrimmedMasksKeepOnlyTheirInk) {
  TFigure f;
  AddPolygon(f, {{103, 202}, {105, 202}, {105, 203}, {103, 203}});
  raster::PixelBox box{100, 200, 9, 6};
  int32_t stride = 12;
  std::vector<uint8_t> data = Measure(f, box, false, stride);
  raster::TrimCoverage(box, data, stride);
  EXPECT_EQ(box.left, 103);
  EXPECT_EQ(box.top, 202);
  EXPECT_EQ(box.width, 2);
  EXPECT_EQ(box.height, 1);
  EXPECT_EQ(stride, 4);
  EXPECT_EQ(data[0], 255);
  EXPECT_EQ(data[1], 255);
  // Nothing at all: no mask.
  raster::PixelBox none{0, 0, 5, 5};
  int32_t noneStride = 8;
  std::vector<uint8_t> empty(40, 0);
  raster::TrimCoverage(none, empty, noneStride);
  EXPECT_EQ(none.width, 0);
  EXPECT_EQ(none.height, 0);
  EXPECT_EQ(noneStride, 0);
  EXPECT_TRUE(empty.empty());
}

TEST(Raster, ThinStrokesHoldTheInkOfTheirLengthTimesTheirWidth) {
  // A line of 12 pixels, a pen of 1 pixel: flat caps hold 12 pixels of
  // ink, square caps half a width more at each end, and a dot under flat
  // caps none.
  struct TCase {
    raster::LineCap Cap;
    Pt To;
    double Ink;
  } cases[] = {{raster::LineCap::Flat, {22.3, 10.5}, 12},
               {raster::LineCap::Square, {22.3, 10.5}, 13},
               {raster::LineCap::Flat, {10.3, 10.5}, 0}};
  for (const TCase& c : cases) {
    const std::vector<Pt> points{{10.3, 10.5}, c.To};
    const uint8_t types[] = {raster::kPointStart, raster::kPointLine};
    const raster::ThinPen pen{0.5, raster::LineJoin::Miter, c.Cap, 10};
    double ink = 0;
    int pieces = 0;
    raster::StrokeThin(points, types, raster::PixelBox{0, 0, 40, 30}, pen,
                       [&](const uint8_t* data, int32_t w, int32_t h, int32_t stride, int32_t x, int32_t y) {
                         ++pieces;
                         EXPECT_EQ(stride % 4, 0);
                         EXPECT_GE(x, 0);
                         EXPECT_GE(y, 0);
                         for (int32_t row = 0; row < h; ++row)
                           for (int32_t col = 0; col < w; ++col) ink += data[row * stride + col] / 255.0;
                       });
    EXPECT_NEAR(ink, c.Ink, 0.05) << static_cast<int>(c.Cap);
    EXPECT_EQ(pieces > 0, c.Ink > 0);
  }
}

TEST(Raster, ThinLinesOfAPixelOrLessLieInWholePixels) {
  // Lines on and off pixel edges, drawn into a 40 x 30 box: each case
  // names the pixels that must be full and the ink the stroke holds in
  // all. A hairline takes, row by row, the pixels its line passes
  // through; an upright or level line no wider than a pixel becomes one
  // whole pixel across, the nearest to its edges; a slanted line of a
  // thin pen that is no hairline keeps the ink of its width.
  struct TCase {
    const char* name;
    raster::ThinLine Line;
    double Half;
    std::vector<Pt> Points;
    bool Closed;
    std::vector<std::pair<int, int>> Full;  // (x, y) pixels of full ink
    double Ink;
  };
  const std::vector<TCase> cases = {
      {"hairline on a pixel edge", raster::ThinLine::Hairline, 0.5, {{10, 10}, {20, 10}}, false,
       {{10, 10}, {15, 10}, {20, 10}}, 11},
      {"hairline down a column", raster::ThinLine::Hairline, 0.5, {{5.5, 3}, {5.5, 12.9}}, false,
       {{5, 3}, {5, 12}}, 10},
      {"hairline slanted", raster::ThinLine::Hairline, 0.5, {{2.5, 2.5}, {12.5, 12.5}}, false,
       {{2, 2}, {7, 7}, {12, 12}}, 11},
      {"hairline slanted the other way", raster::ThinLine::Hairline, 0.5, {{12.5, 2.5}, {2.5, 12.5}}, false,
       {{12, 2}, {8, 7}, {2, 12}}, 12},
      {"hairline shallow", raster::ThinLine::Hairline, 0.5, {{2.2, 2.5}, {22.2, 4.5}}, false,
       {{2, 2}, {12, 3}, {22, 4}}, 21},
      {"level line of a fifth on a pixel edge", raster::ThinLine::Upright, 0.1, {{10, 10}, {20, 10}}, false,
       {{10, 10}, {19, 10}}, 10},
      {"level line of a pixel on a pixel edge", raster::ThinLine::Upright, 0.5, {{10, 10}, {20, 10}}, false,
       {{10, 10}, {19, 10}}, 10},
      {"box of a pixel on pixel edges", raster::ThinLine::Upright, 0.5, {{10, 10}, {20, 10}, {20, 20}, {10, 20}},
       true, {{10, 10}, {20, 20}, {10, 20}, {20, 10}}, 40},
      {"slanted line of a fifth", raster::ThinLine::Upright, 0.1, {{2, 2}, {12, 12}}, false, {}, 0.2 * 10 * M_SQRT2},
  };
  for (const TCase& c : cases) {
    std::vector<uint8_t> types(c.Points.size(), raster::kPointLine);
    types[0] = raster::kPointStart;
    if (c.Closed) types.back() |= raster::kPointClose;
    raster::ThinPen pen{c.Half, raster::LineJoin::Miter, raster::LineCap::Flat, 10};
    pen.line = c.Line;
    std::vector<uint8_t> page(40 * 30, 0);
    raster::StrokeThin(c.Points, types.data(), raster::PixelBox{0, 0, 40, 30}, pen,
                       [&](const uint8_t* data, int32_t w, int32_t h, int32_t stride, int32_t x, int32_t y) {
                         for (int32_t row = 0; row < h; ++row)
                           for (int32_t col = 0; col < w; ++col)
                             page[(y + row) * 40 + x + col] =
                                 std::max(page[(y + row) * 40 + x + col], data[row * stride + col]);
                       });
    double ink = 0;
    for (uint8_t v : page) ink += v / 255.0;
    EXPECT_NEAR(ink, c.Ink, 0.3) << c.name;
    for (const auto& [x, y] : c.Full) EXPECT_EQ(page[y * 40 + x], 255) << c.name << " at " << x << "," << y;
  }
}

// x * y / 255 rounded by adding half before the division.
uint32_t MulByte(uint32_t x, uint32_t y, uint32_t half) {
  const uint32_t t = x * y + half;
  return (t + (t >> 8)) >> 8;
}

// One pixel: the colour through coverage m over it, channel by channel.
uint32_t Expected(uint32_t pixel, uint32_t m, uint32_t color, uint32_t half) {
  uint32_t out = 0;
  const uint32_t sourceAlpha = m == 255 ? color >> 24 : MulByte(color >> 24, m, half);
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t s = m == 255 ? (color >> shift) & 0xFF : MulByte((color >> shift) & 0xFF, m, half);
    const uint32_t d = MulByte((pixel >> shift) & 0xFF, 255 - sourceAlpha, half);
    out |= std::min<uint32_t>(255, s + d) << shift;
  }
  return out;
}

TEST(Raster, PaintedSpansFollowTheCompositingArithmetic) {
  // Rows of every length up to past two wide steps, through coverage of
  // none, some and all, in an opaque and a translucent colour, by both
  // roundings; the pixels past each row stay as they were.
  const uint32_t colors[] = {raster::SolidPixel(0xFF3366CCu), raster::SolidPixel(0x80FF8000u)};
  for (const raster::Rounding rounding : {raster::Rounding::Composite, raster::Rounding::Mix})
    for (const uint32_t color : colors)
      for (int count = 1; count <= 19; ++count) {
        std::vector<uint8_t> coverage(24, 0);
        std::vector<uint32_t> pixels(24), before(24);
        for (int i = 0; i < 24; ++i) {
          coverage[i] = i < count ? static_cast<uint8_t>((i * 37) % 5 == 0 ? 255 : (i * 53) % 256) : 0;
          pixels[i] = before[i] = 0xFF000000u | (i * 0x0A0B0Cu);
        }
        raster::BlendRows(reinterpret_cast<uint8_t*>(pixels.data()), 96, coverage.data(), 24, count, 1, color, 24,
                          rounding);
        const uint32_t half = rounding == raster::Rounding::Mix ? 0x7F : 0x80;
        for (int i = 0; i < 24; ++i) {
          const uint32_t want = i < count && coverage[i] ? Expected(before[i], coverage[i], color, half) : before[i];
          ASSERT_EQ(pixels[i], want) << "count " << count << " pixel " << i << " colour " << std::hex << color;
        }
      }
}

TEST(Raster, UprightBoxesPaintTheProductOfTheirSharesInAColourOrATiledPicture) {
  // A box on fractional pixels reaching past the target's right edge, in
  // an opaque and a translucent colour and with a picture of 3 x 2 pixels
  // tiled from (1, 1): each pixel through the product of the box's shares
  // of its column and row (the full product 255), the rest untouched.
  constexpr int kWidth = 12, kHeight = 6;
  const raster::FixedBox box{2 * 256 + 64, 1 * 256 + 128, 14 * 256, 4 * 256 + 32};
  const uint32_t picture[2][3] = {{0xFF102030u, 0x80402000u, 0xFFFFFFFFu}, {0x00000000u, 0xFF0000FFu, 0x40404040u}};
  const raster::TiledPicture tiles{reinterpret_cast<const uint8_t*>(picture), 12, 3, 2, 1, 1};
  const uint32_t colors[] = {raster::SolidPixel(0xFF3366CCu), raster::SolidPixel(0x80FF8000u), 0};
  for (const uint32_t color : colors) {
    const bool tiled = color == 0;
    std::vector<uint32_t> pixels(kWidth * kHeight, 0xFF808080u);
    std::vector<uint8_t> coverage;
    std::vector<uint32_t> sources;
    raster::FillBox(raster::PixelRows{reinterpret_cast<uint8_t*>(pixels.data()), kWidth * 4, kWidth, kHeight}, box,
                    color, tiled ? &tiles : nullptr, coverage, sources);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const auto share = [](int32_t low, int32_t high, int at) {
          return std::clamp(std::min(high, at * 256 + 256) - std::max(low, at * 256), 0, 256);
        };
        const uint32_t m = std::min(255, share(box.x1, box.x2, x) * share(box.y1, box.y2, y) >> 8);
        const uint32_t source = tiled ? picture[(y + 1) % 2][(x + 1) % 3] : color;
        const uint32_t half = !tiled && color >> 24 == 0xFF ? 0x7F : 0x80;
        const uint32_t want = m == 0 ? 0xFF808080u : Expected(0xFF808080u, m, source, half);
        ASSERT_EQ(pixels[y * kWidth + x], want) << std::hex << color << std::dec << " at " << x << "," << y;
      }
  }
  const raster::PixelBox touched = raster::BoxPixels(box, kWidth, kHeight);
  EXPECT_EQ(touched.left, 2);
  EXPECT_EQ(touched.top, 1);
  EXPECT_EQ(touched.width, 10);
  EXPECT_EQ(touched.height, 4);
  EXPECT_EQ(raster::BoxPixels(raster::FixedBox{5000, 0, 6000, 256}, kWidth, kHeight).width, 0);
}

TEST(Raster, SolidColoursArePremultipliedAsCairoKeepsThem) {
  struct TCase {
    uint32_t Argb, Pixel;
  } cases[] = {{0xFF3366CCu, 0xFF3366CCu}, {0x00FFFFFFu, 0}, {0x80FF8000u, 0x80804000u}, {0x01FFFFFFu, 0x01010101u}};
  for (const TCase& c : cases) EXPECT_EQ(raster::SolidPixel(c.Argb), c.Pixel) << std::hex << c.Argb;
}

TEST(Raster, CoverageBoxesHoldTheOutlineWithAPixelToSpare) {
  struct TCase {
    Pt Low, High;
    bool Ok;
    raster::PixelBox Box;
  } cases[] = {
      {{2.5, 3.25}, {10.75, 4}, true, {1, 2, 11, 3}},
      {{-4, -0.5}, {-1, 0.5}, true, {-5, -2, 5, 4}},
      {{0, 0}, {5000, 1}, false, {}},             // wider than the most
      {{-2e7, 0}, {-2e7 + 1, 1}, false, {}},      // too far off
      {{INFINITY, INFINITY}, {-INFINITY, -INFINITY}, true, {}},  // no points
  };
  for (const TCase& c : cases) {
    raster::PixelBox box{9, 9, 9, 9};
    EXPECT_EQ(raster::CoverageBox(c.Low, c.High, 4096, box), c.Ok) << c.Low.x;
    EXPECT_EQ(box.left, c.Box.left);
    EXPECT_EQ(box.top, c.Box.top);
    EXPECT_EQ(box.width, c.Box.width);
    EXPECT_EQ(box.height, c.Box.height);
  }
  Pt low, high;
  EXPECT_TRUE(raster::PointsExtent({{3, -1}, {-2, 4}, {1, 1}}, low, high));
  EXPECT_EQ(low.x, -2);
  EXPECT_EQ(high.y, 4);
  EXPECT_FALSE(raster::PointsExtent({{3, -1}, {NAN, 4}}, low, high));
}

// The coverage of an upright picture of alpha values resampled onto the
// pixels, as a string of rows (from the box's top-left) for comparing.
struct TResampled {
  bool Ok = false;
  raster::PixelBox Box;
  std::vector<std::vector<int>> Rows;
};

TResampled Resample(const std::vector<uint8_t>& Alpha, int32_t Width, const raster::UprightPlace& Place,
                    raster::Sampling Sampling, bool Smooth, int32_t MaxSide = 4096) {
  TResampled r;
  std::vector<uint8_t> data;
  int32_t stride = 0;
  const int32_t height = static_cast<int32_t>(Alpha.size()) / Width;
  r.Ok = raster::ResampleCoverage(Alpha.data(), Width, height, Width, Place, Sampling, Smooth, MaxSide, r.Box, data,
                                  stride);
  for (int32_t y = 0; y < r.Box.height; ++y) {
    r.Rows.emplace_back();
    for (int32_t x = 0; x < r.Box.width; ++x) r.Rows.back().push_back(data[static_cast<size_t>(y) * stride + x]);
  }
  return r;
}

TEST(Raster, UprightPicturesResampleByNearestSampleOrByArea) {
  using Rows = std::vector<std::vector<int>>;
  const std::vector<uint8_t> checker = {255, 0, 0, 255};  // 2 x 2
  const std::vector<uint8_t> ramp = {0, 40, 80, 120, 160, 200, 240, 255};  // 8 x 1
  struct TCase {
    const char* Name;
    const std::vector<uint8_t>& Alpha;
    int32_t Width;
    raster::UprightPlace Place;
    raster::Sampling Sampling;
    bool Smooth;
    raster::PixelBox Box;
    Rows Expected;
  } cases[] = {
      {"enlarged 2x, nearest", checker, 2, {1, 1, 5, 5}, raster::Sampling::Nearest, false, {1, 1, 4, 4},
       {{255, 255, 0, 0}, {255, 255, 0, 0}, {0, 0, 255, 255}, {0, 0, 255, 255}}},
      {"mirrored across", checker, 2, {5, 1, 1, 5}, raster::Sampling::Nearest, false, {1, 1, 4, 4},
       {{0, 0, 255, 255}, {0, 0, 255, 255}, {255, 255, 0, 0}, {255, 255, 0, 0}}},
      {"upside down", checker, 2, {1, 5, 5, 1}, raster::Sampling::Nearest, false, {1, 1, 4, 4},
       {{0, 0, 255, 255}, {0, 0, 255, 255}, {255, 255, 0, 0}, {255, 255, 0, 0}}},
      // Reduced four times: each pixel the mean of the samples it covers.
      {"reduced 4x, by area", ramp, 8, {0, 0, 2, 0.25}, raster::Sampling::Area, true, {0, 0, 2, 1},
       {{15, 53}}},
      {"reduced 2x, by area", ramp, 8, {0, 0, 4, 1}, raster::Sampling::Area, false, {0, 0, 4, 1},
       {{20, 100, 180, 248}}},
      // Enlarged, by area is bilinear between sample centres, the edges
      // repeated.
      {"enlarged 2x, by area", checker, 2, {0, 0, 4, 4}, raster::Sampling::Area, false, {0, 0, 4, 4},
       {{255, 191, 64, 0}, {191, 159, 96, 64}, {64, 96, 159, 191}, {0, 64, 191, 255}}},
      // Edges between pixels: by share with smoothing, at pixel centres
      // without.
      {"smooth edges", {255}, 1, {0.25, 0, 2.75, 1}, raster::Sampling::Nearest, true, {0, 0, 3, 1}, {{191, 255, 191}}},
      {"edges at centres", {255}, 1, {0.6, 0, 2.4, 1}, raster::Sampling::Nearest, false, {1, 0, 1, 1}, {{255}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TResampled r = Resample(c.Alpha, c.Width, c.Place, c.Sampling, c.Smooth);
    ASSERT_TRUE(r.Ok);
    EXPECT_EQ(r.Box.left, c.Box.left);
    EXPECT_EQ(r.Box.top, c.Box.top);
    EXPECT_EQ(r.Box.width, c.Box.width);
    EXPECT_EQ(r.Box.height, c.Box.height);
    ASSERT_EQ(r.Rows.size(), c.Expected.size());
    for (size_t y = 0; y < c.Expected.size(); ++y)
      for (size_t x = 0; x < c.Expected[y].size(); ++x) EXPECT_NEAR(r.Rows[y].at(x), c.Expected[y][x], 1) << y << " " << x;
  }
  // Places that cannot be drawn are refused; one of no size covers nothing.
  EXPECT_FALSE(Resample(checker, 2, {0, 0, NAN, 4}, raster::Sampling::Area, true).Ok);
  EXPECT_FALSE(Resample(checker, 2, {0, 0, 5000, 4}, raster::Sampling::Area, true).Ok);
  EXPECT_FALSE(Resample(checker, 2, {-3e7, 0, 0, 4}, raster::Sampling::Area, true).Ok);
  const TResampled none = Resample(checker, 2, {3, 0, 3, 4}, raster::Sampling::Area, true);
  EXPECT_TRUE(none.Ok);
  EXPECT_EQ(none.Box.width, 0);
}

}  // namespace
