// External renderer output (mode 5): paths, painting state, patterns,
// shadings and images handed to a renderer library loaded by path. Points
// are in user space; the library gets the canvas matrix with every paint.
#include <algorithm>
#include <climits>
#include <cmath>

#include "CorvanPDFLibraryCPLR.h"
#include "CorvanPDFLibraryPatterns.h"
#include "CorvanPDFLibraryPigmora.h"
#include "Graphics.h"

namespace {

// The library takes sizes and counts as int.
int ClampedCount(size_t n) { return n > static_cast<size_t>(INT_MAX) ? 0 : static_cast<int>(n); }

// Reads one byte of a colour: shifts 0, 8 and 16 give the bytes RendererDLLPaint passes as red,
// green and blue. For 0x00336699 they are 0x99, 0x66 and 0x33.
int ColorByte(int32_t color, int shift) { return static_cast<int>((static_cast<uint32_t>(color) >> shift) & 0xFF); }

// Rows of Stride bytes, Height of them, and Width pixels of Format in each:
// false when Data holds less or the numbers make no sense.
bool RawImageFits(size_t size, int32_t width, int32_t height, int32_t stride, int32_t format) {
  if (width <= 0 || height <= 0 || stride <= 0) return false;
  // Bits per pixel for formats 0 to 5. DrawRendererDLLBitmap uses the same numbering, and the
  // palette calls use 4 and 5.
  static constexpr int64_t kBitsPerPixel[6] = {32, 24, 8, 1, 8, 1};
  if (format < 0 || format > 5) return false;
  // Bytes per row, rounded up to a whole byte. Width 10 in format 3 gives (10 + 7) / 8 = 2, and
  // width 100 in format 1 gives 300.
  const int64_t rowBytes = (int64_t{width} * kBitsPerPixel[format] + 7) / 8;
  if (stride < rowBytes) return false;
  // The whole block must lie within Size, and its byte count must also fit the int the library
  // takes.
  return static_cast<uint64_t>(stride) * static_cast<uint64_t>(height) <= size &&
         int64_t{stride} * height <= INT_MAX;
}

}  // namespace

// Flag is not used. Any earlier renderer is released first, so if the load or the create fails, no
// library stays bound.
void TPDFPigmora::StartRendererDLLOnDC(HDC DC, const std::u16string& DLLPath, bool Flag) {
  (void)Flag;
  ReleaseRendererDLLMode();
  auto binding = std::make_unique<TCorvanPDFLibraryCPLR>();
  if (!binding->Load(DLLPath)) return;
  // A library that makes no renderer cannot paint.
  void* renderer = binding->CPLR_renderer_win32_create(DC);
  if (!renderer) return;
  // The binding is kept only once both the load and the create succeed; otherwise the unique_ptr
  // destroys it on return.
  CPLR = std::move(binding);
  CPLRRenderer = renderer;
  Mode = kModeRendererDLL;
}

void TPDFPigmora::StartRendererDLLInMemory(int32_t Width, int32_t Height, const std::u16string& DLLPath) {
  ReleaseRendererDLLMode();
  auto binding = std::make_unique<TCorvanPDFLibraryCPLR>();
  if (!binding->Load(DLLPath)) return;
  // A library that makes no renderer cannot paint.
  void* renderer = binding->CPLR_renderer_create(Width, Height);
  if (!renderer) return;
  CPLR = std::move(binding);
  CPLRRenderer = renderer;
  Mode = kModeRendererDLL;
}

void TPDFPigmora::ReleaseRendererDLLMode() {
  if (!CPLR) return;
  // The renderer is destroyed through the binding before the binding itself goes, because the
  // destroy function belongs to that binding.
  CPLR->CPLR_renderer_destroy(CPLRRenderer);
  CPLRRenderer = nullptr;
  CPLR.reset();
}

void TPDFPigmora::DrawRendererDLLToDC(HDC DC) {
  if (Mode != kModeRendererDLL) return;
  ReleaseGDIPlus();
  CPLR->CPLR_renderer_draw_to_DC(CPLRRenderer, DC);
}

