// GDI+ painting (mode 2): paths built directly or buffered, pens, solid,
// gradient and tile brushes, the pending clip and the quality modes.
#include <algorithm>
#include <cmath>
#include <limits>

#include "Canvas.h"
#include "CorvanPDFLibraryGDIPlus.h"
#include "CorvanPDFLibraryPigmora.h"
#include "CorvanPDFLibraryPatterns.h"
#include "CorvanPDFLibraryPigmora_StreamAdapter.h"
#include "GdiPlusStops.h"
#include "Modules.h"
#include "Graphics.h"
#include "Rtl.h"

namespace {

// A buffered path holds at most this many points (9 bytes each); a
// content stream that builds a larger one is refused.
constexpr int32_t kMaxBufferedPoints = 1 << 24;
constexpr int32_t kFirstBufferLength = 32;

GpFillMode FillModeOf(uint8_t rule) { return rule == 1 ? FillModeWinding : FillModeAlternate; }

ARGB StopARGB(const std::array<double, 3>& rgb, uint32_t alpha) {
  uint32_t c[3];
  for (int i = 0; i < 3; ++i) {
    const double v = rgb[i];
    c[i] = !(v > 0) ? 0 : v >= 1 ? 255 : static_cast<uint32_t>(Round(v * 255));
  }
  return (alpha << 24) | (c[0] << 16) | (c[1] << 8) | c[2];
}

// The shortest dash handed to GDI+, in multiples of the line width.
constexpr double kSliver = 1.0 / 1024;

// The dash of a pen, in multiples of the line width, as GDI+ can draw it.
// GDI+ refuses dashes of no length, which PDF draws as dots under round
// and square caps: such a dash becomes a sliver whose caps still make the
// dot. GDI+ also has no square dash cap: under square caps every dash is
// drawn half a width longer at either end instead (dashes that then meet
// run together). Lengths moved keep the period of the pattern.
TGPDashArray PenDashes(const TGPDashArray& dashes, int32_t cap, double& offset) {
  std::vector<double> d(dashes.begin(), dashes.end());
  double period = 0;
  for (double v : d) period += v;
  if (!(period > 0) || !std::isfinite(period)) return dashes;
  if (d.size() % 2) d.insert(d.end(), dashes.begin(), dashes.end());
  if (cap == 2) {
    for (size_t i = 0; i + 1 < d.size(); i += 2) {
      const double grow = std::clamp(d[i + 1], 0.0, 1.0);
      d[i] += grow;
      d[i + 1] -= grow;
    }
    offset += 0.5;
  }
  for (size_t i = 0; i < d.size(); ++i) {
    if (d[i] >= kSliver) continue;
    double& next = d[(i + 1) % d.size()];
    const double lack = kSliver - d[i];
    if (next - lack >= kSliver) next -= lack;
    d[i] = kSliver;
  }
  return TGPDashArray(d.begin(), d.end());
}

}  // namespace

// Path building.

void TPDFPigmora::NewPath() {
  CoordinatesInRange = true;
  if (Mode == kModeGDIPlus) {
    if (Path) DeletePath();
    if (BufferPaths) {
      BufferedPoints.assign(kFirstBufferLength, GpPointF{});
      BufferedTypes.assign(kFirstBufferLength, 0);
      BufferedCount = 0;
    } else {
      BufferedCount = 0;
      GDIPlus->GdipCreatePath(FillModeOf(FillRule), &Path);
    }
  } else if (Mode == kModeGDI) {
    GdiNewPath();
  } else if (Mode == kModeHTML5Canvas) {
    ScriptNewPath();
  } else if (Mode == kModeCairo) {
    CairoNewPath();
  } else if (Mode == kModeRendererDLL) {
    RendererDLLNewPath();
  }
}

void TPDFPigmora::AddBufferedPoint(uint8_t PointType, double X, double Y) {
  if (BufferedCount >= static_cast<int32_t>(BufferedPoints.size())) {
    // The buffers may be empty when points arrive before NewPath.
    if (BufferedCount >= kMaxBufferedPoints) throw EOutOfMemory("Path has too many points");
    const size_t length = std::max<size_t>(kFirstBufferLength, 2 * BufferedPoints.size());
    BufferedPoints.resize(length);
    BufferedTypes.resize(length);
  }
  BufferedPoints[BufferedCount] = GpPointF{static_cast<REAL>(X), static_cast<REAL>(Y)};
  BufferedTypes[BufferedCount] = PointType;
  ++BufferedCount;
}

void TPDFPigmora::MoveTo(double X, double Y) {
  if (Mode == kModeGDIPlus) {
    if (BufferPaths)
      AddBufferedPoint(0, X, Y);
    else if (Path)
      GDIPlus->GdipStartPathFigure(Path);
  } else if (Mode == kModeGDI) {
    GdiMoveTo(X, Y);
  } else if (Mode == kModeHTML5Canvas) {
    ScriptMoveTo(X, Y);
  } else if (Mode == kModeCairo) {
    CairoMoveTo(X, Y);
  } else if (Mode == kModeRendererDLL) {
    RendererDLLMoveTo(X, Y);
  }
  CurrentX = X;
  CurrentY = Y;
}

