// GDI painting (mode 1): paths in whole device pixels through the device
// context's path bracket, solid or, in a shading, with the shading's
// picture copied through the path's coverage; bitmaps copied by rectangle.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Canvas.h"
#include "CorvanPDFLibraryPatterns.h"
#include "DeviceContext.h"
#include "CorvanPDFLibraryPigmora.h"
#include "GdiDrawing.h"
#include "Graphics.h"
#include "Rtl.h"

// Opens the device context's path bracket, so the moves, lines and curves that follow are recorded
// into a path instead of being drawn; without a canvas this and the other path calls do nothing.
void TPDFPigmora::GdiNewPath() {
  if (Canvas) BeginPath(Canvas->Handle());
}

void TPDFPigmora::GdiMoveTo(double X, double Y) {
  // Coordinates are rounded to whole device pixels by Round32, so sub-pixel positions are lost in
  // this mode.
  if (Canvas) MoveToEx(Canvas->Handle(), Round32(X), Round32(Y), nullptr);
}

void TPDFPigmora::GdiLineTo(double X, double Y) {
  if (Canvas) ::LineTo(Canvas->Handle(), Round32(X), Round32(Y));
}

void TPDFPigmora::GdiCurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  if (!Canvas) return;
  // PolyBezierTo starts the curve at the current position, so only the two control points and the
  // end point are passed.
  const POINT points[3] = {{Round32(X1), Round32(Y1)}, {Round32(X2), Round32(Y2)}, {Round32(X3), Round32(Y3)}};
  PolyBezierTo(Canvas->Handle(), points, 3);
}

void TPDFPigmora::GdiClosePath() {
  if (Canvas) CloseFigure(Canvas->Handle());
}

// Canvas is used without a check; callers reach this only after testing it. Choosing a clear brush
// or pen lets one StrokeAndFillPath-style call paint just the parts asked for.
void TPDFPigmora::GdiPaintSolid(bool fill, bool stroke) {
  if (fill) {
    Canvas->Brush.Color = FillColor;
    Canvas->Brush.Style = TBrushStyle::bsSolid;
  } else {
    Canvas->Brush.Style = TBrushStyle::bsClear;
  }
  if (stroke) {
    Canvas->Pen.Color = StrokeColor;
    Canvas->Pen.Width = Round32(LineWidth);
    Canvas->Pen.Style = TPenStyle::psSolid;
  } else {
    Canvas->Pen.Style = TPenStyle::psClear;
  }
  HDC dc = Canvas->Handle();
  ::EndPath(dc);
  if (fill && stroke)
    StrokeAndFillPath(dc);
  else if (fill)
    FillPath(dc);
  else
    StrokePath(dc);
}

// A copy of a device context's ready path.
struct TGdiPathCopy {
  // Points and Types are parallel and of equal length, as GetPath fills them; each type holds PT_
  // flags.
  std::vector<POINT> Points;
  std::vector<BYTE> Types;
};

