// Coverage masks: a path's coverage rasterised once the way a fill of the
// graphics would rasterise it, then painted with a brush as often as
// needed (glyphs repeat on a page).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "CorvanPDFLibraryRaster.h"
#include "GdiPlusObjects.h"

// The rasteriser reads a path's point types as they are.
static_assert(raster::kPointStart == kPathTypeStart && raster::kPointLine == kPathTypeLine &&
              raster::kPointBezier == kPathTypeBezier && raster::kPointTypeMask == kPathTypeMask &&
              raster::kPointClose == kPathTypeCloseSubpath);

namespace {

// The widest and tallest mask.
constexpr INT kMaxCoverageSide = 4096;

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

std::vector<raster::Pt> DevicePoints(const GpGraphics& g, const GpPath& path);

// The device rectangle that holds the path's coverage; false when it is
// not finite, too large, or too wide for the fast scan.
bool CoverageBounds(const GpGraphics& g, const GpPath& path, GpRect& bounds) {
  bounds = GpRect{};
  raster::PixelBox box;
  if (!raster::MaskBox(DevicePoints(g, path), FillAntialias(g) == CAIRO_ANTIALIAS_FAST, kMaxCoverageSide, box))
    return false;
  bounds = GpRect{box.left, box.top, box.width, box.height};
  return true;
}

// The path's points through the graphics' device matrix.
std::vector<raster::Pt> DevicePoints(const GpGraphics& g, const GpPath& path) {
  const size_t n = std::min(path.points.size(), path.types.size());
  const cairo_matrix_t device = DeviceMatrix(g);
  std::vector<raster::Pt> points(n);
  for (size_t i = 0; i < n; ++i) {
    double x = path.points[i].X, y = path.points[i].Y;
    cairo_matrix_transform_point(&device, &x, &y);
    points[i] = raster::Pt{x, y};
  }
  return points;
}

// A smoothed mask is measured by area, as thin strokes are: the path's
// figures (curves flattened to cairo's tolerance), each closed as a fill
// closes it, and the exact share of each pixel the outline covers, without
// a cairo context for each glyph.
void MeasurePathCoverage(const GpGraphics& g, const GpPath& path, const GpRect& target, BYTE* data, INT stride) {
  raster::MeasureCoverage(DevicePoints(g, path), path.types.data(),
                          raster::PixelBox{target.X, target.Y, target.Width, target.Height},
                          path.fillMode != FillModeWinding, data, stride);
}

// The rectangle of a path that is one upright rectangle.
bool UprightRectangle(const GpPath& path, double& x1, double& y1, double& x2, double& y2) {
  size_t n = std::min(path.points.size(), path.types.size());
  if (n == 5 && path.points[4].X == path.points[0].X && path.points[4].Y == path.points[0].Y) n = 4;
  if (n != 4 || path.points.size() > 5) return false;
  if ((path.types[0] & kPathTypeMask) != kPathTypeStart) return false;
  // Lines only, closed (if at all) at the last point: a figure closed
  // earlier goes on from its start.
  const size_t last = path.types.size() - 1;
  for (size_t i = 0; i <= last; ++i) {
    if (i > 0 && (path.types[i] & kPathTypeMask) != kPathTypeLine) return false;
    if (i < last && (path.types[i] & kPathTypeCloseSubpath)) return false;
  }
  const GpPointF* p = path.points.data();
  const bool across = p[0].Y == p[1].Y && p[1].X == p[2].X && p[2].Y == p[3].Y && p[3].X == p[0].X;
  const bool down = p[0].X == p[1].X && p[1].Y == p[2].Y && p[2].X == p[3].X && p[3].Y == p[0].Y;
  if (!across && !down) return false;
  x1 = std::min(p[0].X, p[2].X), x2 = std::max(p[0].X, p[2].X);
  y1 = std::min(p[0].Y, p[2].Y), y2 = std::max(p[0].Y, p[2].Y);
  return std::isfinite(x1) && std::isfinite(y1) && std::isfinite(x2) && std::isfinite(y2);
}

}  // namespace

