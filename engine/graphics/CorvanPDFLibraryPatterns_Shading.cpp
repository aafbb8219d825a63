// Shadings of every type evaluated pixel by pixel into a device-space
// picture, for the canvases whose brushes cannot express them: function
// based, axial and radial shadings by inverse mapping, free-form and lattice
// meshes and Coons and tensor patches as Gouraud-shaded triangles.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "CorvanPDFLibraryPatterns.h"

namespace {

using TMatrix6 = std::array<double, 6>;

// a·b: a applied first (row vectors).
TMatrix6 Multiply(const TMatrix6& a, const TMatrix6& b) {
  return {a[0] * b[0] + a[1] * b[2],        a[0] * b[1] + a[1] * b[3],        a[2] * b[0] + a[3] * b[2],
          a[2] * b[1] + a[3] * b[3],        a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]};
}

bool Invert(const TMatrix6& m, TMatrix6& out) {
  const double det = m[0] * m[3] - m[1] * m[2];
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return false;
  out = {m[3] / det, -m[1] / det, -m[2] / det, m[0] / det, (m[2] * m[5] - m[3] * m[4]) / det,
         (m[1] * m[4] - m[0] * m[5]) / det};
  return true;
}

uint32_t Opaque(const TPDFRGBValues& c) {
  return 0xFF000000u | static_cast<uint32_t>(UnitToByte(c.R)) << 16 | static_cast<uint32_t>(UnitToByte(c.G)) << 8 |
         UnitToByte(c.B);
}

// Reads the packed bits of mesh data, most significant bit first.
class TBitReader {
public:
  explicit TBitReader(const std::string& data) : data_(data) {}
  bool Read(int32_t bits, uint64_t& value) {
    value = 0;
    if (bits <= 0 || bits > 32) return false;
    if (position_ + static_cast<uint64_t>(bits) > static_cast<uint64_t>(data_.size()) * 8) return false;
    for (int32_t i = 0; i < bits; ++i, ++position_)
      value = value << 1 | ((static_cast<uint8_t>(data_[position_ / 8]) >> (7 - position_ % 8)) & 1);
    return true;
  }
  void AlignToByte() { position_ = (position_ + 7) / 8 * 8; }
  bool AtEnd() const { return position_ + 8 > static_cast<uint64_t>(data_.size()) * 8; }

private:
  const std::string& data_;
  uint64_t position_ = 0;
};

struct TPoint2 {
  double X = 0, Y = 0;
};

// A mesh vertex in device space with its colour values: the components of
// the shading's space, or the one parameter of its function.
struct TVertex {
  TPoint2 P;
  std::array<double, 8> C{};
};

}  // namespace

// Work done by one mesh: the picture stops growing beyond it.
constexpr int64_t kMaxShadingTriangles = 1 << 21;
constexpr int64_t kMaxShadingPixelVisits = int64_t{1} << 27;

namespace {

class TShadingRaster {
public:
  TShadingRaster(TOPLPattern& pattern, int32_t x0, int32_t y0, int32_t width, int32_t height,
                 std::vector<uint32_t>& out)
      : pattern_(pattern), x0_(x0), y0_(y0), width_(width), height_(height), out_(out) {
    values_ = pattern.ShadingFunction != nullptr ? 1 : std::clamp(pattern.ColorComponents, 0, 8);
  }

  // The colour of one set of values: through the function's table when the
  // shading has a function, else through the colour space.
  uint32_t Color(const double* c) {
    if (pattern_.ShadingFunction != nullptr) {
      if (table_.empty()) BuildTable();
      const double t = (c[0] - tableLow_) / (tableHigh_ - tableLow_);
      const double index = std::clamp(t, 0.0, 1.0) * static_cast<double>(table_.size() - 1);
      return table_[static_cast<size_t>(std::lround(index))];
    }
    // RGB and grey values are the colour as they stand (as ComponentsToRGB
    // takes them), without the round through the array.
    if (pattern_.DeviceNSpace == nullptr && pattern_.SeparationSpace == nullptr) {
      if (values_ == 3) return Opaque(TPDFRGBValues{c[0], c[1], c[2]});
      if (values_ == 1) return Opaque(TPDFRGBValues{c[0], c[0], c[0]});
    }
    // One array serves every pixel: a triangle colours pixel by pixel.
    components_.assign(c, c + values_);
    TPDFRGBValues rgb;
    pattern_.ComponentsToRGB(components_, rgb);
    return Opaque(rgb);
  }

