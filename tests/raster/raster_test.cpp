// The rasteriser through its interface: coverage measured by area against
// the exact areas, masks trimmed to their ink, thin strokes holding the ink
// of their length times their width, and colour painted through coverage
// against the compositing arithmetic worked out pixel by pixel.
#include <gtest/gtest.h>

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

TEST(Raster, SolidColoursArePremultipliedAsCairoKeepsThem) {
  struct TCase {
    uint32_t Argb, Pixel;
  } cases[] = {{0xFF3366CCu, 0xFF3366CCu}, {0x00FFFFFFu, 0}, {0x80FF8000u, 0x80804000u}, {0x01FFFFFFu, 0x01010101u}};
  for (const TCase& c : cases) EXPECT_EQ(raster::SolidPixel(c.Argb), c.Pixel) << std::hex << c.Argb;
}

}  // namespace
