// Drawing through the flat interface onto a bitmap's device context.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CorvanPDFLibraryGDIPlus.h"
#include "DeviceContext.h"
#include "Graphics.h"
#include "Modules.h"
#include "gdiplus_test_helpers.h"

namespace {

// One call of a sequence drawn under clips: a clip change, or drawing
// under the clip (value: how many fills or strokes, the smoothing mode, or
// whether to copy).
enum class ClipOp { Clip, Intersect, Unite, Save, Restore, Fills, Strokes, Image, Smoothing, Copy };
struct ClipStep {
  ClipOp op;
  GpPath* path = nullptr;
  int value = 0;
};
struct ClipSequence {
  const char* name;
  std::vector<ClipStep> steps;
};

class GdiPlusDrawingTest : public ::testing::TestWithParam<TPixelFormat> {
protected:
  void SetUp() override {
    ASSERT_EQ(gdip.Load(nullptr, false), 3);
    GdiplusStartupInput input;
    ASSERT_EQ(gdip.GdiplusStartup(&token, &input, nullptr), Ok);
    bitmap = std::make_unique<TBitmap>(100, 100, GetParam());
    dc = CreateCompatibleDC(nullptr);
    object = CreateBitmapObject(bitmap.get());
    SelectObject(dc, object);
    ASSERT_EQ(gdip.GdipCreateFromHDC(dc, &g), Ok);
    gdip.GdipSetPageUnit(g, UnitPixel);
    gdip.GdipSetSmoothingMode(g, SmoothingModeNone);
    gdip.GdipGraphicsClear(g, 0xFFFFFFFF);
  }
  void TearDown() override {
    if (g) gdip.GdipDeleteGraphics(g);
    DeleteDC(dc);
    DeleteObject(object);
    if (token) gdip.GdiplusShutdown(token);
  }
  // The pixel as 0xRRGGBB.
  uint32_t At(int x, int y) const {
    const TRGBQuad q = bitmap->Pixel(x, y);
    return (uint32_t{q.rgbRed} << 16) | (uint32_t{q.rgbGreen} << 8) | q.rgbBlue;
  }
  GpPath* Rect(float x, float y, float w, float h, GpFillMode mode = FillModeWinding) {
    GpPath* p = nullptr;
    gdip.GdipCreatePath(mode, &p);
    gdip.GdipStartPathFigure(p);
    gdip.GdipAddPathLine(p, x, y, x + w, y);
    gdip.GdipAddPathLine(p, x + w, y, x + w, y + h);
    gdip.GdipAddPathLine(p, x + w, y + h, x, y + h);
    gdip.GdipClosePathFigure(p);
    return p;
  }
  void FillSolid(GpPath* p, ARGB color) {
    GpBrush* b = nullptr;
    gdip.GdipCreateSolidFill(color, &b);
    EXPECT_EQ(gdip.GdipFillPath(g, b, p), Ok);
    gdip.GdipDeleteBrush(b);
  }

  // Paths to clip with: a wavy disc with a wavy hole of 1200 points in all
  // about (cx, cy); a wavy outline of 103 curves (311 points) and a
  // triangle.
  GpPath* WavyRing(GpFillMode mode, double cx, double cy);
  GpPath* WavyCurves();
  GpPath* Triangle();
  // Draws the sequence on graphics over a bitmap of its own and gives its
  // pixels; bounds gets the visible clip's bounds before each drawing call.
  // Fresh: the clip is set anew from its parts before every drawing call.
  std::vector<TRGBQuad> DrawClipSequence(const ClipSequence& sequence, bool fresh, GpImage* image,
                                         std::vector<GpRectF>& bounds);
  // Small shapes filled or stroked at places spread over the clip, some
  // straddling its edges, in colours that change from one to the next
  // (call counts them); before runs ahead of each.
  void DrawShapes(GpGraphics* graphics, bool fill, int count, int& call, const std::function<void()>& before);
  // The pixels that an edge of one of the paths passes through, filled as
  // a clip is cut, and their neighbours.
  std::vector<bool> EdgePixels(std::initializer_list<GpPath*> paths);

