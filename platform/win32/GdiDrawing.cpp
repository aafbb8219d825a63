/*
 * Implements path drawing, pens, brushes, the fill mode and stretched copies on a device context,
 * painting into its 24- or 32-bit bitmap, or only forwarding each call to the context's Recorder
 * when one is set. BeginPath, then MoveToEx, LineTo, PolyBezierTo and CloseFigure build dc->Path;
 * EndPath marks it ready, and GetPath reads it without using it up. FillPath, StrokePath or
 * StrokeAndFillPath then take the path and paint it once. A plain filled rectangle is written
 * straight into the bitmap; anything else is drawn by cairo on a copy of the pixels it covers.
 * Outside a path, LineTo and PolyBezierTo stroke at once with the selected pen.
 */
#include "GdiDrawing.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "DeviceContext.h"
#include "Graphics.h"
#include "Metafile.h"

namespace {

// Paints on the part of the device context's bitmap that the device
// rectangle [x1, x2) x [y1, y2) covers: its pixels go into a cairo surface,
// draw(cr) paints in device coordinates, and the pixels come back.
template <class Fn>
bool PaintRect(HDC dc, double x1, double y1, double x2, double y2, Fn&& draw) {
  TBitmap* bitmap = dc ? dc->Bitmap() : nullptr;
  if (!bitmap) return false;
  const TPixelFormat format = bitmap->PixelFormat();
  if (format != TPixelFormat::pf24bit && format != TPixelFormat::pf32bit) return false;
  const int bpp = format == TPixelFormat::pf24bit ? 3 : 4;
  const double w = bitmap->Width(), h = bitmap->Height();
  // Edges are widened outwards to whole pixels and then clamped to the bitmap: x1 = -3.5 and x2 =
  // 10.2 on a bitmap 8 wide give left 0 and right 8.
  const int32_t left = static_cast<int32_t>(std::clamp(std::floor(x1), 0.0, w));
  const int32_t right = static_cast<int32_t>(std::clamp(std::ceil(x2), 0.0, w));
  const int32_t top = static_cast<int32_t>(std::clamp(std::floor(y1), 0.0, h));
  const int32_t bottom = static_cast<int32_t>(std::clamp(std::ceil(y2), 0.0, h));
  // An area that lies wholly outside the bitmap counts as painted.
  if (right <= left || bottom <= top) return true;
  // The bitmap's blue, green and red bytes are copied one for one, which matches the byte order of
  // cairo's native-endian 32-bit pixel on a little-endian machine.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, right - left, bottom - top);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return false;
  }
  uint8_t* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int32_t y = top; y < bottom; ++y) {
    const uint8_t* src = bitmap->ScanLine(y) + static_cast<size_t>(left) * bpp;
    uint8_t* dst = data + static_cast<size_t>(y - top) * stride;
    for (int32_t x = 0; x < right - left; ++x, src += bpp) {
      dst[4 * x] = src[0];
      dst[4 * x + 1] = src[1];
      dst[4 * x + 2] = src[2];
      dst[4 * x + 3] = 0xFF;
    }
  }
  // The pixels were written behind cairo's back, so it has to be told before it draws on them.
  cairo_surface_mark_dirty(surface);
  cairo_t* cr = cairo_create(surface);
  // Without antialiasing each pixel is either painted or left alone, so no colour is blended into
  // the edges.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  // The surface starts at (left, top), so this shift lets draw use device coordinates.
  cairo_translate(cr, -left, -top);
  draw(cr);
  // The status is read before cr is destroyed.
  const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  // Flushing makes cairo finish its drawing before the pixels are read back.
  cairo_surface_flush(surface);
  // Only three bytes per pixel go back, so the fourth byte of a 32-bit pixel keeps its value.
  for (int32_t y = top; y < bottom; ++y) {
    uint8_t* dst = bitmap->ScanLine(y) + static_cast<size_t>(left) * bpp;
    const uint8_t* src = data + static_cast<size_t>(y - top) * stride;
    for (int32_t x = 0; x < right - left; ++x, dst += bpp) {
      dst[0] = src[4 * x];
      dst[1] = src[4 * x + 1];
      dst[2] = src[4 * x + 2];
    }
  }
  cairo_surface_destroy(surface);
  return ok;
}