  // The parameter range of the function's table.
  void SetTableRange(double low, double high) {
    tableLow_ = low;
    tableHigh_ = high != low ? high : low + 1;
  }

  void Put(int32_t x, int32_t y, uint32_t color) {
    out_[static_cast<size_t>(y - y0_) * static_cast<size_t>(width_) + static_cast<size_t>(x - x0_)] = color;
  }

  // One Gouraud-shaded triangle; false when the work budget is spent.
  bool Triangle(const TVertex& a, const TVertex& b, const TVertex& c) {
    if (++triangles_ > kMaxShadingTriangles) return false;
    const double area = (b.P.X - a.P.X) * (c.P.Y - a.P.Y) - (c.P.X - a.P.X) * (b.P.Y - a.P.Y);
    if (!std::isfinite(area) || std::fabs(area) < 1e-9) return true;
    const double minX = std::min({a.P.X, b.P.X, c.P.X}), maxX = std::max({a.P.X, b.P.X, c.P.X});
    const double minY = std::min({a.P.Y, b.P.Y, c.P.Y}), maxY = std::max({a.P.Y, b.P.Y, c.P.Y});
    const int32_t px0 = static_cast<int32_t>(std::max<double>(x0_, std::floor(minX)));
    const int32_t px1 = static_cast<int32_t>(std::min<double>(x0_ + width_ - 1, std::ceil(maxX)));
    const int32_t py0 = static_cast<int32_t>(std::max<double>(y0_, std::floor(minY)));
    const int32_t py1 = static_cast<int32_t>(std::min<double>(y0_ + height_ - 1, std::ceil(maxY)));
    if (px0 > px1 || py0 > py1) return true;
    visits_ += static_cast<int64_t>(px1 - px0 + 1) * (py1 - py0 + 1);
    if (visits_ > kMaxShadingPixelVisits) return false;
    // A pixel belongs to the triangle when its centre lies inside, with a
    // small allowance so that neighbouring triangles leave no gaps.
    constexpr double kEdge = -1e-3;
    std::array<double, 8> v{};
    for (int32_t y = py0; y <= py1; ++y) {
      const double cy = y + 0.5;
      for (int32_t x = px0; x <= px1; ++x) {
        const double cx = x + 0.5;
        const double wa = ((b.P.X - cx) * (c.P.Y - cy) - (c.P.X - cx) * (b.P.Y - cy)) / area;
        const double wb = ((c.P.X - cx) * (a.P.Y - cy) - (a.P.X - cx) * (c.P.Y - cy)) / area;
        const double wc = 1 - wa - wb;
        if (wa < kEdge || wb < kEdge || wc < kEdge) continue;
        for (int32_t i = 0; i < values_; ++i) v[static_cast<size_t>(i)] = wa * a.C[i] + wb * b.C[i] + wc * c.C[i];
        Put(x, y, Color(v.data()));
      }
    }
    return true;
  }

  int32_t Values() const { return values_; }

  // Whether device rows from Top to Bottom meet the picture's rows.
  bool SpansRows(double Top, double Bottom) const { return Bottom >= y0_ && Top <= y0_ + height_; }

private:
  void BuildTable() {
    table_.assign(1024, 0);
    TPDFRGBValues rgb;
    for (size_t i = 0; i < table_.size(); ++i) {
      const double t = tableLow_ + (tableHigh_ - tableLow_) * static_cast<double>(i) / (table_.size() - 1);
      pattern_.EvaluateShadingColor(TPDFDoubleArray{t}, rgb);
      table_[i] = Opaque(rgb);
    }
  }

  TOPLPattern& pattern_;
  int32_t x0_, y0_, width_, height_;
  std::vector<uint32_t>& out_;
  int32_t values_ = 0;
  std::vector<uint32_t> table_;
  TPDFDoubleArray components_;
  double tableLow_ = 0, tableHigh_ = 1;
  int64_t triangles_ = 0;
  int64_t visits_ = 0;
};

// Bernstein weights of a cubic at t.
std::array<double, 4> Bernstein(double t) {
  const double s = 1 - t;
  return {s * s * s, 3 * t * s * s, 3 * t * t * s, t * t * t};
}

}  // namespace

