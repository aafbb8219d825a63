// The painting backend's settings, state, start-up with its fall-back to
// GDI, and the bookkeeping of saved clip regions.
#include <gtest/gtest.h>

#include <memory>

#include "Canvas.h"
#include "CorvanPDFLibraryGDIPlus.h"
#include "CorvanPDFLibraryPigmora.h"
#include "Graphics.h"
#include "Rtl.h"

namespace {

// Packs a pixel as 0xRRGGBB, so a red pixel reads 0xFF0000 whatever byte order the bitmap keeps in
// memory.
uint32_t At(const TBitmap& b, int x, int y) {
  const TRGBQuad q = b.Pixel(x, y);
  return (uint32_t{q.rgbRed} << 16) | (uint32_t{q.rgbGreen} << 8) | q.rgbBlue;
}

// Sets every byte of each row, padding included, to 0xFF, so a 24-bit bitmap turns white and At
// reads 0xFFFFFF everywhere.
void Clear(TBitmap& b) {
  for (int y = 0; y < b.Height(); ++y) memset(b.ScanLine(y), 0xFF, static_cast<size_t>(b.RowBytes()));
}

// Traces a closed rectangle from (x, y) into the current path; callers call NewPath first so
// earlier figures are not filled again.
void Rect(TPDFPigmora& p, double x, double y, double w, double h) {
  p.MoveTo(x, y);
  p.LineTo(x + w, y);
  p.LineTo(x + w, y + h);
  p.LineTo(x, y + h);
  p.ClosePath();
}

// Anti-aliasing is off, so edges are hard and a pixel inside a filled shape carries exactly the
// fill colour the tests compare with.
TGDIPlusSettings Aliased() {
  TGDIPlusSettings s;
  InitGDIPlusSettings(s);
  s.AntiAlias = false;
  return s;
}

// bitmap is declared before canvas, so it is built before the canvas is constructed on it; Clear
// runs in the body once both exist.
struct Target {
  Target() : bitmap(60, 60, TPixelFormat::pf24bit), canvas(bitmap) { Clear(bitmap); }
  TBitmap bitmap;
  TBitmapCanvas canvas;
};

// Each field gets a non-default value first, so the test shows that InitGDIPlusSettings overwrites
// fields already set rather than filling only blank ones.
TEST(PigmoraSettingsTest, DefaultsOfTheRecord) {
  TGDIPlusSettings s;
  s.LibraryName = u"other.dll";
  s.AntiAlias = false;
  s.StartupPolicy = 7;
  s.MinLineWidth = 3;
  InitGDIPlusSettings(s);
  EXPECT_EQ(s.LibraryName, u"gdiplus.dll");
  EXPECT_TRUE(s.AntiAlias && s.UseGDIPlus && s.ExtraFlag && s.ApplyClipping && s.SuppressBackgroundThread);
  EXPECT_TRUE(s.DrawFormFields && s.DrawAnnotations && s.ColorManagerFlag);
  EXPECT_FALSE(s.HighQualityImages || s.UseLoadedModule || s.ImageDecoderFlag || s.FormFieldsOnly ||
               s.HighQualityAll || s.BufferPaths || s.GDIPlusGlyphs);
  EXPECT_EQ(s.StartupPolicy, 1);
  EXPECT_EQ(s.MonochromeThreshold + s.ExtraValue + s.MinLineWidth + s.SmoothingOverride + s.InterpolationOverride +
                s.PixelOffsetOverride + s.ProgressWindow + s.ProgressMessage + s.ProgressWParam +
                s.PrinterImageFormat,
            0);
}

// A backend that was never started stays in mode none, with no GDI+ object and full opacity for
// fill and stroke.
TEST(PigmoraStateTest, NewBackendPaintsNothingAndHoldsNothing) {
  TPDFPigmora p;
  EXPECT_EQ(p.Mode, TPDFPigmora::kModeNone);
  EXPECT_EQ(p.GDIPlus, nullptr);
  EXPECT_EQ(p.FillAlpha, 1.0);
  EXPECT_EQ(p.StrokeAlpha, 1.0);
  EXPECT_EQ(p.FillRule, 0);
  EXPECT_TRUE(p.ClipChanged);
  EXPECT_FALSE(p.ClipPending);
  // SavedRegions starts with 100 slots while SavedRegionCount is 0: the vector's size is the
  // capacity, and the count is how many slots are in use.
  EXPECT_EQ(p.SavedRegions.size(), 100u);
  EXPECT_EQ(p.SavedRegionCount, 0);
  EXPECT_EQ(p.LineWidth, 0.0);
  const TPDFMatrix m = p.GetMatrix();
  // The matrix starts with all six entries zero, not as the identity.
  EXPECT_EQ(m.A + m.B + m.C + m.D + m.E + m.F, 0.0);
  // Mode 0 paints nothing and saves no regions.
  p.NewPath();
  Rect(p, 0, 0, 10, 10);
  p.Fill();
  EXPECT_EQ(p.SaveClipRegion(), nullptr);
  // CurrentX still reads 0 after MoveTo and LineTo, so in mode none the path calls do not even
  // track the pen.
  EXPECT_EQ(p.CurrentX, 0.0);
}

// The colour keeps red in its low byte; the packer swaps red and blue so red lands in bits 16 to
// 23, and puts alpha × 255, rounded half to even and held to 0..255, in the top byte. For 0x123456
// the bytes 0x56, 0x34, 0x12 become 0x563412.
TEST(PigmoraStateTest, ARGBPacksWithAlphaRoundedTiesToEven) {
  struct Case {
    int32_t color;
    double alpha;
    uint32_t argb;
  } cases[] = {
      {255, 0.5, 0x80FF0000u},             // pure red; Round(127.5) = 128
      {0xFF0000, 1.0, 0xFF0000FFu},        // blue moves to the low byte
      {0x00FF00, 0.0, 0x0000FF00u},        // green stays
      {0x123456, 2.5 / 255, 0x02563412u},  // Round(2.5) = 2
      {0x123456, 3.5 / 255, 0x04563412u},  // Round(3.5) = 4
      {0x123456, 7.0, 0xFF563412u},        // alpha above 1 is opaque
      {0x123456, -1.0, 0x00563412u},
  };
  // A fresh backend for each case keeps one case's colour or alpha from leaking into the next;
  // fill and stroke must pack alike.
  for (const Case& c : cases) {
    TPDFPigmora p;
    p.SetFillColor(c.color);
    p.SetFillAlpha(c.alpha);
    p.SetStrokeColor(c.color);
    p.SetStrokeAlpha(c.alpha);
    EXPECT_EQ(p.FillARGB(), c.argb) << c.color << " " << c.alpha;
    EXPECT_EQ(p.StrokeARGB(), c.argb);
  }
}

TEST(PigmoraStateTest, ColourAndPatternReplaceEachOther) {
  TPDFPigmora p;
  int dummy = 0;
  // The test only compares this pointer with the fields, so the address of an int serves as a
  // pattern.
  auto* pattern = reinterpret_cast<TOPLPattern*>(&dummy);
  p.SetFillColor(0x0000FF);
  p.SetFillPattern(pattern);
  // Setting a pattern keeps the colour already set, while setting a colour clears the pattern, for
  // fill and stroke alike.
  EXPECT_EQ(p.FillPattern, pattern);
  EXPECT_EQ(p.FillColor, 0x0000FF);
  p.SetFillColor(0x00FF00);
  EXPECT_EQ(p.FillPattern, nullptr);
  p.SetStrokePattern(pattern);
  p.SetStrokeColor(0x00FF00);
  EXPECT_EQ(p.StrokePattern, nullptr);
}

TEST(PigmoraStateTest, MinimumLineWidthOnlyInGDIPlusMode) {
  Target t;
  TGDIPlusSettings s = Aliased();
  s.MinLineWidth = 2;
  TPDFPigmora p;
  p.StartGDIPlus(&t.canvas, s);
  ASSERT_EQ(p.Mode, TPDFPigmora::kModeGDIPlus);
  // With MinLineWidth 2 under GDI+, widths 0.5 and 1.0 become 2 while 1.5 stays as given, so not
  // every width below the minimum is raised.
  p.SetLineWidth(0.5);
  EXPECT_EQ(p.LineWidth, 2.0);
  p.SetLineWidth(1.0);
  EXPECT_EQ(p.LineWidth, 2.0);
  p.SetLineWidth(1.5);
  EXPECT_EQ(p.LineWidth, 1.5);
  // Under plain GDI the minimum is not applied: 0.5 stays 0.5.
  TPDFPigmora gdi;
  gdi.StartGDI(&t.canvas);
  gdi.SetLineWidth(0.5);
  EXPECT_EQ(gdi.LineWidth, 0.5);
}

TEST(PigmoraStartTest, FallsBackToGDIWhenGDIPlusCannotBeUsed) {
  // Three names that cannot serve: a path into a missing folder, a library that does not exist,
  // and the one the build macro names.
  const std::u16string nodashcap = Utf8ToUtf16(CORVAN_GDIPLUS_NODASHCAP);
  const std::u16string names[] = {u"/nonexistent/folder/gdiplus.dll", u"no-such-library.dll", nodashcap};
  for (const std::u16string& name : names) {
    Target t;
    TGDIPlusSettings s = Aliased();
    s.LibraryName = name;
    TPDFPigmora p;
    p.StartGDIPlus(&t.canvas, s);
    // The fallback leaves no GDI+ object, no Graphics and no startup token, and keeps the caller's
    // canvas so painting still reaches it.
    EXPECT_EQ(p.Mode, TPDFPigmora::kModeGDI) << Utf16ToUtf8(name);
    EXPECT_EQ(p.GDIPlus, nullptr);
    EXPECT_EQ(p.Graphics, nullptr);
    EXPECT_EQ(p.StartupToken, 0u);
    EXPECT_EQ(p.Canvas, &t.canvas);
    // Painting goes through GDI on the same canvas: opaque, whatever the
    // alpha.
    p.SetFillColor(0x0000FF);
    p.SetFillAlpha(0.3);
    p.NewPath();
    Rect(p, 10, 10, 20, 20);
    p.Fill();
    // Colour 0x0000FF has red in its low byte, so At reads 0xFF0000 inside the rectangle, fully
    // red despite alpha 0.3, while (40, 40) outside stays white.
    EXPECT_EQ(At(t.bitmap, 20, 20), 0xFF0000u);
    EXPECT_EQ(At(t.bitmap, 40, 40), 0xFFFFFFu);
  }
}

TEST(PigmoraStartTest, StartsOnTheCanvasOrTheCallersDeviceContext) {
  Target t, other;
  TPDFPigmora p;
  // A target DC set before the start makes GDI+ paint on that device context instead of the
  // canvas, so the green fill lands on other and t stays white.
  p.SetTargetDC(60, 60, other.canvas.Handle());
  p.StartGDIPlus(&t.canvas, Aliased());
  ASSERT_EQ(p.Mode, TPDFPigmora::kModeGDIPlus);
  EXPECT_TRUE(p.StartedGDIPlus);
  EXPECT_NE(p.StartupToken, 0u);
  EXPECT_NE(p.HookToken, 0u);  // the background thread is suppressed by default
  EXPECT_NE(p.BMPEncoder, CLSID{});
  EXPECT_NE(p.PNGEncoder, CLSID{});
  p.SetFillColor(0x00FF00);
  p.NewPath();
  Rect(p, 0, 0, 30, 30);
  p.Fill();
  EXPECT_EQ(At(other.bitmap, 10, 10), 0x00FF00u);
  EXPECT_EQ(At(t.bitmap, 10, 10), 0xFFFFFFu);
  // A second start replaces the first without leaving anything behind.
  p.DCTarget = false;
  p.StartGDIPlus(&t.canvas, Aliased());
  ASSERT_EQ(p.Mode, TPDFPigmora::kModeGDIPlus);
  p.NewPath();
  Rect(p, 0, 0, 30, 30);
  p.Fill();
  EXPECT_EQ(At(t.bitmap, 10, 10), 0x00FF00u);
}

TEST(PigmoraStartTest, ABackendStartedBesideARunningOneTakesUpItsBinding) {
  Target page, cell;
  TPDFPigmora running;
  running.StartGDIPlus(&page.canvas, Aliased());
  ASSERT_EQ(running.Mode, TPDFPigmora::kModeGDIPlus);
  {
    TPDFPigmora p;
    // Passing the running backend with default settings makes p look up the module the running one
    // loaded, share its encoder ids and leave GDI+ unstarted.
    p.StartGDIPlus(&cell.canvas, Aliased(), &running);
    ASSERT_EQ(p.Mode, TPDFPigmora::kModeGDIPlus);
    EXPECT_EQ(p.GDIPlus->Module, running.GDIPlus->Module);
    EXPECT_TRUE(p.GDIPlus->LookedUpOnly);
    // GDI+ runs already: the default settings do not start it again.
    EXPECT_FALSE(p.StartedGDIPlus);
    EXPECT_EQ(p.BMPEncoder, running.BMPEncoder);
    EXPECT_EQ(p.PNGEncoder, running.PNGEncoder);
    p.SetFillColor(0x00FF00);
    p.NewPath();
    Rect(p, 0, 0, 30, 30);
    p.Fill();
    EXPECT_EQ(At(cell.bitmap, 10, 10), 0x00FF00u);
  }
  // The running backend paints on after the other is gone.
  running.SetFillColor(0x00FF00);
  running.NewPath();
  Rect(running, 0, 0, 30, 30);
  running.Fill();
  EXPECT_EQ(At(page.bitmap, 10, 10), 0x00FF00u);
  // One with other settings loads and starts its own.
  TGDIPlusSettings always = Aliased();
  // StartupPolicy 2 starts GDI+ even beside a running backend, so own loads its module itself
  // instead of looking it up.
  always.StartupPolicy = 2;
  TPDFPigmora own;
  own.StartGDIPlus(&cell.canvas, always, &running);
  ASSERT_EQ(own.Mode, TPDFPigmora::kModeGDIPlus);
  EXPECT_FALSE(own.GDIPlus->LookedUpOnly);
  EXPECT_TRUE(own.StartedGDIPlus);
}

TEST(PigmoraStartTest, StartupPolicyDecidesWhetherGDIPlusIsStarted) {
  // Our GDI+ answers encoder queries at any time, so the probe of policy 0
  // and of a merely found module always succeeds.
  TCOPLGDIPlus already;
  // Loads GDI+ before the cases, so those with UseLoadedModule have a loaded module to look up.
  ASSERT_EQ(already.Load(nullptr, false), TCOPLGDIPlus::kStatusComplete);
  struct Case {
    uint8_t policy;
    bool useLoaded;
    bool started;
  } cases[] = {{0, false, false}, {1, false, true}, {1, true, false}, {2, true, true}, {5, false, true}};
  for (const Case& c : cases) {
    Target t;
    TGDIPlusSettings s = Aliased();
    s.StartupPolicy = c.policy;
    s.UseLoadedModule = c.useLoaded;
    s.SuppressBackgroundThread = false;
    TPDFPigmora p;
    p.StartGDIPlus(&t.canvas, s);
    ASSERT_EQ(p.Mode, TPDFPigmora::kModeGDIPlus);
    EXPECT_EQ(p.StartedGDIPlus, c.started) << int(c.policy) << " " << c.useLoaded;
    EXPECT_EQ(p.GDIPlus->LookedUpOnly, c.useLoaded);
    // With the background thread not suppressed, the hook stays null in every case.
    EXPECT_EQ(p.NotificationHook, nullptr);
  }
}

// Each test starts on a GDI+ backend bound to a white 60 × 60 bitmap, with hard edges.
class PigmoraClipTest : public ::testing::Test {
protected:
  void SetUp() override {
    p.StartGDIPlus(&t.canvas, Aliased());
    ASSERT_EQ(p.Mode, TPDFPigmora::kModeGDIPlus);
  }
  // ClipPath followed by EndPath mirrors the PDF pair W n: the rectangle becomes the clip and the
  // path is ended with no fill or stroke call.
  void ClipTo(double x, double y, double w, double h) {
    p.NewPath();
    Rect(p, x, y, w, h);
    p.ClipPath(1);
    p.EndPath();
  }
  // Covers the whole bitmap, so only the current clip decides which pixels change.
  void FillAll(int32_t color) {
    p.SetFillColor(color);
    p.NewPath();
    Rect(p, 0, 0, 60, 60);
    p.Fill();
  }
  Target t;
  TPDFPigmora p;
};

// Saving twice with no clip change returns the same region and uses one slot; a new clip makes the
// next save store a new region.
TEST_F(PigmoraClipTest, SavesWithoutAClipChangeShareOneRegion) {
  GpRegion* first = p.SaveClipRegion();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(p.SaveClipRegion(), first);
  EXPECT_EQ(p.SavedRegionCount, 1);
  ClipTo(0, 0, 30, 60);
  GpRegion* second = p.SaveClipRegion();
  EXPECT_NE(second, first);
  EXPECT_EQ(p.SavedRegionCount, 2);
}

TEST_F(PigmoraClipTest, TheHundredthRegionGrowsTheArray) {
  for (int i = 1; i <= 100; ++i) {
    // Widths run 59 down to 31, then 60, then round again, so consecutive clips always differ and
    // every save stores a new region. The array doubles to 200 when the 100th save takes the last
    // free slot, not when a 101st would need one.
    ClipTo(0, 0, 60 - i % 30, 60);
    ASSERT_NE(p.SaveClipRegion(), nullptr);
    EXPECT_EQ(p.SavedRegions.size(), i < 100 ? 100u : 200u) << i;
  }
  EXPECT_EQ(p.SavedRegionCount, 100);
}

TEST_F(PigmoraClipTest, RestoreBringsBackTheSavedClip) {
  GpRegion* outer = p.SaveClipRegion();
  ClipTo(0, 0, 30, 60);
  // The clip to the left half lets this red fill reach (10, 10) but not (45, 10).
  FillAll(0x0000FF);
  EXPECT_EQ(At(t.bitmap, 10, 10), 0xFF0000u);
  EXPECT_EQ(At(t.bitmap, 45, 10), 0xFFFFFFu);
  // Restoring the region saved before the clip brings back the unclipped state, so the green fill
  // now reaches the right half too.
  p.RestoreClipRegion(outer);
  FillAll(0x00FF00);
  EXPECT_EQ(At(t.bitmap, 45, 10), 0x00FF00u);
  // A handle that was never saved changes nothing.
  GpRegion* stranger = nullptr;
  p.GDIPlus->GdipCreateRegion(&stranger);
  ClipTo(0, 0, 10, 10);
  p.RestoreClipRegion(stranger);
  FillAll(0xFF0000);
  EXPECT_EQ(At(t.bitmap, 5, 5), 0x0000FFu);
  EXPECT_EQ(At(t.bitmap, 45, 10), 0x00FF00u);
  p.GDIPlus->GdipDeleteRegion(stranger);
}

TEST_F(PigmoraClipTest, RestoredRegionsDoNotPileUp) {
  // q W n q W n Q Q, many times over: what nested saves made goes at the
  // restore of the outer save.
  for (int i = 0; i < 1000; ++i) {
    GpRegion* outer = p.SaveClipRegion();
    ClipTo(0, 0, 40, 60);
    GpRegion* inner = p.SaveClipRegion();
    ClipTo(0, 0, 20, 60);
    GpRegion* innermost = p.SaveClipRegion();
    p.RestoreClipRegion(innermost);
    p.RestoreClipRegion(inner);
    p.RestoreClipRegion(outer);
    ASSERT_LE(p.SavedRegionCount, 3);
  }
  // After the last restore of outer the clip is unclipped again, so the red fill reaches the
  // corner (55, 55), outside both narrower clips.
  FillAll(0x0000FF);
  EXPECT_EQ(At(t.bitmap, 55, 55), 0xFF0000u);
}

}  // namespace
