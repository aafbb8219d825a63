// Graphics on a device context: paths filled and stroked over cairo, with
// clipping and the quality modes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "DeviceContext.h"
#include "GdiPlusMetafile.h"
#include "GdiPlusObjects.h"
#include "Graphics.h"

namespace {

void CopyToSurface(GpGraphics& g) {
  cairo_surface_flush(g.surface);
  uint8_t* data = cairo_image_surface_get_data(g.surface);
  const int stride = cairo_image_surface_get_stride(g.surface);
  for (int32_t y = 0; y < g.bitmap->Height(); ++y) {
    const uint8_t* src = g.bitmap->ScanLine(y);
    uint8_t* dst = data + static_cast<size_t>(y) * stride;
    for (int32_t x = 0; x < g.bitmap->Width(); ++x) {
      dst[4 * x] = src[3 * x];
      dst[4 * x + 1] = src[3 * x + 1];
      dst[4 * x + 2] = src[3 * x + 2];
      dst[4 * x + 3] = 0xFF;
    }
  }
  cairo_surface_mark_dirty(g.surface);
}

}  // namespace

// Ends one drawing call: writes the device rectangle (x1, y1)-(x2, y2) of a
// shadow surface back into its bitmap.
void FinishGraphics(GpGraphics& g, double x1, double y1, double x2, double y2) {
  if (!g.shadow) {
    cairo_surface_flush(g.surface);
    return;
  }
  const int32_t w = g.width, h = g.height;
  const int32_t left = static_cast<int32_t>(std::clamp(std::floor(x1) - 1, 0.0, static_cast<double>(w)));
  const int32_t right = static_cast<int32_t>(std::clamp(std::ceil(x2) + 1, 0.0, static_cast<double>(w)));
  const int32_t top = static_cast<int32_t>(std::clamp(std::floor(y1) - 1, 0.0, static_cast<double>(h)));
  const int32_t bottom = static_cast<int32_t>(std::clamp(std::ceil(y2) + 1, 0.0, static_cast<double>(h)));
  cairo_surface_flush(g.surface);
  const uint8_t* data = cairo_image_surface_get_data(g.surface);
  const int stride = cairo_image_surface_get_stride(g.surface);
  for (int32_t y = top; y < bottom; ++y) {
    const uint8_t* src = data + static_cast<size_t>(y) * stride;
    uint8_t* dst = g.bitmap->ScanLine(y);
    for (int32_t x = left; x < right; ++x) {
      dst[3 * x] = src[4 * x];
      dst[3 * x + 1] = src[4 * x + 1];
      dst[3 * x + 2] = src[4 * x + 2];
    }
  }
}

namespace {

void AppendPath(cairo_t* cr, const GpPath& path) {
  const size_t n = path.points.size();
  for (size_t i = 0; i < n; ++i) {
    const GpPointF& p = path.points[i];
    const BYTE type = path.types[i] & kPathTypeMask;
    if (type == kPathTypeStart || !cairo_has_current_point(cr)) {
      cairo_move_to(cr, p.X, p.Y);
    } else if (type == kPathTypeBezier && i + 2 < n) {
      const GpPointF& q = path.points[i + 1];
      const GpPointF& r = path.points[i + 2];
      cairo_curve_to(cr, p.X, p.Y, q.X, q.Y, r.X, r.Y);
      i += 2;
    } else {
      cairo_line_to(cr, p.X, p.Y);
    }
    if (path.types[i] & kPathTypeCloseSubpath) cairo_close_path(cr);
  }
}

cairo_fill_rule_t FillRuleOf(GpFillMode mode) {
  return mode == FillModeWinding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD;
}

}  // namespace

double PageScale(const GpGraphics& g) {
  switch (g.unit) {
    case UnitPoint: return g.dpiY / 72.0;
    case UnitInch: return g.dpiY;
    case UnitDocument: return g.dpiY / 300.0;
    case UnitMillimeter: return g.dpiY / 25.4;
    default: return 1.0;  // world, display and pixel units are device pixels
  }
}