bool RegionRectangle(const GpRegion& region, double& x1, double& y1, double& x2, double& y2, bool& empty) {
  constexpr double kFar = 1 << 30;
  x1 = -kFar, y1 = -kFar, x2 = kFar, y2 = kFar;
  empty = false;
  if (region.IsInfinite()) return true;
  std::vector<const GpPath*> paths;
  if (!RegionPaths(region, paths, empty)) return false;
  for (const GpPath* path : paths) {
    double px1, py1, px2, py2;
    if (!UprightRectangle(*path, px1, py1, px2, py2)) return false;
    x1 = std::max(x1, px1), y1 = std::max(y1, py1), x2 = std::min(x2, px2), y2 = std::min(y2, py2);
  }
  if (x2 <= x1 || y2 <= y1) empty = true;
  return true;
}

namespace {

// The clip as whole device pixels: what it covers fully (inner) and what
// it touches at all (outer). False when the clip is not an intersection of
// upright rectangles.
bool PixelClip(const GpGraphics& g, raster::PixelClip& clip) {
  constexpr double kFar = 1 << 30;
  double x1 = -kFar, y1 = -kFar, x2 = kFar, y2 = kFar;
  if (!g.clip.IsInfinite()) {
    bool empty = false;
    if (!RegionRectangle(g.clip, x1, y1, x2, y2, empty)) return false;
    if (empty) x2 = x1, y2 = y1;
  }
  x1 = std::clamp(x1, -kFar, kFar), y1 = std::clamp(y1, -kFar, kFar);
  x2 = std::clamp(x2, x1, kFar), y2 = std::clamp(y2, y1, kFar);
  const double inner[4] = {std::ceil(x1), std::ceil(y1), std::floor(x2), std::floor(y2)};
  const double outer[4] = {std::floor(x1), std::floor(y1), std::ceil(x2), std::ceil(y2)};
  clip = raster::PixelClip{};
  for (int i = 0; i < 4; ++i) {
    clip.inner[i] = static_cast<int64_t>(inner[i]);
    clip.outer[i] = static_cast<int64_t>(outer[i]);
  }
  return true;
}

// Whether the surface is 32-bit pixels in memory that device pixels map
// onto one to one, shifted by whole pixels (its device offset).
bool PlainPixels(cairo_surface_t* surface, double& offsetX, double& offsetY) {
  if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return false;
  const cairo_format_t format = cairo_image_surface_get_format(surface);
  if (format != CAIRO_FORMAT_RGB24 && format != CAIRO_FORMAT_ARGB32) return false;
  double scaleX = 0, scaleY = 0;
  cairo_surface_get_device_scale(surface, &scaleX, &scaleY);
  cairo_surface_get_device_offset(surface, &offsetX, &offsetY);
  return scaleX == 1 && scaleY == 1 && offsetX == std::floor(offsetX) && offsetY == std::floor(offsetY) &&
         std::fabs(offsetX) <= (1 << 30) && std::fabs(offsetY) <= (1 << 30);
}

// Paints the colour through the mask into the pixels of the graphics'
// image surface, by the rasteriser's spans with the arithmetic of cairo's
// own compositing, when nothing but whole pixels of the clip stands
// between them; false, having painted nothing, when cairo has to. Painting
// a page's thin strokes this way saves cairo's setup of one composite per
// mask.
bool BlendCoverageWithin(GpGraphics& g, ARGB color, const TCoverageRows& mask, const raster::PixelClip& clip) {
  cairo_surface_t* surface = g.surface;
  double offsetX = 0, offsetY = 0;
  if (!PlainPixels(surface, offsetX, offsetY)) return false;
  const raster::CoverageMask placed{mask.data, mask.stride, mask.x, mask.y, mask.width, mask.height};
  cairo_surface_flush(surface);
  const raster::PixelRows pixels{cairo_image_surface_get_data(surface), cairo_image_surface_get_stride(surface),
                                 cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface)};
  if (!pixels.data) return false;
  if (!raster::PaintMasks(pixels, static_cast<int64_t>(-offsetX), static_cast<int64_t>(-offsetY), &placed, 1, clip,
                          raster::SolidPixel(color)))
    return false;
  cairo_surface_mark_dirty(surface);
  return true;
}

