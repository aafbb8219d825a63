// Thin lines without cairo's stroker. A pen drawn narrower than a couple of
// device pixels is turned, figure by figure, into the outline of its
// stroke (the two sides of the line with their joins, and the caps), and
// that outline's coverage is measured exactly, by area, band by band of
// pixel rows within the visible part of the device. Each band's coverage
// is one A8 mask that the caller paints the pen's source through, so the
// clip, the compositing and a pushed group apply as to any other call.
//
// Coverage is the outline's winding summed over the pixel and taken
// whole at 1: where two figures (or one figure crossing itself) overlap, a
// pixel counts both up to full ink, a fraction of a pixel's difference
// from their union at lines this thin.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <vector>

#include "CorvanPDFLibraryRaster_Area.h"
#include "CorvanPDFLibraryRaster_Kept.h"

namespace raster {

namespace {

std::atomic<uint64_t> pixelsMeasured{0};

// A box of a stroke, in pixels from the visible rectangle's corner.
struct Box {
  double x0, y0, x1, y1;
};

// The most boxes one stroke gathers (a hostile path of millions of lines
// draws its first ones), and the most work their coverage may take before
// the outline is measured instead.
constexpr size_t kMaxBoxes = size_t{1} << 19;
constexpr double kMaxBoxWork = double(1 << 26);

// The storage of the boxes' coverage, kept by the thread while it stays
// small: a page of rules stroked one by one then allocates nothing a line.
struct BoxStore {
  static constexpr size_t kKept = size_t{1} << 16;
  std::vector<Box> boxes;
  std::vector<uint8_t> marked, mask;
  std::vector<uint32_t> firstOfRow, order, fill;
  std::vector<double> step;
  std::vector<int> breaks;
  std::vector<size_t> active;
  std::vector<float> sums;
  bool Keepable() const {
    return boxes.capacity() <= kKept && marked.capacity() <= kKept && mask.capacity() <= kKept &&
           firstOfRow.capacity() <= kKept && order.capacity() <= kKept && fill.capacity() <= kKept &&
           step.capacity() <= kKept && breaks.capacity() <= kKept && active.capacity() <= kKept &&
           sums.capacity() <= kKept;
  }
  void Empty() { boxes.clear(); }
};

class ThinStroker {
public:
  // With boxes, the stroker only gathers the boxes of figures made of
  // upright and level lines (see Box) and fails on any other figure;
  // without, it measures the outline.
  ThinStroker(int width, int height, const ThinPen& pen, std::vector<Box>* boxes = nullptr)
      : width_(width), height_(height), boxes_(boxes), half_(pen.half), miterLimit_(pen.miterLimit), join_(pen.join),
        cap_(pen.cap), line_(pen.line) {
    if (!boxes_) raster_.emplace(width, height);
    // The angle one step of a round join or cap turns through.
    arcStep_ = half_ > kFlatness ? 2 * std::acos(1 - kFlatness / half_) : M_PI;
    cosArcStep_ = std::cos(arcStep_);
  }

  // One figure of distinct successive points (in pixels from the visible
  // rectangle's corner); a figure of one point is a dot.
  void Figure(const std::vector<Pt>& pts, bool closed) {
    if (pts.empty() || OverBudget()) return;
    if (line_ == ThinLine::Hairline) {
      HairlineFigure(pts, closed);
      return;
    }
    if (line_ == ThinLine::Upright && UprightFigure(pts, closed)) return;
    if (boxes_) {
      if (line_ != ThinLine::Measured || !MeasuredBoxes(pts, closed)) failed_ = true;
      return;
    }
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

  // Hands the coverage, band by band, to paint at (left, top) of device
  // space.
  // Whether a figure could not be taken as boxes.
  bool Failed() const { return failed_; }

  void Paint(const MaskPiece& paint, int left, int top) {
    std::vector<uint8_t> mask;
    raster_->Bands([&](Cells& cells, int bandTop) {
      const int first = cells.xmin, last = std::min(cells.xmax, width_ - 1);
      const int maskWidth = last - first + 1, rows = cells.ymax - cells.ymin + 1;
      const int maskStride = (maskWidth + 3) & ~3;
      pixelsMeasured.fetch_add(static_cast<uint64_t>(maskWidth) * static_cast<uint64_t>(rows), std::memory_order_relaxed);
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
        paint(mask.data() + (from - first), to - from + 1, rows, maskStride, left + from, top + bandTop + cells.ymin);
        run = end + 1;
      }
    });
  }

private:
  using Join = LineJoin;
  using Cap = LineCap;

