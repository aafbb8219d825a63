/*
 * Provides building blocks for measuring coverage by area. A per-thread cell buffer is leased for
 * each measurement, cubic Bézier segments are flattened into points, and a path's points are split
 * into figures relative to a box's corner. Raster::AddEdge clips each edge to the raster's rows
 * and columns, folding the parts beyond the left and right sides into per-row side covers, and
 * CoverInto writes the bands' cells out as coverage bytes.
 */
#include "GdiPlusAreaCoverage.h"

#include "GdiPlusObjects.h"

namespace area {

namespace {

// The most cells a thread keeps between measurements (a megabyte).
constexpr size_t kKeptCells = size_t{1} << 18;

// The thread's cached cell buffer; lent marks it as in use, so a second lease on the same thread
// gets a buffer of its own instead.
struct KeptCells {
  std::unique_ptr<Cells> cells;
  bool lent = false;
};

thread_local KeptCells kept;

}  // namespace

// failures_ records how many exceptions were in flight at construction, so the destructor can tell
// whether it runs during unwinding.
CellsLease::CellsLease(int width, int rows) : failures_(std::uncaught_exceptions()) {
  // Each row takes width + 2 cells over a full band; e.g. width 1000 needs 1002 × kBandRows cells,
  // and only up to kKeptCells of them may reuse the kept buffer.
  const size_t size = (static_cast<size_t>(width) + 2) * static_cast<size_t>(kBandRows);
  if (!kept.lent && rows <= kBandRows && size <= kKeptCells) {
    // The kept buffer is reused when it can hold the request; otherwise it is replaced by one a
    // full band tall, so later leases on this thread fit too.
    if (!kept.cells || !kept.cells->Hold(width, rows)) kept.cells = std::make_unique<Cells>(width, kBandRows);
    kept.lent = kept_ = true;
    cells_ = kept.cells.get();
    cells_->Narrow(width);
    return;
  }
  // Tall, wide or nested requests get a buffer of their own, freed with the lease.
  own_ = std::make_unique<Cells>(width, rows);
  cells_ = own_.get();
}

CellsLease::~CellsLease() {
  if (!kept_) return;
  kept.lent = false;
  // When the lease ends by an exception, the kept buffer is discarded and the next lease on this
  // thread allocates a new one.
  if (std::uncaught_exceptions() > failures_) kept.cells.reset();
}

void FlattenCurve(std::vector<Pt>& pts, Pt p0, Pt p1, Pt p2, Pt p3) {
  const double ddx = std::max(std::fabs(p0.x - 2 * p1.x + p2.x), std::fabs(p1.x - 2 * p2.x + p3.x));
  const double ddy = std::max(std::fabs(p0.y - 2 * p1.y + p2.y), std::fabs(p1.y - 2 * p2.y + p3.y));
  // The step count grows with the square root of the control polygon's largest second differences
  // over kFlatness; e.g. a combined difference of 12·kFlatness gives √9 = 3 segments.
  const double steps = std::ceil(std::sqrt(0.75 * std::hypot(ddx, ddy) / kFlatness));
  // NaN or infinite control points give one step; otherwise the count stays between 1 and
  // kMaxCurveSteps.
  const int n = std::isfinite(steps) ? static_cast<int>(std::clamp(steps, 1.0, double(kMaxCurveSteps))) : 1;
  // Appends the points for t = 1/n up to 1; p0 itself is left out.
  for (int i = 1; i <= n; ++i) {
    const double t = static_cast<double>(i) / n, u = 1 - t;
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    pts.push_back(Pt{a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y});
  }
}

void ForEachFigure(const std::vector<Pt>& points, const uint8_t* types, double left, double top,
                   const std::function<void(const std::vector<Pt>&, bool)>& figure) {
  const size_t n = points.size();
  std::vector<Pt> pts, curve;
  bool closed = false, drawn = false;  // drawn: the figure has a segment, if only of no length
  auto finish = [&] {
    if (drawn) figure(pts, closed);
    pts.clear();
    closed = false;
    drawn = false;
  };
  auto lineTo = [&](Pt p) {
    drawn = true;
    const Pt local{p.x - left, p.y - top};
    // A point within 1e-9 of the previous one is not added, but the figure still counts as drawn,
    // so a zero-length segment is still reported.
    if (pts.empty() || !(Distance(local, pts.back()) <= 1e-9)) pts.push_back(local);
  };
  bool restart = false;
  Pt restartAt{0, 0};
  for (size_t i = 0; i < n; ++i) {
    const uint8_t type = types[i] & kPathTypeMask;
    // After a closed figure, a segment that has no start point begins from that figure's first
    // point.
    if (pts.empty() && type != kPathTypeStart && restart) pts.push_back(restartAt);
    if (type == kPathTypeStart || pts.empty()) {
      finish();
      pts.push_back(Pt{points[i].x - left, points[i].y - top});
    } else if (type == kPathTypeBezier && i + 2 < n) {
      curve.clear();
      // The current point is shifted back to absolute coordinates to match the curve's other
      // points, because lineTo subtracts left and top from every result.
      FlattenCurve(curve, Pt{pts.back().x + left, pts.back().y + top}, points[i], points[i + 1], points[i + 2]);
      for (const Pt& p : curve) lineTo(p);
      i += 2;
    } else {
      lineTo(points[i]);
    }
    if (types[i] & kPathTypeCloseSubpath) {
      restartAt = pts.front();
      restart = true;
      // A last point equal to the first is dropped, since closing the figure supplies that edge.
      if (pts.size() > 1 && Distance(pts.back(), restartAt) < 1e-9) pts.pop_back();
      closed = true;
      finish();
    }
  }
  finish();
}

void Raster::AddEdge(Pt a, Pt b) {
  if (OverBudget()) return;
  if (!(std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(b.x) && std::isfinite(b.y))) return;
  // Horizontal edges add no winding to any row.
  if (a.y == b.y) return;
  float dir = 1;
  // Edges are stored top to bottom; dir keeps the winding sign of the original direction.
  if (a.y > b.y) std::swap(a, b), dir = -1;
  // Edges wholly above row 0 or below the last row are skipped.
  if (b.y <= 0 || a.y >= height_) return;
  const double w = width_;
  // Within the rows.
  const double dxdy = (b.x - a.x) / (b.y - a.y);
  if (a.y < 0) a = Pt{a.x - a.y * dxdy, 0};
  if (b.y > height_) b = Pt{a.x + (height_ - a.y) * dxdy, static_cast<double>(height_)};
  // Clipping to the rows can leave a piece of zero height; it is dropped.
  if (!(a.y < b.y)) return;
  // Cut where it crosses the left side: the part to its left is a
  // winding for whole rows.
  if (a.x < 0 || b.x < 0) {
    if (a.x <= 0 && b.x <= 0) {
      SideCover(leftCover_, a.y, b.y, dir);
      return;
    }
    // Clamped so that rounding cannot put the crossing outside the edge's own rows.
    const double yc = std::clamp(a.y + (0 - a.x) / dxdy, a.y, b.y);
    if (a.x < 0) {
      SideCover(leftCover_, a.y, yc, dir);
      a = Pt{0, yc};
    } else {
      SideCover(leftCover_, yc, b.y, dir);
      b = Pt{0, yc};
    }
    if (!(a.y < b.y)) return;
  }
  // The part right of the right side: its winding closes the rows' runs
  // at the last pixel.
  if (a.x > w || b.x > w) {
    if (a.x >= w && b.x >= w) {
      SideCover(rightCover_, a.y, b.y, dir);
      return;
    }
    const double yc = std::clamp(a.y + (w - a.x) / dxdy, a.y, b.y);
    if (a.x > w) {
      SideCover(rightCover_, a.y, yc, dir);
      a = Pt{w, yc};
    } else {
      SideCover(rightCover_, yc, b.y, dir);
      b = Pt{w, yc};
    }
    if (!(a.y < b.y)) return;
  }
  if (!(std::isfinite(a.x) && std::isfinite(b.x))) return;
  // work_ grows with the rows and columns the kept edge spans, plus 2.
  work_ += (b.y - a.y) + std::fabs(b.x - a.x) + 2;
  edges_.push_back(
      Edge{static_cast<float>(a.x), static_cast<float>(a.y), static_cast<float>(b.x), static_cast<float>(b.y), dir});
}

void Raster::SideCover(std::vector<double>& cover, double y0, double y1, float dir) {
  if (!(y0 < y1)) return;
  // Each row y gets dir times the part of [y0, y1) inside [y, y+1); e.g. y0 = 2.5 and y1 = 4 add
  // 0.5·dir to row 2 and dir to row 3.
  const int first = static_cast<int>(std::floor(y0)), end = static_cast<int>(std::ceil(y1));
  work_ += end - first;
  for (int y = std::max(first, 0); y < std::min(end, height_); ++y)
    cover[y] += dir * (std::min<double>(y + 1, y1) - std::max<double>(y, y0));
}

void Raster::CoverInto(uint8_t* data, int stride, bool evenOdd) {
  Bands([&](Cells& cells, int bandTop) {
    // The cells' xmax can reach past the raster, so columns beyond width_ - 1 are not written.
    const int first = cells.xmin, last = std::min(cells.xmax, width_ - 1);
    for (int y = cells.ymin; y <= cells.ymax; ++y)
      cells.Cover(y, first, last, data + static_cast<size_t>(bandTop + y) * static_cast<size_t>(stride) + first, evenOdd);
  });
}

}  // namespace area