bool TOPLPattern::CanRasterize() const {
  if (ShadingType < 1 || ShadingType > 7) return false;
  if (ShadingFunction == nullptr && (ColorComponents < 1 || ColorComponents > 8)) return false;
  if (ShadingType <= 3 && ShadingFunction == nullptr) return false;
  // A function must take the shading's inputs and give its space's colours.
  if (ShadingFunction != nullptr) {
    if (ShadingFunction->InputCount != (ShadingType == 1 ? 2 : 1)) return false;
    if (ShadingFunction->OutputCount != 0 && ShadingFunction->OutputCount != ColorComponents) return false;
  }
  return true;
}

bool TOPLPattern::RasterizeStops(const std::array<double, 6>& ToDevice, int32_t X0, int32_t Y0, int32_t Width,
                                 int32_t Height, std::vector<uint32_t>& Pixels) const {
  TMatrix6 fromDevice;
  const std::vector<TPDFRGBValues>& stops = Stops();
  if (stops.empty() || !Invert(ToDevice, fromDevice)) return false;
  const double ax = Coords[2] - Coords[0], ay = Coords[3] - Coords[1];
  const double length2 = ax * ax + ay * ay;
  if (!std::isfinite(length2) || length2 <= 0) return false;
  Pixels.assign(static_cast<size_t>(Width) * static_cast<size_t>(Height), 0);
  const double last = static_cast<double>(stops.size() - 1);
  for (int32_t y = 0; y < Height; ++y)
    for (int32_t x = 0; x < Width; ++x) {
      const double cx = X0 + x + 0.5, cy = Y0 + y + 0.5;
      const double px = cx * fromDevice[0] + cy * fromDevice[2] + fromDevice[4];
      const double py = cx * fromDevice[1] + cy * fromDevice[3] + fromDevice[5];
      double s = ((px - Coords[0]) * ax + (py - Coords[1]) * ay) / length2;
      if (!std::isfinite(s) || (s < 0 && !Extend[0]) || (s > 1 && !Extend[1])) continue;
      // Between two stops the colour runs linearly from one to the other.
      const double at = std::clamp(s, 0.0, 1.0) * last;
      const size_t i = std::min(static_cast<size_t>(at), stops.size() - 1);
      const size_t j = std::min(i + 1, stops.size() - 1);
      const double f = at - static_cast<double>(i);
      const TPDFRGBValues& a = stops[i];
      const TPDFRGBValues& b = stops[j];
      Pixels[static_cast<size_t>(y) * static_cast<size_t>(Width) + static_cast<size_t>(x)] =
          Opaque(TPDFRGBValues{a.R + (b.R - a.R) * f, a.G + (b.G - a.G) * f, a.B + (b.B - a.B) * f});
    }
  return true;
}

