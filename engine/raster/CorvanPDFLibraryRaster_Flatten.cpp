// Paths flattened into figures of lines in device pixels.
#include <algorithm>
#include <cmath>

#include "CorvanPDFLibraryRaster.h"
#include "CorvanPDFLibraryRaster_Kept.h"

namespace raster {

// Appends the curve's points after p0, ending at p3. The step count grows with the square root of
// the largest second difference of the control points. A straight curve (ddx = ddy = 0) gives 0
// steps, clamped to 1, which is one chord to p3.
void FlattenCurve(std::vector<Pt>& pts, Pt p0, Pt p1, Pt p2, Pt p3) {
  const double ddx = std::max(std::fabs(p0.x - 2 * p1.x + p2.x), std::fabs(p1.x - 2 * p2.x + p3.x));
  const double ddy = std::max(std::fabs(p0.y - 2 * p1.y + p2.y), std::fabs(p1.y - 2 * p2.y + p3.y));
  const double steps = std::ceil(std::sqrt(0.75 * std::hypot(ddx, ddy) / kFlatness));
  // Non-finite coordinates yield one step rather than an undefined cast.
  const int n = std::isfinite(steps) ? static_cast<int>(std::clamp(steps, 1.0, double(kMaxCurveSteps))) : 1;
  for (int i = 1; i <= n; ++i) {
    const double t = static_cast<double>(i) / n, u = 1 - t;
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    pts.push_back(Pt{a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y});
  }
}

namespace {

// The points of a figure and of a curve, kept while they stay small.
struct FigurePoints {
  // A vector that grew past 16384 points is freed on give-back instead of kept.
  static constexpr size_t kKeptPoints = size_t{1} << 14;
  std::vector<Pt> pts, curve;
  bool Keepable() const { return pts.capacity() <= kKeptPoints && curve.capacity() <= kKeptPoints; }
  void Empty() { pts.clear(), curve.clear(); }
};

}  // namespace

// Each figure's points are shifted by left/top. The figure callback runs only for figures that
// drew a segment, with whether they closed.
void ForEachFigure(const std::vector<Pt>& points, const uint8_t* types, double left, double top,
                   const std::function<void(const std::vector<Pt>&, bool)>& figure) {
  const size_t n = points.size();
  KeptLease<FigurePoints> lease;
  std::vector<Pt>& pts = lease.Get().pts;
  std::vector<Pt>& curve = lease.Get().curve;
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
    // Points within 1e-9 of the last are skipped. A NaN distance fails the test, so such a point
    // is still added.
    if (pts.empty() || !(Distance(local, pts.back()) <= 1e-9)) pts.push_back(local);
  };
  bool restart = false;
  Pt restartAt{0, 0};
  for (size_t i = 0; i < n; ++i) {
    const uint8_t type = types[i] & kPointTypeMask;
    // A figure that follows a close without a start point begins at the closed figure's first
    // point.
    if (pts.empty() && type != kPointStart && restart) pts.push_back(restartAt);
    if (type == kPointStart || pts.empty()) {
      finish();
      pts.push_back(Pt{points[i].x - left, points[i].y - top});
    } else if (type == kPointBezier && i + 2 < n) {
      curve.clear();
      // The last point is taken back to device coordinates, since lineTo subtracts left/top again.
      FlattenCurve(curve, Pt{pts.back().x + left, pts.back().y + top}, points[i], points[i + 1], points[i + 2]);
      for (const Pt& p : curve) lineTo(p);
      i += 2;
    } else {
      lineTo(points[i]);
    }
    if (types[i] & kPointClose) {
      restartAt = pts.front();
      restart = true;
      // A final point repeating the first is dropped; closing implies that edge.
      if (pts.size() > 1 && Distance(pts.back(), restartAt) < 1e-9) pts.pop_back();
      closed = true;
      finish();
    }
  }
  finish();
}

}  // namespace raster