// Sets the clip, the quality modes, the pixel offset and the page unit for
// one call.
void PrepareGraphics(GpGraphics& g) {
  cairo_t* cr = g.cr;
  cairo_identity_matrix(cr);
  cairo_new_path(cr);
  cairo_reset_clip(cr);
  for (const GpPath& p : g.clip.paths) {
    AppendPath(cr, p);
    cairo_set_fill_rule(cr, FillRuleOf(p.fillMode));
    cairo_clip(cr);
  }
  if (g.clip.empty) {
    cairo_rectangle(cr, 0, 0, 0, 0);
    cairo_clip(cr);
  }
  const bool smooth = g.smoothing == SmoothingModeAntiAlias || g.smoothing == SmoothingModeHighQuality ||
                      g.smoothing == SmoothingModeAntiAlias + 1;
  cairo_set_antialias(cr, smooth ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
  // Without a half-pixel offset, pixel centres lie on whole coordinates.
  const bool half = g.pixelOffset == PixelOffsetModeHalf || g.pixelOffset == PixelOffsetModeHighQuality;
  if (!half) cairo_translate(cr, 0.5, 0.5);
  cairo_set_operator(cr, g.compositing == CompositingModeSourceCopy ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
  const double scale = PageScale(g);
  if (scale != 1.0) cairo_scale(cr, scale, scale);
}

namespace {

void SetColor(cairo_t* cr, ARGB c) { cairo_set_source_rgba(cr, RedOf(c), GreenOf(c), BlueOf(c), AlphaOf(c)); }

cairo_matrix_t ToCairo(const GpMatrix& m) {
  cairo_matrix_t r;
  cairo_matrix_init(&r, m.m11, m.m12, m.m21, m.m22, m.dx, m.dy);
  return r;
}

// Sets the brush as the source; false when it cannot paint.
bool SetBrush(cairo_t* cr, const GpBrush& brush) {
  switch (brush.kind) {
    case BrushKind::Solid: SetColor(cr, brush.color); return true;
    case BrushKind::LinearGradient: {
      cairo_pattern_t* pattern = cairo_pattern_create_linear(brush.p1.X, brush.p1.Y, brush.p2.X, brush.p2.Y);
      for (size_t i = 0; i < brush.colors.size() && i < brush.positions.size(); ++i) {
        const ARGB c = brush.colors[i];
        cairo_pattern_add_color_stop_rgba(pattern, brush.positions[i], RedOf(c), GreenOf(c), BlueOf(c), AlphaOf(c));
      }
      cairo_pattern_set_extend(pattern, brush.wrap == WrapModeTile ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_REFLECT);
      cairo_matrix_t m = ToCairo(brush.transform);
      if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) {
        cairo_pattern_destroy(pattern);
        return false;
      }
      cairo_pattern_set_matrix(pattern, &m);
      cairo_set_source(cr, pattern);
      cairo_pattern_destroy(pattern);
      return true;
    }
    case BrushKind::Texture: {
      if (!brush.texture) return false;
      cairo_pattern_t* pattern = cairo_pattern_create_for_surface(brush.texture);
      cairo_pattern_set_extend(pattern, brush.wrap == WrapModeClamp  ? CAIRO_EXTEND_NONE
                                        : brush.wrap == WrapModeTile ? CAIRO_EXTEND_REPEAT
                                                                     : CAIRO_EXTEND_REFLECT);
      cairo_matrix_t m = ToCairo(brush.transform);
      if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) {
        cairo_pattern_destroy(pattern);
        return false;
      }
      cairo_pattern_set_matrix(pattern, &m);
      cairo_set_source(cr, pattern);
      cairo_pattern_destroy(pattern);
      return true;
    }
  }
  return false;
}

void SetPen(cairo_t* cr, const GpPen& pen) {
  // A pen narrower than a pixel draws one pixel wide.
  const double width = std::max<double>(pen.width, 1.0);
  cairo_set_line_width(cr, width);
  SetColor(cr, pen.color);
  switch (pen.startCap) {
    case LineCapRound: cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND); break;
    case LineCapSquare: cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE); break;
    default: cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT); break;
  }
  switch (pen.join) {
    case LineJoinRound: cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND); break;
    case LineJoinBevel: cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL); break;
    default: cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER); break;
  }
  cairo_set_miter_limit(cr, pen.miterLimit);
  if (pen.dashes.empty()) {
    cairo_set_dash(cr, nullptr, 0, 0);
  } else {
    std::vector<double> dashes(pen.dashes.size());
    for (size_t i = 0; i < dashes.size(); ++i) dashes[i] = pen.dashes[i] * width;
    cairo_set_dash(cr, dashes.data(), static_cast<int>(dashes.size()), pen.dashOffset * width);
  }
}

