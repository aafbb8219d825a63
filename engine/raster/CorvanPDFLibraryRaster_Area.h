// Coverage of an outline measured exactly, by area: the outline's edges
// within a rectangle of pixels, and the winding they leave over each pixel,
// band by band of pixel rows. Path fills, thin strokes and glyph masks are
// measured this way.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "CorvanPDFLibraryRaster.h"
#include "CorvanPDFLibraryRaster_Kept.h"

namespace raster {

// Rows of pixels measured at a time.
constexpr int kBandRows = 32;
// The most outline edges kept over the visible area, and the most cell
// visits spent on one call: a hostile path of millions of long segments
// draws its first ones and stops there rather than running for minutes.
constexpr size_t kMaxEdges = size_t{1} << 21;
constexpr double kMaxWork = double(1 << 27);

// An outline edge within the visible rectangle, top to bottom, in pixels
// from its top left corner; dir is +1 for an edge that ran downwards.
struct Edge {
  float x0, y0, x1, y1, dir;
};

// The cells of a band of pixel rows: each holds the winding of the area
// that edges add to its left part, and the cell after it the rest of that
// area, so that a running sum along a row is the winding over each pixel.
// Runs of 64 cells that no edge touched are marked, so that the sums
// step over them.
class Cells {
public:
  explicit Cells(int width, int rows = kBandRows)
      : width_(width), stride_(width + 2), words_((stride_ / 64 + 1 + 63) / 64), rows_(rows),
        acc_(static_cast<size_t>(stride_) * rows, 0.0f), touched_(static_cast<size_t>(words_) * rows, 0),
        inked_(words_, 0) {}

  int xmin = 0, xmax = -1, ymin = 0, ymax = -1;

  // Whether these cells hold a band of width pixels and rows rows.
  bool Hold(int width, int rows) const { return width + 2 <= stride_ && rows <= rows_; }
  // Serves bands of width pixels from now on (within what the cells hold;
  // every cell is empty between bands).
  void Narrow(int width) { width_ = width; }

  void Begin() { xmin = stride_, xmax = -1, ymin = rows_, ymax = -1; }

  void Add(int y, int x, float v) {
    acc_[static_cast<size_t>(y) * stride_ + x] += v;
    Touch(y, x, x);
  }

  // Adds the area of the edge from (x0, y0) down to (x1, y1) (rows of the
  // band, y0 < y1; x within the width), of winding dir.
  void Line(double x0, double y0, double x1, double y1, double dir) {
    const double dxdy = (x1 - x0) / (y1 - y0);
    double x = x0;
    const int first = static_cast<int>(std::floor(y0)), end = static_cast<int>(std::ceil(y1));
    for (int y = first; y < end; ++y) {
      float* row = acc_.data() + static_cast<size_t>(y) * stride_;
      const double dy = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
      // Within the row's cells, whatever the rounding of the steps.
      const double xnext = std::clamp(x + dxdy * dy, 0.0, double(width_));
      const double d = dy * dir;
      const double xa = std::min(x, xnext), xb = std::max(x, xnext);
      const double xaFloor = std::floor(xa), xbCeil = std::ceil(xb);
      const int ia = static_cast<int>(xaFloor), ib = static_cast<int>(xbCeil);
      Touch(y, ia, ib + 1);
      if (ib <= ia + 1) {
        const double mid = 0.5 * (x + xnext) - xaFloor;
        row[ia] += static_cast<float>(d - d * mid);
        row[ia + 1] += static_cast<float>(d * mid);
      } else {
        // The cells the edge crosses within the row share its area as a
        // ramp: a triangle in the first and last, a constant step between.
        const double s = 1 / (xb - xa);
        const double fa = xa - xaFloor;
        const double a0 = 0.5 * s * (1 - fa) * (1 - fa);
        const double fb = xb - xbCeil + 1;
        const double am = 0.5 * s * fb * fb;
        row[ia] += static_cast<float>(d * a0);
        if (ib == ia + 2) {
          row[ia + 1] += static_cast<float>(d * (1 - a0 - am));
        } else {
          const double a1 = s * (1.5 - fa);
          row[ia + 1] += static_cast<float>(d * (a1 - a0));
          for (int xi = ia + 2; xi < ib - 1; ++xi) row[xi] += static_cast<float>(d * s);
          const double a2 = a1 + (ib - ia - 3) * s;
          row[ib - 1] += static_cast<float>(d * (1 - a2 - am));
        }
        row[ib] += static_cast<float>(d * am);
      }
      x = xnext;
    }
  }

