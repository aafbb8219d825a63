// Paths and matrices.
#include <algorithm>
#include <cmath>
#include <limits>

#include "GdiPlusObjects.h"

namespace {

constexpr INT kMaxPathPoints = 1 << 24;
constexpr size_t kFirstPathRoom = 8;

void AddPoint(GpPath& path, REAL x, REAL y, BYTE type) {
  // Points and types are pushed together, so both stay the same length and index i of one
  // describes index i of the other; at kMaxPathPoints (2^24) it throws std::bad_alloc instead of
  // adding.
  if (path.points.size() >= static_cast<size_t>(kMaxPathPoints)) throw std::bad_alloc();
  // Most paths are a few lines (a rectangle, a clip box): room for those
  // is made at once rather than grown a point at a time.
  if (path.points.capacity() == 0) {
    path.points.reserve(kFirstPathRoom);
    path.types.reserve(kFirstPathRoom);
  }
  path.points.push_back({x, y});
  path.types.push_back(type);
}

// The first point of a new segment: it starts a figure, or continues the
// open one with a line from the last point.
void AddSegmentStart(GpPath& path, REAL x, REAL y) {
  // startFigure is set by GdipStartPathFigure, GdipClosePathFigure and GdipCreatePath2; an empty
  // path needs a start point whatever the flag says.
  if (path.startFigure || path.points.empty()) {
    AddPoint(path, x, y, kPathTypeStart);
    path.startFigure = false;
  } else {
    const GpPointF& last = path.points.back();
    // An exactly equal point is not repeated: lines (0,0)-(5,0) then (5,0)-(5,5) store three
    // points (Start, Line, Line) rather than four.
    if (last.X != x || last.Y != y) AddPoint(path, x, y, kPathTypeLine);
  }
}

}  // namespace

GpStatus GdipCreatePath(GpFillMode fillMode, GpPath** path) {
  GDIP_CHECK(path);
  return Guarded([&] {
    auto* p = new GpPath;
    p->fillMode = fillMode;
    *path = p;
    return Ok;
  });
}

GpStatus GdipDeletePath(GpPath* path) {
  GDIP_CHECK(path);
  delete path;
  return Ok;
}

GpStatus GdipAddPathLine(GpPath* path, REAL x1, REAL y1, REAL x2, REAL y2) {
  GDIP_CHECK(path);
  return Guarded([&] {
    AddSegmentStart(*path, x1, y1);
    AddPoint(*path, x2, y2, kPathTypeLine);
    return Ok;
  });
}

GpStatus GdipAddPathBezier(GpPath* path, REAL x1, REAL y1, REAL x2, REAL y2, REAL x3, REAL y3, REAL x4, REAL y4) {
  GDIP_CHECK(path);
  return Guarded([&] {
    // On an empty path this stores four points: the start as Start, then both controls and the end
    // as Bezier.
    AddSegmentStart(*path, x1, y1);
    AddPoint(*path, x2, y2, kPathTypeBezier);
    AddPoint(*path, x3, y3, kPathTypeBezier);
    AddPoint(*path, x4, y4, kPathTypeBezier);
    return Ok;
  });
}

GpStatus GdipClosePathFigure(GpPath* path) {
  GDIP_CHECK(path);
  // The close flag goes on the figure's last point; on an empty path the call only makes the next
  // segment begin a new figure.
  if (!path->types.empty()) path->types.back() |= kPathTypeCloseSubpath;
  path->startFigure = true;
  return Ok;
}

GpStatus GdipStartPathFigure(GpPath* path) {
  GDIP_CHECK(path);
  path->startFigure = true;
  return Ok;
}

GpStatus GdipSetPathFillMode(GpPath* path, GpFillMode fillMode) {
  GDIP_CHECK(path);
  if (fillMode != FillModeAlternate && fillMode != FillModeWinding) return InvalidParameter;
  path->fillMode = fillMode;
  return Ok;
}

GpStatus GdipGetPointCount(GpPath* path, INT* count) {
  GDIP_CHECK(path && count);
  *count = static_cast<INT>(path->points.size());
  return Ok;
}