  TCOPLGDIPlus gdip;
  ULONG_PTR token = 0;
  std::unique_ptr<TBitmap> bitmap;
  HDC dc = nullptr;
  HBITMAP object = nullptr;
  GpGraphics* g = nullptr;
};

TEST_P(GdiPlusDrawingTest, FillRulesDecideTheInnerSquare) {
  // Two nested squares drawn the same way round: even-odd leaves a hole.
  for (GpFillMode mode : {FillModeAlternate, FillModeWinding}) {
    gdip.GdipGraphicsClear(g, 0xFFFFFFFF);
    GpPath* p = Rect(10, 10, 80, 80, mode);
    gdip.GdipStartPathFigure(p);
    gdip.GdipAddPathLine(p, 30, 30, 70, 30);
    gdip.GdipAddPathLine(p, 70, 30, 70, 70);
    gdip.GdipAddPathLine(p, 70, 70, 30, 70);
    gdip.GdipClosePathFigure(p);
    INT count = 0;
    gdip.GdipGetPointCount(p, &count);
    EXPECT_EQ(count, 8);
    FillSolid(p, 0xFFFF0000);
    gdip.GdipDeletePath(p);
    EXPECT_EQ(At(15, 15), 0xFF0000u);
    EXPECT_EQ(At(50, 50), mode == FillModeWinding ? 0xFF0000u : 0xFFFFFFu);
    EXPECT_EQ(At(5, 5), 0xFFFFFFu);
  }
}

TEST_P(GdiPlusDrawingTest, AlphaBlendsOverTheBackground) {
  GpPath* p = Rect(0, 0, 50, 50);
  FillSolid(p, 0x800000FF);  // half-transparent blue on white
  gdip.GdipDeletePath(p);
  const uint32_t c = At(20, 20);
  EXPECT_NEAR(static_cast<int>(c >> 16), 127, 2);
  EXPECT_EQ(c & 0xFF, 0xFFu);
}

TEST_P(GdiPlusDrawingTest, StrokesWithCapsAndDashes) {
  GpPen* pen = nullptr;
  ASSERT_EQ(gdip.GdipCreatePen1(0xFF000000, 10, UnitPixel, &pen), Ok);
  GpPath* p = nullptr;
  gdip.GdipCreatePath(FillModeWinding, &p);
  gdip.GdipAddPathLine(p, 20, 20, 80, 20);
  // Flat caps end at the end points; square caps reach half the width beyond.
  EXPECT_EQ(gdip.GdipDrawPath(g, pen, p), Ok);
  EXPECT_EQ(At(50, 20), 0u);
  EXPECT_EQ(At(17, 20), 0xFFFFFFu);
  gdip.GdipSetPenStartCap(pen, LineCapSquare);
  gdip.GdipSetPenEndCap(pen, LineCapSquare);
  gdip.GdipDrawPath(g, pen, p);
  EXPECT_EQ(At(17, 20), 0u);
  // Dashes of one width on, one off, in multiples of the width.
  const REAL dashes[] = {1, 1};
  EXPECT_EQ(gdip.GdipSetPenDashArray(pen, dashes, 2), Ok);
  gdip.GdipSetPenStartCap(pen, LineCapFlat);
  gdip.GdipSetPenEndCap(pen, LineCapFlat);
  GpPath* q = nullptr;
  gdip.GdipCreatePath(FillModeWinding, &q);
  gdip.GdipAddPathLine(q, 20, 60, 80, 60);
  gdip.GdipDrawPath(g, pen, q);
  EXPECT_EQ(At(25, 60), 0u);
  EXPECT_EQ(At(35, 60), 0xFFFFFFu);
  EXPECT_EQ(At(45, 60), 0u);
  // A bad dash array is refused.
  const REAL bad[] = {1, 0};
  EXPECT_EQ(gdip.GdipSetPenDashArray(pen, bad, 2), InvalidParameter);
  gdip.GdipDeletePath(p);
  gdip.GdipDeletePath(q);
  gdip.GdipDeletePen(pen);
}

TEST_P(GdiPlusDrawingTest, ClipPathLimitsPaintingAndRegionRestoresIt) {
  GpRegion* saved = nullptr;
  gdip.GdipCreateRegion(&saved);
  gdip.GdipGetClip(g, saved);
  GpPath* clip = Rect(0, 0, 50, 100);
  EXPECT_EQ(gdip.GdipSetClipPath(g, clip, CombineModeIntersect), Ok);
  GpRectF bounds;
  gdip.GdipGetVisibleClipBounds(g, &bounds);
  EXPECT_FLOAT_EQ(bounds.Width, 50);
  EXPECT_FLOAT_EQ(bounds.Height, 100);
  GpPath* all = Rect(0, 0, 100, 100);
  FillSolid(all, 0xFF00FF00);
  EXPECT_EQ(At(25, 50), 0x00FF00u);
  EXPECT_EQ(At(75, 50), 0xFFFFFFu);
  gdip.GdipSetClipRegion(g, saved, CombineModeReplace);
  FillSolid(all, 0xFF0000FF);
  EXPECT_EQ(At(75, 50), 0x0000FFu);
  gdip.GdipDeletePath(clip);
  gdip.GdipDeletePath(all);
  gdip.GdipDeleteRegion(saved);
}

TEST_P(GdiPlusDrawingTest, LinearGradientWithPresetBlendTiles) {
  const GpPointF p1{0, 0}, p2{50, 0};
  GpBrush* b = nullptr;
  ASSERT_EQ(gdip.GdipCreateLineBrush(&p1, &p2, 0xFF000000, 0xFFFFFFFF, WrapModeTile, &b), Ok);
  const ARGB colors[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
  const REAL positions[] = {0, 0.5f, 1};
  EXPECT_EQ(gdip.GdipSetLinePresetBlend(b, colors, positions, 3), Ok);
  GpPath* p = Rect(0, 0, 100, 100);
  gdip.GdipFillPath(g, b, p);
  EXPECT_GT((At(1, 50) >> 16) & 0xFF, 230u);   // red at the start
  EXPECT_GT((At(25, 50) >> 8) & 0xFF, 230u);   // green in the middle
  EXPECT_GT((At(51, 50) >> 16) & 0xFF, 230u);  // tiled: red again after the end
  gdip.GdipDeletePath(p);
  gdip.GdipDeleteBrush(b);
}

// A sampled shading brings thousands of stops: a saw-tooth of 4097, with a
// step back to black halfway, paints within two levels of its ramp.
TEST_P(GdiPlusDrawingTest, GradientOfThousandsOfStopsPaintsItsRamp) {
  std::vector<ARGB> colors;
  std::vector<REAL> positions;
  auto level = [](double t) { return static_cast<uint32_t>(std::lround(255 * 2 * (t < 0.5 ? t : t - 0.5))); };
  for (int i = 0; i <= 4096; ++i) {
    const double t = i / 4096.0;
    if (i == 2048) {
      colors.push_back(0xFF000000u | level(0.4999999) * 0x010101u);  // the top of the first tooth
      positions.push_back(0.5f);
    }
    colors.push_back(0xFF000000u | level(t) * 0x010101u);
    positions.push_back(static_cast<REAL>(t));
  }
  const GpPointF p1{0, 0}, p2{100, 0};
  GpBrush* b = nullptr;
  ASSERT_EQ(gdip.GdipCreateLineBrush(&p1, &p2, colors.front(), colors.back(), WrapModeTile, &b), Ok);
  ASSERT_EQ(gdip.GdipSetLinePresetBlend(b, colors.data(), positions.data(), static_cast<INT>(colors.size())), Ok);
  GpPath* p = Rect(0, 0, 100, 100);
  gdip.GdipFillPath(g, b, p);
  // Pixel centres lie on whole coordinates: pixel x shows t = x / 100.
  for (int x = 0; x < 100; ++x) {
    if (x == 50) continue;  // on the step
    const int expected = static_cast<int>(level(x / 100.0));
    EXPECT_NEAR(static_cast<int>(At(x, 50) & 0xFF), expected, 2) << "x " << x;
  }
  gdip.GdipDeletePath(p);
  gdip.GdipDeleteBrush(b);
}

// Graphics on a second bitmap of the same size start from that bitmap's
// pixels, not from what the first one's graphics left behind.
TEST_P(GdiPlusDrawingTest, GraphicsOnAnotherBitmapStartFromItsPixels) {
  GpPath* all = Rect(0, 0, 100, 100);
  FillSolid(all, 0xFFFF0000);
  gdip.GdipDeleteGraphics(g);
  g = nullptr;
  TBitmap second(100, 100, GetParam());
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) second.ScanLine(y)[x * (GetParam() == TPixelFormat::pf24bit ? 3 : 4)] = 0xFF;
  GraphicsOver g2(gdip, second);
  ASSERT_NE(g2.graphics, nullptr);
  GpPath* small = Rect(10, 10, 10, 10);
  GpBrush* green = nullptr;
  gdip.GdipCreateSolidFill(0xFF00FF00, &green);
  gdip.GdipFillPath(g2.graphics, green, small);
  g2.End();
  auto at = [&](int x, int y) {
    const TRGBQuad q = second.Pixel(x, y);
    return (uint32_t{q.rgbRed} << 16) | (uint32_t{q.rgbGreen} << 8) | q.rgbBlue;
  };
  EXPECT_EQ(at(15, 15), 0x00FF00u);
  EXPECT_EQ(at(50, 50), 0x0000FFu);
  EXPECT_EQ(at(0, 0), 0x0000FFu);
  gdip.GdipDeleteBrush(green);
  gdip.GdipDeletePath(small);
  gdip.GdipDeletePath(all);
}

// Pixels written into the bitmap between two drawing calls stay, however
// the calls' painted areas lie around them, and the bitmap's rows show every
// call before it.
TEST_P(GdiPlusDrawingTest, DrawingAndDirectPixelWritesInterleave) {
  GpPath* red = Rect(0, 0, 50, 50);
  FillSolid(red, 0xFFFF0000);
  EXPECT_EQ(At(10, 10), 0xFF0000u);
  const int bytes = GetParam() == TPixelFormat::pf24bit ? 3 : 4;
  uint8_t* pixel = bitmap->ScanLine(75) + 75 * bytes;
  pixel[0] = 0xFF, pixel[1] = 0, pixel[2] = 0;  // blue
  // Two fills on the blue pixel's row, one on each side of it.
  GpPath* left = Rect(0, 70, 10, 10);
  GpPath* right = Rect(90, 70, 10, 10);
  FillSolid(left, 0xFF00FF00);
  FillSolid(right, 0xFF00FF00);
  gdip.GdipDeleteGraphics(g);
  g = nullptr;
  EXPECT_EQ(At(75, 75), 0x0000FFu);
  EXPECT_EQ(At(5, 75), 0x00FF00u);
  EXPECT_EQ(At(95, 75), 0x00FF00u);
  EXPECT_EQ(At(10, 10), 0xFF0000u);
  EXPECT_EQ(At(60, 60), 0xFFFFFFu);
  for (GpPath* p : {red, left, right}) gdip.GdipDeletePath(p);
}

// After a flush the device's pixels hold what was drawn, and a pixel the
// program writes into them is drawn over as if it had been painted there.
TEST_P(GdiPlusDrawingTest, PixelsWrittenAfterAFlushAreDrawnOver) {
  gdip.GdipSetSmoothingMode(g, SmoothingModeAntiAlias);
  GpPath* all = Rect(0, 0, 100, 100);
  GpPath* painted = Rect(60, 60, 10, 10);
  FillSolid(all, 0xFF0000FF);
  FillSolid(painted, 0xFFFF0000);
  ASSERT_EQ(gdip.GdipFlush(g, FlushIntentionSync), Ok);
  const bool wide = GetParam() == TPixelFormat::pf24bit;
  uint8_t* top = wide ? bitmap->WidenRows() : bitmap->Rows();
  const ptrdiff_t stride = wide ? bitmap->WideRowStride() : static_cast<ptrdiff_t>(bitmap->RowBytes());
  uint8_t* pixel = top + 40 * stride + 4 * 40;
  pixel[0] = 0, pixel[1] = 0, pixel[2] = 0xFF, pixel[3] = 0xFF;  // red
  // Translucent white over the written pixel and over one painted red.
  GpPath* over = Rect(30, 30, 45, 45);
  FillSolid(over, 0x80FFFFFF);
  gdip.GdipDeleteGraphics(g);
  g = nullptr;
  EXPECT_EQ(At(40, 40), At(65, 65));
  EXPECT_NE(At(40, 40), At(35, 35));
  EXPECT_EQ(At(10, 10), 0x0000FFu);
  for (GpPath* p : {all, painted, over}) gdip.GdipDeletePath(p);
}

// The clip's scans: the rectangle a clip of upright rectangles leaves, to
// its exact edges and through a matrix; none for an empty one; no scans
// for other shapes.
TEST_P(GdiPlusDrawingTest, ClipScansGiveItsRectangle) {
  struct Case {
    const char* name;
    std::vector<GpRectF> rects;  // intersected; none: the clip is infinite
    bool triangle;               // and a triangle
    GpStatus status;
    UINT count;
    GpRectF scan;
  } cases[] = {
      {"infinite", {}, false, Ok, 1, {-1073741824.f, -1073741824.f, 2147483648.f, 2147483648.f}},
      {"one rectangle on fractions", {{10.5f, 6.25f, 30, 20}}, false, Ok, 1, {10.5f, 6.25f, 30, 20}},
      {"two rectangles", {{0, 0, 50, 40}, {20, 10, 70, 50}}, false, Ok, 1, {20, 10, 30, 30}},
      {"meeting nowhere", {{0, 0, 50, 40}, {50, 40, 20, 20}}, false, Ok, 0, {}},
      {"a triangle", {{0, 0, 50, 40}}, true, NotImplemented, 0, {}},
  };
  GpRegion* region = nullptr;
  ASSERT_EQ(gdip.GdipCreateRegion(&region), Ok);
  GpMatrix* matrix = nullptr;
  ASSERT_EQ(gdip.GdipCreateMatrix2(2, 0, 0, 0.5f, 3, -4, &matrix), Ok);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GpRegion* infinite = nullptr;
    gdip.GdipCreateRegion(&infinite);
    gdip.GdipSetClipRegion(g, infinite, CombineModeReplace);
    gdip.GdipDeleteRegion(infinite);
    for (const GpRectF& r : c.rects) {
      GpPath* path = Rect(r.X, r.Y, r.Width, r.Height);
      gdip.GdipSetClipPath(g, path, CombineModeIntersect);
      gdip.GdipDeletePath(path);
    }
    if (c.triangle) {
      GpPath* path = Triangle();
      gdip.GdipSetClipPath(g, path, CombineModeIntersect);
      gdip.GdipDeletePath(path);
    }
    ASSERT_EQ(gdip.GdipGetClip(g, region), Ok);
    BOOL isInfinite = TRUE;
    ASSERT_EQ(gdip.GdipIsInfiniteRegion(region, g, &isInfinite), Ok);
    EXPECT_EQ(isInfinite != FALSE, c.rects.empty() && !c.triangle);
    UINT count = 99;
    EXPECT_EQ(gdip.GdipGetRegionScansCount(region, &count, nullptr), c.status);
    if (c.status != Ok) continue;
    EXPECT_EQ(count, c.count);
    GpRectF scan{};
    INT given = 99;
    ASSERT_EQ(gdip.GdipGetRegionScans(region, &scan, &given, nullptr), Ok);
    ASSERT_EQ(given, static_cast<INT>(c.count));
    if (given == 0 || c.rects.empty()) continue;
    EXPECT_EQ(scan.X, c.scan.X);
    EXPECT_EQ(scan.Y, c.scan.Y);
    EXPECT_EQ(scan.Width, c.scan.Width);
    EXPECT_EQ(scan.Height, c.scan.Height);
    // Moved and scaled by a matrix.
    ASSERT_EQ(gdip.GdipGetRegionScans(region, &scan, &given, matrix), Ok);
    EXPECT_EQ(scan.X, c.scan.X * 2 + 3);
    EXPECT_EQ(scan.Y, c.scan.Y * 0.5f - 4);
    EXPECT_EQ(scan.Width, c.scan.Width * 2);
    EXPECT_EQ(scan.Height, c.scan.Height * 0.5f);
  }
  gdip.GdipDeleteRegion(region);
  // (The binding has no entry for deleting a matrix.)
  using DeleteMatrixFn = GpStatus (*)(GpMatrix*);
  if (auto deleteMatrix = reinterpret_cast<DeleteMatrixFn>(GetProcAddress(gdip.Module, "GdipDeleteMatrix")))
    deleteMatrix(matrix);
}