  // Writes the row's coverage of pixels first .. last to out (out[0] is
  // pixel first) and empties its cells there. The winding over a pixel
  // counts whole at 1 or, by the even-odd rule, folds at every 2.
  void Cover(int y, int first, int last, uint8_t* out, bool evenOdd = false) {
    float* row = acc_.data() + static_cast<size_t>(y) * stride_;
    const uint64_t* marks = touched_.data() + static_cast<size_t>(y) * words_;
    float sum = 0;
    for (int x = first; x <= last;) {
      const int run = x >> 6, runEnd = std::min(last, (run << 6) + 63);
      if (marks[run >> 6] >> (run & 63) & 1) {
        inked_[run >> 6] |= uint64_t{1} << (run & 63);
        for (; x <= runEnd; ++x) {
          sum += row[x];
          row[x] = 0;
          out[x - first] = Level(sum, evenOdd);
        }
      } else {
        // No edge in the run: the winding carries across it.
        const uint8_t v = Level(sum, evenOdd);
        if (v) {
          std::fill(out + (x - first), out + (runEnd + 1 - first), v);
          inked_[run >> 6] |= uint64_t{1} << (run & 63);
        }
        x = runEnd + 1;
      }
    }
    // Cells past the last pixel (edges at the right side add there).
    for (int x = last + 1; x <= std::min(xmax, stride_ - 1); ++x) row[x] = 0;
  }

  // Whether Cover wrote ink in the run of 64 pixels (this band).
  bool Inked(int run) const { return inked_[run >> 6] >> (run & 63) & 1; }

  // Forgets the band's marks (its cells are empty again after Cover).
  void Clear() {
    std::fill(inked_.begin(), inked_.end(), 0);
    if (ymax >= ymin) {
      std::fill(touched_.begin() + static_cast<ptrdiff_t>(ymin) * words_,
                touched_.begin() + static_cast<ptrdiff_t>(ymax + 1) * words_, 0);
      // Rows never covered (all their cells past the last pixel).
      if (xmin > std::min(xmax, width_ - 1))
        for (int y = ymin; y <= ymax; ++y)
          std::fill_n(acc_.begin() + static_cast<ptrdiff_t>(y) * stride_ + xmin, xmax - xmin + 1, 0.0f);
    }
  }

  // The coverage byte of a winding: whole at 1 or, by the even-odd rule,
  // folded at every 2.
  static uint8_t Level(float winding, bool evenOdd) {
    float a = std::fabs(winding);
    if (evenOdd) {
      a -= 2 * std::floor(a / 2);
      if (a > 1) a = 2 - a;
    }
    return static_cast<uint8_t>(std::min(1.0f, a) * 255 + 0.5f);
  }

private:

  void Touch(int y, int x0, int x1) {
    xmin = std::min(xmin, x0), xmax = std::max(xmax, x1);
    ymin = std::min(ymin, y), ymax = std::max(ymax, y);
    uint64_t* marks = touched_.data() + static_cast<size_t>(y) * words_;
    for (int run = x0 >> 6; run <= x1 >> 6; ++run) marks[run >> 6] |= uint64_t{1} << (run & 63);
  }

  int width_, stride_, words_, rows_;
  std::vector<float> acc_;
  std::vector<uint64_t> touched_, inked_;
};

// Cells for one measurement: the thread's kept cells when they are free and
// large enough (made or grown up to a bound), else cells of its own. Every
// cell is empty again after a measurement; one that a failure cut short
// leaves its cells to go.
class CellsLease {
public:
  CellsLease(int width, int rows);
  ~CellsLease();
  CellsLease(const CellsLease&) = delete;
  CellsLease& operator=(const CellsLease&) = delete;
  Cells& Get() { return *own_; }

private:
  std::unique_ptr<Cells> own_;
  bool kept_ = false;
  int failures_ = 0;
};

// The storage of one raster: its edges and the windings beside its area,
// kept by the thread while they stay small (a page-sized fill's go).
struct RasterStore {
  static constexpr size_t kKeptEdges = size_t{1} << 14, kKeptRows = size_t{1} << 14;
  std::vector<Edge> edges;
  std::vector<double> leftCover, rightCover;
  bool Keepable() const { return edges.capacity() <= kKeptEdges && leftCover.capacity() <= kKeptRows; }
  void Empty() { edges.clear(); }
};

// The edges of an outline over a width x height rectangle of pixels.
class Raster {
public:
  Raster(int width, int height) : width_(width), height_(height) {
    const size_t rows = static_cast<size_t>(std::max(height, 0));
    leftCover_.assign(rows, 0.0);
    rightCover_.assign(rows, 0.0);
  }
  Raster(const Raster&) = delete;
  Raster& operator=(const Raster&) = delete;