bool BlendCoverage(GpGraphics& g, ARGB color, const TCoverageRows& mask) {
  // A clip applied through a mask paints through a group.
  if (g.maskPending || g.groupPushed) return false;
  raster::PixelClip clip;
  if (!PixelClip(g, clip)) return false;
  return BlendCoverageWithin(g, color, mask, clip);
}

}  // namespace

namespace {

// The path's coverage of the bounds, as a fill of the graphics covers.
GpStatus PathCoverageInto(const GpGraphics& g, const GpPath& path, const GpRect& bounds, BYTE* data, INT stride) {
  std::memset(data, 0, static_cast<size_t>(stride) * static_cast<size_t>(bounds.Height));
  if (FillAntialias(g) != CAIRO_ANTIALIAS_NONE) {
    MeasurePathCoverage(g, path, bounds, data, stride);
    return Ok;
  }
  cairo_surface_t* surface = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_A8, bounds.Width, bounds.Height, stride);
  cairo_t* cr = cairo_create(surface);
  GpStatus status = Ok;
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    status = OutOfMemory;
  } else {
    cairo_translate(cr, -bounds.X, -bounds.Y);
    const cairo_matrix_t m = DeviceMatrix(g);
    cairo_transform(cr, &m);
    AppendPath(cr, path);
    cairo_set_fill_rule(cr, FillRuleOf(path.fillMode));
    cairo_set_antialias(cr, FillAntialias(g));
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  return status;
}

// Asks for the rows of the graphics' pixels that the device rectangle
// covers to be fetched into the cache.
void FetchPixelRows(const GpGraphics& g, const GpRect& r) {
  double offsetX = 0, offsetY = 0;
  if (!PlainPixels(g.surface, offsetX, offsetY)) return;
  const uint8_t* data = cairo_image_surface_get_data(g.surface);
  const int64_t stride = cairo_image_surface_get_stride(g.surface);
  const int64_t width = cairo_image_surface_get_width(g.surface), height = cairo_image_surface_get_height(g.surface);
  const int64_t x = int64_t{r.X} + static_cast<int64_t>(offsetX), y = int64_t{r.Y} + static_cast<int64_t>(offsetY);
  if (!data || x < 0 || x >= width) return;
  for (int64_t row = std::max<int64_t>(y, 0); row < std::min<int64_t>(y + r.Height, height); ++row)
    __builtin_prefetch(data + row * stride + 4 * x, 1);
}

}  // namespace