namespace {

// Asks GetPath for the count first, then for the data. No ready path, or a count that changes
// between the two calls, gives an empty copy.
TGdiPathCopy CopyReadyPath(HDC dc) {
  TGdiPathCopy copy;
  const INT count = GetPath(dc, nullptr, nullptr, 0);
  if (count <= 0) return copy;
  copy.Points.resize(static_cast<size_t>(count));
  copy.Types.resize(static_cast<size_t>(count));
  if (GetPath(dc, copy.Points.data(), copy.Types.data(), count) != count) return TGdiPathCopy{};
  return copy;
}

// Builds the path again on dc, moved by (-Left, -Top), and makes it ready.
void ReplayPath(HDC dc, const TGdiPathCopy& Path, LONG Left, LONG Top) {
  BeginPath(dc);
  const size_t n = Path.Points.size();
  for (size_t i = 0; i < n; ++i) {
    const BYTE type = Path.Types[i];
    const POINT p{Path.Points[i].x - Left, Path.Points[i].y - Top};
    // The close flag is masked off to get the point's kind; the flag is tested separately below.
    switch (type & ~PT_CLOSEFIGURE) {
      case PT_MOVETO: MoveToEx(dc, p.x, p.y, nullptr); break;
      case PT_LINETO: ::LineTo(dc, p.x, p.y); break;
      case PT_BEZIERTO:
        // Curve points come in threes; a short run at the end is dropped.
        if (i + 2 < n) {
          const POINT curve[3] = {p,
                                  {Path.Points[i + 1].x - Left, Path.Points[i + 1].y - Top},
                                  {Path.Points[i + 2].x - Left, Path.Points[i + 2].y - Top}};
          PolyBezierTo(dc, curve, 3);
          // Skips the two extra points the curve used, so the close flag at the end of the loop is
          // read from the triple's last point.
          i += 2;
        }
        break;
      // Unknown point kinds are skipped without drawing.
      default: break;
    }
    if (Path.Types[i] & PT_CLOSEFIGURE) CloseFigure(dc);
  }
  ::EndPath(dc);
}

// Rounded integer blend with Alpha in 0..255: Under 0, Over 255, Alpha 128 gives (32640 + 127) /
// 255 = 128.
uint8_t Blend(uint8_t Under, uint32_t Over, uint32_t Alpha) {
  return static_cast<uint8_t>((Under * (255 - Alpha) + Over * Alpha + 127) / 255);
}

}  // namespace

void TPDFPigmora::GdiPaint(bool fill, bool stroke) {
  if (!Canvas) return;
  // The path is copied only when a pattern takes part; plain colours paint the ready path
  // directly.
  if (!(fill && FillPattern) && !(stroke && StrokePattern)) {
    GdiPaintSolid(fill, stroke);
    return;
  }
  // Painting a path uses it up: each part draws from its own copy.
  HDC dc = Canvas->Handle();
  ::EndPath(dc);
  const TGdiPathCopy path = CopyReadyPath(dc);
  // Discards the ready path and leaves the context collecting a new one, the state GdiNewPath
  // would leave.
  BeginPath(dc);
  if (fill) {
    if (FillPattern) {
      // The fill is painted before the stroke, so the stroke lies on top.
      GdiPaintPattern(*FillPattern, &path, false, FillAlpha);
    } else {
      // The fill used up the previous ready path, so the copy is replayed to make it ready again.
      ReplayPath(dc, path, 0, 0);
      GdiPaintSolid(true, false);
    }
  }
  if (stroke) {
    if (StrokePattern) {
      GdiPaintPattern(*StrokePattern, &path, true, StrokeAlpha);
    } else {
      ReplayPath(dc, path, 0, 0);
      GdiPaintSolid(false, true);
    }
  }
}

void TPDFPigmora::GdiFillClipBounds() {
  if (!Canvas) return;
  if (!FillPattern) {
    Fill();
    return;
  }
  // The canvas keeps no clip of its own: the path left open by the last
  // clip bounds the shading, and without one it covers the canvas.
  HDC dc = Canvas->Handle();
  ::EndPath(dc);
  const TGdiPathCopy path = CopyReadyPath(dc);
  BeginPath(dc);
  // An empty copy becomes nullptr, which GdiPaintPattern treats as the whole canvas.
  GdiPaintPattern(*FillPattern, path.Points.empty() ? nullptr : &path, false, FillAlpha);
}