  static Pt Direction(Pt a, Pt b) {
    const double length = Distance(a, b);
    return length > 0 && std::isfinite(length) ? Pt{(b.x - a.x) / length, (b.y - a.y) / length} : Pt{1, 0};
  }

  bool OverBudget() const { return boxes_ ? failed_ || boxes_->size() >= kMaxBoxes : raster_->OverBudget(); }

  // Whole pixels: columns x0 .. x1 - 1 of rows y0 .. y1 - 1, kept within the
  // raster (a row or column beyond it by a pixel still bounds the edges).
  // Wound as the outlines are, so that overlaps add up to full ink.
  void Pixels(double x0, double y0, double x1, double y1) {
    x0 = std::max(x0, -1.0), y0 = std::max(y0, -1.0);
    x1 = std::min(x1, static_cast<double>(width_) + 1), y1 = std::min(y1, static_cast<double>(height_) + 1);
    if (!(x0 < x1 && y0 < y1)) return;
    if (boxes_) {
      boxes_->push_back(Box{x0, y0, x1, y1});
      return;
    }
    ring_ = {{x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}};
    EmitRing();
  }

  // The pixels a line of no width passes through, row by row: in each row
  // from the column where it enters to the one before where it leaves
  // (that one begins the next row), the last row to its end.
  void HairlineSegment(Pt a, Pt b) {
    if (a.y > b.y) std::swap(a, b);
    const double top = std::floor(a.y), bottom = std::floor(b.y);
    const double x0 = std::floor(a.x), x1 = std::floor(b.x);
    if (!std::isfinite(top) || !std::isfinite(bottom) || !std::isfinite(x0) || !std::isfinite(x1)) return;
    if (top == bottom) {
      Pixels(std::min(x0, x1), top, std::max(x0, x1) + 1, top + 1);
      return;
    }
    if (a.x == b.x) {
      Pixels(x0, top, x0 + 1, bottom + 1);
      return;
    }
    const double dxdy = (b.x - a.x) / (b.y - a.y);
    const double first = std::max(top, -1.0), last = std::min(bottom, static_cast<double>(height_));
    double xa = first == top ? x0 : std::floor(a.x + (first - a.y) * dxdy);
    for (double y = first; y <= last && !OverBudget(); ++y) {
      const bool rising = x0 <= x1;
      const double xb = y < bottom ? std::floor(a.x + (y + 1 - a.y) * dxdy) : rising ? x1 + 1 : x1 - 1;
      if (xa == xb)
        Pixels(xa, y, xa + 1, y + 1);
      else if (rising)
        Pixels(xa, y, xb, y + 1);
      else
        Pixels(xb + 1, y, xa + 1, y + 1);
      xa = xb;
    }
  }

  void HairlineFigure(const std::vector<Pt>& pts, bool closed) {
    if (pts.size() == 1) {
      Pixels(std::floor(pts[0].x), std::floor(pts[0].y), std::floor(pts[0].x) + 1, std::floor(pts[0].y) + 1);
      return;
    }
    for (size_t i = 0; i + 1 < pts.size() && !OverBudget(); ++i) HairlineSegment(pts[i], pts[i + 1]);
    if (closed && pts.size() > 2) HairlineSegment(pts.back(), pts.front());
  }