// Graphics whose bitmap goes first paint nowhere, without touching it.
TEST_P(GdiPlusDrawingTest, BitmapDestroyedBeforeItsGraphics) {
  GpPath* p = Rect(0, 0, 50, 50);
  FillSolid(p, 0xFFFF0000);
  bitmap.reset();
  if (GetParam() == TPixelFormat::pf24bit) FillSolid(p, 0xFF00FF00);
  gdip.GdipDeleteGraphics(g);
  g = nullptr;
  gdip.GdipDeletePath(p);
}

TEST_P(GdiPlusDrawingTest, AntiAliasingSmoothsEdges) {
  GpPath* tri = nullptr;
  gdip.GdipCreatePath(FillModeWinding, &tri);
  gdip.GdipAddPathLine(tri, 0, 0, 100, 100);
  gdip.GdipAddPathLine(tri, 100, 100, 0, 100);
  gdip.GdipClosePathFigure(tri);
  auto greys = [this] {
    int n = 0;
    for (int x = 0; x < 100; ++x) {
      const uint32_t c = At(x, 50) & 0xFF;
      if (c != 0 && c != 0xFF) ++n;
    }
    return n;
  };
  FillSolid(tri, 0xFF000000);
  EXPECT_EQ(greys(), 0);
  gdip.GdipGraphicsClear(g, 0xFFFFFFFF);
  gdip.GdipSetSmoothingMode(g, SmoothingModeAntiAlias);
  gdip.GdipSetPixelOffsetMode(g, PixelOffsetModeHalf);
  gdip.GdipAddPathLine(tri, 0, 0, 0, 0);
  FillSolid(tri, 0xFF000000);
  EXPECT_GT(greys(), 0);
  gdip.GdipDeletePath(tri);
}