bool PathIsFinite(const GpPath& path) {
  return std::all_of(path.points.begin(), path.points.end(),
                     [](const GpPointF& p) { return std::isfinite(p.X) && std::isfinite(p.Y); });
}

}  // namespace

GpStatus GdipCreateFromHDC(HDC hdc, GpGraphics** graphics) {
  GDIP_CHECK(hdc && graphics);
  TBitmap* bitmap = hdc->Bitmap();
  if (!bitmap || bitmap->Empty()) return OutOfMemory;
  const TPixelFormat format = bitmap->PixelFormat();
  if (format != TPixelFormat::pf24bit && format != TPixelFormat::pf32bit) return InvalidParameter;
  return Guarded([&] {
    auto g = std::make_unique<GpGraphics>();
    g->bitmap = bitmap;
    g->shadow = format == TPixelFormat::pf24bit;
    g->width = bitmap->Width();
    g->height = bitmap->Height();
    g->dpiX = static_cast<REAL>(hdc->LogPixelsX);
    g->dpiY = static_cast<REAL>(hdc->LogPixelsY);
    if (g->shadow) {
      g->surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, bitmap->Width(), bitmap->Height());
    } else {
      g->surface = cairo_image_surface_create_for_data(bitmap->ScanLine(0), CAIRO_FORMAT_RGB24, bitmap->Width(),
                                                       bitmap->Height(), static_cast<int>(bitmap->RowBytes()));
    }
    if (cairo_surface_status(g->surface) != CAIRO_STATUS_SUCCESS) return OutOfMemory;
    if (g->shadow) CopyToSurface(*g);
    g->cr = cairo_create(g->surface);
    if (cairo_status(g->cr) != CAIRO_STATUS_SUCCESS) return OutOfMemory;
    *graphics = g.release();
    return Ok;
  });
}

GpStatus GdipDeleteGraphics(GpGraphics* graphics) {
  GDIP_CHECK(graphics);
  cairo_surface_flush(graphics->surface);
  // Deleting a metafile's graphics ends its recording.
  if (graphics->image && graphics->image->recordingGraphics == graphics) {
    if (graphics->recorder) graphics->recorder->Finish();
    graphics->image->recordingGraphics = nullptr;
  }
  delete graphics;
  return Ok;
}

GpStatus GdipSetSmoothingMode(GpGraphics* g, SmoothingMode mode) {
  GDIP_CHECK(g && mode >= SmoothingModeDefault && mode <= SmoothingModeAntiAlias + 1);
  g->smoothing = mode;
  return Ok;
}

GpStatus GdipSetPixelOffsetMode(GpGraphics* g, PixelOffsetMode mode) {
  GDIP_CHECK(g && mode >= PixelOffsetModeDefault && mode <= PixelOffsetModeHalf);
  g->pixelOffset = mode;
  return Ok;
}

GpStatus GdipSetInterpolationMode(GpGraphics* g, InterpolationMode mode) {
  GDIP_CHECK(g && mode >= InterpolationModeDefault && mode <= InterpolationModeHighQualityBicubic);
  g->interpolation = mode;
  return Ok;
}

GpStatus GdipSetCompositingMode(GpGraphics* g, CompositingMode mode) {
  GDIP_CHECK(g && (mode == CompositingModeSourceOver || mode == CompositingModeSourceCopy));
  g->compositing = mode;
  return Ok;
}

GpStatus GdipSetCompositingQuality(GpGraphics* g, CompositingQuality) {
  GDIP_CHECK(g);
  return Ok;
}

GpStatus GdipSetPageUnit(GpGraphics* g, GpUnit unit) {
  GDIP_CHECK(g);
  if (unit < UnitWorld || unit > UnitMillimeter) return InvalidParameter;
  // World units cannot be a page unit.
  if (unit == UnitWorld) return InvalidParameter;
  g->unit = unit;
  return Ok;
}

GpStatus GdipGraphicsClear(GpGraphics* g, ARGB color) {
  GDIP_CHECK(g);
  return Guarded([&] {
    if (g->recorder) g->recorder->Clear(color);
    PrepareGraphics(*g);
    cairo_set_operator(g->cr, CAIRO_OPERATOR_SOURCE);
    // Device contexts have no alpha; images keep the colour's.
    SetColor(g->cr, g->bitmap ? color | 0xFF000000u : color);
    cairo_paint(g->cr);
    FinishGraphics(*g, 0, 0, g->width, g->height);
    return Ok;
  });
}