  // A figure of upright and level lines only, each in whole pixels: its
  // sides moved to the nearest pixel edges, one pixel apart at least;
  // joins and square or round caps reach half the pen beyond the ends.
  // False (nothing drawn) for a figure with any slanted line.
  bool UprightFigure(const std::vector<Pt>& pts, bool closed) {
    const size_t n = pts.size();
    const size_t segments = closed && n > 2 ? n : n - 1;
    if (n < 2) return false;
    for (size_t i = 0; i < segments; ++i) {
      const Pt a = pts[i], b = pts[(i + 1) % n];
      if (std::fabs(a.x - b.x) > 1e-6 && std::fabs(a.y - b.y) > 1e-6) return false;
    }
    auto round = [](double v) { return std::floor(v + 0.5); };
    const double h = half_;
    for (size_t i = 0; i < segments && !OverBudget(); ++i) {
      const Pt a = pts[i], b = pts[(i + 1) % n];
      const bool startJoined = closed || i > 0, endJoined = closed || i + 1 < segments;
      const double startReach = startJoined || cap_ != Cap::Flat ? h : 0;
      const double endReach = endJoined || cap_ != Cap::Flat ? h : 0;
      const bool level = std::fabs(a.y - b.y) <= 1e-6;
      // Along the line from low to high, and across it.
      double along0 = level ? a.x : a.y, along1 = level ? b.x : b.y;
      double reach0 = startReach, reach1 = endReach;
      if (along0 > along1) std::swap(along0, along1), std::swap(reach0, reach1);
      const double across = level ? (a.y + b.y) / 2 : (a.x + b.x) / 2;
      double low = round(along0 - reach0), high = round(along1 + reach1);
      if (high <= low) high = low + 1;
      double near = round(across - h), far = round(across + h);
      if (far <= near) far = near + 1;
      if (level)
        Pixels(low, near, high, far);
      else
        Pixels(near, low, far, high);
    }
    return true;
  }

  // A figure of upright and level lines, each at least the pen's width
  // long, turning only at right angles under miter joins, with flat or
  // square caps, as boxes that do not overlap: its outline is then their
  // union. Each line's box reaches half the pen past the corner at its end
  // (taking the corner's square) and begins half the pen past the corner
  // at its start. False (nothing gathered) for any other figure.
  bool MeasuredBoxes(const std::vector<Pt>& pts, bool closed) {
    const size_t n = pts.size();
    if (n < 2 || (closed && n < 3) || cap_ == Cap::Round) return false;
    const size_t segments = closed ? n : n - 1;
    const double h = half_;
    // Every join must keep its miter: a right angle needs a limit of at
    // least the square root of 2.
    if (join_ != Join::Miter || !(2 <= miterLimit_ * miterLimit_)) return false;
    auto levelOf = [&](Pt a, Pt b, bool& level) {
      if (a.y == b.y && a.x != b.x) return level = true, true;
      if (a.x == b.x && a.y != b.y) return level = false, true;
      return false;
    };
    for (size_t i = 0; i < segments; ++i) {
      const Pt a = pts[i], b = pts[(i + 1) % n];
      bool level = false;
      if (!levelOf(a, b, level) || !(Distance(a, b) >= 2 * h)) return false;
      if (closed || i + 1 < segments) {
        // The turn into the next line: straight on or a right angle, never
        // back along itself.
        const Pt c = pts[(i + 2) % n];
        bool nextLevel = false;
        if (!levelOf(b, c, nextLevel)) return false;
        if (level == nextLevel && ((b.x - a.x) * (c.x - b.x) + (b.y - a.y) * (c.y - b.y)) < 0) return false;
      }
    }
    const double capReach = cap_ == Cap::Square ? h : 0;
    for (size_t i = 0; i < segments; ++i) {
      const Pt a = pts[i], b = pts[(i + 1) % n];
      const bool startJoined = closed || i > 0, endJoined = closed || i + 1 < segments;
      const double startReach = startJoined ? -h : capReach, endReach = endJoined ? h : capReach;
      const bool level = a.y == b.y;
      const double from = level ? a.x : a.y, to = level ? b.x : b.y, sign = to > from ? 1 : -1;
      const double s = from - sign * startReach, e = to + sign * endReach;
      const double low = std::min(s, e), high = std::max(s, e), across = level ? a.y : a.x;
      if (level)
        boxes_->push_back(Box{low, across - h, high, across + h});
      else
        boxes_->push_back(Box{across - h, low, across + h, high});
    }
    return true;
  }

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
    for (size_t i = 0; i < n; ++i) raster_->AddEdge(ring_[i], ring_[(i + 1) % n]);
    ring_.clear();
  }