namespace {

// A function-based shading (type 1): the function at each pixel's centre
// in the shading's domain.
bool FunctionShadingPixels(TOPLPattern& P, const TMatrix6& ToDevice, int32_t X0, int32_t Y0, int32_t Width,
                           int32_t Height, std::vector<uint32_t>& Pixels) {
  TMatrix6 fromDevice;
  // P.Domain space maps through the shading's own matrix into shading space.
  if (!Invert(Multiply(P.ShadingMatrix, ToDevice), fromDevice)) return false;
  const double dx0 = std::min(P.Domain[0], P.Domain[1]), dx1 = std::max(P.Domain[0], P.Domain[1]);
  const double dy0 = std::min(P.Domain[2], P.Domain[3]), dy1 = std::max(P.Domain[2], P.Domain[3]);
  TPDFDoubleArray in(2);
  TPDFRGBValues rgb;
  for (int32_t y = 0; y < Height; ++y)
    for (int32_t x = 0; x < Width; ++x) {
      const double cx = X0 + x + 0.5, cy = Y0 + y + 0.5;
      in[0] = cx * fromDevice[0] + cy * fromDevice[2] + fromDevice[4];
      in[1] = cx * fromDevice[1] + cy * fromDevice[3] + fromDevice[5];
      if (in[0] < dx0 || in[0] > dx1 || in[1] < dy0 || in[1] > dy1) continue;
      P.EvaluateShadingColor(in, rgb);
      Pixels[static_cast<size_t>(y) * Width + x] = Opaque(rgb);
    }
  return true;
}

// An axial (type 2) or radial (type 3) shading: each pixel's place along
// the axis, or among the circles, gives its colour.
bool AxialOrRadialPixels(TOPLPattern& P, TShadingRaster& raster, const TMatrix6& ToDevice, int32_t X0, int32_t Y0,
                         int32_t Width, int32_t Height, std::vector<uint32_t>& Pixels) {
  TMatrix6 fromDevice;
  if (!Invert(ToDevice, fromDevice)) return false;
  raster.SetTableRange(P.Domain[0], P.Domain[1]);
  const double t0 = P.Domain[0], t1 = P.Domain[1];
  auto colorAt = [&](double s) {
    const double t = t0 + (t1 - t0) * s;
    return raster.Color(&t);
  };
  for (int32_t y = 0; y < Height; ++y)
    for (int32_t x = 0; x < Width; ++x) {
      const double cx = X0 + x + 0.5, cy = Y0 + y + 0.5;
      const double px = cx * fromDevice[0] + cy * fromDevice[2] + fromDevice[4];
      const double py = cx * fromDevice[1] + cy * fromDevice[3] + fromDevice[5];
      double s;
      bool found = false;
      if (P.ShadingType == 2) {
        const double ax = P.Coords[2] - P.Coords[0], ay = P.Coords[3] - P.Coords[1];
        const double length2 = ax * ax + ay * ay;
        s = length2 > 0 ? ((px - P.Coords[0]) * ax + (py - P.Coords[1]) * ay) / length2 : 0;
        found = true;
      } else {
        // The largest s whose circle passes through the point, with a
        // radius of at least 0.
        const double cdx = P.Coords[3] - P.Coords[0], cdy = P.Coords[4] - P.Coords[1], dr = P.Coords[5] - P.Coords[2];
        const double pdx = px - P.Coords[0], pdy = py - P.Coords[1], r0 = P.Coords[2];
        const double a = cdx * cdx + cdy * cdy - dr * dr;
        const double b = pdx * cdx + pdy * cdy + r0 * dr;
        const double c = pdx * pdx + pdy * pdy - r0 * r0;
        double roots[2];
        int32_t count = 0;
        if (std::fabs(a) < 1e-9) {
          if (std::fabs(b) > 1e-12) roots[count++] = c / (2 * b);
        } else {
          const double disc = b * b - a * c;
          if (disc >= 0) {
            const double q = std::sqrt(disc);
            roots[count++] = std::max((b + q) / a, (b - q) / a);
            roots[count++] = std::min((b + q) / a, (b - q) / a);
          }
        }
        s = 0;
        for (int32_t i = 0; i < count && !found; ++i) {
          const double root = roots[i];
          if (r0 + root * dr < 0) continue;
          if ((root < 0 && !P.Extend[0]) || (root > 1 && !P.Extend[1])) continue;
          s = root;
          found = true;
        }
      }
      if (!found || !std::isfinite(s)) continue;
      if (s < 0) {
        if (!P.Extend[0]) continue;
        s = 0;
      } else if (s > 1) {
        if (!P.Extend[1]) continue;
        s = 1;
      }
      Pixels[static_cast<size_t>(y) * Width + x] = colorAt(s);
    }
  return true;
}

// Vertices of a mesh shading read from its stream into device space.
class TMeshReader {
public:
  TMeshReader(const TOPLPattern& P, int32_t Values, const TMatrix6& ToDevice)
      : p_(P), values_(Values), toDevice_(ToDevice), bits_(P.Content),
        coordMax_(std::ldexp(1.0, P.BitsPerCoordinate) - 1), compMax_(std::ldexp(1.0, P.BitsPerComponent) - 1) {}

  bool AtEnd() const { return bits_.AtEnd(); }
  bool Flag(uint64_t& flag) { return bits_.Read(p_.BitsPerFlag, flag); }