void TPDFPigmora::LineTo(double X, double Y) {
  if (Mode == kModeGDIPlus) {
    if (BufferPaths) {
      AddBufferedPoint(1, X, Y);
    } else {
      if (Path)
        GDIPlus->GdipAddPathLine(Path, static_cast<REAL>(CurrentX), static_cast<REAL>(CurrentY),
                                 static_cast<REAL>(X), static_cast<REAL>(Y));
      if (!(std::fabs(X) <= kCoordinateLimit) || !(std::fabs(Y) <= kCoordinateLimit)) CoordinatesInRange = false;
    }
  } else if (Mode == kModeGDI) {
    GdiLineTo(X, Y);
  } else if (Mode == kModeHTML5Canvas) {
    ScriptLineTo(X, Y);
  } else if (Mode == kModeCairo) {
    CairoLineTo(X, Y);
  } else if (Mode == kModeRendererDLL) {
    RendererDLLLineTo(X, Y);
  }
  CurrentX = X;
  CurrentY = Y;
}

void TPDFPigmora::CurveTo(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  if (Mode == kModeGDIPlus) {
    if (BufferPaths) {
      AddBufferedPoint(3, X1, Y1);
      AddBufferedPoint(3, X2, Y2);
      AddBufferedPoint(3, X3, Y3);
    } else if (Path) {
      GDIPlus->GdipAddPathBezier(Path, static_cast<REAL>(CurrentX), static_cast<REAL>(CurrentY),
                                 static_cast<REAL>(X1), static_cast<REAL>(Y1), static_cast<REAL>(X2),
                                 static_cast<REAL>(Y2), static_cast<REAL>(X3), static_cast<REAL>(Y3));
    }
  } else if (Mode == kModeGDI) {
    GdiCurveTo(X1, Y1, X2, Y2, X3, Y3);
  } else if (Mode == kModeHTML5Canvas) {
    ScriptCurveTo(X1, Y1, X2, Y2, X3, Y3);
  } else if (Mode == kModeCairo) {
    CairoCurveTo(X1, Y1, X2, Y2, X3, Y3);
  } else if (Mode == kModeRendererDLL) {
    RendererDLLCurveTo(X1, Y1, X2, Y2, X3, Y3);
  }
  CurrentX = X3;
  CurrentY = Y3;
}

void TPDFPigmora::QuadCurveTo(double CX, double CY, double X, double Y) {
  if (Mode == kModeHTML5Canvas) {
    ScriptQuadCurveTo(CX, CY, X, Y);
    CurrentX = X;
    CurrentY = Y;
    return;
  }
  const double x0 = CurrentX, y0 = CurrentY;
  CurveTo(x0 + (CX - x0) * 2 / 3, y0 + (CY - y0) * 2 / 3, CX + (X - CX) / 3, CY + (Y - CY) / 3, X, Y);
}

void TPDFPigmora::ClosePath() {
  if (Mode == kModeGDIPlus) {
    if (BufferPaths) {
      if (BufferedCount > 0) BufferedTypes[BufferedCount - 1] |= 0x80;
    } else if (Path) {
      GDIPlus->GdipClosePathFigure(Path);
    }
  } else if (Mode == kModeGDI) {
    GdiClosePath();
  } else if (Mode == kModeHTML5Canvas) {
    ScriptClosePath();
  } else if (Mode == kModeCairo) {
    CairoClosePath();
  } else if (Mode == kModeRendererDLL) {
    RendererDLLClosePath();
  }
}

void TPDFPigmora::PrepareGDIPlusPath() {
  if (BufferPaths && BufferedCount > 0) {
    if (Path) DeletePath();
    GDIPlus->GdipCreatePath2(BufferedPoints.data(), BufferedTypes.data(), BufferedCount, FillModeOf(FillRule),
                             &Path);
  }
  if (Path) {
    INT count = 0;
    if (GDIPlus->GdipGetPointCount(Path, &count) == Ok && count == 2) {
      const REAL x = static_cast<REAL>(CurrentX), y = static_cast<REAL>(CurrentY);
      GDIPlus->GdipAddPathLine(Path, x, y, x, y);
    }
  }
}

// Deletes the GDI+ path; the buffered points that made it go with it.
void TPDFPigmora::DeletePath() {
  if (Path) GDIPlus->GdipDeletePath(Path);
  Path = nullptr;
  BufferedCount = 0;
}

TPDFPigmora::TPathAside TPDFPigmora::SetPathAside() {
  TPathAside aside;
  if (Mode != kModeGDIPlus) return aside;
  aside.Held = true;
  aside.Path = Path;
  aside.Points = std::move(BufferedPoints);
  aside.Types = std::move(BufferedTypes);
  aside.Count = BufferedCount;
  aside.X = CurrentX;
  aside.Y = CurrentY;
  aside.InRange = CoordinatesInRange;
  aside.ClipPending = ClipPending;
  aside.FillRule = FillRule;
  Path = nullptr;
  BufferedPoints.clear();
  BufferedTypes.clear();
  BufferedCount = 0;
  ClipPending = false;
  return aside;
}

void TPDFPigmora::PutPathBack(TPathAside& Aside) {
  if (!Aside.Held || Mode != kModeGDIPlus) return;
  Aside.Held = false;
  DeletePath();
  Path = Aside.Path;
  Aside.Path = nullptr;
  BufferedPoints = std::move(Aside.Points);
  BufferedTypes = std::move(Aside.Types);
  BufferedCount = Aside.Count;
  CurrentX = Aside.X;
  CurrentY = Aside.Y;
  CoordinatesInRange = Aside.InRange;
  ClipPending = Aside.ClipPending;
  SetFillRule(Aside.FillRule);
}

