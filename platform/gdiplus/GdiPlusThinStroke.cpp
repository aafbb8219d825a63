// Thin lines without cairo's stroker. A pen drawn narrower than a couple of
// device pixels is turned, figure by figure, into the outline of its
// stroke (the two sides of the line with their joins, and the caps), and
// that outline's coverage is measured exactly, by area, band by band of
// pixel rows within the visible part of the device. Each band's coverage
// is one A8 mask that the pen's source paints through, so the clip, the
// compositing and a pushed group apply as to any other call.
//
// Coverage is the outline's winding summed over the pixel and taken
// whole at 1: where two figures (or one figure crossing itself) overlap, a
// pixel counts both up to full ink, a fraction of a pixel's difference
// from their union at lines this thin.
#include <algorithm>
#include <cmath>
#include <vector>

#include "GdiPlusObjects.h"

namespace {

// Pens drawn narrower than this many device pixels take this path.
constexpr double kThinStroke = 2.0;
// How far (device pixels) a flattened curve or round join may stray from
// the true one: cairo's own default.
constexpr double kFlatness = 0.1;
// The most segments one curve is cut into.
constexpr int kMaxCurveSteps = 512;
// Rows of pixels measured at a time.
constexpr int kBandRows = 32;
// The most outline edges kept over the visible area, and the most cell
// visits spent on one call: a hostile path of millions of long segments
// draws its first ones and stops there rather than running for minutes.
constexpr size_t kMaxEdges = size_t{1} << 21;
constexpr double kMaxWork = double(1 << 27);
// The widest and tallest visible area measured: more than any image
// surface holds.
constexpr double kMaxSide = 1 << 16;

struct Pt {
  double x, y;
};

// The distance between two points (points here are finite; one beyond
// the range of a square is infinitely far and gives no direction).
double Distance(Pt a, Pt b) { return std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y)); }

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
  explicit Cells(int width)
      : width_(width), stride_(width + 2), words_((stride_ / 64 + 1 + 63) / 64),
        acc_(static_cast<size_t>(stride_) * kBandRows, 0.0f), touched_(static_cast<size_t>(words_) * kBandRows, 0),
        inked_(words_, 0) {}

  int xmin = 0, xmax = -1, ymin = 0, ymax = -1;

  void Begin() { xmin = stride_, xmax = -1, ymin = kBandRows, ymax = -1; }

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
  // pixel first) and empties its cells there.
  void Cover(int y, int first, int last, uint8_t* out) {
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
          out[x - first] = static_cast<uint8_t>(std::min(1.0f, std::fabs(sum)) * 255 + 0.5f);
        }
      } else {
        // No edge in the run: the winding carries across it.
        const uint8_t v = static_cast<uint8_t>(std::min(1.0f, std::fabs(sum)) * 255 + 0.5f);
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

private:
  void Touch(int y, int x0, int x1) {
    xmin = std::min(xmin, x0), xmax = std::max(xmax, x1);
    ymin = std::min(ymin, y), ymax = std::max(ymax, y);
    uint64_t* marks = touched_.data() + static_cast<size_t>(y) * words_;
    for (int run = x0 >> 6; run <= x1 >> 6; ++run) marks[run >> 6] |= uint64_t{1} << (run & 63);
  }

  int width_, stride_, words_;
  std::vector<float> acc_;
  std::vector<uint64_t> touched_, inked_;
};

class ThinStroker {
public:
  ThinStroker(int width, int height, double half, const GpPen& pen, double miterLimit)
      : width_(width), height_(height), half_(half), miterLimit_(miterLimit), leftCover_(height, 0.0),
        rightCover_(height, 0.0) {
    switch (pen.join) {
      case LineJoinRound: join_ = Join::Round; break;
      case LineJoinBevel: join_ = Join::Bevel; break;
      default: join_ = Join::Miter; break;
    }
    switch (pen.startCap) {
      case LineCapRound: cap_ = Cap::Round; break;
      case LineCapSquare: cap_ = Cap::Square; break;
      default: cap_ = Cap::Flat; break;
    }
    // The angle one step of a round join or cap turns through.
    arcStep_ = half_ > kFlatness ? 2 * std::acos(1 - kFlatness / half_) : M_PI;
    cosArcStep_ = std::cos(arcStep_);
  }