// Rows of small dots about a column apart, filled as one path: anti-aliased
// fills of these once made cairo's fast scan converter write a span past the
// end of its row buffer (the dotted leader of a table of contents, and rows
// of round dots measured under valgrind). Filled as one path they must paint
// exactly what the dots paint filled one by one.
TEST_P(GdiPlusDrawingTest, RowsOfDotsPaintWhatTheirDotsPaint) {
  struct Row {
    const char* name;
    int count;
    double left, top, pitch, size;
    bool farOff = false;  // with two more dots far beside the surface
  };
  const Row rows[] = {
      {"leader dots", 17, 2.97, 51.29, 1029 / 256.0, 362 / 256.0},
      {"18 dots 2.6 wide", 18, 4.571, 11.246, 3.972, 2.617},
      {"27 dots 2.4 wide", 27, 0.519, 11.096, 3.563, 2.413},
      {"29 dots 1.3 wide", 29, 6.807, 5.536, 2.878, 1.286},
      {"28 dots 1.7 wide", 28, 3.842, 6.303, 2.716, 1.664},
      {"45 dots 1.0 wide", 45, 1.3, 40.1, 2.1, 1.0},
      {"45 dots and two far off", 45, 1.3, 40.1, 2.1, 1.0, true},
  };
  gdip.GdipSetSmoothingMode(g, SmoothingModeAntiAlias);
  gdip.GdipSetPixelOffsetMode(g, PixelOffsetModeHalf);
  // A dot as four quarter circles from its left end.
  auto addDot = [this](GpPath* p, double x, double y, double d) {
    const double r = d / 2, k = 0.5523 * r, cx = x + r;
    gdip.GdipStartPathFigure(p);
    gdip.GdipAddPathBezier(p, x, y, x, y - k, cx - k, y - r, cx, y - r);
    gdip.GdipAddPathBezier(p, cx, y - r, cx + k, y - r, x + d, y - k, x + d, y);
    gdip.GdipAddPathBezier(p, x + d, y, x + d, y + k, cx + k, y + r, cx, y + r);
    gdip.GdipAddPathBezier(p, cx, y + r, cx - k, y + r, x, y + k, x, y);
    gdip.GdipClosePathFigure(p);
  };
  auto dotX = [](const Row& row, int i) {
    // The leader's dots come in threes, as a font's advances round them.
    if (row.count == 17) return row.left + i / 3 * 12.0 + (i % 3 == 0 ? 0 : i % 3 == 1 ? 1029 : 2044) / 256.0;
    return row.left + i * row.pitch;
  };
  for (const Row& row : rows) {
    gdip.GdipGraphicsClear(g, 0xFFFFFFFF);
    GpPath* all = nullptr;
    gdip.GdipCreatePath(FillModeWinding, &all);
    for (int i = 0; i < row.count; ++i) addDot(all, dotX(row, i), row.top, row.size);
    if (row.farOff) {
      addDot(all, -1e8, row.top, row.size);
      addDot(all, 1e8, row.top, row.size);
    }
    FillSolid(all, 0xFF000000);
    gdip.GdipDeletePath(all);
    std::vector<uint32_t> together;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x) together.push_back(At(x, y));
    gdip.GdipGraphicsClear(g, 0xFFFFFFFF);
    for (int i = 0; i < row.count; ++i) {
      GpPath* one = nullptr;
      gdip.GdipCreatePath(FillModeWinding, &one);
      addDot(one, dotX(row, i), row.top, row.size);
      FillSolid(one, 0xFF000000);
      gdip.GdipDeletePath(one);
    }
    int differing = 0, inked = 0;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x) {
        differing += At(x, y) != together[static_cast<size_t>(y * 100 + x)];
        inked += At(x, y) != 0xFFFFFFu;
      }
    EXPECT_EQ(differing, 0) << row.name;
    EXPECT_GT(inked, row.count) << row.name;
  }
}

GpPath* GdiPlusDrawingTest::WavyRing(GpFillMode mode, double cx, double cy) {
  GpPath* p = nullptr;
  gdip.GdipCreatePath(mode, &p);
  for (const double radius : {44.0, 20.0}) {
    gdip.GdipStartPathFigure(p);
    constexpr int kPoints = 600;
    for (int i = 0; i < kPoints; ++i) {
      const double a = 2 * M_PI * i / kPoints, b = 2 * M_PI * (i + 1) / kPoints;
      const double ra = radius + 3 * std::sin(7 * a), rb = radius + 3 * std::sin(7 * b);
      gdip.GdipAddPathLine(p, static_cast<REAL>(cx + ra * std::cos(a)), static_cast<REAL>(cy + ra * std::sin(a)),
                           static_cast<REAL>(cx + rb * std::cos(b)), static_cast<REAL>(cy + rb * std::sin(b)));
    }
    gdip.GdipClosePathFigure(p);
  }
  return p;
}

GpPath* GdiPlusDrawingTest::WavyCurves() {
  GpPath* curved = nullptr;
  gdip.GdipCreatePath(FillModeWinding, &curved);
  gdip.GdipStartPathFigure(curved);
  constexpr int kCurves = 103;
  auto wave = [](int i) {
    const double a = 2 * M_PI * i / (3 * kCurves), r = 42 + 4 * std::sin(7 * a);
    return std::pair{static_cast<REAL>(50 + r * std::cos(a)), static_cast<REAL>(50 + r * std::sin(a))};
  };
  for (int i = 0; i < kCurves; ++i) {
    const auto [x0, y0] = wave(3 * i);
    const auto [x1, y1] = wave(3 * i + 1);
    const auto [x2, y2] = wave(3 * i + 2);
    const auto [x3, y3] = wave(3 * i + 3);
    gdip.GdipAddPathBezier(curved, x0, y0, x1, y1, x2, y2, x3, y3);
  }
  gdip.GdipClosePathFigure(curved);
  return curved;
}

GpPath* GdiPlusDrawingTest::Triangle() {
  GpPath* triangle = nullptr;
  gdip.GdipCreatePath(FillModeWinding, &triangle);
  gdip.GdipStartPathFigure(triangle);
  gdip.GdipAddPathLine(triangle, 4.5f, 90.25f, 96.25f, 84.5f);
  gdip.GdipAddPathLine(triangle, 96.25f, 84.5f, 40.75f, 3.5f);
  gdip.GdipClosePathFigure(triangle);
  return triangle;
}

void GdiPlusDrawingTest::DrawShapes(GpGraphics* graphics, bool fill, int count, int& call,
                                    const std::function<void()>& before) {
  for (int i = 0; i < count; ++i, ++call) {
    before();
    const float x = static_cast<float>((call * 37) % 80), y = static_cast<float>((call * 23) % 80);
    const ARGB color = (call % 3 ? 0xFF000000u : 0x80000000u) | ((call * 0x3A5F17u) & 0xFFFFFFu);
    GpPath* shape = Rect(x + 0.3f, y + 0.6f, 14.5f, 11.25f);
    if (fill) {
      GpBrush* brush = nullptr;
      gdip.GdipCreateSolidFill(color, &brush);
      EXPECT_EQ(gdip.GdipFillPath(graphics, brush, shape), Ok);
      gdip.GdipDeleteBrush(brush);
    } else {
      GpPen* pen = nullptr;
      gdip.GdipCreatePen1(color, 3, UnitPixel, &pen);
      EXPECT_EQ(gdip.GdipDrawPath(graphics, pen, shape), Ok);
      gdip.GdipDeletePen(pen);
    }
    gdip.GdipDeletePath(shape);
  }
}