void SetColor(cairo_t* cr, COLORREF c) {
  // A COLORREF holds red in its low byte, then green, then blue.
  cairo_set_source_rgb(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0);
}

// Adds the path's points, offset by d, closing every figure when closeAll.
void AppendPath(cairo_t* cr, const std::vector<TGdiPathPoint>& path, double d, bool closeAll) {
  cairo_new_path(cr);
  const size_t n = path.size();
  for (size_t i = 0; i < n; ++i) {
    const TGdiPathPoint& p = path[i];
    // The close flag sits on top of the point's kind, so it is masked off before the kind is
    // compared.
    const BYTE type = p.Type & ~PT_CLOSEFIGURE;
    if (type == PT_MOVETO) {
      // With closeAll, an open figure is closed before the next one starts, so every figure is
      // filled as a closed shape.
      if (closeAll && i > 0 && !(path[i - 1].Type & PT_CLOSEFIGURE)) cairo_close_path(cr);
      cairo_move_to(cr, p.X + d, p.Y + d);
    } else if (type == PT_BEZIERTO && i + 2 < n) {
      const TGdiPathPoint& q = path[i + 1];
      const TGdiPathPoint& r = path[i + 2];
      cairo_curve_to(cr, p.X + d, p.Y + d, q.X + d, q.Y + d, r.X + d, r.Y + d);
      // Skipping the two control points leaves i on the curve's end point, whose close flag is
      // then tested below.
      i += 2;
    } else {
      cairo_line_to(cr, p.X + d, p.Y + d);
    }
    if (path[i].Type & PT_CLOSEFIGURE) cairo_close_path(cr);
  }
  if (closeAll && n > 0 && !(path[n - 1].Type & PT_CLOSEFIGURE)) cairo_close_path(cr);
}

// A width of 0 is drawn one pixel wide.
double PenWidth(const TGdiPen& pen) { return std::max(pen.Width, 1); }

void SetPen(cairo_t* cr, const TGdiPen& pen) {
  SetColor(cr, pen.Color);
  cairo_set_line_width(cr, PenWidth(pen));
  // One-pixel pens are cosmetic; wider ones have round ends and joins.
  const bool wide = pen.Width > 1;
  cairo_set_line_cap(cr, wide ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, wide ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER);
}

// The rectangle [left, right) x [top, bottom) when the path is one figure
// of four corners joined by horizontal and vertical lines.
bool IsRectangle(const std::vector<TGdiPathPoint>& path, RECT& rect) {
  size_t n = path.size();
  // A fifth point that returns by a line to the start is dropped: (0,0) (10,0) (10,5) (0,5) (0,0)
  // is read as four corners.
  if (n == 5 && path[4].X == path[0].X && path[4].Y == path[0].Y && (path[4].Type & ~PT_CLOSEFIGURE) == PT_LINETO) n = 4;
  // The first point must be a bare move; a move that carries the close flag is not taken as a
  // rectangle.
  if (n != 4 || path[0].Type != PT_MOVETO) return false;
  for (size_t i = 1; i < n; ++i)
    if ((path[i].Type & ~PT_CLOSEFIGURE) != PT_LINETO) return false;
  // Each side, including the closing one from the fourth corner back to the first, must be
  // horizontal or vertical.
  for (size_t i = 0; i < 4; ++i) {
    const TGdiPathPoint& a = path[i];
    const TGdiPathPoint& b = path[(i + 1) % 4];
    if (a.X != b.X && a.Y != b.Y) return false;
  }
  // The larger coordinates serve as exclusive ends: x from 0 to 10 fills pixels 0 to 9, whose
  // centres 0.5 to 9.5 lie inside, as cairo's fill would.
  rect.left = std::min({path[0].X, path[1].X, path[2].X, path[3].X});
  rect.right = std::max({path[0].X, path[1].X, path[2].X, path[3].X});
  rect.top = std::min({path[0].Y, path[1].Y, path[2].Y, path[3].Y});
  rect.bottom = std::max({path[0].Y, path[1].Y, path[2].Y, path[3].Y});
  // Four distinct corners of that rectangle, each reached from the last
  // along one side.
  for (size_t i = 0; i < 4; ++i) {
    if ((path[i].X != rect.left && path[i].X != rect.right) || (path[i].Y != rect.top && path[i].Y != rect.bottom))
      return false;
    for (size_t j = i + 1; j < 4; ++j)
      if (path[i].X == path[j].X && path[i].Y == path[j].Y) return false;
  }
  return true;
}