void TPDFPigmora::DrawRendererDLLToMemory(void* Buffer, int32_t Width, int32_t BitsPerPixel, int32_t Height) {
  if (Mode != kModeRendererDLL) return;
  ReleaseGDIPlus();
  CPLR->CPLR_renderer_draw_to_memory(CPLRRenderer, Buffer, Width, Height, BitsPerPixel);
}

void TPDFPigmora::SetRendererDLLPageMatrix(const TPDFMatrix& M) {
  if (Mode != kModeRendererDLL) return;
  CPLR->CPLR_set_page_matrix(CPLRRenderer, M.A, M.B, M.C, M.D, M.E, M.F);
}

// Path building.

void TPDFPigmora::RendererDLLNewPath() {
  // The library's rule number is the reverse of FillRule: FillRule 1 sends 0, and any other value
  // sends 1.
  CPLR->CPLR_set_fill_rule(CPLRRenderer, FillRule == 1 ? 0 : 1);
  CPLR->CPLR_new_path(CPLRRenderer);
}

void TPDFPigmora::RendererDLLMoveTo(double X, double Y) { CPLR->CPLR_move_to(CPLRRenderer, X, Y); }

void TPDFPigmora::RendererDLLLineTo(double X, double Y) { CPLR->CPLR_line_to(CPLRRenderer, X, Y); }

void TPDFPigmora::RendererDLLCurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  CPLR->CPLR_curve_to(CPLRRenderer, X1, Y1, X2, Y2, X3, Y3);
}

void TPDFPigmora::RendererDLLClosePath() { CPLR->CPLR_close_path(CPLRRenderer); }

// Painting.

int32_t TPDFPigmora::RendererDLLPatternKind(const TOPLPattern* Pattern) {
  if (!Pattern) return 0;
  // Returns 1 for a tiling pattern whose Kind is 3, and 2 for a shading pattern with a renderer
  // model and a shading type from 1 to 7. Returns 0 otherwise, and the caller then paints a plain
  // colour.
  if (Pattern->PatternType == 1 && Pattern->Kind == 3) return 1;
  if (Pattern->PatternType == 2 && Pattern->RendererDLLModel && Pattern->ShadingType >= 1 &&
      Pattern->ShadingType <= 7)
    return 2;
  return 0;
}

// Unlike RendererDLLPaint, this sets no colour, no stroke alpha and no line state.
void TPDFPigmora::RendererDLLPrepareImage() {
  CPLR->CPLR_gState_init(CPLRRenderer);
  CPLR->CPLR_set_matrix(CPLRRenderer, Matrix.A, Matrix.B, Matrix.C, Matrix.D, Matrix.E, Matrix.F);
  CPLR->CPLR_set_operator(CPLRRenderer, TCorvanPDFLibraryCPLR::BlendModeToOperator(BlendMode));
  CPLR->CPLR_set_fill_alpha(CPLRRenderer, FillAlpha);
}

