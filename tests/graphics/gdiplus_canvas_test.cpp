// Dash caps, clip combinations and clip bounds through the flat interface,
// and a drawing compared with pdftoppm's rendering of the same drawing
// written as a PDF page.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "CorvanPDFLibraryGDIPlus.h"
#include "DeviceContext.h"
#include "Graphics.h"
#include "TestSupport.h"

namespace {

// How a canvas starts white: cleared through the graphics, or filled as a
// page's background is (its rows then hold white only once they are
// readied for painting).
enum class TWhite { kCleared, kPageFill };

class GdiPlusCanvas {
public:
  GdiPlusCanvas(int32_t width, int32_t height, TPixelFormat format = TPixelFormat::pf24bit,
                TWhite white = TWhite::kCleared) {
    ok = gdip.Load(nullptr, false) == 3;
    GdiplusStartupInput input;
    ok = ok && gdip.GdiplusStartup(&token, &input, nullptr) == Ok;
    bitmap = std::make_unique<TBitmap>(width, height, format);
    if (white == TWhite::kPageFill) ok = ok && bitmap->FillWideRows(0xFF, 0xFF, 0xFF) != nullptr;
    dc = CreateCompatibleDC(nullptr);
    object = CreateBitmapObject(bitmap.get());
    SelectObject(dc, object);
    ok = ok && gdip.GdipCreateFromHDC(dc, &g) == Ok;
    if (!ok) return;
    gdip.GdipSetPageUnit(g, UnitPixel);
    gdip.GdipSetSmoothingMode(g, SmoothingModeNone);
    gdip.GdipSetPixelOffsetMode(g, PixelOffsetModeHalf);
    if (white == TWhite::kCleared) gdip.GdipGraphicsClear(g, 0xFFFFFFFF);
  }
  ~GdiPlusCanvas() {
    if (g) gdip.GdipDeleteGraphics(g);
    DeleteDC(dc);
    DeleteObject(object);
    if (token) gdip.GdiplusShutdown(token);
  }
  uint32_t At(int x, int y) const {
    const TRGBQuad q = bitmap->Pixel(x, y);
    return (uint32_t{q.rgbRed} << 16) | (uint32_t{q.rgbGreen} << 8) | q.rgbBlue;
  }
  GpPath* Rect(float x, float y, float w, float h, GpFillMode mode = FillModeWinding) {
    GpPath* p = nullptr;
    gdip.GdipCreatePath(mode, &p);
    AddRect(p, x, y, w, h);
    return p;
  }
  void AddRect(GpPath* p, float x, float y, float w, float h) {
    gdip.GdipStartPathFigure(p);
    gdip.GdipAddPathLine(p, x, y, x + w, y);
    gdip.GdipAddPathLine(p, x + w, y, x + w, y + h);
    gdip.GdipAddPathLine(p, x + w, y + h, x, y + h);
    gdip.GdipClosePathFigure(p);
  }
  GpStatus Fill(GpPath* p, GpBrush* b) { return gdip.GdipFillPath(g, b, p); }
  GpStatus FillSolid(GpPath* p, ARGB color) {
    GpBrush* b = nullptr;
    gdip.GdipCreateSolidFill(color, &b);
    const GpStatus s = gdip.GdipFillPath(g, b, p);
    gdip.GdipDeleteBrush(b);
    return s;
  }
  // A pen of the colour and width in pixels with the two line caps.
  GpPen* CappedPen(ARGB color, REAL width, GpLineCap start, GpLineCap end) {
    GpPen* pen = nullptr;
    gdip.GdipCreatePen1(color, width, UnitPixel, &pen);
    gdip.GdipSetPenStartCap(pen, start);
    gdip.GdipSetPenEndCap(pen, end);
    return pen;
  }
  // An opaque black pen 10 pixels wide with square line caps and flat dash
  // caps, the join and the dashes given (in widths).
  GpPen* SquareCappedDashedPen(GpLineJoin join, std::initializer_list<REAL> dashes) {
    GpPen* pen = CappedPen(0xFF000000, 10, LineCapSquare, LineCapSquare);
    gdip.GdipSetPenLineJoin(pen, join);
    gdip.GdipSetPenDashCap197819(pen, DashCapFlat);
    gdip.GdipSetPenDashArray(pen, dashes.begin(), static_cast<INT>(dashes.size()));
    return pen;
  }
  void FillAll(ARGB color) {
    GpPath* all = Rect(0, 0, static_cast<float>(bitmap->Width()), static_cast<float>(bitmap->Height()));
    FillSolid(all, color);
    gdip.GdipDeletePath(all);
  }