  // One figure of distinct successive points (in pixels from the visible
  // rectangle's corner); a figure of one point is a dot.
  void Figure(const std::vector<Pt>& pts, bool closed) {
    if (pts.empty() || OverBudget()) return;
    if (pts.size() == 1) {
      Dot(pts.front());
      return;
    }
    ring_.clear();
    if (closed && pts.size() > 1) {
      Side(pts, true, true);
      EmitRing();
      ring_.clear();
      Side(pts, false, true);
      EmitRing();
      return;
    }
    Side(pts, true, false);
    EndCap(pts[pts.size() - 1], Direction(pts[pts.size() - 2], pts[pts.size() - 1]));
    Side(pts, false, false);
    EndCap(pts[0], Direction(pts[1], pts[0]));
    EmitRing();
  }

  // Paints the coverage, band by band, through the context's source at
  // (left, top) of device space.
  void Paint(cairo_t* cr, int left, int top) {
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
    Cells cells(width_);
    std::vector<uint8_t> mask;
    std::vector<size_t> active;
    for (int bandTop = 0; bandTop < height_; bandTop += kBandRows) {
      const int bandBottom = std::min(height_, bandTop + kBandRows);
      const size_t band = static_cast<size_t>(bandTop / kBandRows);
      for (uint32_t k = firstOfBand[band]; k < firstOfBand[band + 1]; ++k) active.push_back(order[k]);
      cells.Begin();
      for (int y = bandTop; y < bandBottom; ++y) {
        if (leftCover_[y] != 0) cells.Add(y - bandTop, 0, static_cast<float>(leftCover_[y]));
        if (rightCover_[y] != 0) cells.Add(y - bandTop, width_, static_cast<float>(rightCover_[y]));
      }
      for (size_t i : active) {
        const Edge& e = edges_[i];
        const double y0 = std::max<double>(e.y0, bandTop), y1 = std::min<double>(e.y1, bandBottom);
        if (!(y0 < y1)) continue;
        const double dxdy = (e.x1 - e.x0) / (static_cast<double>(e.y1) - e.y0);
        const double x0 = e.x0 + (y0 - e.y0) * dxdy, x1 = e.x0 + (y1 - e.y0) * dxdy;
        cells.Line(std::clamp(x0, 0.0, double(width_)), y0 - bandTop, std::clamp(x1, 0.0, double(width_)), y1 - bandTop,
                   e.dir);
      }
      std::erase_if(active, [&](size_t i) { return edges_[i].y1 <= bandBottom; });
      if (cells.xmax < cells.xmin) continue;
      const int first = cells.xmin, last = std::min(cells.xmax, width_ - 1);
      if (last < first) {
        cells.Clear();
        continue;
      }
      const int maskWidth = last - first + 1, rows = cells.ymax - cells.ymin + 1;
      const int maskStride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, maskWidth);
      mask.assign(static_cast<size_t>(maskStride) * rows, 0);
      for (int y = cells.ymin; y <= cells.ymax; ++y)
        cells.Cover(y, first, last, mask.data() + static_cast<size_t>(y - cells.ymin) * maskStride);
      // The mask is painted in pieces of inked runs (a gap of one run
      // stays within a piece): a band across a ring paints its two sides,
      // not the inside. A piece starts at a whole word of the mask.
      for (int run = first >> 6; run <= last >> 6;) {
        if (!cells.Inked(run)) {
          ++run;
          continue;
        }
        int end = run;
        while (end + 1 <= last >> 6 && (cells.Inked(end + 1) || (end + 2 <= last >> 6 && cells.Inked(end + 2)))) ++end;
        const int from = first + ((std::max(first, run << 6) - first) & ~3);
        const int to = std::min(last, (end << 6) + 63);
        cairo_surface_t* surface = cairo_image_surface_create_for_data(mask.data() + (from - first), CAIRO_FORMAT_A8,
                                                                       to - from + 1, rows, maskStride);
        cairo_mask_surface(cr, surface, left + from, top + bandTop + cells.ymin);
        cairo_surface_destroy(surface);
        run = end + 1;
      }
      cells.Clear();
    }
  }