// Painting.

void TPDFPigmora::ApplyPendingClip() {
  if (!ClipPending) return;
  if (Path) GDIPlus->GdipSetClipPath(Graphics, Path, CombineModeIntersect);
  CurrentClipRegion = nullptr;
  ClipPending = false;
}

double TPDFPigmora::StrokeReach() const {
  // Joins may reach out to the miter limit times half the width.
  return LineWidth / 2 * std::max(1.0, std::min(MiterLimit, 10.0)) + 1;
}

GpPen* TPDFPigmora::MakePen(GpBrush* Brush) {
  GpPen* pen = nullptr;
  // A stroke in a pattern paints with the pattern's brush; one that cannot
  // be prepared (nothing drawable, no tile) strokes nothing, as fills do.
  if (StrokePattern) {
    GpBrush* brush = Brush ? Brush : CreatePatternBrush(StrokePattern, StrokeReach());
    if (!brush) return nullptr;
    if (GDIPlus->GdipCreatePen2(brush, static_cast<REAL>(LineWidth), UnitPixel, &pen) != Ok) pen = nullptr;
    if (!Brush) GDIPlus->GdipDeleteBrush(brush);
    if (!pen) return nullptr;
  } else if (GDIPlus->GdipCreatePen1(StrokeARGB(), static_cast<REAL>(LineWidth), UnitPixel, &pen) != Ok || !pen) {
    return nullptr;
  }
  if (!DashArray.empty()) {
    double offset = DashOffset;
    const TGPDashArray dashes = PenDashes(DashArray, LineCap, offset);
    GDIPlus->GdipSetPenDashArray(pen, dashes.data(), static_cast<INT>(dashes.size()));
    GDIPlus->GdipSetPenDashOffset(pen, static_cast<REAL>(offset));
  }
  if (PenShape != std::array<double, 4>{1, 0, 0, 1}) {
    GpMatrix* shape = nullptr;
    if (GDIPlus->GdipCreateMatrix2(static_cast<REAL>(PenShape[0]), static_cast<REAL>(PenShape[1]),
                                   static_cast<REAL>(PenShape[2]), static_cast<REAL>(PenShape[3]), 0, 0, &shape) == Ok &&
        shape) {
      GDIPlus->GdipSetPenTransform(pen, shape);
      DeleteGdiPlusMatrix(shape);
    }
  }
  static constexpr GpLineJoin kJoins[3] = {LineJoinMiter, LineJoinRound, LineJoinBevel};
  static constexpr GpLineCap kCaps[3] = {LineCapFlat, LineCapRound, LineCapSquare};
  static constexpr GpDashCap kDashCaps[3] = {DashCapFlat, DashCapRound, DashCapFlat};
  if (LineJoin >= 0 && LineJoin <= 2) GDIPlus->GdipSetPenLineJoin(pen, kJoins[LineJoin]);
  if (LineCap >= 0 && LineCap <= 2) {
    GDIPlus->GdipSetPenEndCap(pen, kCaps[LineCap]);
    GDIPlus->GdipSetPenStartCap(pen, kCaps[LineCap]);
    GDIPlus->GdipSetPenDashCap197819(pen, kDashCaps[LineCap]);
  }
  GDIPlus->GdipSetPenMiterLimit(pen, static_cast<REAL>(MiterLimit));
  return pen;
}

GpBrush* TPDFPigmora::MakeFillBrush() {
  // A pattern paints through its own brush; one that could not be prepared
  // (nothing drawable, no tile) paints nothing rather than a box in the
  // fill colour.
  if (FillPattern) return CreatePatternBrush(FillPattern);
  GpBrush* brush = nullptr;
  if (GDIPlus->GdipCreateSolidFill(FillARGB(), &brush) != Ok) return nullptr;
  return brush;
}

void TPDFPigmora::Fill() { PaintPath(true, false); }

void TPDFPigmora::Stroke() { PaintPath(false, true); }

void TPDFPigmora::FillAndStroke() { PaintPath(true, true); }