void TPDFPigmora::GdiPaintPattern(TOPLPattern& Pattern, const TGdiPathCopy* path, bool Stroke, double Alpha) {
  // A path that was given but is empty paints nothing; only nullptr means the whole canvas.
  if (path && path->Points.empty()) return;
  HDC dc = Canvas->Handle();
  const int32_t canvasWidth = GetDeviceCaps(dc, HORZRES), canvasHeight = GetDeviceCaps(dc, VERTRES);
  if (canvasWidth <= 0 || canvasHeight <= 0) return;
  // The device pixels the path can reach, on the canvas.
  int64_t x1 = 0, y1 = 0, x2 = canvasWidth, y2 = canvasHeight;
  // A stroke is at least one pixel wide, and LineWidth is capped at kCoordinateLimit before
  // rounding; fills have no pen.
  const int32_t penWidth = Stroke ? std::max(1, Round32(std::min(LineWidth, kCoordinateLimit))) : 0;
  if (path) {
    int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
    for (const POINT& p : path->Points) {
      minX = std::min<int64_t>(minX, p.x);
      minY = std::min<int64_t>(minY, p.y);
      maxX = std::max<int64_t>(maxX, p.x);
      maxY = std::max<int64_t>(maxY, p.y);
    }
    // A margin of pen width plus one pixel. Points spanning x 10..20 with pen 3 give reach 4, so
    // x1 = 6 and x2 = 25 (exclusive), both cut to the canvas.
    const int64_t reach = penWidth + 1;
    x1 = std::max<int64_t>(x1, minX - reach);
    y1 = std::max<int64_t>(y1, minY - reach);
    x2 = std::min<int64_t>(x2, maxX + reach + 1);
    y2 = std::min<int64_t>(y2, maxY + reach + 1);
  }
  // The path lies wholly off the canvas.
  if (x2 <= x1 || y2 <= y1) return;
  const int32_t left = static_cast<int32_t>(x1), top = static_cast<int32_t>(y1);
  const int32_t width = static_cast<int32_t>(x2 - x1), height = static_cast<int32_t>(y2 - y1);

  // The shading's picture, at a coarser step when the area is beyond the
  // budget; a pattern without one (a tiling pattern, a shading that could
  // not be read) paints nothing.
  TShadingPicture shading;
  const double placement[6] = {Pattern.GetMatrixElement(0), Pattern.GetMatrixElement(1),
                               Pattern.GetMatrixElement(2), Pattern.GetMatrixElement(3),
                               Pattern.GetMatrixElement(4), Pattern.GetMatrixElement(5)};
  if (!MakeShadingPicture(Pattern, placement, left, top, width, height, shading)) return;
  std::vector<uint32_t>& picture = shading.Pixels;
  const int32_t pw = shading.Width, ph = shading.Height;
  const double step = shading.Step;
  const TPDFMatrix& toPicture = shading.ToPicture;
  // A shading with a box paints inside it only.
  if (Pattern.HasShadingBBox) {
    const TPDFMatrix& m = toPicture;
    const double det = m.A * m.D - m.B * m.C;
    // A singular or non-finite matrix skips the box test, so the whole picture paints.
    if (std::isfinite(det) && std::fabs(det) > 1e-12) {
      const TPDFMatrix fromPicture{m.D / det,  -m.B / det, -m.C / det, m.A / det, (m.C * m.F - m.D * m.E) / det,
                                   (m.B * m.E - m.A * m.F) / det};
      const std::array<double, 4>& box = Pattern.ShadingBBox;
      for (int32_t y = 0; y < ph; ++y)
        for (int32_t x = 0; x < pw; ++x) {
          TPDFPoint p;
          // Each picture pixel's centre is mapped back into shading space; pixels outside the box
          // are cleared to alpha 0 and skipped below.
          MatrixTransformPoint(fromPicture, TPDFPoint{x + 0.5, y + 0.5}, p);
          if (p.X < std::min(box[0], box[2]) || p.X > std::max(box[0], box[2]) || p.Y < std::min(box[1], box[3]) ||
              p.Y > std::max(box[1], box[3]))
            picture[static_cast<size_t>(y) * static_cast<size_t>(pw) + static_cast<size_t>(x)] = 0;
        }
    }
  }

  // The path's coverage, drawn white on black as GDI draws it, and the
  // canvas pixels under it.
  TBitmap mask(width, height, TPixelFormat::pf24bit);
  TBitmap backdrop(width, height, TPixelFormat::pf24bit);
  HDC maskDC = CreateCompatibleDC(nullptr);
  HDC backDC = CreateCompatibleDC(nullptr);
  HBITMAP maskObject = CreateBitmapObject(&mask);
  HBITMAP backObject = CreateBitmapObject(&backdrop);
  // The fill mask uses a null pen and a solid white brush; the stroke mask uses a white pen and no
  // brush.
  HPEN pen = CreatePen(Stroke ? PS_SOLID : PS_NULL, penWidth, 0xFFFFFF);
  const LOGBRUSH paint{Stroke ? BS_NULL : BS_SOLID, 0xFFFFFF, 0};
  HBRUSH brush = CreateBrushIndirect(&paint);
  SelectObject(maskDC, maskObject);
  SelectObject(backDC, backObject);
  if (path) {
    SelectObject(maskDC, pen);
    SelectObject(maskDC, brush);
    // FillRule 2 selects even-odd (ALTERNATE); any other value selects nonzero winding.
    SetPolyFillMode(maskDC, FillRule == 2 ? ALTERNATE : WINDING);
    // The replay is offset by (left, top), so mask pixel (0, 0) lies over canvas pixel (left,
    // top).
    ReplayPath(maskDC, *path, left, top);
    if (Stroke)
      StrokePath(maskDC);
    else
      FillPath(maskDC);
  }
  StretchBlt(backDC, 0, 0, width, height, dc, left, top, width, height, SRCCOPY);
  // Alpha is clamped to 0..255 and NaN gives 0; 0.5 gives lround(127.5) = 128.
  const uint32_t alpha = Alpha >= 1 ? 255u : Alpha > 0 ? static_cast<uint32_t>(std::lround(Alpha * 255)) : 0u;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* covered = mask.ScanLine(y);
    uint8_t* under = backdrop.ScanLine(y);
    // Device rows map to picture rows by dividing by step and clamping: step 2, y 5 gives row 2.
    const size_t row = static_cast<size_t>(std::min(ph - 1, static_cast<int32_t>(y / step))) * static_cast<size_t>(pw);
    for (int32_t x = 0; x < width; ++x, covered += 3, under += 3) {
      // Only the mask's first byte is tested; with no path every pixel in the area is painted.
      if (path && covered[0] == 0) continue;
      const uint32_t c = picture[row + static_cast<size_t>(std::min(pw - 1, static_cast<int32_t>(x / step)))];
      // The picture's alpha is scaled by the layer alpha: 255 and 128 give 128.
      const uint32_t a = (c >> 24) * alpha / 255;
      if (a == 0) continue;
      // The 24-bit rows hold blue, green and red in that order, so the picture's low byte goes to
      // under[0] and bits 16 to 23 go to under[2].
      under[0] = Blend(under[0], c & 0xFF, a);
      under[1] = Blend(under[1], (c >> 8) & 0xFF, a);
      under[2] = Blend(under[2], (c >> 16) & 0xFF, a);
    }
  }
  StretchBlt(dc, left, top, width, height, backDC, 0, 0, width, height, SRCCOPY);
  // No return lies between creating these objects and this point, so every one of them is released
  // here.
  DeleteDC(maskDC);
  DeleteDC(backDC);
  DeleteObject(maskObject);
  DeleteObject(backObject);
  DeleteObject(pen);
  DeleteObject(brush);
}

void TPDFPigmora::GdiDrawBitmapRect(TBitmap& Bitmap, double X, double Y, double W, double H) {
  if (!Canvas) return;
  // The destination corners are rounded separately, and the whole bitmap is copied into that
  // rectangle.
  const TRect dest{Round32(X), Round32(Y), Round32(X + W), Round32(Y + H)};
  Canvas->Lock();
  try {
    TBitmapCanvas source(Bitmap);
    Canvas->CopyRect(dest, source, TRect{0, 0, Bitmap.Width(), Bitmap.Height()});
  } catch (...) {
    Canvas->Unlock();
    throw;
  }
  Canvas->Unlock();
}
