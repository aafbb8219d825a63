// The cairo output through Debian's cairo, loaded by path: the binding, the
// same shapes as the GDI+ output within a tolerance, clips, gradients,
// images, and group surfaces as large as the target.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "Canvas.h"
#include "Classes.h"
#include "CorvanPDFLibraryCairo.h"
#include "CorvanPDFLibraryPatterns.h"
#include "CorvanPDFLibraryPigmora.h"
#include "DeviceContext.h"
#include "Graphics.h"
#include "Rtl.h"
#include "TestSupport.h"

namespace {

// The library name handed to every cairo start and load below; the tests that use it need it to
// resolve through the system's library search.
const std::u16string kCairo = u"libcairo.so.2";

// Packs a pixel as 0xRRGGBB, red highest, so 0xFF0000 is pure red whatever the bitmap's byte
// order; the fourth byte is left out.
uint32_t At(const TBitmap& b, int x, int y) {
  const TRGBQuad q = b.Pixel(x, y);
  return (uint32_t{q.rgbRed} << 16) | (uint32_t{q.rgbGreen} << 8) | q.rgbBlue;
}

::testing::AssertionResult Near(uint32_t actual, uint32_t expected) {
  // Each of the three colour bytes may differ by up to 6 levels; the top byte is never compared.
  for (int shift = 0; shift < 24; shift += 8)
    if (std::abs(static_cast<int>((actual >> shift) & 0xFF) - static_cast<int>((expected >> shift) & 0xFF)) > 6)
      return ::testing::AssertionFailure() << std::hex << actual << " is not near " << expected;
  return ::testing::AssertionSuccess();
}

void FillBitmap(TBitmap& b, uint8_t value) {
  // Sets every byte of each row up to RowBytes, padding and any fourth byte included, so 0x80
  // gives grey 0x808080 and 0xFF white.
  for (int y = 0; y < b.Height(); ++y) memset(b.ScanLine(y), value, static_cast<size_t>(b.RowBytes()));
}

// A closed rectangle traced from its corner (x, y) through the three others; the caller opens the
// path beforehand.
void Rect(TPDFPigmora& p, double x, double y, double w, double h) {
  p.MoveTo(x, y);
  p.LineTo(x + w, y);
  p.LineTo(x + w, y + h);
  p.LineTo(x, y + h);
  p.ClosePath();
}

void Star(TPDFPigmora& p, double cx, double cy, double r) {
  for (int i = 0; i < 5; ++i) {
    // Each vertex is 144 degrees (4*pi/5) on from the last, so the edges join every second point
    // into a pentagram whose middle is wound twice: nonzero filling covers it, even-odd leaves it
    // empty.
    const double a = -M_PI / 2 + i * 4 * M_PI / 5;
    const double x = cx + r * std::cos(a), y = cy + r * std::sin(a);
    if (i == 0)
      p.MoveTo(x, y);
    else
      p.LineTo(x, y);
  }
  p.ClosePath();
}

// Paints with a backend started in cairo mode on the bitmap; the picture is
// in the bitmap once the backend is gone.
void PaintCairo(TBitmap& bitmap, bool clearWhite, const std::function<void(TPDFPigmora&)>& draw) {
  TBitmapCanvas canvas(bitmap);
  TPDFPigmora p;
  // The ASSERT returns from this function on failure, so draw is never called on a backend that
  // did not start in cairo mode.
  p.StartCairo(canvas.Handle(), kCairo, clearWhite);
  ASSERT_EQ(p.Mode, TPDFPigmora::kModeCairo);
  // p is destroyed before canvas, the reverse of their declaration, which is what leaves the
  // finished picture in the bitmap when this returns.
  draw(p);
}

TEST(CairoBindingTest, BindsEveryEntryPointOfDebiansCairo) {
  TCairoDLL c;
  ASSERT_TRUE(c.Load(kCairo));
  int bound = 0;
// Expanded once per entry point in the list, adding 1 for each function pointer Load filled in;
// the total has to match the declared count exactly.
#define COUNT_BOUND(name, ...) bound += c.name != nullptr;
  CORVAN_CAIRO_ENTRY_POINTS(COUNT_BOUND)
#undef COUNT_BOUND
  EXPECT_EQ(bound, TCairoDLL::kEntryPointCount);
}

TEST(CairoBindingTest, RefusesPathsThatDoNotGiveEveryEntryPoint) {
  const std::u16string lacking = Utf8ToUtf16(CORVAN_TEST_RENDERER);  // loads, has no cairo function
  // An empty path, a file that does not exist, and a library that loads but has none of the
  // functions: each must fail and leave both the module and the function pointers null, so no
  // partial binding is kept.
  for (const std::u16string& path : {std::u16string(), std::u16string(u"/nonexistent/libcairo.so.2"), lacking}) {
    TCairoDLL c;
    EXPECT_FALSE(c.Load(path));
    EXPECT_EQ(c.Module, nullptr);
    EXPECT_EQ(c.cairo_create, nullptr);
  }
}

TEST(CairoBindingTest, MapsBlendModesOntoOperators) {
  // Blend modes 16 and 255 lie past the last mode and get the same operator as mode 0.
  const std::pair<int, int> cases[] = {{0, 2}, {1, 14}, {2, 15}, {10, 23}, {15, 28}, {16, 2}, {255, 2}};
  for (auto [mode, op] : cases) EXPECT_EQ(TCairoDLL::BlendModeToOperator(static_cast<uint8_t>(mode)), op) << mode;
}

TEST(CairoBindingTest, ReadCallbackReportsShortReads) {
  TMemoryStream s(std::string("abcdef"));
  unsigned char buffer[8];
  // Asking for 4 of the 6 bytes succeeds with 0; the second read wants 4 when 2 remain and reports
  // 10, the same value a null stream gives.
  EXPECT_EQ(CairoReadStreamCallback(&s, buffer, 4), 0);
  EXPECT_EQ(memcmp(buffer, "abcd", 4), 0);
  EXPECT_EQ(CairoReadStreamCallback(&s, buffer, 4), 10);
  EXPECT_EQ(CairoReadStreamCallback(nullptr, buffer, 1), 10);
}

TEST(PigmoraCairoTest, APathThatDoesNotLoadLeavesModeNone) {
  TBitmap bitmap(20, 20, TPixelFormat::pf32bit);
  FillBitmap(bitmap, 0x80);
  TBitmapCanvas canvas(bitmap);
  for (const std::u16string& path : {std::u16string(u"/nonexistent/libcairo.so.2"), std::u16string(),
                                     Utf8ToUtf16(CORVAN_TEST_RENDERER)}) {
    TPDFPigmora p;
    // Every path here fails to bind, yet the fill, clip and end calls that follow must run without
    // painting anything.
    p.StartCairo(canvas.Handle(), path, true);
    EXPECT_EQ(p.Mode, TPDFPigmora::kModeNone);
    EXPECT_EQ(p.Cairo, nullptr);
    p.SetFillColor(0x0000FF);
    p.NewPath();
    Rect(p, 0, 0, 20, 20);
    p.Fill();
    p.ClipPath(1);
    p.EndPath();
  }
  // Still the 0x80 grey FillBitmap wrote, so nothing was drawn by the failed backend.
  EXPECT_EQ(At(bitmap, 10, 10), 0x808080u);
}

TEST(PigmoraCairoTest, ADeviceContextWithoutABitmapLeavesModeNone) {
  // A memory context with no bitmap selected into it gives cairo no surface to draw on.
  HDC dc = CreateCompatibleDC(nullptr);
  TPDFPigmora p;
  p.StartCairo(dc, kCairo, true);
  EXPECT_EQ(p.Mode, TPDFPigmora::kModeNone);
  DeleteDC(dc);
}

// The same drawing through GDI+ (mode 2) and cairo (mode 4): every pixel
// agrees within a tolerance, but for a few along the edges.
TEST(PigmoraCairoTest, DrawsTheSameShapesAsGDIPlus) {
  auto draw = [](TPDFPigmora& p) {
    p.SetFillColor(0x0000FF);
    p.SetFillRule(1);
    p.NewPath();
    Rect(p, 10, 10, 60, 40);
    p.Fill();
    p.SetFillColor(0x00A000);
    p.SetFillRule(1);
    p.NewPath();
    Star(p, 130, 50, 40);
    p.Fill();
    p.SetFillRule(2);
    p.NewPath();
    Star(p, 50, 120, 40);
    p.Fill();
    p.SetFillColor(0xC08000);
    p.NewPath();
    p.MoveTo(110, 100);
    p.CurveTo(190, 90, 190, 190, 110, 180);
    p.QuadCurveTo(150, 140, 110, 100);
    p.Fill();
    p.SetStrokeColor(0x000000);
    p.SetLineWidth(4);
    p.NewPath();
    p.MoveTo(10, 190);
    p.LineTo(190, 170);
    p.Stroke();
    p.SetFillColor(0xFFFF00);
    p.SetStrokeColor(0xFF00FF);
    p.SetLineWidth(3);
    p.NewPath();
    Rect(p, 80, 20, 20, 20);
    p.FillAndStroke();
  };
  TBitmap viaGdiPlus(200, 200, TPixelFormat::pf32bit), viaCairo(200, 200, TPixelFormat::pf32bit);
  // The GDI+ run starts on white by filling; the cairo run starts on black and relies on
  // clearWhite to whiten it, which the white check at (50, 120) also proves.
  FillBitmap(viaGdiPlus, 0xFF);
  {
    TBitmapCanvas canvas(viaGdiPlus);
    TPDFPigmora p;
    TGDIPlusSettings s;
    InitGDIPlusSettings(s);
    p.StartGDIPlus(&canvas, s);
    ASSERT_EQ(p.Mode, TPDFPigmora::kModeGDIPlus);
    draw(p);
  }
  FillBitmap(viaCairo, 0x00);
  PaintCairo(viaCairo, true, draw);
  int differing = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) {
      const uint32_t a = At(viaGdiPlus, x, y), b = At(viaCairo, x, y);
      for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 48) {
          ++differing;
          break;
        }
    }
  EXPECT_LT(differing, 200 * 200 / 100) << differing << " pixels differ";
  // And the shapes are where they should be.
  EXPECT_EQ(At(viaCairo, 40, 30), 0xFF0000u);
  EXPECT_EQ(At(viaCairo, 130, 50), 0x00A000u);  // the star's centre is wound twice
  EXPECT_EQ(At(viaCairo, 50, 120), 0xFFFFFFu);  // even-odd leaves it out
  // Inside the 3-wide stroke at x = 80, so this pixel is yellow fill 0xFFFF00, read back as
  // 0x00FFFF.
  EXPECT_EQ(At(viaCairo, 90, 30), 0x00FFFFu);
  EXPECT_EQ(At(viaCairo, 80, 30), 0xFF00FFu);
}