void TPDFPigmora::RendererDLLPaint(bool Fill, bool Stroke) {
  TCorvanPDFLibraryCPLR& r = *CPLR;
  // Every paint starts from a reset state and sends the current matrix. The path's user-space
  // points are therefore mapped with the matrix in force when the paint happens.
  r.CPLR_gState_init(CPLRRenderer);
  r.CPLR_set_matrix(CPLRRenderer, Matrix.A, Matrix.B, Matrix.C, Matrix.D, Matrix.E, Matrix.F);
  if (Fill) r.CPLR_set_fill_alpha(CPLRRenderer, FillAlpha);
  if (Stroke) r.CPLR_set_stroke_alpha(CPLRRenderer, StrokeAlpha);
  r.CPLR_set_operator(CPLRRenderer, TCorvanPDFLibraryCPLR::BlendModeToOperator(BlendMode));
  if (Fill) {
    // Patterns go to slot 0 for fill and slot 1 for stroke, so one path can carry both. An
    // unsupported pattern falls back to the solid colour, sent with alpha 255 because the alpha is
    // set separately.
    if (RendererDLLPatternKind(FillPattern) != 0)
      PassPatternToRendererDLL(FillPattern, 0);
    else
      r.CPLR_set_fill_rgba(CPLRRenderer, ColorByte(FillColor, 0), ColorByte(FillColor, 8), ColorByte(FillColor, 16),
                           255);
  }
  if (Stroke) {
    if (RendererDLLPatternKind(StrokePattern) != 0)
      PassPatternToRendererDLL(StrokePattern, 1);
    else
      r.CPLR_set_stroke_rgba(CPLRRenderer, ColorByte(StrokeColor, 0), ColorByte(StrokeColor, 8),
                             ColorByte(StrokeColor, 16), 255);
    r.CPLR_set_line_cap(CPLRRenderer, LineCap);
    r.CPLR_set_line_join(CPLRRenderer, LineJoin);
    r.CPLR_set_line_width(CPLRRenderer, LineWidth);
    r.CPLR_set_miter_limit(CPLRRenderer, MiterLimit);
    // An empty dash array is sent as a null pointer with count 0, and so is one longer than
    // INT_MAX, through ClampedCount.
    const int count = ClampedCount(DLLDashArray.size());
    r.CPLR_set_dash(CPLRRenderer, count > 0 ? DLLDashArray.data() : nullptr, count, DLLDashPhase);
  }
  // With neither Fill nor Stroke set, the path is stroked.
  if (Fill && Stroke)
    r.CPLR_stroke_and_fill_path(CPLRRenderer);
  else if (Fill)
    r.CPLR_fill_path(CPLRRenderer);
  else
    r.CPLR_stroke_path(CPLRRenderer);
  // A clip waiting on this path is taken after the paint. It has to come before clear_path.
  if (ClipPending) {
    r.CPLR_set_clip(CPLRRenderer);
    ClipPending = false;
  }
  r.CPLR_clear_path(CPLRRenderer);
}

// Ends a path without painting. A pending clip is applied, and the matrix is sent here because no
// paint has sent it. Without a pending clip the path is discarded.
void TPDFPigmora::RendererDLLEndPath() {
  if (ClipPending) {
    CPLR->CPLR_set_matrix(CPLRRenderer, Matrix.A, Matrix.B, Matrix.C, Matrix.D, Matrix.E, Matrix.F);
    CPLR->CPLR_set_clip(CPLRRenderer);
    ClipPending = false;
    CPLR->CPLR_clear_path(CPLRRenderer);
  } else {
    CPLR->CPLR_new_path(CPLRRenderer);
  }
}

// Patterns and shadings.

