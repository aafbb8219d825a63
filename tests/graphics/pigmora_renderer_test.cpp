// The external-renderer output against a renderer library that records the
// calls it receives: the binding, and the call sequences of path building,
// painting, clips, patterns, shadings and images.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Classes.h"
#include "CorvanPDFLibraryCPLR.h"
#include "CorvanPDFLibraryPatterns.h"
#include "CorvanPDFLibraryPigmora.h"
#include "Graphics.h"
#include "Modules.h"
#include "Rtl.h"
#include "recording_renderer_fixture.h"

namespace {

// The renderer paths come from build macros and are converted to UTF-16, because the loader and
// the start methods take std::u16string paths.
const std::u16string kRenderer = Utf8ToUtf16(CORVAN_TEST_RENDERER);
const std::u16string kLacking = Utf8ToUtf16(CORVAN_TEST_RENDERER_LACKING);

// Calls() returns only what the recording library received since the previous Calls(); later tests
// rely on this, so the renderer_create call read here never reappears in their expectations.
class RendererDLLTest : public RecordingRendererTest {
protected:
  void Start(TPDFPigmora& p) {
    p.StartRendererDLLInMemory(100, 50, kRenderer);
    ASSERT_EQ(p.Mode, TPDFPigmora::kModeRendererDLL);
    EXPECT_EQ(Calls(), "renderer_create 100 50\n");
  }
};

// The X-macro expands COUNT_BOUND once per entry point, adding 1 for each non-null bound pointer.
// Checking against the literal 75 as well as kEntryPointCount means a change to the list cannot
// pass unnoticed.
TEST_F(RendererDLLTest, BindsAll75EntryPoints) {
  TCorvanPDFLibraryCPLR r;
  ASSERT_TRUE(r.Load(kRenderer));
  int bound = 0;
#define COUNT_BOUND(name, ...) bound += r.name != nullptr;
  CORVAN_CPLR_ENTRY_POINTS(COUNT_BOUND)
#undef COUNT_BOUND
  EXPECT_EQ(bound, TCorvanPDFLibraryCPLR::kEntryPointCount);
  EXPECT_EQ(bound, 75);
}

TEST_F(RendererDLLTest, ALibraryLackingAnEntryPointDoesNotLoad) {
  // There are three ways to fail: a library lacking an entry point, an empty path, and a missing
  // file. In each case Module and the pointers stay null, the pigmora stays in kModeNone with no
  // CPLR, and the path and paint calls after it must do nothing.
  for (const std::u16string& path : {kLacking, std::u16string(), std::u16string(u"/nonexistent/renderer.so")}) {
    TCorvanPDFLibraryCPLR r;
    EXPECT_FALSE(r.Load(path));
    EXPECT_EQ(r.Module, nullptr);
    EXPECT_EQ(r.CPLR_move_to, nullptr);
    TPDFPigmora p;
    p.StartRendererDLLInMemory(10, 10, path);
    EXPECT_EQ(p.Mode, TPDFPigmora::kModeNone);
    EXPECT_EQ(p.CPLR, nullptr);
    p.NewPath();
    p.MoveTo(1, 1);
    p.Fill();
    p.EndPath();
  }
}

// The recording library still receives renderer_create 0 0, yet the pigmora does not enter
// renderer mode.
TEST_F(RendererDLLTest, ARendererThatIsNotMadeLeavesModeNone) {
  TPDFPigmora p;
  p.StartRendererDLLInMemory(0, 0, kRenderer);
  EXPECT_EQ(p.Mode, TPDFPigmora::kModeNone);
  EXPECT_EQ(Calls(), "renderer_create 0 0\n");
}

TEST_F(RendererDLLTest, MapsBlendModesOntoOperators) {
  // Blend modes 0 to 15 map to the operator of the same number; any larger value (16, 200) falls
  // back to operator 0.
  const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {10, 10}, {15, 15}, {16, 0}, {200, 0}};
  for (auto [mode, op] : cases)
    EXPECT_EQ(TCorvanPDFLibraryCPLR::BlendModeToOperator(static_cast<uint8_t>(mode)), op) << mode;
}

