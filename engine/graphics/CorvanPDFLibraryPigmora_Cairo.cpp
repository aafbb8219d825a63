// Cairo output (mode 4): paths, fills, strokes, gradients, clips, images and
// the group and mask surfaces of the renderer, painted by a cairo library
// loaded by path. The library paints into a 32-bit image surface over our
// own copy of the device context's bitmap, which goes back into the bitmap
// when the backend is freed.
#include <algorithm>
#include <cmath>
#include <exception>

#include "Classes.h"
#include "CorvanPDFLibraryCairo.h"
#include "CorvanPDFLibraryPNG.h"
#include "CorvanPDFLibraryPatterns.h"
#include "CorvanPDFLibraryPigmora.h"
#include "DeviceContext.h"
#include "Graphics.h"

namespace {

// Copies the six matrix terms in order, so A, B, C, D become xx, yx, xy, yy and E, F the offsets
// x0, y0.
cairo_matrix_t CairoMatrixOf(const TPDFMatrix& m) { return cairo_matrix_t{m.A, m.B, m.C, m.D, m.E, m.F}; }

// The library puts a context into a lasting error state when it is given a
// matrix without an inverse; such matrices are kept away from it.
bool Invertible(const cairo_matrix_t& m) {
  // The determinant is tested both for zero and through its reciprocal, so a tiny value such as
  // 1e-310, whose reciprocal overflows to infinity, is rejected as well.
  const double det = m.xx * m.yy - m.yx * m.xy;
  return std::isfinite(det) && det != 0 && std::isfinite(m.x0) && std::isfinite(m.y0) &&
         std::isfinite(1 / det);
}

// Takes one byte of the colour and scales it to 0..1. Callers pass shift 0 as red, 8 as green and
// 16 as blue, so 0x00FF8000 gives red 0, green 128/255 and blue 1.
double Channel(int32_t color, int shift) { return ((static_cast<uint32_t>(color) >> shift) & 0xFF) / 255.0; }

// Clamps to 0..1. A NaN fails the comparison and becomes 0, and 1.7 becomes 1.
double UnitAlpha(double alpha) { return alpha > 0 ? std::min(alpha, 1.0) : 0.0; }

}  // namespace

// Any earlier Cairo state is released first, so a failed start leaves no backend and Mode is not
// set to kModeCairo. On each early return the binding and the pixel copy go out of scope and are
// freed.
void TPDFPigmora::StartCairo(HDC DC, const std::u16string& DLLPath, bool ClearWhite) {
  ReleaseCairoMode();
  auto binding = std::make_unique<TCairoDLL>();
  if (!binding->Load(DLLPath)) return;
  TBitmap* bitmap = DC ? DC->Bitmap() : nullptr;
  // Only 24- and 32-bit bitmaps are taken, because the copy loops below read three or four bytes
  // per pixel.
  if (!bitmap || bitmap->Empty() ||
      (bitmap->PixelFormat() != TPixelFormat::pf24bit && bitmap->PixelFormat() != TPixelFormat::pf32bit))
    return;
  const int32_t w = bitmap->Width(), h = bitmap->Height();
  const bool wide = bitmap->PixelFormat() == TPixelFormat::pf32bit;
  std::vector<uint32_t> pixels;
  try {
    // The size is computed in size_t so that width times height cannot overflow int32_t. An
    // allocation failure simply abandons the start.
    pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
  } catch (const std::bad_alloc&) {
    return;
  }
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = bitmap->ScanLine(y);
    uint32_t* out = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
    for (int32_t x = 0; x < w; ++x, row += wide ? 4 : 3)
      out[x] = 0xFF000000u | (uint32_t{row[2]} << 16) | (uint32_t{row[1]} << 8) | row[0];
  }
  TCairoDLL& c = *binding;
  // The surface paints straight into the vector's buffer, with a stride of four bytes per pixel.
  // That buffer must outlive the surface.
  cairo_surface_t* surface = c.cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                                                   TCairoDLL::kFormatRGB24, w, h, w * 4);
  if (!surface) return;
  if (c.cairo_surface_status(surface) != TCairoDLL::kStatusSuccess) {
    c.cairo_surface_destroy(surface);
    return;
  }
  cairo_t* context = c.cairo_create(surface);
  if (!context || c.cairo_status(context) != TCairoDLL::kStatusSuccess) {
    if (context) c.cairo_destroy(context);
    c.cairo_surface_destroy(surface);
    return;
  }
  Cairo = std::move(binding);
  // Moving a std::vector keeps its heap buffer, so the pointer already given to the surface stays
  // valid.
  CairoPixels = std::move(pixels);
  CairoBitmap = bitmap;
  CairoWidth = w;
  CairoHeight = h;
  // The target pair stays fixed for the life of the backend. CairoSurface and CairoContext start
  // on it but may later point at offscreen pairs.
  CairoTargetSurface = CairoSurface = surface;
  CairoTargetContext = CairoContext = context;
  CairoMirror = false;
  Mode = kModeCairo;
  if (ClearWhite) {
    // White is painted with the default OVER operator at full alpha, so it covers the copied
    // bitmap completely.
    Cairo->cairo_set_source_rgba(CairoContext, 1, 1, 1, 1);
    Cairo->cairo_paint(CairoContext);
  }
}