  bool Point(TPoint2& point) {
    uint64_t x, y;
    if (!bits_.Read(p_.BitsPerCoordinate, x) || !bits_.Read(p_.BitsPerCoordinate, y)) return false;
    const double ux = p_.Decode[0] + static_cast<double>(x) * (p_.Decode[1] - p_.Decode[0]) / coordMax_;
    const double uy = p_.Decode[2] + static_cast<double>(y) * (p_.Decode[3] - p_.Decode[2]) / coordMax_;
    point.X = ux * toDevice_[0] + uy * toDevice_[2] + toDevice_[4];
    point.Y = ux * toDevice_[1] + uy * toDevice_[3] + toDevice_[5];
    return true;
  }

  bool Color(std::array<double, 8>& c) {
    for (int32_t i = 0; i < values_; ++i) {
      uint64_t v;
      if (!bits_.Read(p_.BitsPerComponent, v)) return false;
      const double lo = p_.Decode[4 + 2 * i], hi = p_.Decode[5 + 2 * i];
      c[static_cast<size_t>(i)] = lo + static_cast<double>(v) * (hi - lo) / compMax_;
    }
    return true;
  }

  bool Vertex(TVertex& v) { return Point(v.P) && Color(v.C); }

private:
  const TOPLPattern& p_;
  int32_t values_;
  const TMatrix6& toDevice_;
  TBitReader bits_;
  double coordMax_, compMax_;
};

// Free-form triangles (type 4): each flag starts a triangle or continues
// the last one from one of its edges.
void FreeTriangles(TMeshReader& reader, TShadingRaster& raster) {
  TVertex a, b, c;
  int32_t have = 0;
  while (!reader.AtEnd()) {
    uint64_t flag;
    TVertex v;
    if (!reader.Flag(flag) || !reader.Vertex(v)) break;
    if (flag == 0 || have < 3) {
      // A new triangle needs three vertices of its own.
      if (have >= 3) have = 0;
      (have == 0 ? a : have == 1 ? b : c) = v;
      if (++have < 3) continue;
    } else if (flag == 1) {
      a = b;
      b = c;
      c = v;
    } else {
      b = c;
      c = v;
    }
    if (!raster.Triangle(a, b, c)) break;
  }
}

// Lattice-form triangles (type 5): rows of vertices, two triangles for
// each pair of neighbours in two successive rows.
void LatticeTriangles(TMeshReader& reader, TShadingRaster& raster, int32_t VerticesPerRow) {
  std::vector<TVertex> previous, row;
  while (!reader.AtEnd()) {
    row.clear();
    for (int32_t i = 0; i < VerticesPerRow; ++i) {
      TVertex v;
      if (!reader.Vertex(v)) return;
      row.push_back(v);
    }
    if (!previous.empty())
      for (size_t i = 0; i + 1 < row.size(); ++i)
        if (!raster.Triangle(previous[i], previous[i + 1], row[i]) ||
            !raster.Triangle(previous[i + 1], row[i + 1], row[i]))
          return;
    previous.swap(row);
  }
}

// The 16 control points p[u][v] of a Coons or tensor patch and the colours
// at its corners p00, p03, p33, p30.
struct TPatch {
  std::array<std::array<TPoint2, 4>, 4> P{};
  std::array<std::array<double, 8>, 4> Corner{};
};

// Makes the first edge of the next patch the edge of Patch that Flag (1 to
// 3) names, with its two corner colours.
void ContinuePatch(TPatch& Patch, uint64_t Flag) {
  auto& p = Patch.P;
  std::array<TPoint2, 4> edge;
  std::array<std::array<double, 8>, 2> colors;
  if (Flag == 1) {
    edge = {p[0][3], p[1][3], p[2][3], p[3][3]};
    colors = {Patch.Corner[1], Patch.Corner[2]};
  } else if (Flag == 2) {
    edge = {p[3][3], p[3][2], p[3][1], p[3][0]};
    colors = {Patch.Corner[2], Patch.Corner[3]};
  } else {
    edge = {p[3][0], p[2][0], p[1][0], p[0][0]};
    colors = {Patch.Corner[3], Patch.Corner[0]};
  }
  for (int i = 0; i < 4; ++i) p[0][i] = edge[static_cast<size_t>(i)];
  Patch.Corner[0] = colors[0];
  Patch.Corner[1] = colors[1];
}

// The inner points of a Coons patch in tensor form.
void CoonsInnerPoints(TPatch& Patch) {
  auto& p = Patch.P;
  auto mix = [&](int i0, int j0, int a1, int b1, int a2, int b2, int c1, int d1, int c2, int d2, int e1, int f1,
                 int e2, int f2, int g1, int h1) {
    TPoint2 r;
    r.X = (-4 * p[i0][j0].X + 6 * (p[a1][b1].X + p[a2][b2].X) - 2 * (p[c1][d1].X + p[c2][d2].X) +
           3 * (p[e1][f1].X + p[e2][f2].X) - p[g1][h1].X) /
          9;
    r.Y = (-4 * p[i0][j0].Y + 6 * (p[a1][b1].Y + p[a2][b2].Y) - 2 * (p[c1][d1].Y + p[c2][d2].Y) +
           3 * (p[e1][f1].Y + p[e2][f2].Y) - p[g1][h1].Y) /
          9;
    return r;
  };
  p[1][1] = mix(0, 0, 0, 1, 1, 0, 0, 3, 3, 0, 3, 1, 1, 3, 3, 3);
  p[1][2] = mix(0, 3, 0, 2, 1, 3, 0, 0, 3, 3, 3, 2, 1, 0, 3, 0);
  p[2][1] = mix(3, 0, 3, 1, 2, 0, 3, 3, 0, 0, 0, 1, 2, 3, 0, 3);
  p[2][2] = mix(3, 3, 3, 2, 2, 3, 3, 0, 0, 3, 0, 2, 2, 0, 0, 0);
}

// Fills a patch as triangles of a grid subdivided finely enough for its size
// on the device; false when the raster takes no more triangles.
bool FillPatch(const TPatch& Patch, int32_t Values, TShadingRaster& raster) {
  const auto& p = Patch.P;
  double minX = p[0][0].X, maxX = minX, minY = p[0][0].Y, maxY = minY;
  for (const auto& column : p)
    for (const TPoint2& q : column) {
      minX = std::min(minX, q.X);
      maxX = std::max(maxX, q.X);
      minY = std::min(minY, q.Y);
      maxY = std::max(maxY, q.Y);
    }
  if (!std::isfinite(minX) || !std::isfinite(maxX) || !std::isfinite(minY) || !std::isfinite(maxY)) return true;
  // A patch lies within its control points: one wholly above or below the
  // rows asked for gives none of them.
  if (!raster.SpansRows(minY, maxY)) return true;
  const int32_t steps = static_cast<int32_t>(std::clamp(std::max(maxX - minX, maxY - minY) / 3, 1.0, 24.0));
  std::vector<TVertex> grid(static_cast<size_t>((steps + 1) * (steps + 1)));
  for (int32_t i = 0; i <= steps; ++i) {
    const double u = static_cast<double>(i) / steps;
    const auto bu = Bernstein(u);
    for (int32_t j = 0; j <= steps; ++j) {
      const double v = static_cast<double>(j) / steps;
      const auto bv = Bernstein(v);
      TVertex& g = grid[static_cast<size_t>(i * (steps + 1) + j)];
      for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b) {
          g.P.X += bu[a] * bv[b] * p[a][b].X;
          g.P.Y += bu[a] * bv[b] * p[a][b].Y;
        }
      const auto& c = Patch.Corner;
      for (int32_t k = 0; k < Values; ++k)
        g.C[k] = (1 - u) * (1 - v) * c[0][k] + (1 - u) * v * c[1][k] + u * v * c[2][k] + u * (1 - v) * c[3][k];
    }
  }
  for (int32_t i = 0; i < steps; ++i)
    for (int32_t j = 0; j < steps; ++j) {
      const TVertex& a = grid[static_cast<size_t>(i * (steps + 1) + j)];
      const TVertex& b = grid[static_cast<size_t>((i + 1) * (steps + 1) + j)];
      const TVertex& c = grid[static_cast<size_t>((i + 1) * (steps + 1) + j + 1)];
      const TVertex& d = grid[static_cast<size_t>(i * (steps + 1) + j + 1)];
      if (!raster.Triangle(a, b, c) || !raster.Triangle(a, c, d)) return false;
    }
  return true;
}