TEST(PigmoraCairoTest, KeepsTheBitmapWithoutClearWhiteAndWorksOn24Bits) {
  TBitmap bitmap(40, 40, TPixelFormat::pf24bit);
  // Without clearWhite the 0x40 grey survives outside the painted half, and a 24-bit bitmap is
  // painted as well as a 32-bit one.
  FillBitmap(bitmap, 0x40);
  PaintCairo(bitmap, false, [](TPDFPigmora& p) {
    p.SetFillColor(0x0000FF);
    p.NewPath();
    Rect(p, 0, 0, 20, 40);
    p.Fill();
  });
  EXPECT_EQ(At(bitmap, 10, 20), 0xFF0000u);
  EXPECT_EQ(At(bitmap, 30, 20), 0x404040u);
}

TEST(PigmoraCairoTest, FillsWithAlphaAndBlendMode) {
  TBitmap bitmap(40, 40, TPixelFormat::pf32bit);
  PaintCairo(bitmap, true, [](TPDFPigmora& p) {
    p.SetFillColor(0x0000FF);
    p.SetFillAlpha(0.5);
    p.NewPath();
    Rect(p, 0, 0, 20, 40);
    p.Fill();
    p.SetFillAlpha(1);
    p.SetFillColor(0xFFFFFF);
    p.SetBlendMode(10);  // Difference: white turns white into black
    p.NewPath();
    Rect(p, 20, 0, 20, 40);
    p.Fill();
  });
  // Red at half alpha over white: red stays 255 while blue and green fall to about 128, hence the
  // check on the low byte only.
  const uint32_t half = At(bitmap, 10, 20);
  EXPECT_EQ(half >> 16, 0xFFu);
  EXPECT_NEAR(static_cast<int>(half & 0xFF), 128, 2);
  // Difference of white over white is 0 in each channel.
  EXPECT_EQ(At(bitmap, 30, 20), 0x000000u);
}