GpStatus GdipCreatePath2(const GpPointF* points, const BYTE* types, INT count, GpFillMode fillMode, GpPath** path) {
  // Null arrays pass only with count 0, which gives an empty path; the cap is the one AddPoint
  // enforces.
  GDIP_CHECK(path && count >= 0 && count <= kMaxPathPoints && (count == 0 || (points && types)));
  return Guarded([&] {
    auto p = std::make_unique<GpPath>();
    p->fillMode = fillMode;
    p->points.assign(points, points + count);
    p->types.assign(types, types + count);
    // A figure that follows a closed one or begins the path must start
    // with a start point; Bezier points come in threes after a point.
    for (INT i = 0; i < count; ++i) {
      // Masking drops flag bits such as kPathTypeCloseSubpath before the kind is tested; a bad
      // kind frees the half-built path through the unique_ptr.
      const BYTE t = types[i] & kPathTypeMask;
      if (t != kPathTypeStart && t != kPathTypeLine && t != kPathTypeBezier) return InvalidParameter;
    }
    // Empty data, or data whose last point closes a figure, makes the next added segment begin a
    // new figure rather than join with a line.
    p->startFigure = count == 0 || (types[count - 1] & kPathTypeCloseSubpath);
    *path = p.release();
    return Ok;
  });
}

GpStatus GdipGetPathWorldBounds(GpPath* path, GpRectF* bounds, const GpMatrix* matrix, const GpPen* pen) {
  GDIP_CHECK(path && bounds);
  if (path->points.empty()) {
    *bounds = GpRectF{};
    return Ok;
  }
  double minX = std::numeric_limits<double>::infinity(), minY = minX, maxX = -minX, maxY = -minX;
  for (const GpPointF& p : path->points) {
    double x = p.X, y = p.Y;
    if (matrix) {
      // Points are row vectors: x' = m11 x + m21 y + dx, y' = m12 x + m22 y + dy; tx holds the new
      // x so y is computed from the old one.
      const double tx = matrix->m11 * x + matrix->m21 * y + matrix->dx;
      y = matrix->m12 * x + matrix->m22 * y + matrix->dy;
      x = tx;
    }
    minX = std::min(minX, x);
    minY = std::min(minY, y);
    maxX = std::max(maxX, x);
    maxY = std::max(maxY, y);
  }
  if (pen) {
    // Half the pen's width is added on every side: points (0,0) and (10,5) with a width-2 pen give
    // {-1, -1, 12, 7}.
    const double half = pen->width / 2;
    minX -= half;
    minY -= half;
    maxX += half;
    maxY += half;
  }
  *bounds = GpRectF{static_cast<REAL>(minX), static_cast<REAL>(minY), static_cast<REAL>(maxX - minX),
                    static_cast<REAL>(maxY - minY)};
  return Ok;
}

GpStatus GdipCreateMatrix2(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy, GpMatrix** matrix) {
  GDIP_CHECK(matrix);
  return Guarded([&] {
    *matrix = new GpMatrix{m11, m12, m21, m22, dx, dy};
    return Ok;
  });
}

GpStatus GdipDeleteMatrix(GpMatrix* matrix) {
  GDIP_CHECK(matrix);
  delete matrix;
  return Ok;
}

GpStatus GdipInvertMatrix(GpMatrix* matrix) {
  GDIP_CHECK(matrix);
  const GpMatrix m = *matrix;
  const double det = m.m11 * m.m22 - m.m12 * m.m21;
  // A zero or non-finite determinant has no inverse, and the matrix is left unchanged.
  if (det == 0 || !std::isfinite(det)) return InvalidParameter;
  matrix->m11 = m.m22 / det;
  matrix->m12 = -m.m12 / det;
  matrix->m21 = -m.m21 / det;
  matrix->m22 = m.m11 / det;
  // The offset is the old one run back through the inverted linear part: scale 2 with dx 10 has
  // det 4, giving m11 0.5 and dx -20/4 = -5.
  matrix->dx = (m.m21 * m.dy - m.m22 * m.dx) / det;
  matrix->dy = (m.m12 * m.dx - m.m11 * m.dy) / det;
  return Ok;
}