// Coons (6) and tensor (7) patches.
void PatchMesh(TMeshReader& reader, TShadingRaster& raster, int32_t ShadingType, int32_t Values) {
  TPatch patch;
  bool first = true;
  // Boundary points in stream order.
  static constexpr int kOrder[12][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 3}, {2, 3},
                                        {3, 3}, {3, 2}, {3, 1}, {3, 0}, {2, 0}, {1, 0}};
  static constexpr int kInner[4][2] = {{1, 1}, {1, 2}, {2, 2}, {2, 1}};
  auto& p = patch.P;
  while (!reader.AtEnd()) {
    uint64_t flag;
    if (!reader.Flag(flag)) break;
    if (flag > 3 || (first && flag != 0)) flag = 0;
    int32_t start = 0, colorStart = 0;
    if (flag != 0) {
      // The new patch's first edge is an edge of the previous patch.
      ContinuePatch(patch, flag);
      start = 4;
      colorStart = 2;
    }
    bool ok = true;
    for (int i = start; i < 12 && ok; ++i) ok = reader.Point(p[kOrder[i][0]][kOrder[i][1]]);
    if (ShadingType == 7)
      for (int i = 0; i < 4 && ok; ++i) ok = reader.Point(p[kInner[i][0]][kInner[i][1]]);
    for (int i = colorStart; i < 4 && ok; ++i) ok = reader.Color(patch.Corner[static_cast<size_t>(i)]);
    if (!ok) break;
    first = false;
    if (ShadingType == 6) CoonsInnerPoints(patch);
    if (!FillPatch(patch, Values, raster)) break;
  }
}