bool FillThroughClipMask(GpGraphics& g, const GpBrush& brush, const GpPath& path) {
  if (g.groupPushed || brush.kind != BrushKind::Solid || g.vector || g.recorder ||
      g.compositing != CompositingModeSourceOver || !g.clipMask ||
      cairo_image_surface_get_format(g.clipMask) != CAIRO_FORMAT_A8)
    return false;
  // Only paths a mask covers as the fill does, and small ones: a large
  // fill through a group costs no more than its pixels.
  constexpr int64_t kMaxPixels = 64 * 64;
  GpRect bounds;
  if (!CoverageBounds(g, path, bounds) || int64_t{bounds.Width} * bounds.Height > kMaxPixels) return false;
  if (bounds.Width <= 0 || bounds.Height <= 0) return true;  // covers nothing
  // The clip's mask, which the fill's coverage is multiplied by (none
  // outside it).
  cairo_surface_flush(g.clipMask);
  const uint8_t* mask = cairo_image_surface_get_data(g.clipMask);
  const int64_t maskStride = cairo_image_surface_get_stride(g.clipMask);
  const int64_t maskWidth = cairo_image_surface_get_width(g.clipMask);
  const int64_t maskHeight = cairo_image_surface_get_height(g.clipMask);
  if (!mask) return false;
  // Row y of the mask under the bounds, from the first of their columns it
  // holds (from) to the last (to); none (from == to) beyond it.
  auto maskRow = [&](INT y, INT& from, INT& to) -> const uint8_t* {
    const int64_t left = int64_t{bounds.X} - g.clipMaskX;
    const int64_t my = int64_t{bounds.Y} + y - g.clipMaskY;
    from = static_cast<INT>(std::clamp<int64_t>(-left, 0, bounds.Width));
    to = static_cast<INT>(std::clamp<int64_t>(maskWidth - left, from, bounds.Width));
    if (my < 0 || my >= maskHeight) from = to = 0;
    return from < to ? mask + my * maskStride + left + from : nullptr;
  };
  // Small fills lie scattered over a mask and pixels the size of the page:
  // their rows are fetched while the coverage is worked out.
  for (INT y = 0; y < bounds.Height; ++y) {
    INT from, to;
    if (const uint8_t* m = maskRow(y, from, to)) __builtin_prefetch(m);
  }
  FetchPixelRows(g, bounds);
  INT stride = 0;
  auto sizeCoverage = [&] {
    stride = (bounds.Width + 3) & ~3;
    g.fillCoverage.resize(static_cast<size_t>(stride) * static_cast<size_t>(bounds.Height));
  };
  // Each row of the coverage: none beyond the mask, and coverRow's cover
  // times the mask within it.
  auto throughMask = [&](const auto& coverRow) {
    for (INT y = 0; y < bounds.Height; ++y) {
      BYTE* row = g.fillCoverage.data() + static_cast<size_t>(y) * static_cast<size_t>(stride);
      INT from, to;
      const uint8_t* m = maskRow(y, from, to);
      std::memset(row, 0, static_cast<size_t>(from));
      std::memset(row + to, 0, static_cast<size_t>(bounds.Width - to));
      coverRow(y, row, from, to, m);
    }
  };
  double x1, y1, x2, y2;
  const cairo_matrix_t device = DeviceMatrix(g);
  if (bounds.Width <= 64 && FillAntialias(g) != CAIRO_ANTIALIAS_NONE && device.xy == 0 && device.yx == 0 &&
      device.xx > 0 && device.yy > 0 && UprightRectangle(path, x1, y1, x2, y2)) {
    // An upright rectangle covers each pixel by the product of its shares
    // of the pixel's column and row; the columns and rows it does not
    // reach are left out (no cover leaves a pixel as it is).
    cairo_matrix_transform_point(&device, &x1, &y1);
    cairo_matrix_transform_point(&device, &x2, &y2);
    auto share = [](double low, double high, double at) {
      return std::clamp(std::min(high, at + 1) - std::max(low, at), 0.0, 1.0);
    };
    // (Adding and taking away 2^52 rounds a value of 0 to 255 to the
    // nearest whole number, halves to even, as nearbyint does.)
    constexpr double kWhole = 0x1p52;
    auto rounded = [&](double v) { return static_cast<BYTE>((v + kWhole) - kWhole); };
    double columns[64];
    INT first = bounds.Width, last = 0;
    for (INT x = 0; x < bounds.Width; ++x) {
      columns[x] = share(x1, x2, bounds.X + x) * 255;
      if (columns[x] > 0) first = std::min(first, x), last = x + 1;
    }
    INT top = bounds.Height, bottom = 0;
    for (INT y = 0; y < bounds.Height; ++y)
      if (share(y1, y2, bounds.Y + y) > 0) top = std::min(top, y), bottom = y + 1;
    if (first >= last || top >= bottom) return true;  // covers nothing
    bounds = GpRect{bounds.X + first, bounds.Y + top, last - first, bottom - top};
    sizeCoverage();
    // Rows the rectangle covers whole cover each pixel by its column's
    // share alone.
    BYTE whole[64];
    for (INT x = 0; x < bounds.Width; ++x) whole[x] = rounded(columns[first + x]);
    throughMask([&](INT y, BYTE* row, INT from, INT to, const uint8_t* m) {
      const double rowShare = share(y1, y2, bounds.Y + y);
      if (rowShare == 1) {
        for (INT x = from; x < to; ++x) row[x] = raster::ScaleByCoverage(whole[x], m[x - from]);
      } else {
        for (INT x = from; x < to; ++x)
          row[x] = raster::ScaleByCoverage(rounded(columns[first + x] * rowShare), m[x - from]);
      }
    });
  } else {
    sizeCoverage();
    if (PathCoverageInto(g, path, bounds, g.fillCoverage.data(), stride) != Ok) return false;
    throughMask([&](INT, BYTE* row, INT from, INT to, const uint8_t* m) {
      for (INT x = from; x < to; ++x) row[x] = raster::ScaleByCoverage(row[x], m[x - from]);
    });
  }
  BYTE* data = g.fillCoverage.data();
  const TCoverageRows coverage{data, stride, bounds.X, bounds.Y, bounds.Width, bounds.Height};
  ReadyRows(g, bounds.Y, static_cast<double>(bounds.Y) + bounds.Height, bounds.X,
            static_cast<double>(bounds.X) + bounds.Width);
  return BlendCoverageWithin(g, brush.color, coverage, raster::PixelClip::None());
}

