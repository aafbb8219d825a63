/*
 * Measures the exact area coverage of paths. MeasureCoverage has ForEachFigure flatten each figure
 * and feeds every segment to a Raster of the box's size as an edge; CoverInto then writes the
 * coverage band by band into the caller's rows. AddEdge clips each edge to the rows, and any part
 * left or right of the box becomes a per-row side winding instead of cells. CellsLease lends a
 * thread's kept cells for masks that fit one band. PointsExtent, CoverageBox and TrimCoverage size
 * a mask before measuring and shrink it afterwards.
 */
#include "CorvanPDFLibraryRaster_Area.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "CorvanPDFLibraryRaster.h"

namespace raster {

namespace {

// The most cells a thread keeps between measurements (a megabyte).
constexpr size_t kKeptCells = size_t{1} << 18;

// Only cells of at most that size are ever given back.
struct KeptCells {
  std::unique_ptr<Cells> cells;
  bool Keepable() const { return cells != nullptr; }
  void Empty() {}
};

}  // namespace

// failures_ holds the count of exceptions already in flight, so the destructor can tell a new
// failure from unwinding that began before the lease.
CellsLease::CellsLease(int width, int rows) : failures_(std::uncaught_exceptions()) {
  // Two cells beyond the width per row, one band deep: width 100 asks for 102 * kBandRows cells.
  const size_t size = (static_cast<size_t>(width) + 2) * static_cast<size_t>(kBandRows);
  // Only a lease within one band and kKeptCells is served from the thread's kept cells and marked
  // to be given back; larger ones get cells of their own that are not kept.
  if (rows <= kBandRows && size <= kKeptCells) {
    own_ = Kept<KeptCells>::Take().cells;
    // With nothing kept, or kept cells that Hold refuses, fresh cells of one band are made.
    if (!own_ || !own_->Hold(width, rows)) own_ = std::make_unique<Cells>(width, kBandRows);
    own_->Narrow(width);
    kept_ = true;
    return;
  }
  own_ = std::make_unique<Cells>(width, rows);
}

// Cells left by a failure are not kept.
CellsLease::~CellsLease() {
  if (kept_ && std::uncaught_exceptions() <= failures_) Kept<KeptCells>::GiveBack({std::move(own_)});
}

void Raster::AddEdge(Pt a, Pt b) {
  if (OverBudget()) return;
  if (!(std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(b.x) && std::isfinite(b.y))) return;
  // A level edge adds no winding.
  if (a.y == b.y) return;
  float dir = 1;
  // Edges are stored top to bottom; dir keeps the sign of one that ran upward.
  if (a.y > b.y) std::swap(a, b), dir = -1;
  if (b.y <= 0 || a.y >= height_) return;
  const double w = width_;
  // Within the rows.
  const double dxdy = (b.x - a.x) / (b.y - a.y);
  // Clipping slides along the line: a = (0, -2), b = (4, 2) gives dxdy 1 and a = (2, 0).
  if (a.y < 0) a = Pt{a.x - a.y * dxdy, 0};
  if (b.y > height_) b = Pt{a.x + (height_ - a.y) * dxdy, static_cast<double>(height_)};
  // Clipping may leave nothing of the edge.
  if (!(a.y < b.y)) return;
  // Cut where it crosses the left side: the part to its left is a
  // winding for whole rows.
  if (a.x < 0 || b.x < 0) {
    if (a.x <= 0 && b.x <= 0) {
      SideCover(leftCover_, a.y, b.y, dir);
      return;
    }
    // The clamp keeps the crossing within the edge despite rounding of the division.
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
    // Wholly at or past the right side, the edge only adds to the rows' closing winding.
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
  // work_ grows by the rows and columns the edge spans, plus two.
  work_ += (b.y - a.y) + std::fabs(b.x - a.x) + 2;
  edges_.push_back(
      Edge{static_cast<float>(a.x), static_cast<float>(a.y), static_cast<float>(b.x), static_cast<float>(b.y), dir});
}

void Raster::SideCover(std::vector<double>& cover, double y0, double y1, float dir) {
  if (!(y0 < y1)) return;
  // Each row gets the signed height of the part inside it: y0 1.5, y1 3.25, dir 1 adds 0.5, 1 and
  // 0.25 to rows 1, 2 and 3.
  const int first = static_cast<int>(std::floor(y0)), end = static_cast<int>(std::ceil(y1));
  work_ += end - first;
  for (int y = std::max(first, 0); y < std::min(end, height_); ++y)
    cover[y] += dir * (std::min<double>(y + 1, y1) - std::max<double>(y, y0));
}

void Raster::CoverInto(uint8_t* data, int stride, bool evenOdd) {
  Bands([&](Cells& cells, int bandTop) {
    // Cells may reach past the last column; only columns inside the width are written.
    const int first = cells.xmin, last = std::min(cells.xmax, width_ - 1);
    for (int y = cells.ymin; y <= cells.ymax; ++y)
      cells.Cover(y, first, last, data + static_cast<size_t>(bandTop + y) * static_cast<size_t>(stride) + first, evenOdd);
  });
}

void MeasureCoverage(const std::vector<Pt>& points, const uint8_t* types, const PixelBox& box, bool evenOdd,
                     uint8_t* data, int32_t stride) {
  Raster raster(box.width, box.height);
  // A glyph's curves flatten to a few lines each.
  raster.Reserve(4 * points.size());
  ForEachFigure(points, types, box.left, box.top, [&](const std::vector<Pt>& figure, bool) {
    // The modulo adds the closing edge from the last point back to the first, as a fill closes a
    // figure.
    for (size_t i = 0; i < figure.size(); ++i) raster.AddEdge(figure[i], figure[(i + 1) % figure.size()]);
  });
  raster.CoverInto(data, stride, evenOdd);
}

void TrimCoverage(PixelBox& box, std::vector<uint8_t>& data, int32_t& stride) {
  // top past the end and bottom at -1 mark that no covered row has been found.
  int32_t top = box.height, bottom = -1, left = box.width, right = -1;
  for (int32_t y = 0; y < box.height; ++y) {
    const uint8_t* row = data.data() + static_cast<size_t>(y) * static_cast<size_t>(stride);
    int32_t first = 0;
    while (first < box.width && row[first] == 0) ++first;
    if (first == box.width) continue;
    int32_t last = box.width - 1;
    while (row[last] == 0) --last;
    top = std::min(top, y), bottom = y;
    left = std::min(left, first), right = std::max(right, last);
  }
  if (bottom < 0) {
    // Covers nothing.
    box.width = box.height = 0;
    data.clear();
    stride = 0;
    return;
  }
  const int32_t width = right - left + 1, height = bottom - top + 1;
  if (width == box.width && height == box.height) return;
  // The new stride rounds the width up to a multiple of 4: width 5 gives 8.
  const int32_t narrowed = (width + 3) & ~3;
  std::vector<uint8_t> trimmed(static_cast<size_t>(narrowed) * static_cast<size_t>(height));
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(trimmed.data() + static_cast<size_t>(y) * static_cast<size_t>(narrowed),
                data.data() + static_cast<size_t>(top + y) * static_cast<size_t>(stride) + left,
                static_cast<size_t>(width));
  data = std::move(trimmed);
  stride = narrowed;
  box = PixelBox{box.left + left, box.top + top, width, height};
}

bool PointsExtent(const std::vector<Pt>& points, Pt& low, Pt& high) {
  // With no points, low stays above high, which CoverageBox reads as empty.
  low = Pt{INFINITY, INFINITY}, high = Pt{-INFINITY, -INFINITY};
  for (const Pt& p : points) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    low = Pt{std::min(low.x, p.x), std::min(low.y, p.y)}, high = Pt{std::max(high.x, p.x), std::max(high.y, p.y)};
  }
  return true;
}

bool CoverageBox(Pt low, Pt high, int32_t maxSide, PixelBox& box) {
  box = PixelBox{};
  if (!(low.x <= high.x && low.y <= high.y)) return true;  // no points
  constexpr double kLimit = 1 << 24;
  // The negated test also turns away NaN.
  if (!(low.x > -kLimit && low.y > -kLimit && high.x < kLimit && high.y < kLimit)) return false;
  // One pixel spare each side: x from 2.3 to 5.7 gives left 1, right 7, width 6.
  const double left = std::floor(low.x) - 1, top = std::floor(low.y) - 1;
  const double right = std::ceil(high.x) + 1, bottom = std::ceil(high.y) + 1;
  if (right - left > maxSide || bottom - top > maxSide) return false;
  box = PixelBox{static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right - left),
                 static_cast<int32_t>(bottom - top)};
  return true;
}

}  // namespace raster