void TPDFPigmora::ReleaseCairoMode() {
  if (!Cairo) return;
  // The context is destroyed before its surface, and both before the buffer is read back, so all
  // painting on the target has finished.
  if (CairoTargetContext) Cairo->cairo_destroy(CairoTargetContext);
  if (CairoTargetSurface) Cairo->cairo_surface_destroy(CairoTargetSurface);
  // The picture goes into the bitmap it was taken from.
  TBitmap* bitmap = CairoBitmap;
  // The pixels are written back only if the bitmap still has the size and format it had at start.
  // Otherwise the painting is dropped.
  if (bitmap && bitmap->Width() == CairoWidth && bitmap->Height() == CairoHeight &&
      CairoPixels.size() == static_cast<size_t>(CairoWidth) * static_cast<size_t>(CairoHeight) &&
      (bitmap->PixelFormat() == TPixelFormat::pf24bit || bitmap->PixelFormat() == TPixelFormat::pf32bit)) {
    const bool wide = bitmap->PixelFormat() == TPixelFormat::pf32bit;
    for (int32_t y = 0; y < CairoHeight; ++y) {
      uint8_t* row = bitmap->ScanLine(y);
      const uint32_t* in = CairoPixels.data() + static_cast<size_t>(y) * static_cast<size_t>(CairoWidth);
      for (int32_t x = 0; x < CairoWidth; ++x, row += wide ? 4 : 3) {
        // Stores blue, green and red in that order, which undoes the packing in StartCairo. Alpha
        // and the fourth byte of a 32-bit pixel are left as they were.
        row[0] = static_cast<uint8_t>(in[x]);
        row[1] = static_cast<uint8_t>(in[x] >> 8);
        row[2] = static_cast<uint8_t>(in[x] >> 16);
      }
    }
  }
  // The group and shape pointers are only cleared here and are not destroyed.
  CairoTargetContext = CairoContext = GroupContext = ShapeContext = nullptr;
  CairoTargetSurface = CairoSurface = GroupSurface = ShapeSurface = nullptr;
  CairoMirror = false;
  CairoBitmap = nullptr;
  // Assigning a fresh vector releases the buffer's capacity, which clear() would keep.
  CairoPixels = std::vector<uint32_t>();
  CairoWidth = CairoHeight = 0;
  // The binding is reset last, because every call above goes through it.
  Cairo.reset();
}

// Path building.

void TPDFPigmora::CairoApplyFillRule() {
  // FillRule 1 selects nonzero winding; any other value selects even-odd.
  const cairo_fill_rule_t rule = FillRule == 1 ? TCairoDLL::kFillRuleWinding : TCairoDLL::kFillRuleEvenOdd;
  Cairo->cairo_set_fill_rule(CairoContext, rule);
  // While a group is being captured, every path step is repeated on ShapeContext, so the shape
  // surface receives the same geometry as the drawing target.
  if (CairoMirror && ShapeContext) Cairo->cairo_set_fill_rule(ShapeContext, rule);
}