// Paints the current path in the running mode: filled, stroked or both.
void TPDFPigmora::PaintPath(bool fill, bool stroke) {
  switch (Mode) {
    case kModeGDI:
      GdiPaint(fill, stroke);
      return;
    case kModeHTML5Canvas:
      // The script fills when asked to fill at all.
      if (fill)
        ScriptFill();
      else
        ScriptStroke();
      return;
    case kModeCairo:
      if (fill && stroke)
        CairoFillAndStroke();
      else if (fill)
        CairoFill();
      else
        CairoStroke();
      return;
    case kModeRendererDLL:
      RendererDLLPaint(fill, stroke);
      return;
    case kModeGDIPlus:
      break;
    default:
      return;
  }
  PrepareGDIPlusPath();
  // Shadings drawn from pictures paint band by band.
  const bool fillBands = fill && FillPattern && FillPattern->Kind == 2;
  const bool strokeBands = stroke && StrokePattern && StrokePattern->Kind == 2;
  GpPen* pen = stroke && !strokeBands ? MakePen() : nullptr;
  GpBrush* brush = fill && !fillBands ? MakeFillBrush() : nullptr;
  // A shading with a box paints only inside it.
  auto inShadingBox = [&](TOPLPattern* pattern, auto&& paint) {
    GpRegion* saved = nullptr;
    if (pattern && pattern->HasShadingBBox && pattern->Kind != 3 && GDIPlus->GdipCreateRegion(&saved) == Ok &&
        saved) {
      GDIPlus->GdipGetClip(Graphics, saved);
      ClipToShadingBox(*pattern);
    }
    paint();
    if (saved) {
      GDIPlus->GdipSetClipRegion(Graphics, saved, CombineModeReplace);
      GDIPlus->GdipDeleteRegion(saved);
    }
  };
  if (fillBands && Path) {
    inShadingBox(FillPattern, [&] {
      PaintShadingBands(*FillPattern, 0, [&](GpBrush* band) { GDIPlus->GdipFillPath(Graphics, band, Path); });
    });
  } else if (brush && Path && !(FillPattern && FillTileCopies(*FillPattern))) {
    inShadingBox(FillPattern, [&] { GDIPlus->GdipFillPath(Graphics, brush, Path); });
  }
  if (strokeBands && Path) {
    inShadingBox(StrokePattern, [&] {
      PaintShadingBands(*StrokePattern, StrokeReach(), [&](GpBrush* band) {
        if (GpPen* bandPen = MakePen(band)) {
          GDIPlus->GdipDrawPath(Graphics, bandPen, Path);
          GDIPlus->GdipDeletePen(bandPen);
        }
      });
    });
  } else if (pen && Path) {
    inShadingBox(StrokePattern, [&] { GDIPlus->GdipDrawPath(Graphics, pen, Path); });
  }
  ApplyPendingClip();
  if (pen) GDIPlus->GdipDeletePen(pen);
  if (brush) GDIPlus->GdipDeleteBrush(brush);
  DeletePath();
}

void TPDFPigmora::FillClipBounds() {
  if (Mode == kModeCairo) {
    CairoFillClipBounds();
    return;
  }
  if (Mode == kModeGDI) {
    GdiFillClipBounds();
    return;
  }
  if (Mode != kModeGDIPlus) {
    Fill();
    return;
  }
  GpRectF r;
  if (GDIPlus->GdipGetVisibleClipBounds(Graphics, &r) != Ok) return;
  // The rectangle replaces whatever path is under construction.
  DeletePath();
  if (GDIPlus->GdipCreatePath(FillModeWinding, &Path) != Ok) return;
  GDIPlus->GdipStartPathFigure(Path);
  GDIPlus->GdipAddPathLine(Path, r.X, r.Y, r.X + r.Width, r.Y);
  GDIPlus->GdipAddPathLine(Path, r.X + r.Width, r.Y, r.X + r.Width, r.Y + r.Height);
  GDIPlus->GdipAddPathLine(Path, r.X + r.Width, r.Y + r.Height, r.X, r.Y + r.Height);
  GDIPlus->GdipClosePathFigure(Path);
  Fill();
}

void TPDFPigmora::GetPathBoundsGDIPlus(GpRectF& Bounds) {
  if (Mode != kModeGDIPlus) return;
  if (Path) {
    GDIPlus->GdipGetPathWorldBounds(Path, &Bounds, nullptr, nullptr);
  } else if (BufferPaths && BufferedCount > 0) {
    // A buffered path becomes a GDI+ path only when it is painted.
    REAL x1 = BufferedPoints[0].X, y1 = BufferedPoints[0].Y, x2 = x1, y2 = y1;
    for (int32_t i = 1; i < BufferedCount; ++i) {
      x1 = std::min(x1, BufferedPoints[i].X);
      y1 = std::min(y1, BufferedPoints[i].Y);
      x2 = std::max(x2, BufferedPoints[i].X);
      y2 = std::max(y2, BufferedPoints[i].Y);
    }
    Bounds = GpRectF{x1, y1, x2 - x1, y2 - y1};
  } else {
    return;
  }
  const REAL w = static_cast<REAL>(LineWidth);
  Bounds.X -= w;
  Bounds.Y -= w;
  Bounds.Width += 2 * w;
  Bounds.Height += 2 * w;
}

// Brushes.

GpBrush* TPDFPigmora::CreatePatternBrush(TOPLPattern* Pattern, double Reach) {
  if (!Pattern) return nullptr;
  double m[6];
  for (int32_t i = 0; i < 6; ++i) m[i] = Pattern->GetMatrixElement(i);
  switch (Pattern->Kind) {
    case 1: {
      TAxialGradient gradient;
      gradient.Matrix = TPDFMatrix{m[0], m[1], m[2], m[3], m[4], m[5]};
      for (int32_t i = 0; i < 4; ++i) gradient.Coords[i] = Pattern->GetCoord(i);
      if (Pattern->Axial == nullptr) return nullptr;
      const std::vector<TPDFRGBValues>& stops = Pattern->Axial->Stops;
      std::vector<size_t>& brushStops = Pattern->Axial->BrushStops;
      const size_t n = stops.size();
      if (brushStops.empty() && n > 0) {
        // The stops as the brush colours them, evenly spread.
        std::vector<ARGB> colors(n);
        std::vector<double> positions(n);
        for (size_t i = 0; i < n; ++i) {
          colors[i] = StopARGB({stops[i].R, stops[i].G, stops[i].B}, 255);
          positions[i] = n > 1 ? static_cast<double>(i) / static_cast<double>(n - 1) : 0.0;
        }
        // The stops sample the shading's function, whose samples are
        // levels of their own that their makers round and cut alike: a
        // ramp sampled 1365 times strays up to a level from the line it
        // follows. A level of tolerance keeps such a ramp to its two ends
        // (and cairo, which adds each stop in time that grows with the
        // stops before it, from hundreds of stops for each fill).
        brushStops = EssentialStops(colors.data(), positions.data(), n, 1.0);
      }
      gradient.Stops.reserve(brushStops.size());
      gradient.Positions.reserve(brushStops.size());
      for (const size_t i : brushStops) {
        if (i >= n) break;
        gradient.Stops.push_back({stops[i].R, stops[i].G, stops[i].B});
        gradient.Positions.push_back(n > 1 ? static_cast<double>(i) / static_cast<double>(n - 1) : 0.0);
      }
      gradient.Extend[0] = Pattern->GetExtend(0);
      gradient.Extend[1] = Pattern->GetExtend(1);
      return CreateAxialBrush(gradient);
    }
    case 2:
      return CreateShadingBrush(Pattern, m, Reach);
    case 3:
      return CreatePatternTileBrush(*Pattern, nullptr);
    default:
      // Nothing this mode can paint.
      return nullptr;
  }
}