// A null device context is passed through and recorded as null. Leaving the scope destroys the
// pigmora, which is what records renderer_destroy last. The recorded order of draw_to_memory's
// numbers differs from the call's argument order.
TEST_F(RendererDLLTest, StartsOnADeviceContextAndDrawsToTargets) {
  uint8_t buffer[12];
  {
    TPDFPigmora p;
    p.StartRendererDLLOnDC(nullptr, kRenderer, true);
    ASSERT_EQ(p.Mode, TPDFPigmora::kModeRendererDLL);
    p.SetRendererDLLPageMatrix(TPDFMatrix{1, 0, 0, -1, 0, 50});
    p.DrawRendererDLLToMemory(buffer, 2, 24, 2);
    p.DrawRendererDLLToDC(nullptr);
  }
  EXPECT_EQ(Calls(),
            "renderer_win32_create null\n"
            "set_page_matrix 1 0 0 -1 0 50\n"
            "renderer_draw_to_memory ptr 2 2 24\n"
            "renderer_draw_to_DC null\n"
            "renderer_destroy\n");
}

// The colour's low byte is red: 0x3020FF gives red 0xFF=255, green 0x20=32, blue 0x30=48, with
// alpha sent separately as 0.5. The quadratic from (9,10) with control (12,10) to (15,13) becomes
// a cubic with controls at two thirds: 9+2/3·3=11 and 10, then 15-2/3·3=13 and 13-2/3·3=11.
TEST_F(RendererDLLTest, BuildsAndFillsAPath) {
  TPDFPigmora p;
  Start(p);
  p.SetMatrix(TPDFMatrix{2, 0, 0, 2, 5, 6});
  p.SetFillColor(0x3020FF);
  p.SetFillAlpha(0.5);
  p.SetBlendMode(3);
  p.SetFillRule(1);
  // SetFillRule(1) is sent at once as rule 0, while the matrix, alpha, operator and colour wait
  // for Fill and follow the path calls.
  EXPECT_EQ(Calls(), "set_fill_rule 0\n");
  p.NewPath();
  p.MoveTo(1, 2);
  p.LineTo(3, 4);
  p.CurveTo(5, 6, 7, 8, 9, 10);
  p.QuadCurveTo(12, 10, 15, 13);
  p.ClosePath();
  p.Fill();
  EXPECT_EQ(Calls(),
            "set_fill_rule 0\n"
            "new_path\n"
            "move_to 1 2\n"
            "line_to 3 4\n"
            "curve_to 5 6 7 8 9 10\n"
            "curve_to 11 10 13 11 15 13\n"
            "close_path\n"
            "gState_init\n"
            "set_matrix 2 0 0 2 5 6\n"
            "set_fill_alpha 0.5\n"
            "set_operator 3\n"
            "set_fill_rgba 255 32 48 255\n"
            "fill_path\n"
            "clear_path\n");
  p.SetFillRule(2);
  p.SetFillRule(3);  // stored only
  p.NewPath();
  // NewPath sends a fill rule again before new_path; here it is 1.
  EXPECT_EQ(Calls(), "set_fill_rule 1\nset_fill_rule 1\nnew_path\n");
}

// Without SetMatrix the matrix sent is all zeros. Blend mode 20 is out of range and becomes
// operator 0. The dash goes out as its count, its values and then its phase.
TEST_F(RendererDLLTest, StrokesWithTheLineStyle) {
  TPDFPigmora p;
  Start(p);
  p.SetStrokeColor(0x00FF00);
  p.SetStrokeAlpha(0.25);
  p.SetLineCap(2);
  p.SetLineJoin(1);
  p.SetLineWidth(1.5);
  p.SetMiterLimit(4);
  p.SetRendererDLLDash({3, 1.5}, 0.5);
  p.SetBlendMode(20);
  p.Stroke();
  EXPECT_EQ(Calls(),
            "gState_init\n"
            "set_matrix 0 0 0 0 0 0\n"
            "set_stroke_alpha 0.25\n"
            "set_operator 0\n"
            "set_stroke_rgba 0 255 0 255\n"
            "set_line_cap 2\n"
            "set_line_join 1\n"
            "set_line_width 1.5\n"
            "set_miter_limit 4\n"
            "set_dash 2 3 1.5 0.5\n"
            "stroke_path\n"
            "clear_path\n");
}