// Fills the pixels of [left, right) x [top, bottom) with the colour,
// straight into the bitmap: the common case of a filled rectangle (a page's
// background) needs no copy of the pixels through cairo.
bool FillRectangle(HDC dc, const RECT& r, COLORREF color) {
  TBitmap* bitmap = dc ? dc->Bitmap() : nullptr;
  if (!bitmap) return false;
  const TPixelFormat format = bitmap->PixelFormat();
  if (format != TPixelFormat::pf24bit && format != TPixelFormat::pf32bit) return false;
  const int bpp = format == TPixelFormat::pf24bit ? 3 : 4;
  // The rectangle is clipped to the bitmap before anything is written.
  const int32_t left = std::clamp<LONG>(r.left, 0, bitmap->Width()), right = std::clamp<LONG>(r.right, 0, bitmap->Width());
  const int32_t top = std::clamp<LONG>(r.top, 0, bitmap->Height()), bottom = std::clamp<LONG>(r.bottom, 0, bitmap->Height());
  if (right <= left || bottom <= top) return true;
  // A 24-bit picture filled whole (a page's background) takes the wide form
  // in which graphics paint it: nothing is widened when they begin.
  if (format == TPixelFormat::pf24bit && left == 0 && top == 0 && right == bitmap->Width() &&
      bottom == bitmap->Height()) {
    // The colour goes in as its blue, green and red bytes.
    bitmap->FillWideRows(static_cast<uint8_t>(color >> 16), static_cast<uint8_t>(color >> 8),
                         static_cast<uint8_t>(color));
    return true;
  }
  // Pixels are blue, green, red.
  const uint8_t pixel[3] = {static_cast<uint8_t>(color >> 16), static_cast<uint8_t>(color >> 8),
                            static_cast<uint8_t>(color)};
  // The fourth byte of a 32-bit pixel is left as it is.
  const size_t width = static_cast<size_t>(right - left) * bpp;
  for (int32_t y = top; y < bottom; ++y) {
    uint8_t* row = bitmap->ScanLine(y) + static_cast<size_t>(left) * bpp;
    // Later 24-bit rows copy the first row. A 32-bit row is filled pixel by pixel, because copying
    // the whole first row would also overwrite the fourth bytes of that row.
    if (y == top || bpp == 4) {
      for (size_t i = 0; i < width; i += bpp) std::memcpy(row + i, pixel, 3);
    } else {
      std::memcpy(row, bitmap->ScanLine(top) + static_cast<size_t>(left) * bpp, width);
    }
  }
  return true;
}