namespace {

// A device coordinate as cairo keeps it: in 256ths of a pixel, rounded to
// the nearest (halves to even). False out of the range that holds.
bool ToFixed(double v, int32_t& fixed) {
  const double scaled = v * 256;
  if (!(std::fabs(scaled) < (1 << 30))) return false;
  fixed = static_cast<int32_t>(std::nearbyint(scaled));
  return true;
}

// The box of the corners (x1, y1) and (x2, y2) through m, in the surface's
// pixels (its device offset added as cairo adds it); device takes the same
// box in device space, unrounded.
bool DeviceFixedBox(const cairo_matrix_t& m, double offsetX, double offsetY, double x1, double y1, double x2,
                    double y2, raster::FixedBox& box, TDeviceBox& device) {
  cairo_matrix_transform_point(&m, &x1, &y1);
  cairo_matrix_transform_point(&m, &x2, &y2);
  device = TDeviceBox{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
  x1 += offsetX, y1 += offsetY, x2 += offsetX, y2 += offsetY;
  int32_t fx1, fy1, fx2, fy2;
  if (!ToFixed(x1, fx1) || !ToFixed(y1, fy1) || !ToFixed(x2, fx2) || !ToFixed(y2, fy2)) return false;
  box = raster::FixedBox{std::min(fx1, fx2), std::min(fy1, fy2), std::max(fx1, fx2), std::max(fy1, fy2)};
  return true;
}

// Whether the brush is a tiled texture that cairo samples as such through
// the graphics' device matrix (its pattern matrix, the inverse of the
// brush's transform after the device's inverse, as cairo makes it, moves by
// whole pixels only).
bool TextureOnWholePixels(const GpBrush& brush, const cairo_matrix_t& device, raster::TiledPicture& tiles) {
  cairo_surface_t* texture = brush.texture;
  if (brush.kind != BrushKind::Texture || brush.wrap != WrapModeTile || !texture ||
      cairo_surface_get_type(texture) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(texture) != CAIRO_FORMAT_ARGB32)
    return false;
  const GpMatrix& t = brush.transform;
  cairo_matrix_t m;
  cairo_matrix_init(&m, t.m11, t.m12, t.m21, t.m22, t.dx, t.dy);
  cairo_matrix_t inverse = device;
  if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS || cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS)
    return false;
  // (A texture turned or resampled is painted from copies; see SetBrush.)
  if (m.xy != 0 || m.yx != 0 || TextureFilter(m) != CAIRO_FILTER_BILINEAR) return false;
  cairo_matrix_t p;
  cairo_matrix_multiply(&p, &inverse, &m);
  constexpr double kFar = double{int64_t{1} << 40};
  if (p.xx != 1 || p.yy != 1 || p.xy != 0 || p.yx != 0 || p.x0 != std::floor(p.x0) || p.y0 != std::floor(p.y0) ||
      !(std::fabs(p.x0) < kFar) || !(std::fabs(p.y0) < kFar))
    return false;
  cairo_surface_flush(texture);
  tiles.data = cairo_image_surface_get_data(texture);
  tiles.stride = cairo_image_surface_get_stride(texture);
  tiles.width = cairo_image_surface_get_width(texture);
  tiles.height = cairo_image_surface_get_height(texture);
  tiles.dx = static_cast<int64_t>(p.x0), tiles.dy = static_cast<int64_t>(p.y0);
  return tiles.data && tiles.width > 0 && tiles.height > 0;
}

// The fill itself, once the graphics can take it (see FillUprightBox).
__attribute__((noinline)) bool FillUprightBoxNow(GpGraphics& g, const GpBrush& brush, const GpPath& path) {
  double x1, y1, x2, y2;
  if (!UprightRectangle(path, x1, y1, x2, y2)) return false;
  const cairo_matrix_t device = DeviceMatrix(g);
  if (device.xy != 0 || device.yx != 0) return false;
  // (The rows are readied once the pixels are known.)
  ReadyTarget(g, TPaintedRows::None());
  cairo_surface_t* surface = g.surface;
  double offsetX = 0, offsetY = 0;
  if (!PlainPixels(surface, offsetX, offsetY)) return false;
  raster::FixedBox box;
  TDeviceBox paints;
  if (!DeviceFixedBox(device, offsetX, offsetY, x1, y1, x2, y2, box, paints)) return false;
  raster::TiledPicture tiles;
  if (brush.kind == BrushKind::Texture && (offsetX != 0 || offsetY != 0 || !TextureOnWholePixels(brush, device, tiles)))
    return false;
  // The clip: one that holds the box by a pixel is not cut at all (see
  // PrepareGraphics); rectangles on whole pixels cut the box there. Any
  // other cuts the fill's outline, and cairo covers what is left of it by
  // samples.
  bool empty = false;
  if (!g.clip.IsInfinite()) {
    std::vector<const GpPath*> paths;
    double cx1, cy1, cx2, cy2;
    if (!RegionPaths(g.clip, paths, empty) ||
        std::any_of(paths.begin(), paths.end(),
                    [&](const GpPath* p) { return !UprightRectangle(*p, cx1, cy1, cx2, cy2); })) {
      g.clipNotUpright = g.clip.root;
      return false;
    }
    if (!empty && !ClipHoldsBox(paths, empty, paints)) {
      cairo_matrix_t identity;
      cairo_matrix_init_identity(&identity);
      for (const GpPath* p : paths) {
        raster::FixedBox c;
        TDeviceBox unused;
        if (!UprightRectangle(*p, cx1, cy1, cx2, cy2) ||
            !DeviceFixedBox(identity, offsetX, offsetY, cx1, cy1, cx2, cy2, c, unused) || (c.x1 & 0xFF) ||
            (c.y1 & 0xFF) || (c.x2 & 0xFF) || (c.y2 & 0xFF))
          return false;
        box = raster::FixedBox{std::max(box.x1, c.x1), std::max(box.y1, c.y1), std::min(box.x2, c.x2),
                               std::min(box.y2, c.y2)};
      }
    }
  }
  const bool solid = brush.kind == BrushKind::Solid;
  const uint32_t source = solid ? raster::SolidPixel(brush.color) : 0xFFFFFFFFu;
  const int64_t width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
  const raster::PixelBox pixels = raster::BoxPixels(box, width, height);
  if (empty || source == 0 || pixels.width == 0) return true;
  // An opaque colour over a million pixels and more is laid down no faster
  // here than by cairo's own filling of whole pixels.
  constexpr int64_t kMaxOpaquePixels = int64_t{1} << 20;
  if (solid && (source >> 24) == 0xFF && int64_t{pixels.width} * pixels.height > kMaxOpaquePixels) return false;
  cairo_surface_flush(surface);
  uint8_t* data = cairo_image_surface_get_data(surface);
  if (!data) return false;
  const raster::PixelRows target{data, cairo_image_surface_get_stride(surface), width, height};
  ReadyRows(g, pixels.top, static_cast<double>(pixels.top) + pixels.height, pixels.left,
            static_cast<double>(pixels.left) + pixels.width);
  raster::FillBox(target, box, source, solid ? nullptr : &tiles, g.fillCoverage, g.fillSources);
  cairo_surface_mark_dirty(surface);
  return true;
}

}  // namespace