// ClipPath only sends the fill rule and leaves the clip pending. FillAndStroke paints first, then
// applies set_clip before clear_path and clears ClipPending. Blue 0xFF0000 is the stroke and red
// 0x0000FF the fill; an empty dash is sent as count 0 and phase 0.
TEST_F(RendererDLLTest, FillsAndStrokesThenAppliesAPendingClip) {
  TPDFPigmora p;
  Start(p);
  p.SetFillColor(0x0000FF);
  p.SetStrokeColor(0xFF0000);
  p.ClipPath(2);
  EXPECT_EQ(Calls(), "set_fill_rule 1\n");
  p.FillAndStroke();
  EXPECT_FALSE(p.ClipPending);
  EXPECT_EQ(Calls(),
            "gState_init\n"
            "set_matrix 0 0 0 0 0 0\n"
            "set_fill_alpha 1\n"
            "set_stroke_alpha 1\n"
            "set_operator 0\n"
            "set_fill_rgba 255 0 0 255\n"
            "set_stroke_rgba 0 0 255 255\n"
            "set_line_cap 0\n"
            "set_line_join 0\n"
            "set_line_width 0\n"
            "set_miter_limit 0\n"
            "set_dash 0 0\n"
            "stroke_and_fill_path\n"
            "set_clip\n"
            "clear_path\n");
}

// With no clip pending, EndPath sends only new_path. With one pending it sends the matrix,
// set_clip and clear_path, and no paint state.
TEST_F(RendererDLLTest, EndsPathsWithOrWithoutAClip) {
  TPDFPigmora p;
  Start(p);
  p.SetMatrix(TPDFMatrix{1, 0, 0, 1, 0, 0});
  p.EndPath();
  p.ClipPath(1);
  p.EndPath();
  p.SaveGraphicsState();
  p.RestoreGraphicsState();
  EXPECT_EQ(Calls(),
            "new_path\n"
            "set_fill_rule 0\n"
            "set_matrix 1 0 0 1 0 0\n"
            "set_clip\n"
            "clear_path\n"
            "save\n"
            "restore\n");
}

// With MinLineWidth 2, a width of 5 is stored as 0.
TEST_F(RendererDLLTest, MinLineWidthGivesWidthZero) {
  TPDFPigmora p;
  Start(p);
  p.Settings.MinLineWidth = 2;
  p.SetLineWidth(5);
  EXPECT_EQ(p.LineWidth, 0);
}

// The recorder prints a buffer as [length:sum of its bytes]: the eight tile bytes 1 to 8 give
// [8:36]. The first number of each pattern_ call is the pattern's slot, 0 here.
TEST_F(RendererDLLTest, HandsOverTilingPatterns) {
  TOPLPattern tiling(nullptr);
  tiling.PatternType = 1;
  tiling.Kind = 3;
  tiling.Matrix = {1, 0, 0, 1, 10, 20};
  tiling.BBox = {0, 0, 8, 4};
  tiling.XStep = 8;
  tiling.YStep = 5;
  tiling.TilingType = 2;
  tiling.PaintType = 1;
  tiling.TileRenderBuffer = {1, 2, 3, 4, 5, 6, 7, 8};
  tiling.TileWidth = 2;
  tiling.TileHeight = 1;
  TPDFPigmora p;
  Start(p);
  EXPECT_EQ(TPDFPigmora::RendererDLLPatternKind(&tiling), 1);
  p.SetFillPattern(&tiling);
  p.Fill();
  EXPECT_EQ(Calls(),
            "gState_init\n"
            "set_matrix 0 0 0 0 0 0\n"
            "set_fill_alpha 1\n"
            "set_operator 0\n"
            "pattern_init 0 1\n"
            "pattern_set_matrix 0 1 0 0 1 10 20\n"
            "pattern_set_bBox 0 1 0 0 8 4\n"
            "pattern_set_stepX 0 8\n"
            "pattern_set_stepY 0 5\n"
            "pattern_set_tilingType 0 2\n"
            "pattern_set_paintType 0 1\n"
            "pattern_set_tile_buffer 0 [8:36]\n"
            "pattern_set_tile_size 0 2 1\n"
            "fill_path\n"
            "clear_path\n");
}