// A stroke takes the blend mode in force, not the one of an earlier fill.
TEST(PigmoraCairoTest, StrokesWithTheCurrentBlendMode) {
  TBitmap bitmap(40, 40, TPixelFormat::pf32bit);
  PaintCairo(bitmap, true, [](TPDFPigmora& p) {
    p.SetFillColor(0xFFFFFF);
    p.SetBlendMode(10);
    p.NewPath();
    Rect(p, 0, 0, 40, 40);
    // Whatever mode the fill used, setting mode 0 before the stroke must make the 6-wide line from
    // y = 17 to 23 plain red on the black.
    p.Fill();  // white on white: black
    p.SetBlendMode(0);
    p.SetStrokeColor(0x0000FF);
    p.SetLineWidth(6);
    p.NewPath();
    p.MoveTo(0, 20);
    p.LineTo(40, 20);
    p.Stroke();
  });
  EXPECT_EQ(At(bitmap, 5, 5), 0x000000u);
  EXPECT_EQ(At(bitmap, 20, 20), 0xFF0000u);
}

TEST(PigmoraCairoTest, ClipsToPathsAndRestoresTheClip) {
  TBitmap bitmap(60, 60, TPixelFormat::pf32bit);
  PaintCairo(bitmap, true, [](TPDFPigmora& p) {
    p.SaveGraphicsState();
    p.NewPath();
    Rect(p, 10, 10, 20, 20);
    // The clip is taken inside the saved state, so the full-size red fill reaches only the 10..30
    // square, and the restore frees the later green fill from it.
    p.ClipPath(1);
    p.EndPath();
    p.SetFillColor(0x0000FF);
    p.NewPath();
    Rect(p, 0, 0, 60, 60);
    p.Fill();
    p.RestoreGraphicsState();
    p.SetFillColor(0x00FF00);
    p.NewPath();
    Rect(p, 40, 40, 20, 20);
    p.Fill();
  });
  EXPECT_EQ(At(bitmap, 20, 20), 0xFF0000u);
  EXPECT_EQ(At(bitmap, 35, 20), 0xFFFFFFu);
  EXPECT_EQ(At(bitmap, 50, 50), 0x00FF00u);
}