std::vector<TRGBQuad> GdiPlusDrawingTest::DrawClipSequence(const ClipSequence& sequence, bool fresh, GpImage* image,
                                                           std::vector<GpRectF>& bounds) {
  TBitmap target(100, 100, GetParam());
  GraphicsOver over(gdip, target);
  GpGraphics* graphics = over.graphics;
  gdip.GdipSetSmoothingMode(graphics, SmoothingModeAntiAlias);
  gdip.GdipGraphicsClear(graphics, 0xFFFFFFFF);
  // The clip as the paths that make it, and the saved ones.
  std::vector<std::pair<GpPath*, CombineMode>> clip;
  std::vector<std::vector<std::pair<GpPath*, CombineMode>>> savedClips;
  std::vector<GpRegion*> savedRegions;
  auto setClip = [&] {
    GpRegion* infinite = nullptr;
    gdip.GdipCreateRegion(&infinite);
    gdip.GdipSetClipRegion(graphics, infinite, CombineModeReplace);
    gdip.GdipDeleteRegion(infinite);
    for (const auto& [path, mode] : clip) EXPECT_EQ(gdip.GdipSetClipPath(graphics, path, mode), Ok);
  };
  auto beforeDrawing = [&] {
    if (fresh) setClip();
    GpRectF r{};
    EXPECT_EQ(gdip.GdipGetVisibleClipBounds(graphics, &r), Ok);
    bounds.push_back(r);
    if (fresh) setClip();
  };
  int call = 0;
  for (const ClipStep& step : sequence.steps) {
    switch (step.op) {
      case ClipOp::Clip:
        clip = {{step.path, CombineModeReplace}};
        setClip();
        break;
      case ClipOp::Intersect:
      case ClipOp::Unite: {
        const CombineMode mode = step.op == ClipOp::Unite ? CombineModeUnion : CombineModeIntersect;
        clip.emplace_back(step.path, mode);
        EXPECT_EQ(gdip.GdipSetClipPath(graphics, step.path, mode), Ok);
        break;
      }
      case ClipOp::Save: {
        savedClips.push_back(clip);
        GpRegion* region = nullptr;
        gdip.GdipCreateRegion(&region);
        gdip.GdipGetClip(graphics, region);
        savedRegions.push_back(region);
        break;
      }
      case ClipOp::Restore:
        clip = savedClips.back();
        savedClips.pop_back();
        EXPECT_EQ(gdip.GdipSetClipRegion(graphics, savedRegions.back(), CombineModeReplace), Ok);
        gdip.GdipDeleteRegion(savedRegions.back());
        savedRegions.pop_back();
        break;
      case ClipOp::Fills:
      case ClipOp::Strokes: DrawShapes(graphics, step.op == ClipOp::Fills, step.value, call, beforeDrawing); break;
      case ClipOp::Image:
        beforeDrawing();
        EXPECT_EQ(gdip.GdipDrawImageRect(graphics, image, 20.5f, 10.25f, 60, 70), Ok);
        break;
      case ClipOp::Smoothing: gdip.GdipSetSmoothingMode(graphics, static_cast<SmoothingMode>(step.value)); break;
      case ClipOp::Copy:
        gdip.GdipSetCompositingMode(graphics, step.value ? CompositingModeSourceCopy : CompositingModeSourceOver);
        break;
    }
  }
  over.End();
  std::vector<TRGBQuad> pixels;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) pixels.push_back(target.Pixel(x, y));
  return pixels;
}

std::vector<bool> GdiPlusDrawingTest::EdgePixels(std::initializer_list<GpPath*> paths) {
  // (Clips are in device pixels: without the offset that drawing takes.)
  std::vector<bool> edge(100 * 100, false);
  gdip.GdipSetSmoothingMode(g, static_cast<SmoothingMode>(SmoothingModeAntiAlias + 1));
  gdip.GdipSetPixelOffsetMode(g, PixelOffsetModeHalf);
  for (GpPath* p : paths) {
    gdip.GdipGraphicsClear(g, 0xFFFFFFFF);
    FillSolid(p, 0xFF000000);
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x) {
        if (At(x, y) == 0 || At(x, y) == 0xFFFFFFu) continue;
        for (int v = std::max(y - 1, 0); v <= std::min(y + 1, 99); ++v)
          for (int u = std::max(x - 1, 0); u <= std::min(x + 1, 99); ++u) edge[v * 100 + u] = true;
      }
  }
  return edge;
}