GpBrush* TPDFPigmora::CreateAxialBrush(const TAxialGradient& Gradient) {
  if (Mode != kModeGDIPlus || Gradient.Stops.empty()) return nullptr;
  // Pattern space maps through the pattern matrix first, then through the
  // canvas matrix to device space.
  TPDFMatrix m;
  MatrixMultiply(m, Gradient.Matrix, Matrix);
  TPDFPoint p1{Gradient.Coords[0], Gradient.Coords[1]};
  MatrixTransformPoint(m, p1, p1);
  // The colour stays the same along lines square to the axis in pattern
  // space; a matrix that shears, mirrors or stretches unevenly turns those
  // lines against the axis it maps. The device axis that keeps them square
  // to it: the gradient of the axis position over device space.
  const double ax = Gradient.Coords[2] - Gradient.Coords[0], ay = Gradient.Coords[3] - Gradient.Coords[1];
  const double axis2 = ax * ax + ay * ay, det = m.A * m.D - m.B * m.C;
  if (!std::isfinite(axis2) || axis2 <= 0 || !std::isfinite(det) || det == 0) return nullptr;
  const double gx = (m.D * ax - m.B * ay) / (det * axis2), gy = (m.A * ay - m.C * ax) / (det * axis2);
  const double g2 = gx * gx + gy * gy;
  if (!std::isfinite(g2) || g2 <= 0) return nullptr;
  const double dx = gx / g2, dy = gy / g2;
  const double length2 = dx * dx + dy * dy;
  if (!std::isfinite(length2) || !std::isfinite(p1.X) || !std::isfinite(p1.Y) || length2 < 1e-12) return nullptr;

  // How far the visible area reaches along the axis, 0 and 1 being its ends:
  // beyond them the end colours extend or nothing is painted.
  double tMin = 0, tMax = 1;
  GpRectF clip;
  if (GDIPlus->GdipGetVisibleClipBounds(Graphics, &clip) == Ok) {
    const double xs[2] = {clip.X, static_cast<double>(clip.X) + clip.Width};
    const double ys[2] = {clip.Y, static_cast<double>(clip.Y) + clip.Height};
    double lo = 0, hi = 1;
    for (double x : xs)
      for (double y : ys) {
        const double t = ((x - p1.X) * dx + (y - p1.Y) * dy) / length2;
        lo = std::min(lo, t);
        hi = std::max(hi, t);
      }
    // A pixel of room, so that the far end never wraps into view.
    const double pixel = 2 / std::sqrt(length2);
    if (lo < 0) tMin = lo - pixel;
    if (hi > 1) tMax = hi + pixel;
  }
  const double span = tMax - tMin;
  if (!std::isfinite(span) || span <= 0) return nullptr;

  const uint32_t alpha = [&] {
    if (!(FillAlpha > 0)) return 0u;
    if (FillAlpha >= 1) return 255u;
    return static_cast<uint32_t>(Round(FillAlpha * 255));
  }();
  // One stop spreads over the whole axis.
  std::vector<std::array<double, 3>> stops = Gradient.Stops;
  if (stops.size() == 1) stops.push_back(stops[0]);
  const size_t n = stops.size();
  const bool placed = Gradient.Positions.size() == Gradient.Stops.size() && n == Gradient.Stops.size();
  auto at = [&](size_t i) {
    return placed ? Gradient.Positions[i] : static_cast<double>(i) / static_cast<double>(n - 1);
  };
  std::vector<ARGB> colors;
  std::vector<REAL> positions;
  colors.reserve(n + 4);
  positions.reserve(n + 4);
  auto add = [&](ARGB c, double t) {
    REAL p = static_cast<REAL>(std::clamp((t - tMin) / span, 0.0, 1.0));
    if (!positions.empty()) p = std::max(p, positions.back());
    colors.push_back(c);
    positions.push_back(p);
  };
  const ARGB first = StopARGB(stops.front(), alpha), last = StopARGB(stops.back(), alpha);
  if (tMin < 0) add(Gradient.Extend[0] ? first : first & 0x00FFFFFFu, tMin);
  if (tMin < 0 && !Gradient.Extend[0]) add(first & 0x00FFFFFFu, 0);
  for (size_t i = 0; i < n; ++i) add(StopARGB(stops[i], alpha), at(i));
  if (tMax > 1 && !Gradient.Extend[1]) add(last & 0x00FFFFFFu, 1);
  if (tMax > 1) add(Gradient.Extend[1] ? last : last & 0x00FFFFFFu, tMax);
  positions.front() = 0.0f;
  positions.back() = 1.0f;

  const GpPointF a{static_cast<REAL>(p1.X + tMin * dx), static_cast<REAL>(p1.Y + tMin * dy)};
  const GpPointF b{static_cast<REAL>(p1.X + tMax * dx), static_cast<REAL>(p1.Y + tMax * dy)};
  GpBrush* brush = nullptr;
  if (GDIPlus->GdipCreateLineBrush(&a, &b, colors.front(), colors.back(), WrapModeTile, &brush) != Ok || !brush)
    return nullptr;
  if (colors.size() > 2)
    GDIPlus->GdipSetLinePresetBlend(brush, colors.data(), positions.data(), static_cast<INT>(colors.size()));
  return brush;
}