  // Keeps the part of the edge from a to b (pixels from the rectangle's
  // corner) that can change a pixel; edges past the work bound are dropped.
  void AddEdge(Pt a, Pt b);

  bool OverBudget() const { return edges_.size() >= kMaxEdges || work_ > kMaxWork; }

  // Room for count edges (within the edge bound).
  void Reserve(size_t count) { edges_.reserve(std::min(count, kMaxEdges)); }

  // Measures band after band of rows; paint(cells, bandTop) is called for
  // each band that holds coverage, with the pixels bandTop + cells.ymin ..
  // bandTop + cells.ymax and cells.xmin .. min(cells.xmax, width - 1) to
  // cover, and the band's cells are emptied after it.
  template <typename Band>
  void Bands(Band&& paint) {
    if (height_ <= 0 || width_ <= 0) return;
    CellsLease lease(width_, std::min(height_, kBandRows));
    Cells& cells = lease.Get();
    // Measures the rows bandTop .. bandBottom - 1 over the edges that
    // forEdges(add) hands to add, in their order, and paints them.
    auto measure = [&](int bandTop, int bandBottom, auto&& forEdges) {
      cells.Begin();
      for (int y = bandTop; y < bandBottom; ++y) {
        if (leftCover_[y] != 0) cells.Add(y - bandTop, 0, static_cast<float>(leftCover_[y]));
        if (rightCover_[y] != 0) cells.Add(y - bandTop, width_, static_cast<float>(rightCover_[y]));
      }
      forEdges([&](const Edge& e) {
        const double y0 = std::max<double>(e.y0, bandTop), y1 = std::min<double>(e.y1, bandBottom);
        if (!(y0 < y1)) return;
        const double dxdy = (e.x1 - e.x0) / (static_cast<double>(e.y1) - e.y0);
        const double x0 = e.x0 + (y0 - e.y0) * dxdy, x1 = e.x0 + (y1 - e.y0) * dxdy;
        cells.Line(std::clamp(x0, 0.0, double(width_)), y0 - bandTop, std::clamp(x1, 0.0, double(width_)),
                   y1 - bandTop, e.dir);
      });
      if (cells.xmax < cells.xmin) return;
      if (std::min(cells.xmax, width_ - 1) >= cells.xmin) paint(cells, bandTop);
      cells.Clear();
    };
    if (height_ <= kBandRows) {
      // One band (a glyph's mask): its edges are all the edges, in order.
      measure(0, height_, [&](auto&& add) {
        for (const Edge& e : edges_) add(e);
      });
      return;
    }
    // The edges by the band they begin in.
    const size_t bands = static_cast<size_t>(height_ + kBandRows - 1) / kBandRows;
    std::vector<uint32_t> firstOfBand(bands + 1, 0), order(edges_.size());
    auto bandOf = [](const Edge& e) { return static_cast<size_t>(std::max(e.y0, 0.0f)) / kBandRows; };
    for (const Edge& e : edges_) ++firstOfBand[std::min(bandOf(e), bands - 1) + 1];
    for (size_t b = 0; b < bands; ++b) firstOfBand[b + 1] += firstOfBand[b];
    {
      std::vector<uint32_t> fill(firstOfBand.begin(), firstOfBand.end() - 1);
      for (size_t i = 0; i < edges_.size(); ++i)
        order[fill[std::min(bandOf(edges_[i]), bands - 1)]++] = static_cast<uint32_t>(i);
    }
    std::vector<size_t> active;
    for (int bandTop = 0; bandTop < height_; bandTop += kBandRows) {
      const int bandBottom = std::min(height_, bandTop + kBandRows);
      const size_t band = static_cast<size_t>(bandTop / kBandRows);
      for (uint32_t k = firstOfBand[band]; k < firstOfBand[band + 1]; ++k) active.push_back(order[k]);
      measure(bandTop, bandBottom, [&](auto&& add) {
        for (size_t i : active) add(edges_[i]);
      });
      std::erase_if(active, [&](size_t i) { return edges_[i].y1 <= bandBottom; });
    }
  }

  // Writes the coverage of every pixel to the rectangle's A8 rows (which
  // hold zeros where nothing is written).
  void CoverInto(uint8_t* data, int stride, bool evenOdd);

private:
  void SideCover(std::vector<double>& cover, double y0, double y1, float dir);

  int width_, height_;
  KeptLease<RasterStore> store_;
  std::vector<Edge>& edges_ = store_.Get().edges;
  // Windings of the parts beside the area, by row.
  std::vector<double>& leftCover_ = store_.Get().leftCover;
  std::vector<double>& rightCover_ = store_.Get().rightCover;
  double work_ = 0;
};

}  // namespace raster