// Paints the path: fill with the brush, then stroke with the pen. Lines are
// drawn through pixel centres, fills cover the pixels whose centres lie
// inside.
bool PaintPath(HDC dc, const std::vector<TGdiPathPoint>& path, bool fill, bool stroke, bool closeForStroke) {
  // dc and its selected pen and brush must not be null: both are dereferenced without a check.
  const TGdiPen& pen = *dc->SelectedPen;
  const TGdiBrush& brush = *dc->SelectedBrush;
  fill = fill && brush.Style != BS_NULL;
  stroke = stroke && pen.Style != PS_NULL;
  if (path.empty() || (!fill && !stroke)) return true;
  // Only a fill with no outline takes the direct route; a stroke always needs cairo.
  if (RECT rect; fill && !stroke && IsRectangle(path, rect)) return FillRectangle(dc, rect, brush.Color);
  const auto [x1, y1, x2, y2] = PathBounds(path);
  // The copied area reaches past the path's bounds by the pen width plus 2 pixels, so the line and
  // cairo's rounding stay inside it: a 3-pixel pen on bounds 10 to 20 copies 5 to 25.
  const double margin = (stroke ? PenWidth(pen) : 0) + 2;
  const INT fillMode = dc->PolyFillMode;
  return PaintRect(dc, x1 - margin, y1 - margin, x2 + margin, y2 + margin, [&](cairo_t* cr) {
    if (fill) {
      AppendPath(cr, path, 0, true);
      // WINDING maps to cairo's winding rule; ALTERNATE and any other mode map to even-odd.
      cairo_set_fill_rule(cr, fillMode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
      SetColor(cr, brush.Color);
      cairo_fill(cr);
    }
    if (stroke) {
      // The half-pixel shift puts lines through pixel centres. closeForStroke closes every figure
      // for the outline, as StrokeAndFillPath asks.
      AppendPath(cr, path, 0.5, closeForStroke);
      SetPen(cr, pen);
      cairo_stroke(cr);
    }
  });
}

// Starts a figure at the current position when the path has none open.
void EnsureFigure(HDC dc) {
  // A path that is empty, or whose last figure was closed, gets a move to the current position
  // first.
  if (dc->Path.empty() || (dc->Path.back().Type & PT_CLOSEFIGURE))
    dc->Path.push_back(TGdiPathPoint{dc->CurrentX, dc->CurrentY, PT_MOVETO});
}

BOOL PaintReadyPath(HDC dc, bool fill, bool stroke, bool closeForStroke) {
  if (!dc || !dc->PathReady) return FALSE;
  // Swapping the path out empties dc->Path and clears PathReady, so each path is painted once and
  // a second paint call returns FALSE.
  std::vector<TGdiPathPoint> path;
  path.swap(dc->Path);
  dc->PathReady = false;
  // With a recorder, the path goes only to the recorder and nothing is painted into the bitmap.
  if (dc->Recorder) {
    dc->Recorder->PaintPath(path, fill, stroke, closeForStroke);
    return TRUE;
  }
  return PaintPath(dc, path, fill, stroke, closeForStroke) ? TRUE : FALSE;
}

}  // namespace

// A negative width is stored as 0, which PenWidth draws one pixel wide.
HPEN CreatePen(INT style, INT width, COLORREF color) { return new TGdiPen(style, std::max(width, 0), color); }

HBRUSH CreateSolidBrush(COLORREF color) { return new TGdiBrush(BS_SOLID, color); }

HBRUSH CreateBrushIndirect(const LOGBRUSH* brush) {
  // Only solid and null brushes are made; any other style gives null.
  if (!brush || (brush->lbStyle != BS_SOLID && brush->lbStyle != BS_NULL)) return nullptr;
  return new TGdiBrush(brush->lbStyle, brush->lbColor);
}

INT SetPolyFillMode(HDC dc, INT mode) {
  // An unknown mode, or a null dc, returns 0 and leaves the mode as it was.
  if (!dc || (mode != ALTERNATE && mode != WINDING)) return 0;
  if (dc->Recorder) dc->Recorder->SetPolyFillMode(mode);
  const INT previous = dc->PolyFillMode;
  dc->PolyFillMode = mode;
  return previous;
}

INT GetPolyFillMode(HDC dc) { return dc ? dc->PolyFillMode : 0; }

BOOL BeginPath(HDC dc) {
  if (!dc) return FALSE;
  if (dc->Recorder) dc->Recorder->BeginPath();
  // A new path drops any earlier one, even one that is ready but not yet painted.
  dc->Path.clear();
  dc->PathOpen = true;
  dc->PathReady = false;
  return TRUE;
}

BOOL EndPath(HDC dc) {
  if (!dc || !dc->PathOpen) return FALSE;
  if (dc->Recorder) dc->Recorder->EndPath();
  dc->PathOpen = false;
  dc->PathReady = true;
  return TRUE;
}