TEST(PigmoraCairoTest, FillsWithAnAxialGradientInPatternSpace) {
  TBitmap bitmap(100, 20, TPixelFormat::pf32bit);
  TOPLPattern gradient(nullptr);
  gradient.Kind = 1;
  // The axis runs from x = 0 to 50 in pattern space; the matrix doubles x, so red at device x 0
  // shades to blue at 100, and x = 50 is halfway, about 128 in both.
  gradient.Coords = {0, 0, 50, 0, 0, 0};
  gradient.Axial = std::make_shared<TAxialStops>();
  gradient.Axial->Stops = {TPDFRGBValues{1, 0, 0}, TPDFRGBValues{0, 0, 1}};
  // Extending both ends keeps the end colours beyond the axis rather than leaving those pixels
  // unpainted.
  gradient.Extend = {true, true};
  PaintCairo(bitmap, true, [&](TPDFPigmora& p) {
    p.SetMatrix(TPDFMatrix{2, 0, 0, 1, 0, 0});  // pattern space is stretched twice along x
    p.SetFillPattern(&gradient);
    p.NewPath();
    Rect(p, 0, 0, 100, 20);
    p.Fill();
  });
  const uint32_t left = At(bitmap, 0, 10), middle = At(bitmap, 50, 10), right = At(bitmap, 99, 10);
  EXPECT_GE(left >> 16, 0xF0u);
  EXPECT_LE(left & 0xFF, 0x10u);
  EXPECT_NEAR(static_cast<int>(middle >> 16), 128, 8);
  EXPECT_NEAR(static_cast<int>(middle & 0xFF), 128, 8);
  EXPECT_LE(right >> 16, 0x10u);
  EXPECT_GE(right & 0xFF, 0xF0u);
}

