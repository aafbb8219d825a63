// Coverage masks: a path's coverage rasterised once the way a fill of the
// graphics would rasterise it, then painted with a brush as often as
// needed (glyphs repeat on a page).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "GdiPlusObjects.h"

namespace {

// The widest and tallest mask, and the most bytes of one.
constexpr INT kMaxCoverageSide = 4096;
constexpr int64_t kMaxCoverageBytes = int64_t{1} << 24;

// The scan mode a fill of the path uses (see GdipFillPath): none without
// smoothing, the full sampling for the finest mode and copies, else the
// fast one, which a mask can use only for paths narrower than 64 columns
// (a fill cuts wider ones into strips).
cairo_antialias_t FillAntialias(const GpGraphics& g) {
  if (!Smoothed(g)) return CAIRO_ANTIALIAS_NONE;
  if (g.smoothing == SmoothingModeAntiAlias + 1 || g.compositing == CompositingModeSourceCopy)
    return CAIRO_ANTIALIAS_DEFAULT;
  return CAIRO_ANTIALIAS_FAST;
}

// The device rectangle that holds the path's coverage; false when it is
// not finite, too large, or too wide for the fast scan.
bool CoverageBounds(const GpGraphics& g, const GpPath& path, GpRect& bounds) {
  bounds = GpRect{};
  const size_t n = std::min(path.points.size(), path.types.size());
  if (n == 0) return true;
  const cairo_matrix_t m = DeviceMatrix(g);
  double x1 = INFINITY, y1 = INFINITY, x2 = -INFINITY, y2 = -INFINITY;
  for (size_t i = 0; i < n; ++i) {
    double x = path.points[i].X, y = path.points[i].Y;
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    cairo_matrix_transform_point(&m, &x, &y);
    x1 = std::min(x1, x), y1 = std::min(y1, y), x2 = std::max(x2, x), y2 = std::max(y2, y);
  }
  constexpr double kLimit = 1 << 24;
  if (!(x1 > -kLimit && y1 > -kLimit && x2 < kLimit && y2 < kLimit)) return false;
  // Device coordinates are rounded to 1/256 of a pixel before the scan.
  constexpr double kSlack = 1.0 / 128;
  if (FillAntialias(g) == CAIRO_ANTIALIAS_FAST && std::floor(x2 + kSlack) + 1 - std::floor(x1 - kSlack) >= 64)
    return false;
  const double left = std::floor(x1) - 1, top = std::floor(y1) - 1;
  const double right = std::ceil(x2) + 1, bottom = std::ceil(y2) + 1;
  if (right - left > kMaxCoverageSide || bottom - top > kMaxCoverageSide) return false;
  bounds = GpRect{static_cast<INT>(left), static_cast<INT>(top), static_cast<INT>(right - left),
                  static_cast<INT>(bottom - top)};
  return true;
}

bool ValidMask(const GpCoverage& m) {
  return m.Data && m.Width > 0 && m.Height > 0 && m.Width <= kMaxCoverageSide && m.Height <= kMaxCoverageSide &&
         m.Stride % 4 == 0 && m.Stride >= m.Width && int64_t{m.Stride} * m.Height <= kMaxCoverageBytes;
}

}  // namespace

GpStatus GdipGetPathCoverageBounds(GpGraphics* g, const GpPath* path, GpRect* bounds) {
  GDIP_CHECK(g && path && bounds);
  // A target that keeps vectors takes the path itself.
  if (g->vector) return NotImplemented;
  return CoverageBounds(*g, *path, *bounds) ? Ok : ValueOverflow;
}

GpStatus GdipGetPathCoverage(GpGraphics* g, const GpPath* path, const GpRect* bounds, BYTE* data, INT stride) {
  GDIP_CHECK(g && path && bounds && data);
  const GpCoverage target{data, stride, bounds->X, bounds->Y, bounds->Width, bounds->Height};
  if (!ValidMask(target)) return InvalidParameter;
  return Guarded([&] {
    std::memset(data, 0, static_cast<size_t>(stride) * static_cast<size_t>(bounds->Height));
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(data, CAIRO_FORMAT_A8, bounds->Width, bounds->Height, stride);
    cairo_t* cr = cairo_create(surface);
    GpStatus status = Ok;
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
      status = OutOfMemory;
    } else {
      cairo_translate(cr, -bounds->X, -bounds->Y);
      const cairo_matrix_t m = DeviceMatrix(*g);
      cairo_transform(cr, &m);
      AppendPath(cr, *path);
      cairo_set_fill_rule(cr, FillRuleOf(path->fillMode));
      cairo_set_antialias(cr, FillAntialias(*g));
      cairo_fill(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    return status;
  });
}

GpStatus GdipFillCoverage(GpGraphics* g, const GpBrush* brush, const GpCoverage* masks, INT count) {
  GDIP_CHECK(g && brush && count >= 0 && (count == 0 || masks));
  if (g->recorder || g->vector || g->compositing != CompositingModeSourceOver) return NotImplemented;
  for (INT i = 0; i < count; ++i)
    if (!ValidMask(masks[i])) return InvalidParameter;
  if (count == 0) return Ok;
  return Guarded([&] {
    PrepareGraphics(*g, true);
    cairo_t* cr = g->cr;
    if (!SetBrushSource(cr, *brush)) return InvalidParameter;
    TDeviceBox box{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (INT i = 0; i < count; ++i) {
      const GpCoverage& m = masks[i];
      box.x1 = std::min(box.x1, static_cast<double>(m.X)), box.y1 = std::min(box.y1, static_cast<double>(m.Y));
      box.x2 = std::max(box.x2, static_cast<double>(m.X) + m.Width), box.y2 = std::max(box.y2, static_cast<double>(m.Y) + m.Height);
    }
    BeginClippedPaint(*g, box);
    cairo_identity_matrix(cr);
    for (INT i = 0; i < count; ++i) {
      const GpCoverage& m = masks[i];
      cairo_surface_t* surface = cairo_image_surface_create_for_data(const_cast<BYTE*>(m.Data), CAIRO_FORMAT_A8,
                                                                     m.Width, m.Height, m.Stride);
      cairo_mask_surface(cr, surface, m.X, m.Y);
      cairo_surface_destroy(surface);
    }
    FinishGraphics(*g, box);
    return Ok;
  });
}