BOOL MoveToEx(HDC dc, INT x, INT y, POINT* previous) {
  if (!dc) return FALSE;
  if (previous) *previous = POINT{dc->CurrentX, dc->CurrentY};
  dc->CurrentX = x;
  dc->CurrentY = y;
  if (dc->Recorder) dc->Recorder->MoveTo(x, y, dc->PathOpen);
  if (dc->PathOpen) {
    // Moves in a row inside a path merge into one, so the last move wins. A move that follows a
    // closed figure has a different type and is appended.
    if (!dc->Path.empty() && dc->Path.back().Type == PT_MOVETO)
      dc->Path.back() = TGdiPathPoint{x, y, PT_MOVETO};
    else
      dc->Path.push_back(TGdiPathPoint{x, y, PT_MOVETO});
  }
  return TRUE;
}

BOOL LineTo(HDC dc, INT x, INT y) {
  if (!dc) return FALSE;
  BOOL result = TRUE;
  if (dc->Recorder) dc->Recorder->LineTo(dc->CurrentX, dc->CurrentY, x, y, dc->PathOpen);
  if (dc->PathOpen) {
    EnsureFigure(dc);
    dc->Path.push_back(TGdiPathPoint{x, y, PT_LINETO});
  } else if (!dc->Recorder) {
    const std::vector<TGdiPathPoint> line{{dc->CurrentX, dc->CurrentY, PT_MOVETO}, {x, y, PT_LINETO}};
    result = PaintPath(dc, line, false, true, false) ? TRUE : FALSE;
  }
  // The current position moves even when painting the line fails.
  dc->CurrentX = x;
  dc->CurrentY = y;
  return result;
}

BOOL PolyBezierTo(HDC dc, const POINT* points, DWORD count) {
  // The points come in threes: two control points and an end point for each curve.
  if (!dc || !points || count % 3 != 0) return FALSE;
  if (count == 0) return TRUE;
  if (dc->Recorder) dc->Recorder->PolyBezierTo(dc->CurrentX, dc->CurrentY, points, count, dc->PathOpen);
  if (dc->PathOpen) {
    EnsureFigure(dc);
    for (DWORD i = 0; i < count; ++i) dc->Path.push_back(TGdiPathPoint{points[i].x, points[i].y, PT_BEZIERTO});
  } else if (!dc->Recorder) {
    std::vector<TGdiPathPoint> curve{{dc->CurrentX, dc->CurrentY, PT_MOVETO}};
    for (DWORD i = 0; i < count; ++i) curve.push_back(TGdiPathPoint{points[i].x, points[i].y, PT_BEZIERTO});
    // Here, unlike in LineTo, a failure leaves the current position where it was.
    if (!PaintPath(dc, curve, false, true, false)) return FALSE;
  }
  dc->CurrentX = points[count - 1].x;
  dc->CurrentY = points[count - 1].y;
  return TRUE;
}

BOOL CloseFigure(HDC dc) {
  if (!dc || !dc->PathOpen || dc->Path.empty()) return FALSE;
  if (dc->Recorder) dc->Recorder->CloseFigure();
  // The flag goes on the last point, and EnsureFigure then starts a new figure on the next line or
  // curve.
  dc->Path.back().Type |= PT_CLOSEFIGURE;
  return TRUE;
}

INT GetPath(HDC dc, POINT* points, BYTE* types, INT count) {
  if (!dc || !dc->PathReady || count < 0) return -1;
  const size_t size = dc->Path.size();
  if (size > static_cast<size_t>(std::numeric_limits<INT>::max())) return -1;
  // A count of 0 asks for the number of points; any other count must hold the whole path.
  if (count == 0) return static_cast<INT>(size);
  if (static_cast<size_t>(count) < size || !points || !types) return -1;
  for (size_t i = 0; i < size; ++i) {
    points[i] = POINT{dc->Path[i].X, dc->Path[i].Y};
    types[i] = dc->Path[i].Type;
  }
  return static_cast<INT>(size);
}