void TPDFPigmora::CairoNewPath() {
  CairoApplyFillRule();
  Cairo->cairo_new_path(CairoContext);
  if (CairoMirror && ShapeContext) Cairo->cairo_new_path(ShapeContext);
}

void TPDFPigmora::CairoMoveTo(double X, double Y) {
  Cairo->cairo_move_to(CairoContext, X, Y);
  if (CairoMirror && ShapeContext) Cairo->cairo_move_to(ShapeContext, X, Y);
}

void TPDFPigmora::CairoLineTo(double X, double Y) {
  Cairo->cairo_line_to(CairoContext, X, Y);
  if (CairoMirror && ShapeContext) Cairo->cairo_line_to(ShapeContext, X, Y);
}

void TPDFPigmora::CairoCurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  Cairo->cairo_curve_to(CairoContext, X1, Y1, X2, Y2, X3, Y3);
  if (CairoMirror && ShapeContext) Cairo->cairo_curve_to(ShapeContext, X1, Y1, X2, Y2, X3, Y3);
}

void TPDFPigmora::CairoClosePath() {
  Cairo->cairo_close_path(CairoContext);
  if (CairoMirror && ShapeContext) Cairo->cairo_close_path(ShapeContext);
}

// Sources.

bool TPDFPigmora::CairoSetGradientSource(TOPLPattern* Pattern) {
  // Only pattern kind 1 is built here. A false result makes the callers fall back to a flat
  // colour.
  if (Mode != kModeCairo || !Pattern || Pattern->Kind != 1) return false;
  // Gradient coordinates are in the space that Matrix maps to the device.
  cairo_matrix_t m = CairoMatrixOf(Matrix);
  // A pattern matrix maps user space to pattern space, so the inverse of Matrix is used. It is
  // checked again after inversion because the inverse can still be degenerate.
  if (!Invertible(m) || Cairo->cairo_matrix_invert(&m) != TCairoDLL::kStatusSuccess || !Invertible(m)) return false;
  cairo_pattern_t* gradient = Cairo->cairo_pattern_create_linear(Pattern->GetCoord(0), Pattern->GetCoord(1),
                                                                 Pattern->GetCoord(2), Pattern->GetCoord(3));
  if (!gradient) return false;
  const int32_t n = Pattern->GetStopCount();
  for (int32_t i = 0; i < n; ++i) {
    // Stops are spaced evenly: three stops get offsets 0, 0.5 and 1, and a single stop gets 0.
    const double offset = n > 1 ? static_cast<double>(i) / (n - 1) : 0.0;
    Cairo->cairo_pattern_add_color_stop_rgb(gradient, offset, Pattern->GetStopColor(i, 0),
                                            Pattern->GetStopColor(i, 1), Pattern->GetStopColor(i, 2));
  }
  Cairo->cairo_pattern_set_matrix(gradient, &m);
  // Only the first extend flag is read. When it is set, both ends pad; when it is not, the
  // gradient shows nothing beyond its end points.
  Cairo->cairo_pattern_set_extend(gradient, Pattern->GetExtend(0) ? TCairoDLL::kExtendPad : TCairoDLL::kExtendNone);
  Cairo->cairo_set_source(CairoContext, gradient);
  // The context holds the gradient as long as it is the source.
  Cairo->cairo_pattern_destroy(gradient);
  return true;
}

void TPDFPigmora::CairoSetFillSource() {
  // A pattern that cannot be used as a gradient, for example of another kind or with a singular
  // matrix, is drawn in FillColor instead.
  if (FillPattern && FillPattern->Kind != 0 && CairoSetGradientSource(FillPattern)) return;
  Cairo->cairo_set_source_rgba(CairoContext, Channel(FillColor, 0), Channel(FillColor, 8), Channel(FillColor, 16),
                               UnitAlpha(FillAlpha));
}