void TPDFPigmora::PassPatternToRendererDLL(TOPLPattern* Pattern, int32_t Id) {
  if (Mode != kModeRendererDLL || !Pattern) return;
  TCorvanPDFLibraryCPLR& r = *CPLR;
  void* h = CPLRRenderer;
  const TOPLPattern& p = *Pattern;
  // Gives 1 when the box has a positive width and height. A box of (0, 0, 10, 0) gives 0 because
  // its two y values are equal.
  auto bboxValid = [&] { return p.GetBBox(2) > p.GetBBox(0) && p.GetBBox(3) > p.GetBBox(1) ? 1 : 0; };
  switch (RendererDLLPatternKind(Pattern)) {
    case 1: {
      r.CPLR_pattern_init(h, Id, 1);
      r.CPLR_pattern_set_matrix(h, Id, p.GetMatrixElement(0), p.GetMatrixElement(1), p.GetMatrixElement(2),
                                p.GetMatrixElement(3), p.GetMatrixElement(4), p.GetMatrixElement(5));
      r.CPLR_pattern_set_bBox(h, Id, bboxValid(), p.GetBBox(0), p.GetBBox(1), p.GetBBox(2), p.GetBBox(3));
      r.CPLR_pattern_set_stepX(h, Id, p.GetStep(0));
      r.CPLR_pattern_set_stepY(h, Id, p.GetStep(1));
      r.CPLR_pattern_set_tilingType(h, Id, p.GetTilingType());
      r.CPLR_pattern_set_paintType(h, Id, p.GetPaintType());
      // Tile bytes are sent with their count; an empty buffer is sent as null with 0.
      const int size = ClampedCount(p.TileRenderBuffer.size());
      r.CPLR_pattern_set_tile_buffer(h, Id, size > 0 ? p.TileRenderBuffer.data() : nullptr, size);
      r.CPLR_pattern_set_tile_size(h, Id, p.TileWidth, p.TileHeight);
      break;
    }
    case 2: {
      r.CPLR_pattern_init(h, Id, 2);
      r.CPLR_shading_init(h, Id, p.ShadingType);
      if (p.HasBackground()) r.CPLR_shading_set_background_color(h, Id, p.Background.R, p.Background.G, p.Background.B);
      r.CPLR_shading_set_bBox(h, Id, bboxValid(), p.GetBBox(0), p.GetBBox(1), p.GetBBox(2), p.GetBBox(3));
      r.CPLR_shading_set_domain(h, Id, p.GetDomain(0), p.GetDomain(1), p.GetDomain(2), p.GetDomain(3));
      r.CPLR_shading_set_coords(h, Id, p.GetCoord(0), p.GetCoord(1), p.GetCoord(2), p.GetCoord(3), p.GetCoord(4),
                                p.GetCoord(5));
      r.CPLR_shading_set_matrix(h, Id, p.GetMatrixElement(0), p.GetMatrixElement(1), p.GetMatrixElement(2),
                                p.GetMatrixElement(3), p.GetMatrixElement(4), p.GetMatrixElement(5));
      r.CPLR_shading_set_shading_matrix(h, Id, p.GetShadingMatrixElement(0), p.GetShadingMatrixElement(1),
                                        p.GetShadingMatrixElement(2), p.GetShadingMatrixElement(3),
                                        p.GetShadingMatrixElement(4), p.GetShadingMatrixElement(5));
      r.CPLR_shading_set_extend(h, Id, p.GetExtend(0) ? 1 : 0, p.GetExtend(1) ? 1 : 0);
      // The shading's colour function is evaluated through CPLRShadingFunctionCallback, with the
      // pattern itself as the context pointer.
      r.CPLR_shading_set_function(h, Id, CPLRShadingFunctionCallback, Pattern);
      r.CPLR_shading_set_color_components(h, Id, p.ColorComponents);
      // Shading types 4 and above take their geometry from packed data. The bit widths, the decode
      // array and the Content bytes are sent only for these types.
      if (p.ShadingType >= 4) {
        r.CPLR_shading_set_bitsPerCoordinate(h, Id, p.BitsPerCoordinate);
        r.CPLR_shading_set_bitsPerComponent(h, Id, p.BitsPerComponent);
        r.CPLR_shading_set_bitsPerFlag(h, Id, p.BitsPerFlag);
        r.CPLR_shading_set_verticesPerRow(h, Id, p.VerticesPerRow);
        const int decodeCount = ClampedCount(static_cast<size_t>(p.GetDecodeCount()));
        r.CPLR_shading_set_decode(h, Id, p.GetDecodeArray(), decodeCount);
        const int length = ClampedCount(p.Content.size());
        r.CPLR_shading_set_buffer(h, Id, length > 0 ? reinterpret_cast<const uint8_t*>(p.Content.data()) : nullptr,
                                  length);
      }
      break;
    }
    default:
      break;
  }
}

void TPDFPigmora::PaintRendererDLLShading() {
  if (Mode != kModeRendererDLL || RendererDLLPatternKind(FillPattern) != 2) return;
  TCorvanPDFLibraryCPLR& r = *CPLR;
  r.CPLR_gState_init(CPLRRenderer);
  r.CPLR_set_matrix(CPLRRenderer, Matrix.A, Matrix.B, Matrix.C, Matrix.D, Matrix.E, Matrix.F);
  r.CPLR_set_operator(CPLRRenderer, TCorvanPDFLibraryCPLR::BlendModeToOperator(BlendMode));
  r.CPLR_set_fill_alpha(CPLRRenderer, FillAlpha);
  PassPatternToRendererDLL(FillPattern, 0);
  r.CPLR_draw_shading(CPLRRenderer, 0);
}

// Images.