private:
  enum class Join { Miter, Round, Bevel };
  enum class Cap { Flat, Square, Round };

  static Pt Direction(Pt a, Pt b) {
    const double length = Distance(a, b);
    return length > 0 && std::isfinite(length) ? Pt{(b.x - a.x) / length, (b.y - a.y) / length} : Pt{1, 0};
  }

  bool OverBudget() const { return edges_.size() >= kMaxEdges || work_ > kMaxWork; }

  void Add(Pt p) { ring_.push_back(p); }

  // The side of the line to the left of travel (the normal turned a
  // quarter from the direction towards +y from +x), forwards or backwards
  // along the points, with its joins; a closed figure's side is a ring.
  void Side(const std::vector<Pt>& pts, bool forward, bool closed) {
    const size_t n = pts.size();
    auto at = [&](size_t i) { return forward ? pts[i] : pts[n - 1 - i]; };
    if (!closed) {
      Pt d = Direction(at(0), at(1));
      double length = Distance(at(0), at(1));
      Add(Pt{at(0).x - d.y * half_, at(0).y + d.x * half_});
      for (size_t i = 1; i + 1 < n; ++i) {
        const Pt out = Direction(at(i), at(i + 1));
        const double lengthOut = Distance(at(i), at(i + 1));
        JoinAt(at(i), d, out, length, lengthOut, forward);
        d = out;
        length = lengthOut;
      }
      Add(Pt{at(n - 1).x - d.y * half_, at(n - 1).y + d.x * half_});
      return;
    }
    for (size_t i = 0; i < n; ++i) {
      const Pt prev = at((i + n - 1) % n), p = at(i), next = at((i + 1) % n);
      JoinAt(p, Direction(prev, p), Direction(p, next), Distance(prev, p), Distance(p, next), forward);
    }
  }

  // The join at p between the segment coming in along a and the one going
  // out along b, on the left of travel.
  void JoinAt(Pt p, Pt a, Pt b, double lengthIn, double lengthOut, bool forward) {
    const double h = half_;
    const Pt na{-a.y, a.x}, nb{-b.y, b.x};
    const double cross = a.x * b.y - a.y * b.x, dot = a.x * b.x + a.y * b.y;
    if (cross == 0 && dot > 0) {
      Add(Pt{p.x + na.x * h, p.y + na.y * h});
      return;
    }
    const bool inner = cross > 0 || (cross == 0 && !forward);
    if (inner) {
      // Where the two sides meet, when that is near enough to p not to
      // fold the side back over a short segment; else through p itself
      // (the overlap there winds twice and counts once).
      if (dot > -0.99) {
        const double reach = h * std::fabs(cross) / (1 + dot);
        if (reach <= 0.5 * std::min(lengthIn, lengthOut)) {
          const double k = h / (1 + dot);
          Add(Pt{p.x + (na.x + nb.x) * k, p.y + (na.y + nb.y) * k});
          return;
        }
      }
      Add(Pt{p.x + na.x * h, p.y + na.y * h});
      Add(p);
      Add(Pt{p.x + nb.x * h, p.y + nb.y * h});
      return;
    }
    Add(Pt{p.x + na.x * h, p.y + na.y * h});
    switch (join_) {
      case Join::Round: {
        // The normal turns clockwise (towards -y from +x) from na to nb.
        // (Most joins of a long polyline turn less than one step.)
        const double angle = dot >= cosArcStep_ ? 0 : std::atan2(std::fabs(cross), dot);
        const int steps = std::clamp(static_cast<int>(std::ceil(angle / arcStep_)), 1, 64);
        for (int j = 1; j < steps; ++j) {
          const double phi = -angle * j / steps, c = std::cos(phi), s = std::sin(phi);
          Add(Pt{p.x + (na.x * c - na.y * s) * h, p.y + (na.x * s + na.y * c) * h});
        }
        break;
      }
      case Join::Miter:
        // As cairo decides: the miter stays when its length over the width
        // is within the limit.
        if (dot > -1 && 2 <= miterLimit_ * miterLimit_ * (1 + dot)) {
          const double k = h / (1 + dot);
          Add(Pt{p.x + (na.x + nb.x) * k, p.y + (na.y + nb.y) * k});
        }
        break;
      case Join::Bevel: break;
    }
    Add(Pt{p.x + nb.x * h, p.y + nb.y * h});
  }

  // The cap at the end e of a line that arrives along d, from its left
  // side over to its right side.
  void EndCap(Pt e, Pt d) {
    const double h = half_;
    const Pt n{-d.y, d.x};
    switch (cap_) {
      case Cap::Flat: break;
      case Cap::Square:
        Add(Pt{e.x + (n.x + d.x) * h, e.y + (n.y + d.y) * h});
        Add(Pt{e.x + (d.x - n.x) * h, e.y + (d.y - n.y) * h});
        break;
      case Cap::Round: {
        const int steps = std::clamp(static_cast<int>(std::ceil(M_PI / arcStep_)), 2, 64);
        for (int j = 1; j < steps; ++j) {
          const double phi = M_PI * j / steps, c = std::cos(phi), s = std::sin(phi);
          Add(Pt{e.x + (n.x * c + d.x * s) * h, e.y + (n.y * c + d.y * s) * h});
        }
        break;
      }
    }
  }

  // A figure of no length: a disc under round caps, a square along the
  // axes under square ones, nothing under flat ones.
  void Dot(Pt p) {
    ring_.clear();
    const double h = half_;
    if (cap_ == Cap::Square) {
      // Wound as an outline (see Side) winds: clockwise with +y up.
      ring_ = {{p.x - h, p.y + h}, {p.x + h, p.y + h}, {p.x + h, p.y - h}, {p.x - h, p.y - h}};
    } else if (cap_ == Cap::Round) {
      const int steps = std::clamp(static_cast<int>(std::ceil(2 * M_PI / arcStep_)), 4, 128);
      for (int j = 0; j < steps; ++j) {
        const double phi = -2 * M_PI * j / steps;
        ring_.push_back(Pt{p.x + std::cos(phi) * h, p.y + std::sin(phi) * h});
      }
    }
    EmitRing();
  }

  void EmitRing() {
    const size_t n = ring_.size();
    for (size_t i = 0; i < n; ++i) AddEdge(ring_[i], ring_[(i + 1) % n]);
    ring_.clear();
  }

  // Keeps the part of the edge that can change a visible pixel: within the
  // rows, and left of the right side; a part left of the left side only
  // adds its winding to whole rows.
  void AddEdge(Pt a, Pt b) {
    if (OverBudget()) return;
    if (!(std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(b.x) && std::isfinite(b.y))) return;
    if (a.y == b.y) return;
    float dir = 1;
    if (a.y > b.y) std::swap(a, b), dir = -1;
    if (b.y <= 0 || a.y >= height_) return;
    const double w = width_;
    // Within the rows.
    const double dxdy = (b.x - a.x) / (b.y - a.y);
    if (a.y < 0) a = Pt{a.x - a.y * dxdy, 0};
    if (b.y > height_) b = Pt{a.x + (height_ - a.y) * dxdy, static_cast<double>(height_)};
    if (!(a.y < b.y)) return;
    // Cut where it crosses the left side: the part to its left is a
    // winding for whole rows.
    if (a.x < 0 || b.x < 0) {
      if (a.x <= 0 && b.x <= 0) {
        SideCover(leftCover_, a.y, b.y, dir);
        return;
      }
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
    work_ += (b.y - a.y) + std::fabs(b.x - a.x) + 2;
    edges_.push_back(
        Edge{static_cast<float>(a.x), static_cast<float>(a.y), static_cast<float>(b.x), static_cast<float>(b.y), dir});
  }

  void SideCover(std::vector<double>& cover, double y0, double y1, float dir) {
    if (!(y0 < y1)) return;
    const int first = static_cast<int>(std::floor(y0)), end = static_cast<int>(std::ceil(y1));
    work_ += end - first;
    for (int y = std::max(first, 0); y < std::min(end, height_); ++y)
      cover[y] += dir * (std::min<double>(y + 1, y1) - std::max<double>(y, y0));
  }

  int width_, height_;
  double half_, miterLimit_, arcStep_ = M_PI, cosArcStep_ = -1;
  Join join_ = Join::Miter;
  Cap cap_ = Cap::Flat;
  std::vector<Pt> ring_;
  std::vector<Edge> edges_;
  std::vector<double> leftCover_, rightCover_;  // windings of the parts beside the area, by row
  double work_ = 0;
};