// Clips of many points, and clips of fewer that are not only upright
// rectangles, are painted through a mask of their coverage once they have
// clipped a few calls. Each sequence of calls is drawn twice: as
// it is, and with the clip set anew before every call (a clip never used
// twice is cut by cairo), and both must paint the same pixels and report
// the same visible bounds.
TEST_P(GdiPlusDrawingTest, ClipsOfManyPointsPaintAsTheyClipOnce) {
  // The hole of the rings is left out under the even-odd rule, filled under
  // the winding one. The curves are too few for a mask of their own: what
  // is not only upright rectangles becomes a mask of all its paths once it
  // has clipped enough calls.
  GpPath* evenOdd = WavyRing(FillModeAlternate, 50, 50);
  GpPath* winding = WavyRing(FillModeWinding, 50, 50);
  GpPath* shifted = WavyRing(FillModeAlternate, 58, 44);
  GpPath* band = Rect(10.5f, 30.25f, 80, 30);
  GpPath* curved = WavyCurves();
  GpPath* triangle = Triangle();
  std::vector<uint32_t> picture(16 * 16);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x010203u);
  GpBitmap* image = nullptr;
  ASSERT_EQ(gdip.GdipCreateBitmapFromScan0(16, 16, 64, PixelFormat32bppARGB, reinterpret_cast<BYTE*>(picture.data()),
                                           &image),
            Ok);

  using Op = ClipOp;
  const std::vector<ClipSequence> sequences = {
      {"even-odd clip", {{Op::Clip, evenOdd}, {Op::Fills, nullptr, 30}}},
      {"winding clip", {{Op::Clip, winding}, {Op::Fills, nullptr, 30}}},
      {"clip changed between fills",
       {{Op::Clip, evenOdd}, {Op::Fills, nullptr, 12}, {Op::Clip, shifted}, {Op::Fills, nullptr, 12},
        {Op::Clip, evenOdd}, {Op::Fills, nullptr, 12}}},
      {"nested clips",
       {{Op::Clip, evenOdd}, {Op::Fills, nullptr, 8}, {Op::Save}, {Op::Intersect, band}, {Op::Fills, nullptr, 12},
        {Op::Save}, {Op::Intersect, shifted}, {Op::Fills, nullptr, 12}, {Op::Restore}, {Op::Fills, nullptr, 6},
        {Op::Restore}, {Op::Fills, nullptr, 8}}},
      {"strokes and pictures between fills",
       {{Op::Clip, winding}, {Op::Fills, nullptr, 8}, {Op::Strokes, nullptr, 8}, {Op::Image}, {Op::Fills, nullptr, 4},
        {Op::Image}, {Op::Strokes, nullptr, 4}}},
      {"smoothing changed between fills",
       {{Op::Clip, evenOdd}, {Op::Fills, nullptr, 8}, {Op::Smoothing, nullptr, SmoothingModeNone},
        {Op::Fills, nullptr, 8}, {Op::Smoothing, nullptr, SmoothingModeAntiAlias + 1}, {Op::Fills, nullptr, 8}}},
      {"copies between fills",
       {{Op::Clip, evenOdd}, {Op::Fills, nullptr, 8}, {Op::Copy, nullptr, 1}, {Op::Fills, nullptr, 4},
        {Op::Copy, nullptr, 0}, {Op::Fills, nullptr, 8}}},
      {"union of clips", {{Op::Clip, evenOdd}, {Op::Unite, band}, {Op::Fills, nullptr, 20}}},
      {"curves of few points and a triangle",
       {{Op::Clip, curved}, {Op::Intersect, triangle}, {Op::Fills, nullptr, 30}, {Op::Save}, {Op::Intersect, band},
        {Op::Fills, nullptr, 12}, {Op::Restore}, {Op::Fills, nullptr, 12}, {Op::Strokes, nullptr, 6},
        {Op::Clip, triangle}, {Op::Fills, nullptr, 12}}},
  };

  // The pixels that an edge of a clip of many points passes through, and
  // their neighbours. A clip of few points is cut as it always is.
  const std::vector<bool> clipEdge = EdgePixels({evenOdd, winding, shifted, curved, triangle});

  for (const ClipSequence& sequence : sequences) {
    std::vector<GpRectF> maskedBounds, cutBounds;
    const std::vector<TRGBQuad> masked = DrawClipSequence(sequence, false, image, maskedBounds);
    const std::vector<TRGBQuad> cut = DrawClipSequence(sequence, true, image, cutBounds);
    // Where a shape's edge crosses a clip's, a pixel takes their coverages
    // one after the other rather than that of their intersection; elsewhere
    // only the rounding of a shape's own edge may differ.
    int differing = 0, worstOffEdge = 0, painted = 0;
    for (size_t i = 0; i < masked.size(); ++i) {
      const TRGBQuad a = masked[i], b = cut[i];
      const int d = std::max({std::abs(a.rgbRed - b.rgbRed), std::abs(a.rgbGreen - b.rgbGreen),
                              std::abs(a.rgbBlue - b.rgbBlue)});
      differing += d > 2;
      if (!clipEdge[i]) worstOffEdge = std::max(worstOffEdge, d);
      painted += b.rgbRed != 255 || b.rgbGreen != 255 || b.rgbBlue != 255;
    }
    EXPECT_GT(painted, 1000) << sequence.name;
    EXPECT_LE(worstOffEdge, 12) << sequence.name;
    EXPECT_LT(differing, painted / 5) << sequence.name;
    ASSERT_EQ(maskedBounds.size(), cutBounds.size()) << sequence.name;
    for (size_t i = 0; i < maskedBounds.size(); ++i) {
      EXPECT_FLOAT_EQ(maskedBounds[i].X, cutBounds[i].X) << sequence.name << " " << i;
      EXPECT_FLOAT_EQ(maskedBounds[i].Y, cutBounds[i].Y) << sequence.name << " " << i;
      EXPECT_FLOAT_EQ(maskedBounds[i].Width, cutBounds[i].Width) << sequence.name << " " << i;
      EXPECT_FLOAT_EQ(maskedBounds[i].Height, cutBounds[i].Height) << sequence.name << " " << i;
    }
  }
  gdip.GdipDisposeImage(image);
  for (GpPath* p : {evenOdd, winding, shifted, band, curved, triangle}) gdip.GdipDeletePath(p);
}

// Small upright rectangles filled under a clip of many points, once that
// clip has become a mask, cover each pixel by the product of their shares of
// its column and row, times the mask; pixels they do not reach, and those
// beyond the clip, keep what they had.
TEST_P(GdiPlusDrawingTest, SmallRectanglesUnderAClipMaskCoverTheirShareOfEachPixel) {
  // (Pixels span whole coordinates.)
  gdip.GdipSetPixelOffsetMode(g, PixelOffsetModeHalf);
  gdip.GdipSetSmoothingMode(g, SmoothingModeAntiAlias);
  // The square 8..92 on whole pixels, traced with 640 points.
  GpPath* square = nullptr;
  gdip.GdipCreatePath(FillModeAlternate, &square);
  gdip.GdipStartPathFigure(square);
  const float corners[5][2] = {{8, 8}, {92, 8}, {92, 92}, {8, 92}, {8, 8}};
  for (int side = 0; side < 4; ++side)
    for (int i = 0; i < 160; ++i) {
      const float* a = corners[side];
      const float* b = corners[side + 1];
      const float t0 = i / 160.0f, t1 = (i + 1) / 160.0f;
      gdip.GdipAddPathLine(square, a[0] + (b[0] - a[0]) * t0, a[1] + (b[1] - a[1]) * t0, a[0] + (b[0] - a[0]) * t1,
                           a[1] + (b[1] - a[1]) * t1);
    }
  gdip.GdipClosePathFigure(square);
  ASSERT_EQ(gdip.GdipSetClipPath(g, square, CombineModeReplace), Ok);
  // Fills beyond the clip until it is a mask.
  for (int i = 0; i < 6; ++i) {
    GpPath* away = Rect(1, 1 + 5 * i, 3, 3);
    FillSolid(away, 0xFF000000u);
    gdip.GdipDeletePath(away);
  }
  struct Case {
    const char* what;
    float x, y, w, h;
  };
  const Case cases[] = {
      {"fractional edges", 20.25f, 30.5f, 2.5f, 2.5f},
      {"whole pixels", 40, 40, 3, 2},
      {"within one pixel", 60.3f, 20.6f, 0.4f, 0.3f},
      {"across the clip's right side", 90.5f, 50.25f, 4, 3},
      {"across the clip's top", 50.5f, 6.5f, 2, 3},
      {"half of a pixel's column and row", 70.5f, 70.5f, 1, 1},
  };
  for (const Case& c : cases) {
    GpPath* box = Rect(c.x, c.y, c.w, c.h);
    FillSolid(box, 0xFF000000u);
    gdip.GdipDeletePath(box);
  }
  auto share = [](double low, double high, int at) {
    return std::clamp(std::min(high, at + 1.0) - std::max(low, static_cast<double>(at)), 0.0, 1.0);
  };
  for (const Case& c : cases)
    for (int y = std::max(static_cast<int>(c.y) - 2, 0); y <= std::min(static_cast<int>(c.y + c.h) + 2, 99); ++y)
      for (int x = std::max(static_cast<int>(c.x) - 2, 0); x <= std::min(static_cast<int>(c.x + c.w) + 2, 99); ++x) {
        const bool clipped = x >= 8 && x < 92 && y >= 8 && y < 92;
        const double cover = clipped ? std::nearbyint(share(c.x, c.x + c.w, x) * 255 * share(c.y, c.y + c.h, y)) : 0;
        EXPECT_EQ(At(x, y), static_cast<uint32_t>(255 - cover) * 0x010101u) << c.what << " at " << x << ", " << y;
      }
  gdip.GdipDeletePath(square);
}

// A box of the device drawn on an image of its size, with the image's world
// moved by the box's corner, holds what drawing on the whole device puts
// there: paint, clips cut by cairo and clips that become masks (set as
// paths, or as the region of a graphics that is not moved), and the visible
// clip's bounds cut to the box. Each clip is set as paths and, apart, as
// the region of graphics that are not moved.
class GdiPlusMovedWorld {
public:
  struct Case {
    const char* name;
    std::vector<std::pair<GpPath*, CombineMode>> clip;
    bool paints;
  };
  static constexpr int kX = 30, kY = 20, kWidth = 40, kHeight = 50;