TEST(PigmoraCairoTest, APatternItCannotDrawFillsWithTheColour) {
  TBitmap bitmap(20, 20, TPixelFormat::pf32bit);
  TOPLPattern tiling(nullptr);
  // A kind 3 pattern is one this backend does not draw, so the fill falls back to the plain fill
  // colour.
  tiling.Kind = 3;
  PaintCairo(bitmap, true, [&](TPDFPigmora& p) {
    p.SetFillColor(0x00FF00);
    p.SetFillPattern(&tiling);
    p.NewPath();
    Rect(p, 0, 0, 20, 20);
    p.Fill();
  });
  EXPECT_EQ(At(bitmap, 10, 10), 0x00FF00u);
}

std::string TwoByTwoBMP() {
  TBitmap image(2, 2, TPixelFormat::pf24bit);
  // Rows are blue, green, red triples with row 0 at the top, giving red and green above, blue and
  // white below.
  const uint8_t rows[2][6] = {{0, 0, 255, 0, 255, 0}, {255, 0, 0, 255, 255, 255}};  // red green / blue white
  for (int y = 0; y < 2; ++y) memcpy(image.ScanLine(y), rows[y], 6);
  TMemoryStream s;
  image.SaveToStream(s);
  s.SetPosition(0);
  // The whole BMP file as bytes, ready for a stream to be drawn from.
  return s.ReadRest();
}

TEST(PigmoraCairoTest, DrawsBitmapImagesUprightInTheUnitSquare) {
  TBitmap bitmap(80, 80, TPixelFormat::pf32bit);
  PaintCairo(bitmap, true, [](TPDFPigmora& p) {
    TMemoryStream bmp(TwoByTwoBMP());
    // The unit square lands on (10, 10)-(60, 60), its top at y = 10.
    p.SetMatrix(TPDFMatrix{50, 0, 0, -50, 10, 60});
    // With the image's pixel centres at a quarter and three quarters of the unit square, x = 50 *
    // 0.25 + 10 = 22.5 and 50 * 0.75 + 10 = 47.5, which is where the four checks sample.
    p.CairoDrawImageStream(bmp);
  });
  // Sampled at the centres of the image's pixels: the library filters
  // what lies between them.
  EXPECT_TRUE(Near(At(bitmap, 22, 22), 0xFF0000u));
  EXPECT_TRUE(Near(At(bitmap, 47, 22), 0x00FF00u));
  EXPECT_TRUE(Near(At(bitmap, 22, 47), 0x0000FFu));
  EXPECT_TRUE(Near(At(bitmap, 47, 47), 0xFFFFFFu));
  // Points outside (10, 10)-(60, 60) stay the white clearWhite gave.
  EXPECT_EQ(At(bitmap, 76, 20), 0xFFFFFFu);
  EXPECT_EQ(At(bitmap, 20, 76), 0xFFFFFFu);
}