void TPDFPigmora::ClipToShadingBox(TOPLPattern& Pattern) {
  TPDFMatrix m;
  MatrixMultiply(m,
                 TPDFMatrix{Pattern.GetMatrixElement(0), Pattern.GetMatrixElement(1), Pattern.GetMatrixElement(2),
                            Pattern.GetMatrixElement(3), Pattern.GetMatrixElement(4), Pattern.GetMatrixElement(5)},
                 Matrix);
  const std::array<double, 4>& b = Pattern.ShadingBBox;
  const TPDFPoint corners[4] = {{b[0], b[1]}, {b[2], b[1]}, {b[2], b[3]}, {b[0], b[3]}};
  GpPointF device[4];
  for (int i = 0; i < 4; ++i) {
    TPDFPoint p;
    MatrixTransformPoint(m, corners[i], p);
    if (!std::isfinite(p.X) || !std::isfinite(p.Y)) return;
    device[i] = GpPointF{static_cast<REAL>(p.X), static_cast<REAL>(p.Y)};
  }
  GpPath* box = nullptr;
  if (GDIPlus->GdipCreatePath(FillModeWinding, &box) != Ok || !box) return;
  GDIPlus->GdipStartPathFigure(box);
  for (int i = 0; i < 4; ++i)
    GDIPlus->GdipAddPathLine(box, device[i].X, device[i].Y, device[(i + 1) % 4].X, device[(i + 1) % 4].Y);
  GDIPlus->GdipClosePathFigure(box);
  GDIPlus->GdipSetClipPath(Graphics, box, CombineModeIntersect);
  GDIPlus->GdipDeletePath(box);
}

bool TPDFPigmora::ShadingPaintArea(double Reach, double& Left, double& Top, double& Width, double& Height) {
  // The device area the fill can reach: the visible clip, cut to the path.
  GpRectF area;
  if (GDIPlus->GdipGetVisibleClipBounds(Graphics, &area) != Ok) return false;
  double x1 = area.X, y1 = area.Y, x2 = x1 + area.Width, y2 = y1 + area.Height;
  GpRectF bounds;
  if (Path && GDIPlus->GdipGetPathWorldBounds(Path, &bounds, nullptr, nullptr) == Ok) {
    const double reach = std::isfinite(Reach) ? std::clamp(Reach, 0.0, kCoordinateLimit) : 0.0;
    x1 = std::max<double>(x1, bounds.X - reach);
    y1 = std::max<double>(y1, bounds.Y - reach);
    x2 = std::min<double>(x2, static_cast<double>(bounds.X) + bounds.Width + reach);
    y2 = std::min<double>(y2, static_cast<double>(bounds.Y) + bounds.Height + reach);
  }
  if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2) || x2 <= x1 || y2 <= y1)
    return false;
  Left = std::floor(x1);
  Top = std::floor(y1);
  Width = std::ceil(x2) - Left;
  Height = std::ceil(y2) - Top;
  return true;
}

GpBrush* TPDFPigmora::ShadingRowsBrush(std::vector<uint32_t>& Pixels, int32_t Width, int32_t Rows, double Step,
                                       double Left, double Top) {
  // The picture's pixels are opaque or clear, and so premultiplied as they
  // stand: the bitmap is made on them without a copy (they outlive it).
  // Under a fill alpha the bitmap premultiplies a copy.
  PixelFormat format = PixelFormat32bppPARGB;
  if (FillAlpha < 1) {
    const double alpha = std::max(0.0, FillAlpha);
    for (uint32_t& p : Pixels)
      p = (p & 0x00FFFFFFu) | static_cast<uint32_t>(std::lround((p >> 24) * alpha)) << 24;
    format = PixelFormat32bppARGB;
  }
  GpBitmap* bitmap = nullptr;
  if (GDIPlus->GdipCreateBitmapFromScan0(Width, Rows, Width * 4, format, reinterpret_cast<BYTE*>(Pixels.data()),
                                         &bitmap) != Ok ||
      !bitmap)
    return nullptr;
  GpBrush* brush = nullptr;
  if (GDIPlus->GdipCreateTexture2(bitmap, WrapModeClamp, 0, 0, static_cast<REAL>(Width), static_cast<REAL>(Rows),
                                  &brush) != Ok ||
      !brush) {
    brush = nullptr;
  } else {
    GpMatrix* matrix = nullptr;
    if (GDIPlus->GdipCreateMatrix2(static_cast<REAL>(Step), 0, 0, static_cast<REAL>(Step), static_cast<REAL>(Left),
                                   static_cast<REAL>(Top), &matrix) == Ok &&
        matrix) {
      GDIPlus->GdipSetTextureTransform(brush, matrix);
      DeleteGdiPlusMatrix(matrix);
    }
  }
  GDIPlus->GdipDisposeImage(bitmap);
  return brush;
}