// Appends the curve from p0 over the control points to p3 as lines.
void FlattenCurve(std::vector<Pt>& pts, Pt p0, Pt p1, Pt p2, Pt p3) {
  const double ddx = std::max(std::fabs(p0.x - 2 * p1.x + p2.x), std::fabs(p1.x - 2 * p2.x + p3.x));
  const double ddy = std::max(std::fabs(p0.y - 2 * p1.y + p2.y), std::fabs(p1.y - 2 * p2.y + p3.y));
  const double steps = std::ceil(std::sqrt(0.75 * std::hypot(ddx, ddy) / kFlatness));
  const int n = std::isfinite(steps) ? static_cast<int>(std::clamp(steps, 1.0, double(kMaxCurveSteps))) : 1;
  for (int i = 1; i <= n; ++i) {
    const double t = static_cast<double>(i) / n, u = 1 - t;
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    pts.push_back(Pt{a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y});
  }
}

}  // namespace

bool DrawThinStroke(GpGraphics& g, const GpPen& pen, const GpPath& path) {
  cairo_t* cr = g.cr;
  const double scale = PageScale(g);
  const double width = cairo_get_line_width(cr) * scale;
  if (g.vector || g.compositing != CompositingModeSourceOver || cairo_get_antialias(cr) == CAIRO_ANTIALIAS_NONE ||
      !(width > 0 && width < kThinStroke) || !pen.dashes.empty() || pen.startCap != pen.endCap ||
      pen.startCap == LineCapTriangle)
    return false;
  const size_t n = std::min(path.points.size(), path.types.size());
  if (n == 0) return false;
  const cairo_matrix_t device = DeviceMatrix(g);
  // The device points, and their box.
  std::vector<Pt> points(n);
  double x1 = INFINITY, y1 = INFINITY, x2 = -INFINITY, y2 = -INFINITY;
  for (size_t i = 0; i < n; ++i) {
    double x = path.points[i].X, y = path.points[i].Y;
    cairo_matrix_transform_point(&device, &x, &y);
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    points[i] = Pt{x, y};
    x1 = std::min(x1, x), y1 = std::min(y1, y), x2 = std::max(x2, x), y2 = std::max(y2, y);
  }
  // Miter joins reach at most half the limit times the width past the
  // path, caps a width.
  const double pad = width * std::max(cairo_get_miter_limit(cr) / 2, 1.0) + width + 1;
  const TDeviceBox box{x1 - pad, y1 - pad, x2 + pad, y2 + pad};
  BeginClippedPaint(g, box);
  // The visible part of the box, in whole pixels.
  cairo_save(cr);
  cairo_identity_matrix(cr);
  double cx1, cy1, cx2, cy2;
  cairo_clip_extents(cr, &cx1, &cy1, &cx2, &cy2);
  const double left = std::max(std::floor(cx1), std::floor(box.x1)),
               top = std::max(std::floor(cy1), std::floor(box.y1));
  const double right = std::min(std::ceil(cx2), std::ceil(box.x2)),
               bottom = std::min(std::ceil(cy2), std::ceil(box.y2));
  if (left < right && top < bottom && right - left <= kMaxSide && bottom - top <= kMaxSide) {
    ThinStroker stroker(static_cast<int>(right - left), static_cast<int>(bottom - top), width / 2, pen,
                        cairo_get_miter_limit(cr));
    std::vector<Pt> figure;
    bool closed = false, drawn = false;  // drawn: the figure has a segment, if only of no length
    auto finish = [&] {
      if (drawn) stroker.Figure(figure, closed);
      figure.clear();
      closed = false;
      drawn = false;
    };
    auto lineTo = [&](Pt p) {
      drawn = true;
      const Pt local{p.x - left, p.y - top};
      if (figure.empty() || !(Distance(local, figure.back()) <= 1e-9)) figure.push_back(local);
    };
    // After a close, a figure without a start of its own begins where the
    // closed one began.
    bool restart = false;
    Pt restartAt{0, 0};
    for (size_t i = 0; i < n; ++i) {
      const BYTE type = path.types[i] & kPathTypeMask;
      if (figure.empty() && type != kPathTypeStart && restart) figure.push_back(restartAt);
      if (type == kPathTypeStart || figure.empty()) {
        finish();
        figure.push_back(Pt{points[i].x - left, points[i].y - top});
      } else if (type == kPathTypeBezier && i + 2 < n) {
        std::vector<Pt> curve;
        FlattenCurve(curve, Pt{figure.back().x + left, figure.back().y + top}, points[i], points[i + 1], points[i + 2]);
        for (const Pt& p : curve) lineTo(p);
        i += 2;
      } else {
        lineTo(points[i]);
      }
      if (path.types[i] & kPathTypeCloseSubpath) {
        restartAt = figure.front();
        restart = true;
        if (figure.size() > 1 && Distance(figure.back(), restartAt) < 1e-9) figure.pop_back();
        closed = true;
        finish();
      }
    }
    finish();
    // The source is the pen's, as SetPen left it.
    stroker.Paint(cr, static_cast<int>(left), static_cast<int>(top));
  }
  cairo_restore(cr);
  FinishGraphics(g, box);
  return true;
}