// JPEG data is decoded and drawn the same way; the JPEG comes from cjpeg.
TEST(PigmoraCairoTest, DrawsJPEGImagesThroughDrawImageStream) {
  REQUIRE_PROGRAM("cjpeg");
  TBitmap image(16, 16, TPixelFormat::pf24bit);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      uint8_t* px = image.ScanLine(y) + 3 * x;
      px[0] = 0;
      // Bytes are blue, green, red: rows 0 to 7 are (255, 0, 0) red and rows 8 to 15 are (255,
      // 200, 0), read back as 0xFFC800.
      px[1] = y < 8 ? 0 : 200;  // red above, yellow below
      px[2] = 255;
    }
  TMemoryStream bmp;
  image.SaveToStream(bmp);
  bmp.SetPosition(0);
  const auto jpeg = testsupport::RunOracle({"cjpeg", "-quality", "95"}, bmp.ReadRest(), 60);
  ASSERT_EQ(jpeg.exitCode, 0) << jpeg.err;
  TBitmap bitmap(60, 60, TPixelFormat::pf32bit);
  PaintCairo(bitmap, true, [&](TPDFPigmora& p) {
    TMemoryStream stream(jpeg.out);
    // The image covers (10, 10)-(50, 50); y = 15 falls in its red top half, y = 45 in the lower
    // half and y = 57 outside it.
    p.SetMatrix(TPDFMatrix{40, 0, 0, -40, 10, 50});
    p.DrawImageStream(stream, 0, 0, 0, 0, 0, 0);  // the corner points are not used here
  });
  EXPECT_TRUE(Near(At(bitmap, 30, 15), 0xFF0000u));
  EXPECT_TRUE(Near(At(bitmap, 30, 45), 0xFFC800u));
  EXPECT_EQ(At(bitmap, 30, 57), 0xFFFFFFu);
}

// Broken images and singular placements draw nothing and leave the context
// able to paint what follows.
TEST(PigmoraCairoTest, BadImagesLeaveTheContextWorking) {
  TBitmap bitmap(20, 20, TPixelFormat::pf32bit);
  PaintCairo(bitmap, true, [](TPDFPigmora& p) {
    TMemoryStream garbage(std::string("not an image at all"));
    p.SetMatrix(TPDFMatrix{20, 0, 0, -20, 0, 20});
    p.CairoDrawImageStream(garbage);
    // Only the first 30 bytes of a valid BMP, then a valid BMP under an all-zero matrix that maps
    // it to nothing; none may stop the fill that follows.
    TMemoryStream truncated(TwoByTwoBMP().substr(0, 30));
    p.CairoDrawImageStream(truncated);
    TMemoryStream bmp(TwoByTwoBMP());
    p.SetMatrix(TPDFMatrix{0, 0, 0, 0, 0, 0});
    p.CairoDrawImageStream(bmp);
    p.SetFillColor(0x0000FF);
    p.NewPath();
    Rect(p, 0, 0, 20, 20);
    p.Fill();
  });
  EXPECT_EQ(At(bitmap, 10, 10), 0xFF0000u);
}

TEST(PigmoraCairoTest, FillClipBoundsFillsTheClip) {
  TBitmap bitmap(40, 40, TPixelFormat::pf32bit);
  PaintCairo(bitmap, true, [](TPDFPigmora& p) {
    p.NewPath();
    Rect(p, 5, 5, 10, 10);
    p.ClipPath(1);
    p.EndPath();
    p.SetFillColor(0x0000FF);
    // The clip is the 5..15 square, so this paints just that square and leaves (20, 20) white.
    p.FillClipBounds();
  });
  EXPECT_EQ(At(bitmap, 10, 10), 0xFF0000u);
  EXPECT_EQ(At(bitmap, 20, 20), 0xFFFFFFu);
}