bool FillUprightBox(GpGraphics& g, const GpBrush& brush, const GpPath& path) {
  // (Many fills under one clip that is not of upright rectangles are turned
  // away at once.)
  if ((brush.kind != BrushKind::Solid && brush.kind != BrushKind::Texture) || g.recorder || g.vector ||
      g.compositing != CompositingModeSourceOver || (g.clipNotUpright && g.clipNotUpright == g.clip.root) ||
      !Smoothed(g))
    return false;
  return FillUprightBoxNow(g, brush, path);
}

namespace {

// Pens drawn narrower than this many device pixels are outlined and
// measured by the rasteriser instead of cairo's stroker.
constexpr double kThinStroke = 2.0;
// The widest and tallest visible area measured: more than any image
// surface holds.
constexpr double kMaxThinSide = 1 << 16;

// A pen at most this many device pixels wide draws its upright and level
// figures in whole pixels.
constexpr double kUprightInWholePixels = 1.0 + 1e-9;

raster::ThinPen ThinPenOf(const GpPen& pen, double width, double miterLimit) {
  raster::ThinPen thin{width / 2, raster::LineJoin::Miter, raster::LineCap::Flat, miterLimit};
  // The pen of width 0 is the thinnest line the device draws: one pixel,
  // whole, wherever the line passes. A pen no wider than a pixel keeps its
  // upright and level lines to whole pixels, as a line of it shows on a
  // screen: one pixel of full ink rather than two of half ink where the
  // line lies on a pixel edge.
  if (!(pen.width > 0))
    thin.line = raster::ThinLine::Hairline;
  else if (width <= kUprightInWholePixels)
    thin.line = raster::ThinLine::Upright;
  if (pen.join == LineJoinRound) thin.join = raster::LineJoin::Round;
  if (pen.join == LineJoinBevel) thin.join = raster::LineJoin::Bevel;
  if (pen.startCap == LineCapRound) thin.cap = raster::LineCap::Round;
  if (pen.startCap == LineCapSquare) thin.cap = raster::LineCap::Square;
  return thin;
}

}  // namespace

