// Filling paths through a memory device context's path bracket.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "Canvas.h"
#include "DeviceContext.h"
#include "GdiDrawing.h"
#include "Graphics.h"

namespace {

// A bitmap of the format whose every byte is set from its position, and a
// device context that fills on it with a solid brush of colour and no pen.
struct Target {
  Target(TPixelFormat format, COLORREF color) : bitmap(40, 30, format) {
    for (int y = 0; y < bitmap.Height(); ++y) {
      uint8_t* row = bitmap.ScanLine(y);
      for (int64_t i = 0; i < bitmap.RowBytes(); ++i) row[i] = static_cast<uint8_t>(i * 7 + y * 13);
    }
    dc = CreateCompatibleDC(nullptr);
    object = CreateBitmapObject(&bitmap);
    SelectObject(dc, object);
    brush = CreateSolidBrush(color);
    SelectObject(dc, brush);
    pen = CreatePen(PS_NULL, 0, 0);
    SelectObject(dc, pen);
  }
  ~Target() {
    DeleteDC(dc);
    DeleteObject(object);
    DeleteObject(brush);
    DeleteObject(pen);
  }
  // Fills the figure through the given corners.
  void Fill(const std::vector<std::pair<int, int>>& corners) {
    BeginPath(dc);
    MoveToEx(dc, corners[0].first, corners[0].second, nullptr);
    for (size_t i = 1; i < corners.size(); ++i) LineTo(dc, corners[i].first, corners[i].second);
    CloseFigure(dc);
    EndPath(dc);
    FillPath(dc);
  }
  TBitmap bitmap;
  HDC dc = nullptr;
  HBITMAP object = nullptr;
  HBRUSH brush = nullptr;
  HPEN pen = nullptr;
};

bool SamePixels(const TBitmap& a, const TBitmap& b) {
  for (int y = 0; y < a.Height(); ++y)
    if (std::memcmp(a.ScanLine(y), b.ScanLine(y), static_cast<size_t>(a.RowBytes())) != 0) return false;
  return true;
}

// A rectangle is filled straight into the bitmap; the same rectangle with
// one more corner on a side goes through cairo. Both cover the same
// pixels, leave the rest (and the fourth byte of 32-bit pixels) alone.
TEST(GdiDrawing, FilledRectanglesCoverWhatTheSamePathCovers) {
  using Corners = std::vector<std::pair<int, int>>;
  const Corners cases[] = {
      {{5, 4}, {30, 4}, {30, 20}, {5, 20}},        // clockwise
      {{30, 20}, {30, 4}, {5, 4}, {5, 20}},        // the other way round
      {{-10, -5}, {60, -5}, {60, 50}, {-10, 50}},  // over every edge
      {{50, 5}, {70, 5}, {70, 9}, {50, 9}},        // beside the bitmap
      {{5, 4}, {5, 4}, {5, 20}, {5, 20}},          // no width
      {{5, 4}, {30, 4}, {5, 4}, {5, 20}},          // a corner twice: no rectangle
      {{5, 4}, {30, 4}, {30, 20}, {5, 20}, {5, 4}},  // closed by its first corner again
  };
  for (TPixelFormat format : {TPixelFormat::pf24bit, TPixelFormat::pf32bit}) {
    for (const Corners& corners : cases) {
      Target direct(format, 0x3366CC), traced(format, 0x3366CC);
      direct.Fill(corners);
      // One more corner halfway along the first side.
      Corners longer = corners;
      longer.insert(longer.begin() + 1, {(corners[0].first + corners[1].first) / 2,
                                         (corners[0].second + corners[1].second) / 2});
      traced.Fill(longer);
      EXPECT_TRUE(SamePixels(direct.bitmap, traced.bitmap))
          << corners[0].first << "," << corners[0].second << " in " << TBitmap::BitsPerPixel(format) << " bits";
    }
  }
}

}  // namespace

namespace {

// A 2 x 2 palette bitmap: indexes 0, 1 / 2, 3 of red, green, blue, white.
TBitmap PaletteBitmap() {
  TBitmap b(2, 2, TPixelFormat::pf8bit);
  std::vector<TRGBQuad> palette(256);
  palette[0] = {0, 0, 255, 0};
  palette[1] = {0, 255, 0, 0};
  palette[2] = {255, 0, 0, 0};
  palette[3] = {255, 255, 255, 0};
  b.SetPalette(palette);
  b.ScanLine(0)[0] = 0;
  b.ScanLine(0)[1] = 1;
  b.ScanLine(1)[0] = 2;
  b.ScanLine(1)[1] = 3;
  return b;
}

}  // namespace

// A canvas stretches a bitmap of any format into a rectangle by nearest
// pixel, palette resolved; a rectangle reaching far beyond the target
// touches only the target's pixels, and mirrored rectangles run backwards.
TEST(GdiDrawing, CanvasStretchesPaletteBitmaps) {
  const TBitmap source = PaletteBitmap();
  struct Case {
    TRect rect;
    int x, y;           // a target pixel
    uint8_t index;      // the source pixel it shows
  } cases[] = {
      {{0, 0, 10, 10}, 2, 3, 0},
      {{0, 0, 10, 10}, 7, 8, 3},
      {{0, 0, 10, 10}, 9, 0, 1},
      {{-1000000000, 0, 1000000000, 10}, 0, 9, 3},  // the middle of a huge picture: its right half
      {{10, 10, 0, 0}, 2, 3, 3},                     // mirrored both ways
  };
  for (const Case& c : cases) {
    TBitmap target(10, 10, TPixelFormat::pf24bit);
    {
      TBitmapCanvas canvas(target);
      canvas.StretchDraw(c.rect, source);
    }
    EXPECT_EQ(target.Pixel(c.x, c.y), source.Palette()[c.index]) << c.rect.Left << " " << c.x << "," << c.y;
  }
}