void TPDFPigmora::CairoSetStrokeSource() {
  if (StrokePattern && StrokePattern->Kind != 0 && CairoSetGradientSource(StrokePattern)) return;
  Cairo->cairo_set_source_rgba(CairoContext, Channel(StrokeColor, 0), Channel(StrokeColor, 8),
                               Channel(StrokeColor, 16), UnitAlpha(StrokeAlpha));
}

// Painting.

void TPDFPigmora::CairoClearShapeSurface() {
  if (Mode != kModeCairo || !ShapeContext) return;
  Cairo->cairo_set_source_rgba(ShapeContext, 0, 0, 0, 0);
  // SOURCE is needed because painting transparent black with OVER would change nothing. OVER is
  // restored afterwards for the fills that follow.
  Cairo->cairo_set_operator(ShapeContext, TCairoDLL::kOperatorSource);
  Cairo->cairo_paint(ShapeContext);
  Cairo->cairo_set_operator(ShapeContext, TCairoDLL::kOperatorOver);
}

void TPDFPigmora::CairoFill() {
  // This knocks out the area the new shape covers. The shape is filled opaque into the shape
  // surface, and GroupSurface is then painted through it. The shape fill consumes ShapeContext's
  // path.
  if (CairoMirror && ShapeContext && ShapeSurface && GroupSurface) {
    // What the shape covers goes back to the group's backdrop first.
    Cairo->cairo_set_source_rgba(ShapeContext, 0, 0, 0, 1);
    Cairo->cairo_fill(ShapeContext);
    Cairo->cairo_set_operator(CairoContext, TCairoDLL::kOperatorOver);
    Cairo->cairo_set_source_surface(CairoContext, GroupSurface, 0, 0);
    Cairo->cairo_mask_surface(CairoContext, ShapeSurface, 0, 0);
    CairoClearShapeSurface();
  }
  // The blend mode and source are set after the knockout step, because that step left OVER and
  // GroupSurface on CairoContext.
  Cairo->cairo_set_operator(CairoContext, TCairoDLL::BlendModeToOperator(BlendMode));
  CairoSetFillSource();
  if (ClipPending) {
    // The fill keeps the path so that cairo_clip can intersect the clip with it. The clip then
    // consumes the path.
    Cairo->cairo_fill_preserve(CairoContext);
    Cairo->cairo_clip(CairoContext);
    ClipPending = false;
  } else if (Cairo->cairo_status(CairoContext) == TCairoDLL::kStatusSuccess) {
    Cairo->cairo_fill(CairoContext);
  }
}

void TPDFPigmora::CairoStroke() {
  Cairo->cairo_set_operator(CairoContext, TCairoDLL::BlendModeToOperator(BlendMode));
  CairoSetStrokeSource();
  // The width is set on every stroke, so a LineWidth change takes effect on the next stroke
  // without any other call.
  Cairo->cairo_set_line_width(CairoContext, LineWidth);
  if (ClipPending) {
    Cairo->cairo_stroke_preserve(CairoContext);
    Cairo->cairo_clip(CairoContext);
    ClipPending = false;
  } else {
    Cairo->cairo_stroke(CairoContext);
  }
}

void TPDFPigmora::CairoFillAndStroke() {
  Cairo->cairo_set_operator(CairoContext, TCairoDLL::BlendModeToOperator(BlendMode));
  CairoSetFillSource();
  // The path is preserved here, so CairoStroke strokes the same path and also handles a pending
  // clip.
  Cairo->cairo_fill_preserve(CairoContext);
  // The path kept is then stroked as by itself.
  CairoStroke();
}

void TPDFPigmora::CairoEndPath() {
  // A path that is ended without painting becomes the new clip if one is pending. Otherwise it is
  // discarded.
  if (ClipPending) {
    Cairo->cairo_clip(CairoContext);
    ClipPending = false;
  } else {
    Cairo->cairo_new_path(CairoContext);
  }
}