void TPDFPigmora::DrawRendererDLLBitmap(const TBitmap& Bitmap) {
  if (Mode != kModeRendererDLL || Bitmap.Empty()) return;
  int32_t format;
  int64_t bits;
  // These format numbers match the table in RawImageFits. Other pixel formats are not drawn.
  switch (Bitmap.PixelFormat()) {
    case TPixelFormat::pf32bit: format = 0; bits = 32; break;
    case TPixelFormat::pf24bit: format = 1; bits = 24; break;
    case TPixelFormat::pf8bit: format = 2; bits = 8; break;
    case TPixelFormat::pf1bit: format = 3; bits = 1; break;
    default: return;
  }
  const int32_t w = Bitmap.Width(), h = Bitmap.Height();
  // Width 100 at pf24bit gives 300 bytes per row, and width 10 at pf1bit gives 2. Checking the
  // total against INT_MAX here also meets the limit RawImageFits applies.
  const int64_t rowBytes = (int64_t{w} * bits + 7) / 8;
  if (rowBytes * h > INT_MAX) return;
  // The rows without their padding, one after the other.
  std::vector<uint8_t> buffer(static_cast<size_t>(rowBytes * h));
  for (int32_t y = 0; y < h; ++y)
    std::copy_n(Bitmap.ScanLine(y), rowBytes, buffer.begin() + static_cast<ptrdiff_t>(rowBytes * y));
  // The packed rows make the stride equal to rowBytes. The key pair -1, -1 and no interpolation
  // are fixed values here.
  DrawRendererDLLImage(buffer.data(), buffer.size(), w, h, static_cast<int32_t>(rowBytes), format, -1, -1, false);
}

void TPDFPigmora::DrawRendererDLLImage(const uint8_t* Data, size_t Size, int32_t Width, int32_t Height,
                                       int32_t Stride, int32_t Format, int32_t KeyLow, int32_t KeyHigh,
                                       bool Interpolate) {
  if (Mode != kModeRendererDLL || !Data || !RawImageFits(Size, Width, Height, Stride, Format)) return;
  RendererDLLPrepareImage();
  CPLR->CPLR_draw_image(CPLRRenderer, Data, Width, Height, Stride, Format, KeyLow, KeyHigh, Interpolate ? 1 : 0);
}

void TPDFPigmora::DrawRendererDLLPaletteImage(const uint8_t* Data, size_t Size, int32_t Width, int32_t Height,
                                              int32_t Stride, int32_t Format, const uint8_t* Palette,
                                              size_t PaletteSize, bool Interpolate) {
  if (Mode != kModeRendererDLL || !Data || !Palette || (Format != 4 && Format != 5) ||
      !RawImageFits(Size, Width, Height, Stride, Format))
    return;
  // Four bytes an entry; every index the format can hold has one.
  const size_t entries = PaletteSize / 4;
  // Format 4 needs 256 entries (1024 bytes) and format 5 needs 2 (8 bytes). A PaletteSize of 1023
  // gives 255 entries and is rejected; bytes left after the last whole entry are ignored.
  if (entries < (Format == 4 ? 256u : 2u)) return;
  RendererDLLPrepareImage();
  CPLR->CPLR_draw_palette_image(CPLRRenderer, Data, Width, Height, Stride, Format, Palette,
                                ClampedCount(entries), Interpolate ? 1 : 0);
}

void TPDFPigmora::FillRendererDLLImageMask(const uint8_t* Data, size_t Size, int32_t Width, int32_t Height,
                                           int32_t Stride, const uint8_t* Palette, size_t PaletteSize) {
  // The mask is read as format 5, one bit per pixel, and needs a two-entry palette of 8 bytes.
  if (Mode != kModeRendererDLL || !Data || !Palette || PaletteSize < 8 ||
      !RawImageFits(Size, Width, Height, Stride, 5))
    return;
  SaveGraphicsState();
  CPLR->CPLR_set_image_clip(CPLRRenderer, Data, Width, Height, Stride, Palette, ClampedCount(PaletteSize / 4));
  // The state is saved around the image clip and this fill. The unit square from (0, 0) to (1, 1)
  // in user space is filled under the current matrix.
  NewPath();
  MoveTo(0, 0);
  LineTo(1, 0);
  LineTo(1, 1);
  LineTo(0, 1);
  ClosePath();
  Fill();
  RestoreGraphicsState();
}