GpStatus GdipFillPath(GpGraphics* g, GpBrush* brush, GpPath* path) {
  GDIP_CHECK(g && brush && path);
  if (!PathIsFinite(*path)) return InvalidParameter;
  return Guarded([&] {
    if (g->recorder) g->recorder->FillPath(*brush, *path, PageScale(*g));
    PrepareGraphics(*g);
    if (!SetBrush(g->cr, *brush)) return InvalidParameter;
    AppendPath(g->cr, *path);
    cairo_set_fill_rule(g->cr, FillRuleOf(path->fillMode));
    double x1, y1, x2, y2;
    cairo_fill_extents(g->cr, &x1, &y1, &x2, &y2);
    cairo_user_to_device(g->cr, &x1, &y1);
    cairo_user_to_device(g->cr, &x2, &y2);
    cairo_fill(g->cr);
    FinishGraphics(*g, x1, y1, x2, y2);
    return Ok;
  });
}

GpStatus GdipDrawPath(GpGraphics* g, GpPen* pen, GpPath* path) {
  GDIP_CHECK(g && pen && path);
  if (!PathIsFinite(*path)) return InvalidParameter;
  return Guarded([&] {
    if (g->recorder) g->recorder->DrawPath(*pen, *path, PageScale(*g));
    PrepareGraphics(*g);
    SetPen(g->cr, *pen);
    AppendPath(g->cr, *path);
    double x1, y1, x2, y2;
    cairo_stroke_extents(g->cr, &x1, &y1, &x2, &y2);
    cairo_user_to_device(g->cr, &x1, &y1);
    cairo_user_to_device(g->cr, &x2, &y2);
    cairo_stroke(g->cr);
    FinishGraphics(*g, x1, y1, x2, y2);
    return Ok;
  });
}

GpStatus GdipCreateRegion(GpRegion** region) {
  GDIP_CHECK(region);
  return Guarded([&] {
    *region = new GpRegion;
    return Ok;
  });
}

GpStatus GdipDeleteRegion(GpRegion* region) {
  GDIP_CHECK(region);
  delete region;
  return Ok;
}

GpStatus GdipGetClip(GpGraphics* g, GpRegion* region) {
  GDIP_CHECK(g && region);
  return Guarded([&] {
    *region = g->clip;
    return Ok;
  });
}

GpStatus GdipSetClipRegion(GpGraphics* g, GpRegion* region, CombineMode mode) {
  GDIP_CHECK(g && region);
  return Guarded([&] {
    if (mode == CombineModeReplace) {
      g->clip = *region;
    } else if (mode == CombineModeIntersect) {
      g->clip.paths.insert(g->clip.paths.end(), region->paths.begin(), region->paths.end());
      g->clip.empty = g->clip.empty || region->empty;
    } else {
      return NotImplemented;
    }
    if (g->recorder) g->recorder->SetClip(g->clip);
    return Ok;
  });
}

GpStatus GdipSetClipPath(GpGraphics* g, GpPath* path, CombineMode mode) {
  GDIP_CHECK(g && path);
  if (!PathIsFinite(*path)) return InvalidParameter;
  return Guarded([&] {
    if (mode == CombineModeReplace) {
      g->clip = GpRegion{};
      g->clip.paths.push_back(*path);
    } else if (mode == CombineModeIntersect) {
      g->clip.paths.push_back(*path);
    } else {
      return NotImplemented;
    }
    if (g->recorder) g->recorder->SetClip(g->clip);
    return Ok;
  });
}

GpStatus GdipGetVisibleClipBounds(GpGraphics* g, GpRectF* rect) {
  GDIP_CHECK(g && rect);
  return Guarded([&] {
    PrepareGraphics(*g);
    cairo_identity_matrix(g->cr);
    double x1, y1, x2, y2;
    cairo_clip_extents(g->cr, &x1, &y1, &x2, &y2);
    x1 = std::max(x1, 0.0);
    y1 = std::max(y1, 0.0);
    x2 = std::min(x2, static_cast<double>(g->width));
    y2 = std::min(y2, static_cast<double>(g->height));
    if (x2 < x1) x2 = x1;
    if (y2 < y1) y2 = y1;
    *rect = GpRectF{static_cast<REAL>(x1), static_cast<REAL>(y1), static_cast<REAL>(x2 - x1),
                    static_cast<REAL>(y2 - y1)};
    return Ok;
  });
}