  explicit GdiPlusMovedWorld(TCOPLGDIPlus& gdip) : gdip(gdip) {}

  // A wavy disc of 900 points: clipped by, it becomes a mask.
  GpPath* Wavy() {
    GpPath* wavy = nullptr;
    gdip.GdipCreatePath(FillModeAlternate, &wavy);
    gdip.GdipStartPathFigure(wavy);
    constexpr int kPoints = 900;
    for (int i = 0; i < kPoints; ++i) {
      const double a = 2 * M_PI * i / kPoints, b = 2 * M_PI * (i + 1) / kPoints;
      const double ra = 38 + 4 * std::sin(9 * a), rb = 38 + 4 * std::sin(9 * b);
      gdip.GdipAddPathLine(wavy, static_cast<REAL>(50 + ra * std::cos(a)), static_cast<REAL>(50 + ra * std::sin(a)),
                           static_cast<REAL>(50 + rb * std::cos(b)), static_cast<REAL>(50 + rb * std::sin(b)));
    }
    gdip.GdipClosePathFigure(wavy);
    return wavy;
  }

  // Sets the clip's paths on the graphics, or hands it their region from
  // graphics that are not moved; the clip the graphics give back is where
  // it was given.
  void SetClip(const Case& c, GpGraphics* graphics, bool asRegion) {
    GpBitmap* scratch = nullptr;
    GpGraphics* unmoved = nullptr;
    EXPECT_EQ(gdip.GdipCreateBitmapFromScan0(100, 100, 0, PixelFormat32bppPARGB, nullptr, &scratch), Ok);
    EXPECT_EQ(gdip.GdipGetImageGraphicsContext(scratch, &unmoved), Ok);
    gdip.GdipSetPageUnit(unmoved, UnitPixel);
    gdip.GdipSetSmoothingMode(unmoved, SmoothingModeAntiAlias);
    for (const auto& [path, mode] : c.clip) {
      EXPECT_EQ(gdip.GdipSetClipPath(unmoved, path, mode), Ok);
      if (!asRegion) {
        EXPECT_EQ(gdip.GdipSetClipPath(graphics, path, mode), Ok);
      }
    }
    GpRectF given{}, back{};
    gdip.GdipGetVisibleClipBounds(unmoved, &given);
    GpRegion* region = nullptr;
    EXPECT_EQ(gdip.GdipCreateRegion(&region), Ok);
    if (asRegion) {
      EXPECT_EQ(gdip.GdipGetClip(unmoved, region), Ok);
      EXPECT_EQ(gdip.GdipSetClipRegion(graphics, region, CombineModeReplace), Ok);
    }
    EXPECT_EQ(gdip.GdipGetClip(graphics, region), Ok);
    EXPECT_EQ(gdip.GdipSetClipRegion(unmoved, region, CombineModeReplace), Ok);
    gdip.GdipGetVisibleClipBounds(unmoved, &back);
    EXPECT_FLOAT_EQ(back.X, given.X) << c.name;
    EXPECT_FLOAT_EQ(back.Y, given.Y) << c.name;
    EXPECT_FLOAT_EQ(back.Width, given.Width) << c.name;
    EXPECT_FLOAT_EQ(back.Height, given.Height) << c.name;
    gdip.GdipDeleteRegion(region);
    gdip.GdipDeleteGraphics(unmoved);
    gdip.GdipDisposeImage(scratch);
  }

  // Draws on an image of width x height whose first pixel is device pixel
  // (x, y); the premultiplied pixels of the box, and the clip's bounds.
  std::vector<uint32_t> Draw(const Case& c, int x, int y, int width, int height, bool asRegion, GpRectF& bounds) {
    std::vector<uint32_t> box;
    GpBitmap* image = nullptr;
    EXPECT_EQ(gdip.GdipCreateBitmapFromScan0(width, height, 0, PixelFormat32bppPARGB, nullptr, &image), Ok);
    GpGraphics* graphics = nullptr;
    EXPECT_EQ(gdip.GdipGetImageGraphicsContext(image, &graphics), Ok);
    EXPECT_EQ(gdip.GdipTranslateWorldTransform(graphics, static_cast<REAL>(-x), static_cast<REAL>(-y),
                                               MatrixOrderAppend),
              Ok);
    gdip.GdipSetPageUnit(graphics, UnitPixel);
    gdip.GdipSetSmoothingMode(graphics, SmoothingModeAntiAlias);
    SetClip(c, graphics, asRegion);
    EXPECT_EQ(gdip.GdipGetVisibleClipBounds(graphics, &bounds), Ok);
    // Two fills beside the box first: a clip of many points becomes a mask
    // once the calls it clipped have cost about what the mask costs, and the
    // mask costs the pixels it has on the image, so the box's image makes it
    // after fewer calls than the whole device's. After these, both paint
    // every call below through it.
    for (const float left : {14.0f, 76.0f}) {
      GpPath* beside = Rect(left, 40, 10, 10);
      GpBrush* brush = nullptr;
      gdip.GdipCreateSolidFill(0xFF405060u, &brush);
      EXPECT_EQ(gdip.GdipFillPath(graphics, brush, beside), Ok);
      gdip.GdipDeleteBrush(brush);
      gdip.GdipDeletePath(beside);
    }
    for (int call = 0; call < 60; ++call) {
      const float sx = static_cast<float>((call * 37) % 80) + 0.3f, sy = static_cast<float>((call * 23) % 80) + 0.6f;
      const ARGB color = (call % 3 ? 0xFF000000u : 0x80000000u) | ((call * 0x3A5F17u) & 0xFFFFFFu);
      GpPath* shape = Rect(sx, sy, 14.5f, 11.25f);
      if (call % 4 == 3) {
        GpPen* pen = nullptr;
        gdip.GdipCreatePen1(color, 3, UnitPixel, &pen);
        EXPECT_EQ(gdip.GdipDrawPath(graphics, pen, shape), Ok);
        gdip.GdipDeletePen(pen);
      } else {
        GpBrush* brush = nullptr;
        gdip.GdipCreateSolidFill(color, &brush);
        EXPECT_EQ(gdip.GdipFillPath(graphics, brush, shape), Ok);
        gdip.GdipDeleteBrush(brush);
      }
      gdip.GdipDeletePath(shape);
    }
    // A wide fill, cut into strips of columns when anti-aliased quickly.
    GpPath* dots = nullptr;
    gdip.GdipCreatePath(FillModeWinding, &dots);
    for (int i = 0; i < 90; ++i) {
      const float dx = 5.0f + i, dy = 47.5f + (i % 3);
      gdip.GdipStartPathFigure(dots);
      gdip.GdipAddPathLine(dots, dx, dy, dx + 0.6f, dy);
      gdip.GdipAddPathLine(dots, dx + 0.6f, dy, dx + 0.6f, dy + 0.6f);
      gdip.GdipClosePathFigure(dots);
    }
    GpBrush* ink = nullptr;
    gdip.GdipCreateSolidFill(0xFF102030u, &ink);
    EXPECT_EQ(gdip.GdipFillPath(graphics, ink, dots), Ok);
    gdip.GdipDeleteBrush(ink);
    gdip.GdipDeletePath(dots);
    gdip.GdipDeleteGraphics(graphics);
    BitmapData bits;
    EXPECT_EQ(gdip.GdipBitmapLockBits(image, nullptr, ImageLockModeRead, PixelFormat32bppPARGB, &bits), Ok);
    for (int v = kY; v < kY + kHeight; ++v)
      for (int u = kX; u < kX + kWidth; ++u) {
        uint32_t p;
        std::memcpy(&p, static_cast<const uint8_t*>(bits.Scan0) + (v - y) * bits.Stride + 4 * (u - x), 4);
        box.push_back(p);
      }
    gdip.GdipBitmapUnlockBits(image, &bits);
    gdip.GdipDisposeImage(image);
    return box;
  }