GpBrush* TPDFPigmora::CreateShadingBrush(TOPLPattern* Pattern, const double M[6], double Reach) {
  if (Mode != kModeGDIPlus) return nullptr;
  double left, top, width, height;
  if (!ShadingPaintArea(Reach, left, top, width, height)) return nullptr;
  TShadingPicture picture;
  if (!MakeShadingPicture(*Pattern, M, left, top, width, height, picture)) return nullptr;
  return ShadingRowsBrush(picture.Pixels, picture.Width, picture.Height, picture.Step, left, top);
}

void TPDFPigmora::PaintShadingBands(TOPLPattern& Pattern, double Reach, const std::function<void(GpBrush*)>& Paint) {
  if (Mode != kModeGDIPlus) return;
  double m[6];
  for (int32_t i = 0; i < 6; ++i) m[i] = Pattern.GetMatrixElement(i);
  double left, top, width, height;
  TShadingPicture picture;
  if (!ShadingPaintArea(Reach, left, top, width, height) ||
      !PlanShadingPicture(m, left, top, width, height, picture))
    return;
  const int32_t w = picture.Width, h = picture.Height;
  const double step = picture.Step;
  const TPDFMatrix& t = picture.ToPicture;
  const std::array<double, 6> toPicture{t.A, t.B, t.C, t.D, t.E, t.F};
  // A device pixel samples the picture rows next to its centre: a band's
  // picture holds kSpareRows more each way, so that its brush gives the
  // band's pixels what the whole picture would.
  constexpr int32_t kSpareRows = 2;
  const int64_t bandRows = std::max<int64_t>(PDFShadingBandPixels / w, 8 * kSpareRows);
  if (bandRows >= h) {
    if (!Pattern.RasterizeShading(toPicture, 0, 0, w, h, picture.Pixels)) return;
    if (GpBrush* brush = ShadingRowsBrush(picture.Pixels, w, h, step, left, top)) {
      Paint(brush);
      GDIPlus->GdipDeleteBrush(brush);
    }
    return;
  }
  GpRegion* saved = nullptr;
  if (GDIPlus->GdipCreateRegion(&saved) != Ok || !saved) return;
  GDIPlus->GdipGetClip(Graphics, saved);
  const double deviceRows = std::max(1.0, std::floor(static_cast<double>(bandRows - 2 * kSpareRows - 1) * step));
  for (double y0 = top; y0 < top + height; y0 += deviceRows) {
    const double y1 = std::min(y0 + deviceRows, top + height);
    const int32_t first = static_cast<int32_t>(std::max(0.0, std::floor((y0 - top) / step) - kSpareRows));
    const int32_t last = static_cast<int32_t>(std::min<double>(h, std::ceil((y1 - top) / step) + kSpareRows));
    if (last <= first || !Pattern.RasterizeShading(toPicture, 0, first, w, last - first, picture.Pixels)) break;
    GpBrush* brush = ShadingRowsBrush(picture.Pixels, w, last - first, step, left, top + first * step);
    if (!brush) break;
    GpPath* band = nullptr;
    if (GDIPlus->GdipCreatePath(FillModeWinding, &band) == Ok && band) {
      const auto x0 = static_cast<REAL>(left), x1 = static_cast<REAL>(left + width);
      const auto top0 = static_cast<REAL>(y0), top1 = static_cast<REAL>(y1);
      GDIPlus->GdipStartPathFigure(band);
      GDIPlus->GdipAddPathLine(band, x0, top0, x1, top0);
      GDIPlus->GdipAddPathLine(band, x1, top0, x1, top1);
      GDIPlus->GdipAddPathLine(band, x1, top1, x0, top1);
      GDIPlus->GdipClosePathFigure(band);
      GDIPlus->GdipSetClipPath(Graphics, band, CombineModeIntersect);
      GDIPlus->GdipDeletePath(band);
      Paint(brush);
      GDIPlus->GdipSetClipRegion(Graphics, saved, CombineModeReplace);
    }
    GDIPlus->GdipDeleteBrush(brush);
  }
  GDIPlus->GdipDeleteRegion(saved);
}

bool TPDFPigmora::FillReach(GpRectF& Bounds) {
  if (Mode != kModeGDIPlus) return false;
  if (Path) {
    if (GDIPlus->GdipGetPathWorldBounds(Path, &Bounds, nullptr, nullptr) != Ok) return false;
  } else {
    Bounds = GpRectF{};
    GetPathBoundsGDIPlus(Bounds);
  }
  GpRectF clip{};
  if (GDIPlus->GdipGetVisibleClipBounds(Graphics, &clip) != Ok) return true;
  const double x0 = std::max(Bounds.X, clip.X), y0 = std::max(Bounds.Y, clip.Y);
  const double x1 = std::min(static_cast<double>(Bounds.X) + Bounds.Width, static_cast<double>(clip.X) + clip.Width);
  const double y1 = std::min(static_cast<double>(Bounds.Y) + Bounds.Height, static_cast<double>(clip.Y) + clip.Height);
  if (!(x1 > x0) || !(y1 > y0)) return false;
  Bounds = GpRectF{static_cast<REAL>(x0), static_cast<REAL>(y0), static_cast<REAL>(x1 - x0), static_cast<REAL>(y1 - y0)};
  return true;
}