// BBox has its minimum above its maximum. During shading_set_function the library calls back for
// the colour at 0.5, and with one component that is grey. Content "\x01\x02\x03" shows as [3:6].
// Unlike Fill, set_operator precedes set_fill_alpha here.
TEST_F(RendererDLLTest, HandsOverShadingsAndCallsBackForColours) {
  TOPLPattern shading(nullptr);
  shading.EnableRendererDLLModel();
  shading.PatternType = 2;
  shading.ShadingType = 4;
  shading.ColorComponents = 1;
  shading.BBox = {5, 5, 1, 1};  // not a valid box
  shading.Domain = {0, 1, 0, 1};
  shading.BackgroundValues = {0.5};
  shading.Background = TPDFRGBValues{0.5, 0.5, 0.5};
  shading.BitsPerCoordinate = 16;
  shading.BitsPerComponent = 8;
  shading.BitsPerFlag = 8;
  shading.Decode = {0, 100, 0, 100, 0, 1};
  shading.Content = std::string("\x01\x02\x03", 3);
  TPDFPigmora p;
  Start(p);
  EXPECT_EQ(TPDFPigmora::RendererDLLPatternKind(&shading), 2);
  p.SetFillPattern(&shading);
  p.PaintRendererDLLShading();
  EXPECT_EQ(Calls(),
            "gState_init\n"
            "set_matrix 0 0 0 0 0 0\n"
            "set_operator 0\n"
            "set_fill_alpha 1\n"
            "pattern_init 0 2\n"
            "shading_init 0 4\n"
            "shading_set_background_color 0 0.5 0.5 0.5\n"
            "shading_set_bBox 0 0 5 5 1 1\n"
            "shading_set_domain 0 0 1 0 1\n"
            "shading_set_coords 0 0 0 0 0 0 0\n"
            "shading_set_matrix 0 1 0 0 1 0 0\n"
            "shading_set_shading_matrix 0 1 0 0 1 0 0\n"
            "shading_set_extend 0 0 0\n"
            // The library asked for the colour at 0.5: grey.
            "shading_set_function 0 0 0.5 0.5 0.5\n"
            "shading_set_color_components 0 1\n"
            "shading_set_bitsPerCoordinate 0 16\n"
            "shading_set_bitsPerComponent 0 8\n"
            "shading_set_bitsPerFlag 0 8\n"
            "shading_set_verticesPerRow 0 0\n"
            "shading_set_decode 0 6 0 100 0 100 0 1\n"
            "shading_set_buffer 0 [3:6]\n"
            "draw_shading 0\n");
  // Without a renderer-model shading, nothing is painted.
  TOPLPattern axial(nullptr);
  // Kind 1 alone, without EnableRendererDLLModel, sends nothing, not even gState_init.
  axial.PatternType = 2;
  axial.Kind = 1;
  p.SetFillPattern(&axial);
  p.PaintRendererDLLShading();
  EXPECT_EQ(Calls(), "");
}