// Group and mask surfaces cover the whole target, however large: a shape
// painted far beyond 1000 pixels on them survives.
TEST(PigmoraCairoTest, OffscreenSurfacesAreAsLargeAsTheTarget) {
  TBitmap bitmap(1500, 1200, TPixelFormat::pf32bit);
  PaintCairo(bitmap, true, [](TPDFPigmora& p) {
    TCairoSurface *mask, *source, *previousSurface;
    TCairoContext *maskContext, *sourceContext, *previousContext;
    // This reports the surface and context being drawn on before the call; the following fill then
    // lands on the mask, across all 1500 x 1200 pixels.
    p.CairoCreateOffscreen(true, mask, maskContext, previousSurface, previousContext);
    ASSERT_NE(mask, nullptr);
    p.SetFillColor(0);
    p.NewPath();
    Rect(p, 0, 0, 1500, 1200);
    p.Fill();
    TCairoSurface* s2;
    TCairoContext* c2;
    p.CairoCreateOffscreen(false, source, sourceContext, s2, c2);
    ASSERT_NE(source, nullptr);
    // The second offscreen reports the mask as the surface before it, showing that the first call
    // had made the mask the target.
    EXPECT_EQ(s2, mask);
    p.SetFillColor(0x0000FF);
    p.NewPath();
    Rect(p, 1300, 1100, 100, 50);
    p.Fill();
    p.CairoSetTarget(previousSurface, previousContext);
    // The red rectangle at 1300..1400, 1100..1150 reaches the bitmap only if the source and mask
    // both extend that far past 1000 pixels.
    p.CairoPaintThroughMask(mask, source);
    p.CairoFreeOffscreen(source, sourceContext);
    p.CairoFreeOffscreen(mask, maskContext);
    // Freeing both offscreens in reverse order leaves the context current before the first one was
    // made.
    EXPECT_EQ(p.CairoContext, previousContext);
  });
  EXPECT_EQ(At(bitmap, 1350, 1125), 0xFF0000u);
  EXPECT_EQ(At(bitmap, 1200, 1000), 0xFFFFFFu);
}

// A knockout group capture: each fill first puts back the group's backdrop
// under its shape.
TEST(PigmoraCairoTest, GroupCaptureRestoresTheBackdropUnderEachShape) {
  TBitmap bitmap(60, 20, TPixelFormat::pf32bit);
  PaintCairo(bitmap, true, [](TPDFPigmora& p) {
    TCairoSurface *group, *shape, *target, *unused;
    TCairoContext *groupContext, *shapeContext, *targetContext, *unusedContext;
    p.CairoCreateOffscreen(false, group, groupContext, target, targetContext);
    // Each offscreen creation moves drawing onto the new surface, so the target is set back after
    // both to keep the next step starting from the bitmap.
    p.CairoSetTarget(target, targetContext);
    p.CairoCreateOffscreen(true, shape, shapeContext, unused, unusedContext);
    p.CairoSetTarget(target, targetContext);
    ASSERT_NE(group, nullptr);
    ASSERT_NE(shape, nullptr);
    // The true here turns on knockout, seen in CairoMirror until CairoEndGroupCapture clears it.
    p.CairoBeginGroupCapture(shape, group, true, groupContext, shapeContext);
    EXPECT_TRUE(p.CairoMirror);
    p.SetFillColor(0x0000FF);
    p.SetFillAlpha(0.5);
    p.NewPath();
    Rect(p, 0, 0, 40, 20);
    p.Fill();
    p.NewPath();
    Rect(p, 20, 0, 40, 20);
    p.Fill();
    p.CairoEndGroupCapture(target, targetContext);
    EXPECT_FALSE(p.CairoMirror);
    p.CairoFreeOffscreen(shape, shapeContext);
    p.CairoFreeOffscreen(group, groupContext);
  });
  // Where the two half-transparent shapes overlap, the second knocks the
  // first out: the same colour as where it is alone.
  EXPECT_EQ(At(bitmap, 30, 10), At(bitmap, 50, 10));
  // Half-alpha red over white gives blue and green near 128; a second layer of it in the overlap
  // would darken them, so all three pixels matching shows the knockout.
  EXPECT_EQ(At(bitmap, 30, 10), At(bitmap, 10, 10));
  EXPECT_NEAR(static_cast<int>(At(bitmap, 30, 10) & 0xFF), 128, 2);
}

}  // namespace