void TPDFPigmora::CairoFillClipBounds() {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  // Takes the bounding box of the current clip. For extents (10,20)-(110,70), the rectangle is
  // 10,20 with size 100 by 50.
  Cairo->cairo_clip_extents(CairoContext, &x1, &y1, &x2, &y2);
  Cairo->cairo_new_path(CairoContext);
  Cairo->cairo_rectangle(CairoContext, x1, y1, x2 - x1, y2 - y1);
  if (CairoMirror && ShapeContext) {
    Cairo->cairo_new_path(ShapeContext);
    Cairo->cairo_rectangle(ShapeContext, x1, y1, x2 - x1, y2 - y1);
  }
  // The fill goes through CairoFill, so knockout and a pending clip apply to it as to any other
  // path.
  CairoFill();
}

// Images.

std::unique_ptr<TMemoryStream> TPDFPigmora::ConvertImageStreamToPNG(TMemoryStream& Stream) {
  const int64_t start = Stream.Position();
  uint8_t head[2] = {0, 0};
  const int64_t got = Stream.Read(head, 2);
  Stream.SetPosition(start);
  // These are the BMP signature "BM" and the JPEG start marker. Any other data, including PNG,
  // returns null and is passed to the library unchanged.
  const bool bmp = head[0] == 0x42 && head[1] == 0x4D, jpeg = head[0] == 0xFF && head[1] == 0xD8;
  if (got != 2 || (!bmp && !jpeg)) return nullptr;
  try {
    std::unique_ptr<TBitmap> bitmap = DecodeImageStream(Stream);
    if (!bitmap || bitmap->Empty()) return nullptr;
    auto png = std::make_unique<TMemoryStream>();
    TPNGWriter writer(*bitmap);
    writer.SaveToStream(*png);
    // The PNG is rewound so that the library reads it from its first byte.
    png->SetPosition(0);
    return png;
  } catch (const std::exception&) {
    // Data that cannot be read is left as it is; the library then fails
    // to read it and nothing is drawn.
    Stream.SetPosition(start);
    return nullptr;
  }
}

void TPDFPigmora::CairoDrawImageStream(TMemoryStream& Stream) {
  if (Mode != kModeCairo) return;
  std::unique_ptr<TMemoryStream> png = ConvertImageStreamToPNG(Stream);
  // The converted PNG is used when there is one. Otherwise the original stream is read from its
  // restored position.
  TMemoryStream& source = png ? *png : Stream;
  cairo_surface_t* image = Cairo->cairo_image_surface_create_from_png_stream(CairoReadStreamCallback, &source);
  if (!image) return;
  // A surface in any error state would put the context into one for good.
  const int w = Cairo->cairo_surface_status(image) == TCairoDLL::kStatusSuccess
                    ? Cairo->cairo_image_surface_get_width(image)
                    : 0;
  const int h = w > 0 ? Cairo->cairo_image_surface_get_height(image) : 0;
  const cairo_matrix_t placement = CairoMatrixOf(Matrix);
  if (w > 0 && h > 0 && Invertible(placement)) {
    // Maps image pixels onto the unit square with y flipped. For w=200 and h=100, pixel (0,0) goes
    // to (0,1) and pixel (200,100) goes to (1,0). Matrix then places that square on the device.
    const cairo_matrix_t unit{1.0 / w, 0, 0, -1.0 / h, 0, 1};
    Cairo->cairo_set_matrix(CairoContext, &placement);
    Cairo->cairo_transform(CairoContext, &unit);
    Cairo->cairo_set_operator(CairoContext, TCairoDLL::BlendModeToOperator(BlendMode));
    Cairo->cairo_set_source_surface(CairoContext, image, 0, 0);
    Cairo->cairo_paint_with_alpha(CairoContext, UnitAlpha(FillAlpha));
    // The identity matrix is restored, because the gradient setup and path coordinates elsewhere
    // assume that the context's matrix is the identity.
    Cairo->cairo_identity_matrix(CairoContext);
  }
  // The context keeps its own reference while the image is its source, so destroying the surface
  // here is allowed.
  Cairo->cairo_surface_destroy(image);
}

// Group and mask surfaces.