TEST_F(RendererDLLTest, DrawsBitmapsRowByRowInTheirFormat) {
  TPDFPigmora p;
  Start(p);
  struct Case {
    TPixelFormat format;
    const char* call;
  };
  // draw_image gets width, height, bytes per row, a format index (32 bits 0, 24 bits 1, 8 bits 2,
  // 1 bit 3) and then -1 -1 0. Only packed row bytes are counted: for 24 bits, 3·3=9 a row and 18
  // bytes summing to 36. A 4-bit bitmap sends nothing.
  const Case cases[] = {
      {TPixelFormat::pf32bit, "draw_image 3 2 12 0 -1 -1 0 [24:48]\n"},
      {TPixelFormat::pf24bit, "draw_image 3 2 9 1 -1 -1 0 [18:36]\n"},
      {TPixelFormat::pf8bit, "draw_image 3 2 3 2 -1 -1 0 [6:12]\n"},
      {TPixelFormat::pf1bit, "draw_image 3 2 1 3 -1 -1 0 [2:4]\n"},
      {TPixelFormat::pf4bit, ""},
  };
  const std::string before = "gState_init\nset_matrix 0 0 0 0 0 0\nset_operator 0\nset_fill_alpha 1\n";
  for (const Case& c : cases) {
    TBitmap b(3, 2, c.format);
    // Every byte of each row 2, the padding 0.
    for (int y = 0; y < 2; ++y) {
      memset(b.ScanLine(y), 0, static_cast<size_t>(b.RowBytes()));
      memset(b.ScanLine(y), 2, static_cast<size_t>((3 * TBitmap::BitsPerPixel(c.format) + 7) / 8));
    }
    p.DrawRendererDLLBitmap(b);
    EXPECT_EQ(Calls(), *c.call ? before + c.call : std::string()) << c.call;
  }
}

// The BMP stream is decoded to its rows: a 3 x 2 image of ones arrives as 24-bit rows of 9 bytes,
// 18 bytes summing to 18.
TEST_F(RendererDLLTest, DrawImageStreamHandsOverTheDecodedRows) {
  TPDFPigmora p;
  Start(p);
  TBitmap image(3, 2, TPixelFormat::pf24bit);
  for (int y = 0; y < 2; ++y) memset(image.ScanLine(y), 1, 9);
  TMemoryStream bmp;
  image.SaveToStream(bmp);
  bmp.SetPosition(0);
  p.DrawImageStream(bmp, 0, 0, 1, 0, 0, 1);
  EXPECT_EQ(Calls(),
            "gState_init\nset_matrix 0 0 0 0 0 0\nset_operator 0\nset_fill_alpha 1\n"
            "draw_image 3 2 9 1 -1 -1 0 [18:18]\n");
}