// A mesh shading (types 4 to 7): triangles and patches decoded from the
// shading stream into device space, filled by the raster.
bool MeshPixels(TOPLPattern& P, TShadingRaster& raster, const TMatrix6& ToDevice) {
  const int32_t n = raster.Values();
  if (P.BitsPerCoordinate <= 0 || P.BitsPerCoordinate > 32 || P.BitsPerComponent <= 0 || P.BitsPerComponent > 16 ||
      static_cast<int32_t>(P.Decode.size()) < 4 + 2 * n)
    return false;
  if (P.ShadingType != 5 && (P.BitsPerFlag < 2 || P.BitsPerFlag > 8)) return false;
  if (P.ShadingType == 5 && P.VerticesPerRow < 2) return false;
  if (P.ShadingFunction != nullptr) raster.SetTableRange(P.Decode[4], P.Decode[5]);
  TMeshReader reader(P, n, ToDevice);
  if (P.ShadingType == 4)
    FreeTriangles(reader, raster);
  else if (P.ShadingType == 5)
    LatticeTriangles(reader, raster, P.VerticesPerRow);
  else
    PatchMesh(reader, raster, P.ShadingType, n);
  return true;
}

}  // namespace

bool TOPLPattern::RasterizeShading(const std::array<double, 6>& ToDevice, int32_t X0, int32_t Y0, int32_t Width,
                                   int32_t Height, std::vector<uint32_t>& Pixels) {
  Pixels.clear();
  if (Width <= 0 || Height <= 0 || static_cast<int64_t>(Width) * Height > PDFMaxShadingPixels) return false;
  if (Kind == 1) return RasterizeStops(ToDevice, X0, Y0, Width, Height, Pixels);
  if (!CanRasterize()) return false;
  Pixels.assign(static_cast<size_t>(Width) * static_cast<size_t>(Height), 0);
  TShadingRaster raster(*this, X0, Y0, Width, Height, Pixels);
  if (ShadingType == 1) return FunctionShadingPixels(*this, ToDevice, X0, Y0, Width, Height, Pixels);
  if (ShadingType == 2 || ShadingType == 3)
    return AxialOrRadialPixels(*this, raster, ToDevice, X0, Y0, Width, Height, Pixels);
  return MeshPixels(*this, raster, ToDevice);
}