BOOL FillPath(HDC dc) { return PaintReadyPath(dc, true, false, false); }

BOOL StrokePath(HDC dc) { return PaintReadyPath(dc, false, true, false); }

// Only the combined call closes open figures for the outline; StrokePath leaves them open.
BOOL StrokeAndFillPath(HDC dc) { return PaintReadyPath(dc, true, true, true); }

BOOL StretchBlt(HDC dest, INT x, INT y, INT width, INT height, HDC source, INT sx, INT sy, INT sw, INT sh,
                DWORD rop) {
  // The source context must hold a bitmap; the copy itself is done by StretchBitmapBlt.
  if (!source || !source->Bitmap()) return FALSE;
  return StretchBitmapBlt(dest, x, y, width, height, *source->Bitmap(), sx, sy, sw, sh, rop);
}

BOOL StretchBitmapBlt(HDC dest, INT x, INT y, INT width, INT height, const TBitmap& source, INT sx, INT sy, INT sw,
                      INT sh, DWORD rop) {
  // Only SRCCOPY is supported; any other operation returns FALSE.
  if (!dest || rop != SRCCOPY) return FALSE;
  const TBitmap* from = &source;
  if (dest->Recorder) {
    // The recorder takes the copy before any check on the target bitmap or on zero extents.
    dest->Recorder->StretchBitmap(x, y, width, height, *from, sx, sy, sw, sh);
    return TRUE;
  }
  TBitmap* target = dest->Bitmap();
  if (!target) return FALSE;
  if (width == 0 || height == 0 || sw == 0 || sh == 0) return TRUE;
  // Destination pixel (x + i) takes source pixel sx + floor((i + 0.5) *
  // sw / width); negative extents run the other way.
  const int64_t w = std::abs(static_cast<int64_t>(width)), h = std::abs(static_cast<int64_t>(height));
  // A negative extent spans the pixels that end at x: x = 10 with width -4 gives left 7, covering
  // 7 to 10, and col = w - 1 - i below reads the source mirrored.
  const int64_t left = width > 0 ? x : int64_t{x} + width + 1;
  const int64_t top = height > 0 ? y : int64_t{y} + height + 1;
  // Every format other than 24-bit is written at 4 bytes per pixel.
  const int bpp = target->PixelFormat() == TPixelFormat::pf24bit ? 3 : 4;
  // Only the pixels inside the target are visited.
  const int64_t jBegin = std::max<int64_t>(0, -top), jEnd = std::min<int64_t>(h, target->Height() - top);
  const int64_t iBegin = std::max<int64_t>(0, -left), iEnd = std::min<int64_t>(w, target->Width() - left);
  for (int64_t j = jBegin; j < jEnd; ++j) {
    const int64_t dy = top + j;
    const int64_t row = height > 0 ? j : h - 1 - j;
    // Each target row samples the source row under its centre: h = 4 and sh = 2 map rows 0, 1, 2
    // and 3 to source rows 0, 0, 1 and 1.
    const int64_t syy = sy + static_cast<int64_t>(std::floor((row + 0.5) * sh / static_cast<double>(h)));
    // Target pixels whose sample falls outside the source keep their colour.
    if (syy < 0 || syy >= from->Height()) continue;
    uint8_t* line = target->ScanLine(static_cast<int32_t>(dy));
    for (int64_t i = iBegin; i < iEnd; ++i) {
      const int64_t dx = left + i;
      const int64_t col = width > 0 ? i : w - 1 - i;
      const int64_t sxx = sx + static_cast<int64_t>(std::floor((col + 0.5) * sw / static_cast<double>(w)));
      if (sxx < 0 || sxx >= from->Width()) continue;
      const TRGBQuad q = from->Pixel(static_cast<int32_t>(sxx), static_cast<int32_t>(syy));
      // Only blue, green and red are written; a 32-bit pixel keeps its fourth byte.
      uint8_t* px = line + dx * bpp;
      px[0] = q.rgbBlue;
      px[1] = q.rgbGreen;
      px[2] = q.rgbRed;
    }
  }
  return TRUE;
}