TEST_F(RendererDLLTest, DrawsRawSamplesOnlyWhenTheDataIsThere) {
  TPDFPigmora p;
  Start(p);
  const uint8_t data[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  uint8_t palette[1024] = {};
  const std::string before = "gState_init\nset_matrix 0 0 0 0 0 0\nset_operator 0\nset_fill_alpha 1\n";
  // Arguments as recorded: width 2, height 2, stride 4, format 2, then 5 and 9, and the flag as 1.
  p.DrawRendererDLLImage(data, 8, 2, 2, 4, 2, 5, 9, true);
  EXPECT_EQ(Calls(), before + "draw_image 2 2 4 2 5 9 1 [8:8]\n");
  // Each of these is refused and records nothing: 7 bytes are fewer than 2 rows of 4; format 0
  // needs 2·4=8 bytes a row, more than 4; a negative width; null data; format 9.
  p.DrawRendererDLLImage(data, 7, 2, 2, 4, 2, -1, -1, false);  // short data
  p.DrawRendererDLLImage(data, 8, 2, 2, 4, 0, -1, -1, false);  // rows too short for four bytes a pixel
  p.DrawRendererDLLImage(data, 8, -2, 2, 4, 2, -1, -1, false);
  p.DrawRendererDLLImage(nullptr, 8, 2, 2, 4, 2, -1, -1, false);
  p.DrawRendererDLLImage(data, 8, 2, 2, 4, 9, -1, -1, false);  // no such format
  EXPECT_EQ(Calls(), "");
  // The palette count is bytes over four: 1024 gives 256, and 8 later gives 2. 1020 bytes fall
  // short of 256 entries and are refused.
  p.DrawRendererDLLPaletteImage(data, 8, 2, 2, 4, 4, palette, 1024, false);
  EXPECT_EQ(Calls(), before + "draw_palette_image 2 2 4 4 256 0 [8:8] [1024:0]\n");
  p.DrawRendererDLLPaletteImage(data, 8, 2, 2, 4, 4, palette, 1020, false);  // palette short of 256 entries
  p.DrawRendererDLLPaletteImage(data, 8, 2, 2, 4, 2, palette, 1024, false);  // not a palette format
  EXPECT_EQ(Calls(), "");
  // Format 5 packs eight pixels in a byte, so a row of 9 needs two bytes and a stride of 1 is
  // refused, while 8 pixels fit.
  p.DrawRendererDLLPaletteImage(data, 2, 9, 2, 1, 5, palette, 8, false);  // nine pixels need two bytes a row
  EXPECT_EQ(Calls(), "");
  p.DrawRendererDLLPaletteImage(data, 2, 8, 2, 1, 5, palette, 8, false);
  EXPECT_EQ(Calls(), before + "draw_palette_image 8 2 1 5 2 0 [2:2] [8:0]\n");
}

// The mask is clipped in between a save and a restore, and the unit square 0 to 1 is filled with
// the fill colour through it. A mask of 8 x 2 at one byte a row needs 2 bytes, so 1 byte paints
// nothing.
TEST_F(RendererDLLTest, FillsImageMasksThroughAnImageClip) {
  TPDFPigmora p;
  Start(p);
  p.SetFillColor(0x0000FF);
  const uint8_t mask[2] = {0xF0, 0x0F};
  const uint8_t palette[8] = {0, 0, 0, 255, 0, 0, 0, 0};
  p.FillRendererDLLImageMask(mask, 2, 8, 2, 1, palette, 8);
  EXPECT_EQ(Calls(),
            "save\n"
            "set_image_clip 8 2 1 [2:255] [8:255]\n"
            "set_fill_rule 1\n"
            "new_path\n"
            "move_to 0 0\n"
            "line_to 1 0\n"
            "line_to 1 1\n"
            "line_to 0 1\n"
            "close_path\n"
            "gState_init\n"
            "set_matrix 0 0 0 0 0 0\n"
            "set_fill_alpha 1\n"
            "set_operator 0\n"
            "set_fill_rgba 255 0 0 255\n"
            "fill_path\n"
            "clear_path\n"
            "restore\n");
  p.FillRendererDLLImageMask(mask, 1, 8, 2, 1, palette, 8);  // one row short
  EXPECT_EQ(Calls(), "");
}

// With one component, input 0.25 comes back as grey 0.25 in r, g and b with result 0. Null inputs
// give black. The transfer callback with no pattern returns non-zero and passes 0.75 through
// unchanged.
TEST_F(RendererDLLTest, CallBacksGiveColoursAndTransfers) {
  TOPLPattern grey(nullptr);
  grey.ColorComponents = 1;
  const double in[1] = {0.25};
  double r = -1, g = -1, b = -1;
  EXPECT_EQ(CPLRShadingFunctionCallback(&grey, in, 1, &r, &g, &b), 0);
  EXPECT_EQ(r, 0.25);
  EXPECT_EQ(b, 0.25);
  EXPECT_EQ(CPLRShadingFunctionCallback(&grey, nullptr, 5, &r, &g, &b), 0);  // no inputs: black
  EXPECT_EQ(r, 0);
  double result = -1;
  EXPECT_NE(CPLRSoftmaskTransferCallback(nullptr, 0.75, &result), 0);
  EXPECT_EQ(result, 0.75);
}

}  // namespace