void TPDFPigmora::CairoCreateOffscreen(bool AlphaOnly, TCairoSurface*& Surface, TCairoContext*& Context,
                                       TCairoSurface*& PreviousSurface, TCairoContext*& PreviousContext) {
  Surface = nullptr;
  Context = nullptr;
  // The previous pair is reported before any failure, so a caller can restore it either way. On
  // failure, Surface and Context are null and the drawing target is unchanged.
  PreviousSurface = CairoSurface;
  PreviousContext = CairoContext;
  if (Mode != kModeCairo) return;
  // As large as the target, so that nothing painted on it is cut off.
  cairo_surface_t* surface = Cairo->cairo_surface_create_similar(
      CairoSurface, AlphaOnly ? TCairoDLL::kContentAlpha : TCairoDLL::kContentColorAlpha, CairoWidth, CairoHeight);
  if (!surface) return;
  if (Cairo->cairo_surface_status(surface) != TCairoDLL::kStatusSuccess) {
    Cairo->cairo_surface_destroy(surface);
    return;
  }
  cairo_t* context = Cairo->cairo_create(surface);
  if (!context || Cairo->cairo_status(context) != TCairoDLL::kStatusSuccess) {
    if (context) Cairo->cairo_destroy(context);
    Cairo->cairo_surface_destroy(surface);
    return;
  }
  // On success, the new pair becomes the current drawing target.
  Surface = CairoSurface = surface;
  Context = CairoContext = context;
}

void TPDFPigmora::CairoFreeOffscreen(TCairoSurface* Surface, TCairoContext* Context) {
  if (Mode != kModeCairo) return;
  // The target pair is freed with the backend, never here.
  if (Context && Context != CairoTargetContext) {
    // If the pair being freed is the current one, drawing falls back to the target pair, so later
    // calls never use a destroyed context.
    if (Context == CairoContext) CairoContext = CairoTargetContext;
    Cairo->cairo_destroy(Context);
  }
  if (Surface && Surface != CairoTargetSurface) {
    if (Surface == CairoSurface) CairoSurface = CairoTargetSurface;
    Cairo->cairo_surface_destroy(Surface);
  }
}

void TPDFPigmora::CairoSetTarget(TCairoSurface* Surface, TCairoContext* Context) {
  // A null surface or context leaves the current target as it is.
  if (Mode != kModeCairo || !Surface || !Context) return;
  CairoSurface = Surface;
  CairoContext = Context;
}

void TPDFPigmora::CairoPaintThroughMask(TCairoSurface* Mask, TCairoSurface* Source) {
  if (Mode != kModeCairo || !Mask || !Source) return;
  // The target is first painted white, so where the mask is transparent the result is white rather
  // than the old content.
  Cairo->cairo_set_source_rgba(CairoContext, 1, 1, 1, 1);
  Cairo->cairo_paint(CairoContext);
  Cairo->cairo_set_source_surface(CairoContext, Source, 0, 0);
  Cairo->cairo_mask_surface(CairoContext, Mask, 0, 0);
}

void TPDFPigmora::CairoBeginGroupCapture(TCairoSurface* AShapeSurface, TCairoSurface* AGroupSurface, bool Knockout,
                                         TCairoContext* AGroupContext, TCairoContext* AShapeContext) {
  if (Mode != kModeCairo || !AShapeSurface || !AGroupSurface || !AGroupContext || !AShapeContext) return;
  CairoMirror = true;
  // A knockout group starts from white. Any other group starts as a copy of the current target,
  // which serves as its backdrop.
  if (Knockout) {
    Cairo->cairo_set_source_rgba(AGroupContext, 1, 1, 1, 1);
  } else {
    Cairo->cairo_set_source_surface(AGroupContext, CairoSurface, 0, 0);
  }
  Cairo->cairo_paint(AGroupContext);
  // GroupSurface is what CairoFill paints back through the shape mask while CairoMirror is on.
  ShapeSurface = AShapeSurface;
  GroupSurface = AGroupSurface;
  GroupContext = AGroupContext;
  ShapeContext = AShapeContext;
  CairoClearShapeSurface();
}

void TPDFPigmora::CairoEndGroupCapture(TCairoSurface* Surface, TCairoContext* Context) {
  if (Mode != kModeCairo) return;
  // Mirroring is switched off before the target changes, so later paths are built only on the
  // restored context.
  CairoMirror = false;
  CairoSetTarget(Surface, Context);
}