uint64_t CorvanThinStrokePixelsMeasured() { return raster::ThinStrokePixelsMeasured(); }

bool DrawThinStroke(GpGraphics& g, const GpPen& pen, const GpPath& path) {
  cairo_t* cr = g.cr;
  const double scale = PageScale(g);
  const double width = cairo_get_line_width(cr) * scale;
  if (g.vector || g.compositing != CompositingModeSourceOver || cairo_get_antialias(cr) == CAIRO_ANTIALIAS_NONE ||
      !(width > 0 && width < kThinStroke) || !pen.dashes.empty() || pen.startCap != pen.endCap ||
      pen.startCap == LineCapTriangle)
    return false;
  if (std::min(path.points.size(), path.types.size()) == 0) return false;
  // The device points, and their box.
  const std::vector<raster::Pt> points = DevicePoints(g, path);
  double x1 = INFINITY, y1 = INFINITY, x2 = -INFINITY, y2 = -INFINITY;
  for (const raster::Pt& p : points) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    x1 = std::min(x1, p.x), y1 = std::min(y1, p.y), x2 = std::max(x2, p.x), y2 = std::max(y2, p.y);
  }
  const double pad = PenReach(width, cairo_get_miter_limit(cr)) + 1;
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
  if (left < right && top < bottom && right - left <= kMaxThinSide && bottom - top <= kMaxThinSide) {
    const raster::PixelBox visible{static_cast<int32_t>(left), static_cast<int32_t>(top),
                                   static_cast<int32_t>(right - left), static_cast<int32_t>(bottom - top)};
    // A plain colour is blended straight into the pixels where the clip
    // allows it; any other source is the pen's, as SetPen left it, and
    // cairo paints it through the coverage.
    ARGB color = 0;
    const bool plain = PenPlainColor(pen, color);
    raster::StrokeThin(points, path.types.data(), visible, ThinPenOf(pen, width, cairo_get_miter_limit(cr)),
                       [&](const uint8_t* data, int32_t w, int32_t h, int32_t stride, int32_t x, int32_t y) {
                         const TCoverageRows rows{data, stride, x, y, w, h};
                         if (plain && BlendCoverage(g, color, rows)) return;
                         cairo_surface_t* surface = cairo_image_surface_create_for_data(
                             const_cast<uint8_t*>(data), CAIRO_FORMAT_A8, w, h, stride);
                         cairo_mask_surface(cr, surface, x, y);
                         cairo_surface_destroy(surface);
                       });
  }
  cairo_restore(cr);
  FinishGraphics(g);
  return true;
}