void TPDFPigmora::DrawGlyphWithGDIPlusFont(GpFont* Font, char16_t Ch, const TPDFMatrix& Matrix) {
  if (Mode != kModeGDIPlus || !Graphics || !GDIPlus || !Font) return;
  GpBrush* brush = nullptr;
  if (GDIPlus->GdipCreateSolidFill(FillARGB(), &brush) != Ok || !brush) return;
  // GDI+ lays glyphs out with y downwards: the flip comes first.
  GpMatrix* transform = nullptr;
  if (GDIPlus->GdipCreateMatrix2(static_cast<REAL>(Matrix.A), static_cast<REAL>(Matrix.B), static_cast<REAL>(-Matrix.C),
                                 static_cast<REAL>(-Matrix.D), static_cast<REAL>(Matrix.E),
                                 static_cast<REAL>(Matrix.F), &transform) == Ok &&
      transform) {
    const UINT16 text[1] = {static_cast<UINT16>(Ch)};
    const PointF origin{0, 0};
    GDIPlus->GdipDrawDriverString(Graphics, text, 1, Font, brush, &origin, DriverStringOptionsCmapLookup, transform);
    DeleteGdiPlusMatrix(transform);
  }
  GDIPlus->GdipDeleteBrush(brush);
}

// The binding has no entry for deleting a matrix: the library's own
// GdipDeleteMatrix is looked up beside it.
void TPDFPigmora::DeleteGdiPlusMatrix(GpMatrix* M) {
  if (!M || !GDIPlus || !GDIPlus->Module) return;
  using DeleteMatrixFn = GpStatus (*)(GpMatrix*);
  if (auto deleteMatrix = reinterpret_cast<DeleteMatrixFn>(GetProcAddress(GDIPlus->Module, "GdipDeleteMatrix")))
    deleteMatrix(M);
}

// Quality modes.

void TPDFPigmora::ApplyPathQuality() {
  if (Mode != kModeGDIPlus || !Graphics) return;
  SmoothingMode smoothing;
  InterpolationMode interpolation;
  PixelOffsetMode offset;
  if (Settings.HighQualityAll) {
    smoothing = SmoothingModeHighQuality;
    interpolation = InterpolationModeHighQuality;
    offset = PixelOffsetModeHighQuality;
  } else {
    if (Settings.AntiAlias) {
      smoothing = SmoothingModeAntiAlias;
      interpolation = InterpolationModeBicubic;
    } else {
      smoothing = SmoothingModeNone;
      interpolation = InterpolationModeNearestNeighbor;
    }
    offset = PixelOffsetModeHalf;
    if (Settings.SmoothingOverride > 0) smoothing = Settings.SmoothingOverride;
    if (Settings.InterpolationOverride > 0) interpolation = Settings.InterpolationOverride;
    if (Settings.PixelOffsetOverride > 0) offset = Settings.PixelOffsetOverride;
  }
  GDIPlus->GdipSetSmoothingMode(Graphics, smoothing);
  GDIPlus->GdipSetInterpolationMode(Graphics, interpolation);
  GDIPlus->GdipSetPixelOffsetMode(Graphics, offset);
}

void TPDFPigmora::ApplyImageQuality(bool Shrinking) {
  if (Mode != kModeGDIPlus || !Graphics || Settings.HighQualityAll) return;
  SmoothingMode smoothing;
  InterpolationMode interpolation;
  PixelOffsetMode offset;
  if (Settings.HighQualityImages) {
    smoothing = SmoothingModeHighQuality;
    interpolation = InterpolationModeHighQualityBilinear;
    offset = PixelOffsetModeHighQuality;
  } else if (Settings.AntiAlias) {
    smoothing = SmoothingModeNone;
    interpolation = InterpolationModeNearestNeighbor;
    offset = PixelOffsetModeHalf;
  } else {
    smoothing = SmoothingModeHighQuality;
    interpolation = InterpolationModeBicubic;
    offset = PixelOffsetModeHighQuality;
  }
  // Picking single samples keeps enlarged pixels crisp, but a picture drawn
  // smaller than its samples would lose most of them (a scanned page turns
  // illegible): shrinking averages them, as the smooth modes do.
  if (Shrinking && interpolation == InterpolationModeNearestNeighbor) interpolation = InterpolationModeHighQualityBilinear;
  if (Settings.SmoothingOverride > 0) smoothing = Settings.SmoothingOverride;
  if (Settings.InterpolationOverride > 0) interpolation = Settings.InterpolationOverride;
  if (Settings.PixelOffsetOverride > 0) offset = Settings.PixelOffsetOverride;
  GDIPlus->GdipSetSmoothingMode(Graphics, smoothing);
  GDIPlus->GdipSetInterpolationMode(Graphics, interpolation);
  GDIPlus->GdipSetPixelOffsetMode(Graphics, offset);
}