  bool ok = false;
  TCOPLGDIPlus gdip;
  ULONG_PTR token = 0;
  std::unique_ptr<TBitmap> bitmap;
  HDC dc = nullptr;
  HBITMAP object = nullptr;
  GpGraphics* g = nullptr;
};

constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0;

// A dashed horizontal line at y = 50 from x = 20 to x = 70, width 10,
// dashes of 20 on and 20 off: dashes over 20-40 and 60-70.
struct DashCapCase {
  const char* name;
  GpLineCap lineCap;
  GpDashCap dashCap;
  std::vector<std::pair<int, uint32_t>> samples;  // x at y = 50, expected colour
  std::vector<std::pair<int, uint32_t>> offAxis;  // x at y = 53
};

class GdiPlusDashCapTest : public ::testing::TestWithParam<DashCapCase> {};

TEST_P(GdiPlusDashCapTest, DashEndsTakeTheDashCapAndLineEndsTheLineCaps) {
  const DashCapCase& c = GetParam();
  GdiPlusCanvas canvas(100, 100);
  ASSERT_TRUE(canvas.ok);
  auto& gdip = canvas.gdip;
  GpPen* pen = nullptr;
  ASSERT_EQ(gdip.GdipCreatePen1(0xFF000000, 10, UnitPixel, &pen), Ok);
  const REAL dashes[] = {2, 2};
  gdip.GdipSetPenDashArray(pen, dashes, 2);
  gdip.GdipSetPenStartCap(pen, c.lineCap);
  gdip.GdipSetPenEndCap(pen, c.lineCap);
  EXPECT_EQ(gdip.GdipSetPenDashCap197819(pen, c.dashCap), Ok);
  GpPath* p = nullptr;
  gdip.GdipCreatePath(FillModeWinding, &p);
  gdip.GdipAddPathLine(p, 20, 50, 70, 50);
  ASSERT_EQ(gdip.GdipDrawPath(canvas.g, pen, p), Ok);
  for (const auto& [x, colour] : c.samples) EXPECT_EQ(canvas.At(x, 50), colour) << "x = " << x;
  for (const auto& [x, colour] : c.offAxis) EXPECT_EQ(canvas.At(x, 53), colour) << "x = " << x << ", y = 53";
  gdip.GdipDeletePath(p);
  gdip.GdipDeletePen(pen);
}

INSTANTIATE_TEST_SUITE_P(
    Caps, GdiPlusDashCapTest,
    ::testing::Values(
        // Square line caps reach 5 beyond both ends of the line; flat dash
        // caps end the dashes exactly.
        DashCapCase{"SquareLineFlatDash", LineCapSquare, DashCapFlat,
                    {{16, kBlack}, {14, kWhite}, {38, kBlack}, {42, kWhite}, {58, kWhite}, {62, kBlack}, {73, kBlack},
                     {77, kWhite}},
                    {}},
        // Flat line caps with round dash caps: the inner dash ends are round.
        DashCapCase{"FlatLineRoundDash", LineCapFlat, DashCapRound,
                    {{18, kWhite}, {22, kBlack}, {43, kBlack}, {46, kWhite}, {57, kBlack}, {54, kWhite}, {72, kWhite}},
                    {{44, kWhite}, {41, kBlack}}},
        // Triangle dash caps come to a point half the width beyond the end.
        DashCapCase{"FlatLineTriangleDash", LineCapFlat, DashCapTriangle,
                    {{43, kBlack}, {46, kWhite}, {72, kWhite}},
                    {{43, kWhite}, {39, kBlack}}},
        // Round everywhere: cairo's own caps.
        DashCapCase{"RoundLineRoundDash", LineCapRound, DashCapRound,
                    {{16, kBlack}, {43, kBlack}, {57, kBlack}, {73, kBlack}, {76, kWhite}},
                    {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GdiPlusDashCapTest, ClosedFiguresGetDashCapsOnlyAndTranslucentOverlapsDoNotDarken) {
  GdiPlusCanvas canvas(100, 100);
  ASSERT_TRUE(canvas.ok);
  auto& gdip = canvas.gdip;
  // Different caps at the two ends.
  GpPen* pen = canvas.CappedPen(0x80000000, 10, LineCapSquare, LineCapFlat);
  GpPath* p = nullptr;
  gdip.GdipCreatePath(FillModeWinding, &p);
  // A line that crosses itself: the crossing is painted once.
  gdip.GdipAddPathLine(p, 10, 50, 90, 50);
  gdip.GdipAddPathLine(p, 90, 50, 90, 20);
  gdip.GdipAddPathLine(p, 90, 20, 50, 20);
  gdip.GdipAddPathLine(p, 50, 20, 50, 80);
  ASSERT_EQ(gdip.GdipDrawPath(canvas.g, pen, p), Ok);
  const uint32_t single = canvas.At(30, 50) & 0xFF, crossing = canvas.At(50, 50) & 0xFF;
  EXPECT_NEAR(static_cast<int>(single), 127, 2);
  EXPECT_EQ(crossing, single);
  EXPECT_EQ(canvas.At(7, 50) & 0xFF, single);  // square start cap
  EXPECT_EQ(canvas.At(50, 82), kWhite);        // flat end cap
  gdip.GdipDeletePath(p);
  gdip.GdipDeletePen(pen);
}

// A closed figure has no ends: at its start only its dashes are drawn,
// not the caps of a point there (a start that no line follows, as a
// rectangle of a page leaves at its corner, strokes nothing).
TEST(GdiPlusDashCapTest, ClosedDashedFigureHasNoCapsAtItsStart) {
  GdiPlusCanvas canvas(100, 100);
  ASSERT_TRUE(canvas.ok);
  auto& gdip = canvas.gdip;
  GpPen* pen = canvas.SquareCappedDashedPen(LineJoinBevel, {2, 2});  // 20 pixels on, 20 off
  const GpPointF corners[] = {{30, 30}, {70, 30}, {70, 70}, {30, 70}, {30, 30}};
  const BYTE types[] = {0, 1, 1, 1 | 0x80, 0};  // start, lines, the last closing, a start
  GpPath* p = nullptr;
  ASSERT_EQ(gdip.GdipCreatePath2(corners, types, 5, FillModeWinding, &p), Ok);
  ASSERT_EQ(gdip.GdipDrawPath(canvas.g, pen, p), Ok);
  EXPECT_EQ(canvas.At(40, 30), kBlack);  // the first dash, from the corner to 50
  EXPECT_EQ(canvas.At(30, 60), kBlack);  // the last, up the left side to 50
  EXPECT_EQ(canvas.At(30, 45), kWhite);  // the gap before the corner
  for (const auto& [x, y] : {std::pair{27, 27}, std::pair{26, 29}, std::pair{29, 26}, std::pair{27, 32}})
    EXPECT_EQ(canvas.At(x, y), kWhite) << x << "," << y;
  gdip.GdipDeletePath(p);
  gdip.GdipDeletePen(pen);
}

// Dashes of an opaque pen with square caps are stroked at once, without a
// group: the miter of a sharp corner and the caps still show, and nothing
// beyond them is touched. So does a solid pen's stroke. On a page's
// background, whose rows are readied only where a stroke can reach, the
// tip and the caps lie within what was readied.
TEST(GdiPlusDashCapTest, SquareCapStrokeReachesItsMiterTipAndCaps) {
  for (const TWhite white : {TWhite::kCleared, TWhite::kPageFill}) {
    for (const bool dashed : {true, false}) {
      SCOPED_TRACE(std::string(dashed ? "dashed" : "solid") + (white == TWhite::kPageFill ? " on a page" : ""));
      GdiPlusCanvas canvas(100, 100, TPixelFormat::pf24bit, white);
      ASSERT_TRUE(canvas.ok);
      auto& gdip = canvas.gdip;
      GpPen* pen = dashed ? canvas.SquareCappedDashedPen(LineJoinMiter, {20, 2})  // one dash over the whole path
                          : canvas.CappedPen(0xFF000000, 10, LineCapSquare, LineCapSquare);
      gdip.GdipSetPenMiterLimit(pen, 10);
      GpPath* p = nullptr;
      gdip.GdipCreatePath(FillModeWinding, &p);
      // A corner whose miter reaches 5 x 2.24 above its point at (50, 30).
      gdip.GdipAddPathLine(p, 30, 70, 50, 30);
      gdip.GdipAddPathLine(p, 50, 30, 70, 70);
      ASSERT_EQ(gdip.GdipDrawPath(canvas.g, pen, p), Ok);
      EXPECT_EQ(canvas.At(50, 21), kBlack);  // within the miter
      EXPECT_EQ(canvas.At(50, 16), kWhite);  // beyond its tip
      // The square caps reach 5 beyond each end along the line.
      EXPECT_EQ(canvas.At(28, 73), kBlack);
      EXPECT_EQ(canvas.At(72, 73), kBlack);
      EXPECT_EQ(canvas.At(26, 78), kWhite);
      for (int y = 0; y < 100; y += 3) EXPECT_EQ(canvas.At(95, y), kWhite) << y;
      gdip.GdipDeletePath(p);
      gdip.GdipDeletePen(pen);
    }
  }
}

// Clip A is the square 10-50, path B the square 30-70; samples in A only,
// in both, in B only and in neither.
struct ClipCase {
  const char* name;
  CombineMode mode;
  bool inA, inBoth, inB, inNeither;
  GpRectF bounds;
};

class GdiPlusClipTest : public ::testing::TestWithParam<ClipCase> {};

TEST_P(GdiPlusClipTest, CombinesThePathWithTheClip) {
  const ClipCase& c = GetParam();
  for (bool viaRegion : {false, true}) {
    GdiPlusCanvas canvas(100, 100);
    ASSERT_TRUE(canvas.ok);
    auto& gdip = canvas.gdip;
    GpPath* a = canvas.Rect(10, 10, 40, 40);
    GpPath* b = canvas.Rect(30, 30, 40, 40);
    if (viaRegion) {
      // The same combination through a region saved from another clip.
      ASSERT_EQ(gdip.GdipSetClipPath(canvas.g, b, CombineModeReplace), Ok);
      GpRegion* region = nullptr;
      gdip.GdipCreateRegion(&region);
      gdip.GdipGetClip(canvas.g, region);
      gdip.GdipSetClipPath(canvas.g, a, CombineModeReplace);
      ASSERT_EQ(gdip.GdipSetClipRegion(canvas.g, region, c.mode), Ok);
      gdip.GdipDeleteRegion(region);
    } else {
      ASSERT_EQ(gdip.GdipSetClipPath(canvas.g, a, CombineModeReplace), Ok);
      ASSERT_EQ(gdip.GdipSetClipPath(canvas.g, b, c.mode), Ok);
    }
    canvas.FillAll(0xFFFF0000);
    auto red = [&](int x, int y) { return canvas.At(x, y) == 0xFF0000u; };
    EXPECT_EQ(red(20, 20), c.inA) << viaRegion;
    EXPECT_EQ(red(40, 40), c.inBoth) << viaRegion;
    EXPECT_EQ(red(60, 60), c.inB) << viaRegion;
    EXPECT_EQ(red(80, 80), c.inNeither) << viaRegion;
    GpRectF bounds{};
    ASSERT_EQ(gdip.GdipGetVisibleClipBounds(canvas.g, &bounds), Ok);
    EXPECT_FLOAT_EQ(bounds.X, c.bounds.X);
    EXPECT_FLOAT_EQ(bounds.Y, c.bounds.Y);
    EXPECT_FLOAT_EQ(bounds.Width, c.bounds.Width);
    EXPECT_FLOAT_EQ(bounds.Height, c.bounds.Height);
    gdip.GdipDeletePath(a);
    gdip.GdipDeletePath(b);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, GdiPlusClipTest,
    ::testing::Values(ClipCase{"Intersect", CombineModeIntersect, false, true, false, false, {30, 30, 20, 20}},
                      ClipCase{"Union", CombineModeUnion, true, true, true, false, {10, 10, 60, 60}},
                      ClipCase{"Xor", CombineModeXor, true, false, true, false, {10, 10, 60, 60}},
                      ClipCase{"Exclude", CombineModeExclude, true, false, false, false, {10, 10, 40, 40}},
                      ClipCase{"Complement", CombineModeComplement, false, false, true, false, {30, 30, 40, 40}},
                      ClipCase{"Replace", CombineModeReplace, false, true, true, false, {30, 30, 40, 40}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GdiPlusClipTest, CombiningWithTheInfiniteClip) {
  GdiPlusCanvas canvas(100, 100);
  ASSERT_TRUE(canvas.ok);
  auto& gdip = canvas.gdip;
  GpPath* a = canvas.Rect(10, 10, 40, 40);
  // Everything but the square.
  ASSERT_EQ(gdip.GdipSetClipPath(canvas.g, a, CombineModeXor), Ok);
  canvas.FillAll(0xFF0000FF);
  EXPECT_EQ(canvas.At(20, 20), kWhite);
  EXPECT_EQ(canvas.At(80, 80), 0x0000FFu);
  gdip.GdipDeletePath(a);
}

TEST(GdiPlusClipTest, AFillWithinAClipRectanglePaintsAsUnclippedAndOneAcrossItIsCut) {
  // A smoothed fill in a half-transparent colour, of a slanted shape with
  // edges through pixels, under a clip rectangle whose sides fall inside
  // pixels; beside it the same fill with no clip.
  auto paint = [](bool clipped, float shift) {
    auto canvas = std::make_unique<GdiPlusCanvas>(64, 64);
    if (!canvas->ok) return canvas;
    auto& gdip = canvas->gdip;
    gdip.GdipSetSmoothingMode(canvas->g, SmoothingModeAntiAlias);
    if (clipped) {
      GpPath* clip = canvas->Rect(10.3f, 10.6f, 40.2f, 30.7f);
      gdip.GdipSetClipPath(canvas->g, clip, CombineModeReplace);
      gdip.GdipDeletePath(clip);
    }
    GpPath* shape = nullptr;
    gdip.GdipCreatePath(FillModeAlternate, &shape);
    gdip.GdipAddPathLine(shape, 14.25f + shift, 13.7f, 30.6f + shift, 15.1f);
    gdip.GdipAddPathLine(shape, 30.6f + shift, 15.1f, 22.4f + shift, 35.35f);
    gdip.GdipClosePathFigure(shape);
    canvas->FillSolid(shape, 0x80336699);
    gdip.GdipDeletePath(shape);
    return canvas;
  };
  auto differing = [](const GdiPlusCanvas& a, const GdiPlusCanvas& b) {
    int32_t n = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) n += a.At(x, y) != b.At(x, y);
    return n;
  };
  const auto within = paint(true, 0), free = paint(false, 0);
  ASSERT_TRUE(within->ok && free->ok);
  EXPECT_EQ(differing(*within, *free), 0);
  EXPECT_NE(within->At(22, 20), kWhite);
  // Moved right until it crosses the clip's right side, the fill is cut
  // there and leaves what lies beyond white.
  const auto across = paint(true, 26), whole = paint(false, 26);
  ASSERT_TRUE(across->ok && whole->ok);
  EXPECT_GT(differing(*across, *whole), 0);
  EXPECT_EQ(across->At(53, 15), kWhite);
  EXPECT_NE(whole->At(53, 15), kWhite);
}

TEST(GdiPlusClipTest, VisibleBoundsAreInPageUnits) {
  GdiPlusCanvas canvas(96, 192);  // 96 dpi: one inch by two
  ASSERT_TRUE(canvas.ok);
  auto& gdip = canvas.gdip;
  struct Case {
    GpUnit unit;
    float width, height;  // the whole bitmap
  };
  for (const Case& c : {Case{UnitPixel, 96, 192}, Case{UnitPoint, 72, 144}, Case{UnitInch, 1, 2},
                        Case{UnitMillimeter, 25.4f, 50.8f}, Case{UnitDocument, 300, 600}}) {
    gdip.GdipSetClipRegion(canvas.g, nullptr, CombineModeReplace);
    GpRegion* infinite = nullptr;
    gdip.GdipCreateRegion(&infinite);
    gdip.GdipSetClipRegion(canvas.g, infinite, CombineModeReplace);
    gdip.GdipDeleteRegion(infinite);
    ASSERT_EQ(gdip.GdipSetPageUnit(canvas.g, c.unit), Ok);
    GpRectF r{};
    gdip.GdipGetVisibleClipBounds(canvas.g, &r);
    EXPECT_NEAR(r.Width, c.width, 1e-3) << c.unit;
    EXPECT_NEAR(r.Height, c.height, 1e-3) << c.unit;
    // A clip given in page units comes back in them: the left half.
    GpPath* half = canvas.Rect(0, 0, c.width / 2, c.height);
    gdip.GdipSetClipPath(canvas.g, half, CombineModeIntersect);
    gdip.GdipGetVisibleClipBounds(canvas.g, &r);
    EXPECT_NEAR(r.Width, c.width / 2, 1e-3) << c.unit;
    EXPECT_NEAR(r.Height, c.height, 1e-3) << c.unit;
    gdip.GdipDeletePath(half);
  }
  // The clip painted in device pixels: the left half.
  gdip.GdipSetPageUnit(canvas.g, UnitPixel);
  canvas.FillAll(0xFF00FF00);
  EXPECT_EQ(canvas.At(40, 100), 0x00FF00u);
  EXPECT_EQ(canvas.At(56, 100), kWhite);
}

TEST(GdiPlusClipTest, RegionsStopGrowingAtTheirLimit) {
  GdiPlusCanvas canvas(20, 20);
  ASSERT_TRUE(canvas.ok);
  auto& gdip = canvas.gdip;
  GpPath* a = canvas.Rect(1, 1, 5, 5);
  GpStatus status = Ok;
  int made = 0;
  for (; made < 5000 && status == Ok; ++made) status = gdip.GdipSetClipPath(canvas.g, a, CombineModeXor);
  EXPECT_EQ(status, OutOfMemory);
  EXPECT_LT(made, 5000);
  // The clip stays what it was, and painting through it still works.
  EXPECT_EQ(canvas.FillSolid(a, 0xFF000000), Ok);
  EXPECT_EQ(gdip.GdipSetClipPath(canvas.g, a, 6), InvalidParameter);
  gdip.GdipDeletePath(a);
}

// A PDF of one page with the content given, its cross-reference offsets
// computed.
std::string MakePdf(int width, int height, const std::string& content, const std::string& resources) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " + std::to_string(height) +
          "] /Resources " + resources + " /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"};
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// The pixels of a binary PPM file as 0xRRGGBB.
std::vector<uint32_t> ReadPpm(const std::string& data, int& width, int& height) {
  std::vector<uint32_t> pixels;
  size_t at = 0;
  auto token = [&] {
    while (at < data.size() && (std::isspace(static_cast<unsigned char>(data[at])) || data[at] == '#')) {
      if (data[at] == '#')
        while (at < data.size() && data[at] != '\n') ++at;
      else
        ++at;
    }
    const size_t start = at;
    while (at < data.size() && !std::isspace(static_cast<unsigned char>(data[at]))) ++at;
    return data.substr(start, at - start);
  };
  if (token() != "P6") return pixels;
  width = std::atoi(token().c_str());
  height = std::atoi(token().c_str());
  if (token() != "255" || width <= 0 || height <= 0) return pixels;
  ++at;
  if (data.size() - at < static_cast<size_t>(width) * height * 3) return pixels;
  for (int i = 0; i < width * height; ++i, at += 3)
    pixels.push_back((uint32_t{static_cast<uint8_t>(data[at])} << 16) |
                     (uint32_t{static_cast<uint8_t>(data[at + 1])} << 8) | static_cast<uint8_t>(data[at + 2]));
  return pixels;
}

class GdiPlusPdftoppmTest : public ::testing::TestWithParam<bool> {};

// Fills with both fill rules, a dashed stroke with round caps and joins, a
// square-capped mitred stroke, a clipped fill and an axial gradient, drawn
// through the flat interface and written as the same PDF page (y pointing
// down through the page matrix).
TEST_P(GdiPlusPdftoppmTest, DrawingMatchesThePdfRendering) {
  REQUIRE_PROGRAM("pdftoppm");
  const bool antiAlias = GetParam();
  constexpr int kSize = 200;
  GdiPlusCanvas canvas(kSize, kSize);
  ASSERT_TRUE(canvas.ok);
  auto& gdip = canvas.gdip;
  gdip.GdipSetSmoothingMode(canvas.g, antiAlias ? SmoothingModeAntiAlias : SmoothingModeNone);
  std::string content = "1 0 0 -1 0 200 cm\n";

  // Nested squares, even-odd (red) and nonzero (blue).
  for (GpFillMode mode : {FillModeAlternate, FillModeWinding}) {
    const float x0 = mode == FillModeAlternate ? 10.0f : 110.0f;
    GpPath* p = canvas.Rect(x0, 10, 80, 80, mode);
    canvas.AddRect(p, x0 + 20, 30, 40, 40);
    canvas.FillSolid(p, mode == FillModeAlternate ? 0xFFFF0000 : 0xFF0000FF);
    gdip.GdipDeletePath(p);
    char ops[200];
    std::snprintf(ops, sizeof ops, "%s rg %g 10 80 80 re %g 30 40 40 re %s\n",
                  mode == FillModeAlternate ? "1 0 0" : "0 0 1", x0, x0 + 20, mode == FillModeAlternate ? "f*" : "f");
    content += ops;
  }

  // A dashed polyline, round caps and joins, width 8, dashes 16 on 8 off.
  GpPen* pen = nullptr;
  gdip.GdipCreatePen1(0xFF008000, 8, UnitPixel, &pen);
  const REAL dashes[] = {2, 1};
  gdip.GdipSetPenDashArray(pen, dashes, 2);
  gdip.GdipSetPenLineJoin(pen, LineJoinRound);
  gdip.GdipSetPenStartCap(pen, LineCapRound);
  gdip.GdipSetPenEndCap(pen, LineCapRound);
  gdip.GdipSetPenDashCap197819(pen, DashCapRound);
  GpPath* line = nullptr;
  gdip.GdipCreatePath(FillModeWinding, &line);
  gdip.GdipAddPathLine(line, 20, 110, 90, 110);
  gdip.GdipAddPathLine(line, 90, 110, 20, 180);
  gdip.GdipDrawPath(canvas.g, pen, line);
  gdip.GdipDeletePath(line);
  gdip.GdipDeletePen(pen);
  content += "0 0.502 0 RG 8 w 1 J 1 j [16 8] 0 d 20 110 m 90 110 l 20 180 l S\n";

  // A square-capped, mitred solid stroke.
  gdip.GdipCreatePen1(0xFF000000, 6, UnitPixel, &pen);
  gdip.GdipSetPenStartCap(pen, LineCapSquare);
  gdip.GdipSetPenEndCap(pen, LineCapSquare);
  gdip.GdipSetPenLineJoin(pen, LineJoinMiter);
  gdip.GdipCreatePath(FillModeWinding, &line);
  gdip.GdipAddPathLine(line, 40, 190, 70, 150);
  gdip.GdipAddPathLine(line, 90, 190, 90, 190);
  gdip.GdipDrawPath(canvas.g, pen, line);
  gdip.GdipDeletePath(line);
  gdip.GdipDeletePen(pen);
  content += "0 0 0 RG 6 w 2 J 0 j [] 0 d 40 190 m 70 150 l 90 190 l S\n";

  // A clip, then a gradient from red to blue filling more than the clip.
  GpPath* clip = canvas.Rect(115, 115, 70, 70);
  gdip.GdipSetClipPath(canvas.g, clip, CombineModeIntersect);
  gdip.GdipDeletePath(clip);
  const GpPointF p1{110, 0}, p2{190, 0};
  GpBrush* gradient = nullptr;
  gdip.GdipCreateLineBrush(&p1, &p2, 0xFFFF0000, 0xFF0000FF, WrapModeTile, &gradient);
  GpPath* box = canvas.Rect(110, 110, 80, 80);
  canvas.Fill(box, gradient);
  gdip.GdipDeletePath(box);
  gdip.GdipDeleteBrush(gradient);
  content += "q 115 115 70 70 re W n /Sh0 sh Q\n";
  const std::string resources =
      "<< /Shading << /Sh0 << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [110 0 190 0] "
      "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >> >>";

  testsupport::ScratchDir dir;
  testsupport::WriteFileBytes(dir / "page.pdf", MakePdf(kSize, kSize, content, resources));
  std::vector<std::string> argv = {"pdftoppm", "-r", "72", "-singlefile"};
  if (!antiAlias) argv.insert(argv.end(), {"-aa", "no", "-aaVector", "no"});
  argv.insert(argv.end(), {(dir / "page.pdf").string(), (dir / "page").string()});
  const auto r = testsupport::RunOracle(argv, {}, 60);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  int w = 0, h = 0;
  const std::vector<uint32_t> oracle = ReadPpm(testsupport::ReadFileBytes(dir / "page.ppm"), w, h);
  ASSERT_EQ(w, kSize);
  ASSERT_EQ(h, kSize);

  // Edges fall differently between rasterisers: most pixels agree closely,
  // and only a thin share (edge pixels) may differ a lot.
  int far = 0;
  int64_t total = 0;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const uint32_t a = canvas.At(x, y), b = oracle[static_cast<size_t>(y) * kSize + x];
      int worst = 0;
      for (int shift : {0, 8, 16})
        worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
      total += worst;
      if (worst > 64) ++far;
    }
  }
  EXPECT_LT(far, kSize * kSize * 2 / 100) << "pixels differing by more than 64";
  EXPECT_LT(static_cast<double>(total) / (kSize * kSize), 6.0) << "mean difference";
  // The regions themselves agree exactly in their interiors.
  for (const auto& [x, y] : {std::pair{15, 15}, {50, 50}, {115, 15}, {150, 50}, {150, 150}, {25, 110}}) {
    const uint32_t a = canvas.At(x, y), b = oracle[static_cast<size_t>(y) * kSize + x];
    for (int shift : {0, 8, 16})
      EXPECT_NEAR(static_cast<int>((a >> shift) & 0xFF), static_cast<int>((b >> shift) & 0xFF), 8)
          << x << "," << y;
  }
}

INSTANTIATE_TEST_SUITE_P(AntiAlias, GdiPlusPdftoppmTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

}  // namespace