  // The box drawn on its own image, with the clip set both ways, is what
  // the whole device holds there.
  void ExpectBoxAsDevice(const Case& c) {
    for (const bool asRegion : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (asRegion ? " (as a region)" : ""));
      GpRectF wholeBounds{}, boxBounds{};
      const std::vector<uint32_t> whole = Draw(c, 0, 0, 100, 100, false, wholeBounds);
      const std::vector<uint32_t> box = Draw(c, kX, kY, kWidth, kHeight, asRegion, boxBounds);
      int worst = 0, painted = 0;
      for (size_t i = 0; i < whole.size(); ++i) {
        for (int shift = 0; shift < 32; shift += 8)
          worst = std::max(worst, std::abs(static_cast<int>((whole[i] >> shift) & 0xFF) -
                                           static_cast<int>((box[i] >> shift) & 0xFF)));
        painted += whole[i] != 0;
      }
      EXPECT_EQ(worst, 0);
      if (c.paints)
        EXPECT_GT(painted, 500);
      else
        EXPECT_EQ(painted, 0);
      // The whole device's clip bounds, cut to the box.
      const float x1 = std::max<float>(wholeBounds.X, kX), y1 = std::max<float>(wholeBounds.Y, kY);
      const float x2 = std::min<float>(wholeBounds.X + wholeBounds.Width, kX + kWidth);
      const float y2 = std::min<float>(wholeBounds.Y + wholeBounds.Height, kY + kHeight);
      if (x2 > x1 && y2 > y1) {
        EXPECT_FLOAT_EQ(boxBounds.X, x1);
        EXPECT_FLOAT_EQ(boxBounds.Y, y1);
        EXPECT_FLOAT_EQ(boxBounds.Width, x2 - x1);
        EXPECT_FLOAT_EQ(boxBounds.Height, y2 - y1);
      } else {
        EXPECT_TRUE(boxBounds.Width == 0 || boxBounds.Height == 0);
      }
    }
  }

  GpPath* Rect(float x, float y, float w, float h) {
    GpPath* p = nullptr;
    gdip.GdipCreatePath(FillModeWinding, &p);
    gdip.GdipStartPathFigure(p);
    gdip.GdipAddPathLine(p, x, y, x + w, y);
    gdip.GdipAddPathLine(p, x + w, y, x + w, y + h);
    gdip.GdipAddPathLine(p, x + w, y + h, x, y + h);
    gdip.GdipClosePathFigure(p);
    return p;
  }

private:
  TCOPLGDIPlus& gdip;
};

TEST_P(GdiPlusDrawingTest, GraphicsMovedByTheWorldPaintAsTheDeviceAroundThem) {
  GdiPlusMovedWorld world(gdip);
  GpPath* beside = world.Rect(80, 80, 15, 15);
  world.ExpectBoxAsDevice({"unclipped", {}, true});
  world.ExpectBoxAsDevice({"beside the box", {{beside, CombineModeReplace}}, false});
  gdip.GdipDeletePath(beside);
}

TEST_P(GdiPlusDrawingTest, GraphicsMovedByTheWorldClipByARectangleAsTheDevice) {
  GdiPlusMovedWorld world(gdip);
  GpPath* band = world.Rect(10.5f, 30.25f, 80, 30);
  world.ExpectBoxAsDevice({"rectangle", {{band, CombineModeReplace}}, true});
  gdip.GdipDeletePath(band);
}

TEST_P(GdiPlusDrawingTest, GraphicsMovedByTheWorldClipThroughAMaskAsTheDevice) {
  GdiPlusMovedWorld world(gdip);
  GpPath* wavy = world.Wavy();
  GpPath* band = world.Rect(10.5f, 30.25f, 80, 30);
  world.ExpectBoxAsDevice({"many points (a mask)", {{wavy, CombineModeReplace}}, true});
  world.ExpectBoxAsDevice(
      {"many points and a rectangle", {{wavy, CombineModeReplace}, {band, CombineModeIntersect}}, true});
  for (GpPath* p : {wavy, band}) gdip.GdipDeletePath(p);
}

TEST_P(GdiPlusDrawingTest, GraphicsMovedByTheWorldClipThroughARegionMaskAsTheDevice) {
  GdiPlusMovedWorld world(gdip);
  GpPath* wavy = world.Wavy();
  GpPath* corner = world.Rect(2, 2, 33, 27);
  world.ExpectBoxAsDevice({"union (a region mask)", {{wavy, CombineModeReplace}, {corner, CombineModeUnion}}, true});
  for (GpPath* p : {wavy, corner}) gdip.GdipDeletePath(p);
}

TEST_P(GdiPlusDrawingTest, HostileArgumentsAreRefused) {
  GpPath* p = nullptr;
  EXPECT_EQ(gdip.GdipCreatePath2(nullptr, nullptr, -1, FillModeWinding, &p), InvalidParameter);
  const GpPointF pts[2] = {{0, 0}, {1e30f * 1e30f, 0}};
  const BYTE types[2] = {0, 1};
  ASSERT_EQ(gdip.GdipCreatePath2(pts, types, 2, FillModeWinding, &p), Ok);
  GpBrush* b = nullptr;
  gdip.GdipCreateSolidFill(0xFF000000, &b);
  EXPECT_EQ(gdip.GdipFillPath(g, b, p), InvalidParameter);  // infinite coordinate
  EXPECT_EQ(gdip.GdipFillPath(nullptr, b, p), InvalidParameter);
  gdip.GdipDeleteBrush(b);
  gdip.GdipDeletePath(p);
  // A world moved beyond any device, or by no number, and a page unit that
  // would take the move there, are refused.
  EXPECT_EQ(gdip.GdipTranslateWorldTransform(nullptr, 5, 5, MatrixOrderAppend), InvalidParameter);
  EXPECT_EQ(gdip.GdipTranslateWorldTransform(g, 5, 5, 7), InvalidParameter);
  EXPECT_EQ(gdip.GdipTranslateWorldTransform(g, 1e30f, 0, MatrixOrderAppend), InvalidParameter);
  EXPECT_EQ(gdip.GdipTranslateWorldTransform(g, 0, std::nanf(""), MatrixOrderPrepend), InvalidParameter);
  EXPECT_EQ(gdip.GdipTranslateWorldTransform(g, -3e6f, 2, MatrixOrderAppend), Ok);
  EXPECT_EQ(gdip.GdipSetPageUnit(g, UnitInch), InvalidParameter);
  EXPECT_EQ(gdip.GdipTranslateWorldTransform(g, -2e6f, 0, MatrixOrderAppend), InvalidParameter);
  EXPECT_EQ(gdip.GdipResetWorldTransform(g), Ok);
  EXPECT_EQ(gdip.GdipSetPageUnit(g, UnitInch), Ok);
}

INSTANTIATE_TEST_SUITE_P(Formats, GdiPlusDrawingTest, ::testing::Values(TPixelFormat::pf24bit, TPixelFormat::pf32bit),
                         [](const auto& info) { return info.param == TPixelFormat::pf24bit ? "Bits24" : "Bits32"; });

}  // namespace