  int width_, height_;
  std::vector<Box>* boxes_ = nullptr;
  bool failed_ = false;
  std::optional<Raster> raster_;
  double half_, miterLimit_, arcStep_ = M_PI, cosArcStep_ = -1;
  Join join_ = Join::Miter;
  Cap cap_ = Cap::Flat;
  ThinLine line_ = ThinLine::Measured;
  std::vector<Pt> ring_;
};

// The coverage of boxes, painted without measuring an outline: a pixel
// holds the sum of each box's share of it (the product of its shares of
// the pixel's column and row) up to full ink, as the outline of figures
// that overlap counts them. Rows between the rows where a box begins or
// ends, or has a part of a row, are alike: each such run of rows is one
// row of coverage, painted over the columns its boxes reach (runs of
// columns close together in one piece). False, having painted nothing,
// when that would take more work than measuring the outline.
bool PaintBoxes(BoxStore& store, int width, int height, const MaskPiece& paint, int left, int top) {
  std::vector<Box>& boxes = store.boxes;
  // Within the visible rectangle; empty boxes go.
  std::erase_if(boxes, [&](Box& b) {
    b = Box{std::max(b.x0, 0.0), std::max(b.y0, 0.0), std::min(b.x1, double(width)), std::min(b.y1, double(height))};
    return !(b.x0 < b.x1 && b.y0 < b.y1);
  });
  if (boxes.empty()) return true;
  auto topRow = [](const Box& b) { return static_cast<int>(std::floor(b.y0)); };
  auto endRow = [](const Box& b) { return static_cast<int>(std::ceil(b.y1)); };
  // The rows where the boxes over a row change, marked over the height
  // (0 .. height), and the boxes by the row they begin in: no sort.
  std::vector<uint8_t>& marked = store.marked;
  std::vector<uint32_t>& firstOfRow = store.firstOfRow;
  marked.assign(static_cast<size_t>(height) + 1, 0);
  firstOfRow.assign(static_cast<size_t>(height) + 2, 0);
  for (const Box& b : boxes) {
    marked[static_cast<size_t>(topRow(b))] = marked[static_cast<size_t>(std::ceil(b.y0))] = 1;
    marked[static_cast<size_t>(std::floor(b.y1))] = marked[static_cast<size_t>(endRow(b))] = 1;
    ++firstOfRow[static_cast<size_t>(topRow(b)) + 1];
  }
  std::vector<int>& breaks = store.breaks;
  breaks.clear();
  for (int y = 0; y <= height; ++y)
    if (marked[static_cast<size_t>(y)]) breaks.push_back(y);
  // The work: each box's columns once for every run of rows it spans.
  {
    std::vector<double>& step = store.step;
    step.assign(static_cast<size_t>(height) + 1, 0.0);
    for (const Box& b : boxes) {
      const double columns = std::ceil(b.x1) - std::floor(b.x0) + 1;
      step[static_cast<size_t>(topRow(b))] += columns;
      step[static_cast<size_t>(endRow(b))] -= columns;
    }
    double running = 0, work = 0;
    for (int y : breaks) work += (running += step[static_cast<size_t>(y)]);
    if (work > kMaxBoxWork) return false;
  }
  for (size_t y = 0; y + 1 < firstOfRow.size(); ++y) firstOfRow[y + 1] += firstOfRow[y];
  std::vector<uint32_t>& order = store.order;
  order.resize(boxes.size());
  {
    std::vector<uint32_t>& fill = store.fill;
    fill.assign(firstOfRow.begin(), firstOfRow.end() - 1);
    for (size_t i = 0; i < boxes.size(); ++i) order[fill[static_cast<size_t>(topRow(boxes[i]))]++] = static_cast<uint32_t>(i);
  }
  std::vector<size_t>& active = store.active;
  std::vector<float>& sums = store.sums;
  std::vector<uint8_t>& mask = store.mask;
  active.clear();
  size_t next = 0;
  for (size_t k = 0; k + 1 < breaks.size(); ++k) {
    const int rowTop = breaks[k], rowEnd = breaks[k + 1];
    // The boxes over these rows, by their left sides.
    const size_t before = active.size();
    std::erase_if(active, [&](size_t i) { return endRow(boxes[i]) <= rowTop; });
    bool changed = active.size() != before;
    for (; next < firstOfRow[static_cast<size_t>(rowTop) + 1]; ++next) active.push_back(order[next]), changed = true;
    if (active.empty()) continue;
    if (changed)
      std::sort(active.begin(), active.end(), [&](size_t a, size_t b) { return boxes[a].x0 < boxes[b].x0; });
    const int rows = rowEnd - rowTop;
    // Pieces of columns: boxes whose columns lie close together share one.
    for (size_t first = 0; first < active.size();) {
      const int from = static_cast<int>(std::floor(boxes[active[first]].x0));
      int to = static_cast<int>(std::ceil(boxes[active[first]].x1));
      size_t last = first + 1;
      for (; last < active.size(); ++last) {
        const Box& b = boxes[active[last]];
        const int start = static_cast<int>(std::floor(b.x0));
        if (start > to && (start - to) * std::min(rows, kBandRows) > 1024) break;
        to = std::max(to, static_cast<int>(std::ceil(b.x1)));
      }
      const int columns = to - from;
      pixelsMeasured.fetch_add(static_cast<uint64_t>(columns), std::memory_order_relaxed);
      sums.assign(static_cast<size_t>(columns), 0.0f);
      for (size_t j = first; j < last; ++j) {
        const Box& b = boxes[active[j]];
        // The box's share of the rows (alike in every row of the run).
        const double share = std::min<double>(b.y1, rowTop + 1) - std::max<double>(b.y0, rowTop);
        const int c0 = static_cast<int>(std::floor(b.x0)), c1 = static_cast<int>(std::ceil(b.x1));
        if (share == 1 && b.x0 == c0 && b.x1 == c1) {
          // Whole pixels (a pen of a pixel or less): every column whole.
          for (int c = c0; c < c1; ++c) sums[static_cast<size_t>(c - from)] += 1.0f;
          continue;
        }
        for (int c = c0; c < c1; ++c)
          sums[static_cast<size_t>(c - from)] +=
              static_cast<float>((std::min<double>(b.x1, c + 1) - std::max<double>(b.x0, c)) * share);
      }
      const int stride = (columns + 3) & ~3, chunk = std::min(rows, kBandRows);
      mask.assign(static_cast<size_t>(stride) * chunk, 0);
      // Only the columns the boxes reach hold ink.
      for (size_t j = first; j < last; ++j) {
        const Box& b = boxes[active[j]];
        for (int c = static_cast<int>(std::floor(b.x0)) - from, end = static_cast<int>(std::ceil(b.x1)) - from; c < end; ++c)
          mask[static_cast<size_t>(c)] = Cells::Level(sums[static_cast<size_t>(c)], false);
      }
      for (int y = 1; y < chunk; ++y)
        std::copy_n(mask.begin(), columns, mask.begin() + static_cast<ptrdiff_t>(y) * stride);
      for (int y = rowTop; y < rowEnd; y += chunk)
        paint(mask.data(), columns, std::min(chunk, rowEnd - y), stride, left + from, top + y);
      first = last;
    }
  }
  return true;
}

}  // namespace

void StrokeThin(const std::vector<Pt>& points, const uint8_t* types, const PixelBox& box, const ThinPen& pen,
                const MaskPiece& paint) {
  // Figures of upright and level lines (rules, the frames of a table's
  // cells) are boxes, painted without measuring their outline over every
  // row and column they span.
  if (!std::any_of(types, types + points.size(), [](uint8_t t) { return (t & kPointTypeMask) == kPointBezier; })) {
    KeptLease<BoxStore> lease;
    ThinStroker gather(box.width, box.height, pen, &lease.Get().boxes);
    ForEachFigure(points, types, box.left, box.top,
                  [&](const std::vector<Pt>& figure, bool closed) { gather.Figure(figure, closed); });
    if (!gather.Failed() && PaintBoxes(lease.Get(), box.width, box.height, paint, box.left, box.top)) return;
  }
  ThinStroker stroker(box.width, box.height, pen);
  ForEachFigure(points, types, box.left, box.top,
                [&](const std::vector<Pt>& figure, bool closed) { stroker.Figure(figure, closed); });
  stroker.Paint(paint, box.left, box.top);
}

uint64_t ThinStrokePixelsMeasured() { return pixelsMeasured.load(std::memory_order_relaxed); }

}  // namespace raster
