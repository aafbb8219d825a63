// Graphics on a device context: paths filled and stroked over cairo, with
// clipping and the quality modes.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "DeviceContext.h"
#include "GdiPlusMetafile.h"
#include "GdiPlusObjects.h"
#include "Graphics.h"

namespace {

// A surface and context over the rows (null: a 1 x 1 surface of our own,
// for graphics whose bitmap went); the clip is cut anew on the new context.
// False when cairo is out of memory.
bool Retarget(GpGraphics& g, uint8_t* rows, ptrdiff_t stride = 0) {
  if (g.cr) cairo_destroy(g.cr);
  if (g.surface) cairo_surface_destroy(g.surface);
  // Rows that lie bottom-up are painted from the top row with a negative
  // stride.
  g.surface = rows ? cairo_image_surface_create_for_data(rows, CAIRO_FORMAT_RGB24, g.width, g.height,
                                                         static_cast<int>(stride))
                   : cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
  g.cr = cairo_create(g.surface);
  g.clipApplied = false;
  g.groupPushed = false;
  g.groupBounded = false;
  g.maskPending = false;
  return cairo_status(g.cr) == CAIRO_STATUS_SUCCESS;
}

// Widens the bitmap's rows and becomes its writer, one that readies the
// rows it paints.
void Attach(GpGraphics& g) {
  g.bitmap->AttachWriter(&g);
  uint8_t* rows = g.bitmap->WidenRowsPending();
  const ptrdiff_t stride = g.bitmap->WideRowStride();
  g.attached = true;
  if (!g.surface || cairo_image_surface_get_data(g.surface) != rows ||
      cairo_image_surface_get_stride(g.surface) != stride) {
    if (!Retarget(g, rows, stride)) throw std::bad_alloc();
  } else {
    cairo_surface_mark_dirty(g.surface);
  }
}

}  // namespace

namespace {

// The whole pixels [first, end) of [0, size) that a painted span touches:
// anti-aliasing reaches at most one pixel beyond it. (A span of no extent
// or of no number takes every pixel.)
std::pair<int64_t, int64_t> TouchedPixels(double from, double to, int32_t size) {
  const double n = size;
  const auto first = static_cast<int64_t>(from > 1 ? std::floor(std::min(from, n)) - 1 : 0);
  const auto end = static_cast<int64_t>(to < n - 1 ? std::max(std::ceil(to) + 1, 0.0) : n);
  return {first, end};
}

}  // namespace

void ReadyRows(GpGraphics& g, double top, double bottom, double left, double right) {
  if (!g.attached || !g.bitmap) return;
  const auto [firstRow, endRow] = TouchedPixels(top, bottom, g.height);
  const auto [firstColumn, endColumn] = TouchedPixels(left, right, g.width);
  g.bitmap->ReadyRows(firstRow, endRow, firstColumn, endColumn);
}

// Ends one drawing call that painted within a device rectangle.
void FinishGraphics(GpGraphics& g) {
  g.maskPending = false;
  if (g.groupPushed) {
    g.groupPushed = false;
    cairo_t* cr = g.cr;
    cairo_pop_group_to_source(cr);
    cairo_identity_matrix(cr);
    // The clip cut on the context took its part when the group was painted.
    cairo_reset_clip(cr);
    if (g.groupBounded) {
      const TDeviceBox& box = g.groupBox;
      cairo_rectangle(cr, box.x1, box.y1, box.x2 - box.x1, box.y2 - box.y1);
      cairo_clip(cr);
    } else {
      g.clipApplied = false;
    }
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_mask_surface(cr, g.clipMask, g.clipMaskX, g.clipMaskY);
    if (g.groupBounded) cairo_restore(cr);
    g.groupBounded = false;
  }
  cairo_surface_flush(g.surface);
}

GpGraphics::~GpGraphics() {
  if (clipMask) cairo_surface_destroy(clipMask);
  if (cr) cairo_destroy(cr);
  if (surface) cairo_surface_destroy(surface);
  // Wide rows stay so: the bitmap packs them when they are next read, and
  // the next graphics over it paints them where they are.
  if (widens && bitmap) bitmap->DetachWriter(this);
}

// The pixels are the bitmap's own wide rows: nothing is written back, but
// the rows are let go of, since the bitmap may pack them.
void GpGraphics::FlushToBitmap(bool) {
  if (!attached) return;
  cairo_surface_flush(surface);
  attached = false;
}

void GpGraphics::BitmapDestroyed() {
  attached = false;
  bitmap = nullptr;
  Retarget(*this, nullptr);
}

TDeviceBox PathDeviceBox(cairo_t* cr, double pad) {
  double x1, y1, x2, y2;
  cairo_path_extents(cr, &x1, &y1, &x2, &y2);
  x1 -= pad, y1 -= pad, x2 += pad, y2 += pad;
  double xs[4] = {x1, x2, x1, x2}, ys[4] = {y1, y1, y2, y2};
  for (int i = 0; i < 4; ++i) cairo_user_to_device(cr, &xs[i], &ys[i]);
  return TDeviceBox{*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4), *std::max_element(xs, xs + 4),
                    *std::max_element(ys, ys + 4)};
}

void AppendPath(cairo_t* cr, const GpPath& path) {
  const size_t n = path.points.size();
  for (size_t i = 0; i < n; ++i) {
    const GpPointF& p = path.points[i];
    const BYTE type = path.types[i] & kPathTypeMask;
    if (type == kPathTypeStart || !cairo_has_current_point(cr)) {
      cairo_move_to(cr, p.X, p.Y);
    } else if (type == kPathTypeBezier && i + 2 < n) {
      const GpPointF& q = path.points[i + 1];
      const GpPointF& r = path.points[i + 2];
      cairo_curve_to(cr, p.X, p.Y, q.X, q.Y, r.X, r.Y);
      i += 2;
    } else {
      cairo_line_to(cr, p.X, p.Y);
    }
    if (path.types[i] & kPathTypeCloseSubpath) cairo_close_path(cr);
  }
}

cairo_fill_rule_t FillRuleOf(GpFillMode mode) {
  return mode == FillModeWinding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD;
}

bool Smoothed(const GpGraphics& g) {
  return g.smoothing == SmoothingModeAntiAlias || g.smoothing == SmoothingModeHighQuality ||
         g.smoothing == SmoothingModeAntiAlias + 1;
}

cairo_matrix_t DeviceMatrix(const GpGraphics& g) {
  cairo_matrix_t m;
  cairo_matrix_init_identity(&m);
  // Without a half-pixel offset, pixel centres lie on whole coordinates.
  const bool half = g.pixelOffset == PixelOffsetModeHalf || g.pixelOffset == PixelOffsetModeHighQuality;
  if (!half) cairo_matrix_translate(&m, 0.5, 0.5);
  const double scale = PageScale(g);
  if (scale != 1.0) cairo_matrix_scale(&m, scale, scale);
  if (g.worldX != 0 || g.worldY != 0) cairo_matrix_translate(&m, g.worldX, g.worldY);
  return m;
}

TDeviceBox DeviceBoxOf(const GpGraphics& g, const GpPointF* points, size_t count) {
  const cairo_matrix_t device = DeviceMatrix(g);
  TDeviceBox box{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (size_t i = 0; i < count; ++i) {
    double x = points[i].X, y = points[i].Y;
    cairo_matrix_transform_point(&device, &x, &y);
    box.x1 = std::min(box.x1, x), box.y1 = std::min(box.y1, y);
    box.x2 = std::max(box.x2, x), box.y2 = std::max(box.y2, y);
  }
  return box;
}

void WorldMove(const GpGraphics& g, double& dx, double& dy) {
  const double scale = PageScale(g);
  dx = g.worldX * scale, dy = g.worldY * scale;
}

double PenReach(double width, double miterLimit) { return width * std::max(miterLimit / 2, 1.0) + width; }

double NibStretch(const GpMatrix& m) {
  return std::max(std::hypot(m.m11, m.m12), std::hypot(m.m21, m.m22)) * std::sqrt(2.0);
}

double PageScale(const GpGraphics& g) {
  switch (g.unit) {
    case UnitPoint: return g.dpiY / 72.0;
    case UnitInch: return g.dpiY;
    case UnitDocument: return g.dpiY / 300.0;
    case UnitMillimeter: return g.dpiY / 25.4;
    default: return 1.0;  // world, display and pixel units are device pixels
  }
}

namespace {

// A clip path costs cairo work in proportion to its points on every call
// that it clips: cairo turns it into a polygon anew each time, and when the
// call's anti-aliasing differs from the clip's it rasterises it too. A mask
// of its coverage costs one pass over the pixels of its rectangle, and a
// composite of each call's box after. The paths of more points than this
// become a mask once the calls that cairo clipped with them have cost about
// as much as making the mask would, and the others stay with cairo beside
// it; a clip whose paths all have fewer becomes one mask of them all the
// same way unless it is only upright rectangles (exact with cairo, and
// on its fast paths).
constexpr size_t kMaskClipPoints = 512;
// The pixels of a mask, per path, that cost as much to make as cairo's
// clipping of one call spends on one point of the clip.
constexpr double kMaskPixelsPerClipPoint = 4;

// The device rectangle in whole pixels within the surface that holds the
// box (the whole surface for none).
void MaskArea(const GpGraphics& g, const TDeviceBox* box, int32_t& x, int32_t& y, int32_t& width, int32_t& height) {
  // The surface's pixels in device space (a surface may be offset in it).
  TDeviceBox device;
  cairo_save(g.cr);
  cairo_identity_matrix(g.cr);
  cairo_reset_clip(g.cr);
  cairo_clip_extents(g.cr, &device.x1, &device.y1, &device.x2, &device.y2);
  cairo_restore(g.cr);
  const TDeviceBox& b = box ? *box : device;
  const double x1 = std::clamp(std::floor(b.x1), device.x1, device.x2);
  const double y1 = std::clamp(std::floor(b.y1), device.y1, device.y2);
  const double x2 = std::clamp(std::ceil(b.x2), x1, device.x2);
  const double y2 = std::clamp(std::ceil(b.y2), y1, device.y2);
  x = static_cast<int32_t>(x1), y = static_cast<int32_t>(y1);
  // A clip that covers nothing still gets a mask of one pixel (of none).
  width = std::max(static_cast<int32_t>(x2) - x, 1), height = std::max(static_cast<int32_t>(y2) - y, 1);
}

// Intersects the context's clip with the paths.
void ClipToPaths(cairo_t* cr, const std::vector<const GpPath*>& paths) {
  for (const GpPath* p : paths) {
    AppendPath(cr, *p);
    cairo_set_fill_rule(cr, FillRuleOf(p->fillMode));
    cairo_clip(cr);
  }
}

// Cuts the paths on the context, unless they are there already: all paths
// of the clip, or those left beside a mask of the others.
void CutPathClip(GpGraphics& g, const std::vector<const GpPath*>& paths, bool all, bool empty,
                 cairo_antialias_t antialias) {
  cairo_t* cr = g.cr;
  // A clip of paths stays on the context from one call to the next while
  // neither it nor the anti-aliasing it was cut with changes: cutting it
  // anew for every glyph of a clipped page would cost more than the glyph.
  if (g.clipApplied && g.clipAppliedOf == g.clip.root && g.clipAppliedAll == all &&
      g.clipAppliedAntialias == antialias)
    return;
  cairo_reset_clip(cr);
  ClipToPaths(cr, paths);
  if (empty) {
    cairo_rectangle(cr, 0, 0, 0, 0);
    cairo_clip(cr);
  }
  g.clipApplied = true;
  g.clipAppliedOf = g.clip.root;
  g.clipAppliedAll = all;
  g.clipAppliedAntialias = antialias;
}

// Whether a bounded call paints through a mask of the clip's paths of many
// points; makes the mask when it is time, unless the call only asks where
// the clip lies (a mask made for that alone costs more than the paths cut).
bool MaskClipPaths(GpGraphics& g, const std::vector<const GpPath*>& paths, bool smooth, bool boundsOnly) {
  if (g.clipMask && !g.clipMaskPaths.empty() && g.clipMaskPaths == paths && g.clipMaskSmooth == smooth) return true;
  if (boundsOnly) return false;
  size_t points = 0;
  for (const GpPath* p : paths) points += p->points.size();
  if (g.clipWorkPaths != paths) {
    // New paths (those of an earlier clip stay alive while it is held, so
    // a path now at the same place is the same path).
    g.clipWorkOf = g.clip.root;
    g.clipWorkPaths = paths;
    g.clipWork = 0;
    double x1 = INFINITY, y1 = INFINITY, x2 = -INFINITY, y2 = -INFINITY;
    for (const GpPath* p : paths)
      for (const GpPointF& q : p->points) {
        x1 = std::min<double>(x1, q.X), y1 = std::min<double>(y1, q.Y);
        x2 = std::max<double>(x2, q.X), y2 = std::max<double>(y2, q.Y);
      }
    const TDeviceBox box{x1, y1, x2, y2};
    int32_t x, y, width, height;
    MaskArea(g, &box, x, y, width, height);
    g.clipWorkMaskCost = static_cast<double>(width) * height * static_cast<double>(paths.size());
  }
  if (g.clipWork * kMaskPixelsPerClipPoint < g.clipWorkMaskCost) {
    g.clipWork += static_cast<double>(points);
    return false;
  }
  // The rectangle that holds the paths, as cairo bounds them when it cuts
  // them (the state keeps the clip now on the context).
  cairo_t* cr = g.cr;
  TDeviceBox box;
  cairo_save(cr);
  cairo_reset_clip(cr);
  ClipToPaths(cr, paths);
  cairo_clip_extents(cr, &box.x1, &box.y1, &box.x2, &box.y2);
  cairo_restore(cr);
  if (g.clipMask) cairo_surface_destroy(g.clipMask);
  g.clipMask = nullptr;
  int32_t x, y, width, height;
  MaskArea(g, &box, x, y, width, height);
  g.clipMask = PathsMask(paths, x, y, width, height, smooth);
  g.clipMaskX = x, g.clipMaskY = y;
  g.clipMaskOf = g.clip.root;
  g.clipMaskPaths = paths;
  g.clipMaskBox = box;
  g.clipMaskSmooth = smooth;
  return true;
}

// Whether the clip path is one rectangle along the device axes, and its
// sides.
bool UprightClipBox(const GpPath& clip, double& x1, double& y1, double& x2, double& y2) {
  size_t n = std::min(clip.points.size(), clip.types.size());
  // (A rectangle closed back to its first corner repeats it.)
  if (n == 5 && clip.points[4].X == clip.points[0].X && clip.points[4].Y == clip.points[0].Y) n = 4;
  if (n != 4) return false;
  for (size_t i = 1; i < clip.types.size(); ++i)
    if ((clip.types[i] & kPathTypeMask) != kPathTypeLine) return false;
  x1 = INFINITY, y1 = INFINITY, x2 = -INFINITY, y2 = -INFINITY;
  for (size_t i = 0; i < n; ++i) {
    const GpPointF& p = clip.points[i];
    const GpPointF& q = clip.points[(i + 1) % n];
    // Each side runs along an axis.
    if (p.X != q.X && p.Y != q.Y) return false;
    x1 = std::min<double>(x1, p.X), y1 = std::min<double>(y1, p.Y);
    x2 = std::max<double>(x2, p.X), y2 = std::max<double>(y2, p.Y);
  }
  // Four corners along the axes that span a box are its corners.
  for (size_t i = 0; i < n; ++i)
    if ((clip.points[i].X != x1 && clip.points[i].X != x2) || (clip.points[i].Y != y1 && clip.points[i].Y != y2))
      return false;
  return true;
}

// Whether every path of the clip is an upright rectangle (cairo cuts
// those on its fast paths).
bool UprightBoxesOnly(const std::vector<const GpPath*>& paths) {
  double x1, y1, x2, y2;
  return std::all_of(paths.begin(), paths.end(), [&](const GpPath* p) { return UprightClipBox(*p, x1, y1, x2, y2); });
}

// Drops a group that a call which ended early left pushed.
void DropGroup(GpGraphics& g) {
  if (!g.groupPushed) return;
  cairo_pattern_destroy(cairo_pop_group(g.cr));
  if (g.groupBounded) cairo_restore(g.cr);
  g.groupPushed = false;
  g.groupBounded = false;
}

}  // namespace

// Whether the clip is one rectangle along the device axes whose wholly
// covered pixels hold every pixel that paint within the box reaches (one
// more on each side, for the rounding of coordinates and the smoothing of
// edges): such a clip leaves every pixel of the call as it is painted.
bool ClipHoldsBox(const std::vector<const GpPath*>& paths, bool empty, const TDeviceBox& box) {
  if (empty || paths.size() != 1) return false;
  double x1, y1, x2, y2;
  if (!UprightClipBox(*paths.front(), x1, y1, x2, y2)) return false;
  if (!std::isfinite(box.x1) || !std::isfinite(box.y1) || !std::isfinite(box.x2) || !std::isfinite(box.y2))
    return false;
  return std::floor(box.x1) - 1 >= std::ceil(x1) && std::ceil(box.x2) + 1 <= std::floor(x2) &&
         std::floor(box.y1) - 1 >= std::ceil(y1) && std::ceil(box.y2) + 1 <= std::floor(y2);
}

// Sets the clip, the quality modes, the pixel offset and the page unit for
// one call. A call that knows the device box it paints within and
// paints over what is there goes unclipped by a rectangle that holds it.
void ReadyTarget(GpGraphics& g, TPaintedRows rows) {
  // A bitmap that changed by other means is read again; one that changed
  // its size or format, or went, is no longer painted.
  if (g.widens && !g.attached && g.bitmap) {
    if (g.bitmap->Width() == g.width && g.bitmap->Height() == g.height &&
        g.bitmap->PixelFormat() == TPixelFormat::pf24bit) {
      Attach(g);
    } else {
      g.bitmap = nullptr;
      if (!Retarget(g, nullptr)) throw std::bad_alloc();
    }
  }
  if (rows.kind == TPaintedRows::kBox && g.compositing == CompositingModeSourceOver)
    ReadyRows(g, rows.box.y1, rows.box.y2, rows.box.x1, rows.box.x2);
  else if (rows.kind != TPaintedRows::kNone)
    ReadyRows(g, 0, g.height);
  DropGroup(g);
  g.maskPending = false;
}

void PrepareGraphics(GpGraphics& g, bool bounded, const TDeviceBox* paints, TPaintedRows rows, bool boundsOnly) {
  ReadyTarget(g, rows);
  g.wholeClipMaskOf.reset();
  g.wholeClipMask = nullptr;
  cairo_t* cr = g.cr;
  cairo_identity_matrix(cr);
  cairo_new_path(cr);
  const bool smooth = Smoothed(g);
  // (Working lists kept from call to call: a page of small fills calls
  // this for each.)
  thread_local std::vector<const GpPath*> paths, many, few;
  bool empty = false;
  const cairo_antialias_t antialias = cairo_get_antialias(cr);
  const bool regionOfPaths = RegionPaths(g.clip, paths, empty);
  if (regionOfPaths && paints != nullptr && bounded && !g.vector && g.compositing == CompositingModeSourceOver &&
      ClipHoldsBox(paths, empty, *paints)) {
    if (g.clipApplied) {
      cairo_reset_clip(cr);
      g.clipApplied = false;
    }
  } else if (regionOfPaths) {
    // Only calls that paint over what is there can be masked: a copy
    // clears what its own shape leaves out.
    many.clear(), few.clear();
    for (const GpPath* p : paths) (p->points.size() >= kMaskClipPoints ? many : few).push_back(p);
    // A clip of fewer points that is not only upright rectangles costs
    // cairo work on every call too (more when it intersects several
    // paths): it becomes one mask of them all once that work has cost as
    // much as the mask would.
    if (many.empty() && !UprightBoxesOnly(paths)) many.swap(few);
    if (bounded && !g.vector && g.compositing == CompositingModeSourceOver && !empty && !many.empty() &&
        MaskClipPaths(g, many, smooth, boundsOnly)) {
      CutPathClip(g, few, false, false, antialias);
      g.maskPending = true;
      g.maskIsWholeClip = few.empty();
      if (few.empty()) g.wholeClipMaskOf = g.clip.root, g.wholeClipMask = g.clipMask;
    } else {
      CutPathClip(g, paths, true, empty, antialias);
    }
  } else {
    if (g.clipApplied) {
      cairo_reset_clip(cr);
      g.clipApplied = false;
    }
    if (!g.clipMask || !g.clipMaskPaths.empty() || g.clipMaskOf != g.clip.root || g.clipMaskSmooth != smooth) {
      if (g.clipMask) cairo_surface_destroy(g.clipMask);
      g.clipMask = nullptr;
      int32_t x, y, width, height;
      MaskArea(g, nullptr, x, y, width, height);
      g.clipMask = RegionMask(g.clip, x, y, width, height, smooth);
      g.clipMaskX = x, g.clipMaskY = y;
      g.clipMaskOf = g.clip.root;
      g.clipMaskPaths.clear();
      g.clipMaskSmooth = smooth;
    }
    if (bounded && g.compositing == CompositingModeSourceOver) {
      g.maskPending = true;
      g.maskIsWholeClip = true;
      g.wholeClipMaskOf = g.clip.root, g.wholeClipMask = g.clipMask;
    } else {
      cairo_push_group(cr);
      g.groupPushed = true;
    }
  }
  // Anti-aliased painting takes cairo's full sampling; fills that are sure
  // to fit its fast mode take that one (see FastFillFits).
  cairo_set_antialias(cr, smooth ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
  cairo_set_operator(cr, g.compositing == CompositingModeSourceCopy ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
  const cairo_matrix_t device = DeviceMatrix(g);
  cairo_transform(cr, &device);
}

// For one clip (its nodes held, so never taken for another's) the paths
// PrepareGraphics finds in it, and so how it applies them, stay the same:
// once it has masked the whole clip for a bounded call that paints over
// what is there, it masks it again for the next such call as long as the
// mask made then is in force and made with the same smoothing. (A clip
// whose one rectangle holds the call's box, which would go unclipped, is
// never masked whole: such a clip is one upright rectangle.)
bool MaskHoldsWholeClip(const GpGraphics& g) {
  return g.wholeClipMaskOf != nullptr && g.wholeClipMaskOf == g.clip.root && g.wholeClipMask == g.clipMask &&
         g.clipMask != nullptr && g.clipMaskSmooth == Smoothed(g) && !g.vector && !g.groupPushed &&
         g.compositing == CompositingModeSourceOver && (!g.widens || g.attached);
}

namespace {

// Clips to the whole pixels around the device box (a pixel more on each
// side for the rounding of coordinates), within bounds, so that a group
// pushed next is no larger than that; the clipped box.
TDeviceBox ClipToDeviceBox(cairo_t* cr, const TDeviceBox& box, const TDeviceBox& bounds) {
  auto within = [](double v, double low, double high) { return std::isnan(v) ? low : std::clamp(v, low, high); };
  const double x1 = within(std::floor(box.x1) - 1, bounds.x1, bounds.x2);
  const double x2 = within(std::ceil(box.x2) + 1, x1, bounds.x2);
  const double y1 = within(std::floor(box.y1) - 1, bounds.y1, bounds.y2);
  const double y2 = within(std::ceil(box.y2) + 1, y1, bounds.y2);
  cairo_matrix_t user;
  cairo_get_matrix(cr, &user);
  cairo_identity_matrix(cr);
  cairo_new_path(cr);
  cairo_rectangle(cr, x1, y1, x2 - x1, y2 - y1);
  cairo_clip(cr);
  cairo_set_matrix(cr, &user);
  return TDeviceBox{x1, y1, x2, y2};
}

}  // namespace

bool BeginClippedPaint(GpGraphics& g, const TDeviceBox& box) {
  if (!g.maskPending) return false;
  g.maskPending = false;
  cairo_t* cr = g.cr;
  const double left = g.clipMaskX, top = g.clipMaskY;
  const TDeviceBox mask{left, top, left + cairo_image_surface_get_width(g.clipMask),
                        top + cairo_image_surface_get_height(g.clipMask)};
  cairo_save(cr);
  g.groupBox = ClipToDeviceBox(cr, box, mask);
  cairo_push_group(cr);
  g.groupPushed = true;
  g.groupBounded = true;
  return true;
}

namespace {

void SetColor(cairo_t* cr, ARGB c) { cairo_set_source_rgba(cr, RedOf(c), GreenOf(c), BlueOf(c), AlphaOf(c)); }

cairo_matrix_t ToCairo(const GpMatrix& m) {
  cairo_matrix_t r;
  cairo_matrix_init(&r, m.m11, m.m12, m.m21, m.m22, m.dx, m.dy);
  return r;
}

}  // namespace

// Where no direction shrinks or enlarges the texture by more than a third,
// which the good filter samples bilinearly anyway, the bilinear filter says
// so at once and keeps to pixman's quicker paths (turned textures above
// all).
cairo_filter_t TextureFilter(const cairo_matrix_t& M) {
  const double sx = std::hypot(M.xx, M.yx), sy = std::hypot(M.xy, M.yy);
  const bool near = sx >= 0.75 && sx <= 1 / 0.75 && sy >= 0.75 && sy <= 1 / 0.75;
  return near ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_GOOD;
}

namespace {

// pixman finds the pixel of a repeated texture that is painted turned or
// resampled by stepping back one texture width (and height) at a time, for
// every sample: far from the texture's origin a small tile costs hundreds of
// steps a pixel. The tile is laid out again in a surface of copies, about an
// eighth of the drawn area's span on a side, and M (device to texture) moved
// by whole surfaces so that the middle of that area falls in the first:
// every sample reads the same pixel as before, after a few steps. Returns the
// surface to paint, the brush's own texture where no copies are needed.
cairo_surface_t* NearbyRepeat(cairo_t* cr, const GpBrush& brush, cairo_matrix_t& M) {
  cairo_surface_t* const tile = brush.texture;
  const int w = cairo_image_surface_get_width(tile), h = cairo_image_surface_get_height(tile);
  if (w <= 0 || h <= 0) return tile;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
  double u0 = INFINITY, u1 = -INFINITY, v0 = INFINITY, v1 = -INFINITY;
  for (int corner = 0; corner < 4; ++corner) {
    double u = corner & 1 ? x1 : x0, v = corner & 2 ? y1 : y0;
    cairo_matrix_transform_point(&M, &u, &v);
    u0 = std::min(u0, u);
    u1 = std::max(u1, u);
    v0 = std::min(v0, v);
    v1 = std::max(v1, v);
  }
  if (!std::isfinite(u0) || !std::isfinite(u1) || !std::isfinite(v0) || !std::isfinite(v1)) return tile;
  // Copies up to 512 pixels a side: a tile wider than that needs none.
  constexpr double kSide = 512;
  auto copiesFor = [kSide](double span, int side) {
    return side >= kSide ? 1 : std::max(1, static_cast<int>(std::ceil(std::min(span / 8, kSide) / side)));
  };
  const int across = copiesFor(u1 - u0, w), up = copiesFor(v1 - v0, h);
  if (across > 1 || up > 1) {
    if (!brush.repeated || brush.repeatedAcross != across || brush.repeatedUp != up) {
      cairo_surface_t* wide = NewImageSurface(static_cast<int64_t>(w) * across, static_cast<int64_t>(h) * up);
      if (!wide) return tile;
      cairo_t* copy = cairo_create(wide);
      cairo_set_operator(copy, CAIRO_OPERATOR_SOURCE);
      cairo_set_source_surface(copy, tile, 0, 0);
      cairo_pattern_set_extend(cairo_get_source(copy), CAIRO_EXTEND_REPEAT);
      cairo_paint(copy);
      cairo_destroy(copy);
      if (brush.repeated) cairo_surface_destroy(brush.repeated);
      brush.repeated = wide;
      brush.repeatedAcross = across;
      brush.repeatedUp = up;
    }
  }
  const double width = static_cast<double>(w) * across, height = static_cast<double>(h) * up;
  M.x0 -= std::floor((u0 + u1) / 2 / width) * width;
  M.y0 -= std::floor((v0 + v1) / 2 / height) * height;
  return across > 1 || up > 1 ? brush.repeated : tile;
}

// Sets the brush as the source; false when it cannot paint.
bool SetBrush(cairo_t* cr, const GpBrush& brush) {
  switch (brush.kind) {
    case BrushKind::Solid: SetColor(cr, brush.color); return true;
    case BrushKind::LinearGradient: {
      cairo_pattern_t* pattern = cairo_pattern_create_linear(brush.p1.X, brush.p1.Y, brush.p2.X, brush.p2.Y);
      // cairo adds each stop in time that grows with the stops before it,
      // and a sampled shading brings thousands: only those that the lines
      // between the others do not already give are added.
      const size_t n = std::min(brush.colors.size(), brush.positions.size());
      for (const size_t i : EssentialStops(brush.colors.data(), brush.positions.data(), n)) {
        const ARGB c = brush.colors[i];
        cairo_pattern_add_color_stop_rgba(pattern, brush.positions[i], RedOf(c), GreenOf(c), BlueOf(c), AlphaOf(c));
      }
      cairo_pattern_set_extend(pattern, brush.wrap == WrapModeTile ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_REFLECT);
      cairo_matrix_t m = ToCairo(brush.transform);
      if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) {
        cairo_pattern_destroy(pattern);
        return false;
      }
      cairo_pattern_set_matrix(pattern, &m);
      cairo_set_source(cr, pattern);
      cairo_pattern_destroy(pattern);
      return true;
    }
    case BrushKind::Texture: {
      if (!brush.texture) return false;
      cairo_matrix_t m = ToCairo(brush.transform);
      if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) return false;
      const cairo_filter_t filter = TextureFilter(m);
      cairo_surface_t* surface = brush.texture;
      if (brush.wrap == WrapModeTile && (m.xy != 0 || m.yx != 0 || filter == CAIRO_FILTER_GOOD))
        surface = NearbyRepeat(cr, brush, m);
      cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
      cairo_pattern_set_extend(pattern, brush.wrap == WrapModeClamp  ? CAIRO_EXTEND_NONE
                                        : brush.wrap == WrapModeTile ? CAIRO_EXTEND_REPEAT
                                                                     : CAIRO_EXTEND_REFLECT);
      cairo_pattern_set_matrix(pattern, &m);
      cairo_pattern_set_filter(pattern, filter);
      cairo_set_source(cr, pattern);
      cairo_pattern_destroy(pattern);
      return true;
    }
  }
  return false;
}

// What a pen paints with: its brush, else its colour.
void SetPenSource(cairo_t* cr, const GpPen& pen) {
  if (!pen.brush || !SetBrush(cr, *pen.brush)) SetColor(cr, pen.color);
}

// Dash lengths are multiples of the pen's own width, also when the line is
// drawn wider than that.
double DashUnit(const GpPen& pen) { return pen.width > 0 ? pen.width : 1.0; }

// The narrowest line drawn when anti-aliased: a thinner pen is drawn this
// wide. A hairline so carries the ink of its own width, and at least a
// quarter pixel's, rather than a whole pixel's spread over two: pages of
// thousands of hairlines keep their tone. Without anti-aliasing a pen
// narrower than a pixel draws one pixel wide, unbroken, as does the pen of
// width 0 in every mode.
constexpr double kThinnestLine = 0.25;

double PenWidth(cairo_t* cr, const GpPen& pen) {
  if (!(pen.width > 0) || cairo_get_antialias(cr) == CAIRO_ANTIALIAS_NONE) return std::max<double>(pen.width, 1.0);
  return std::max<double>(pen.width, kThinnestLine);
}

void SetPen(cairo_t* cr, const GpPen& pen) {
  const double width = PenWidth(cr, pen);
  cairo_set_line_width(cr, width);
  SetPenSource(cr, pen);
  switch (pen.startCap) {
    case LineCapRound: cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND); break;
    case LineCapSquare: cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE); break;
    default: cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT); break;
  }
  switch (pen.join) {
    case LineJoinRound: cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND); break;
    case LineJoinBevel: cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL); break;
    default: cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER); break;
  }
  cairo_set_miter_limit(cr, pen.miterLimit);
  if (pen.dashes.empty()) {
    cairo_set_dash(cr, nullptr, 0, 0);
  } else {
    std::vector<double> dashes(pen.dashes.size());
    const double unit = DashUnit(pen);
    for (size_t i = 0; i < dashes.size(); ++i) dashes[i] = pen.dashes[i] * unit;
    cairo_set_dash(cr, dashes.data(), static_cast<int>(dashes.size()), pen.dashOffset * unit);
  }
}

// The end of a line or of a dash.
enum class Cap { Flat, Square, Round, Triangle };

Cap LineCapOf(GpLineCap cap) {
  switch (cap) {
    case LineCapSquare: return Cap::Square;
    case LineCapRound: return Cap::Round;
    case LineCapTriangle: return Cap::Triangle;
    default: return Cap::Flat;
  }
}

Cap DashCapOf(GpDashCap cap) {
  switch (cap) {
    case DashCapRound: return Cap::Round;
    case DashCapTriangle: return Cap::Triangle;
    default: return Cap::Flat;
  }
}

// Whether cairo's one cap for every end draws the pen as it is.
bool CairoCapsSuffice(const GpPen& pen) {
  const Cap start = LineCapOf(pen.startCap), end = LineCapOf(pen.endCap);
  if (start != end || start == Cap::Triangle) return false;
  return pen.dashes.empty() || DashCapOf(pen.dashCap) == start;
}

struct Pt {
  double x, y;
};

// One stroked piece: a dash, or a whole figure when there are no dashes.
struct Piece {
  std::vector<Pt> pts;
  Cap startCap = Cap::Flat, endCap = Cap::Flat;
  bool loop = false;  // a closed figure drawn whole, without ends
};

// The most dashes one stroke may be cut into; beyond it the stroke is drawn
// by cairo's own dashing with a single cap.
constexpr size_t kMaxDashPieces = size_t{1} << 20;

struct Figure {
  std::vector<Pt> pts;
  bool closed = false;
  bool drawn = false;  // a line or a close follows its start
};

std::vector<Figure> FlatFigures(cairo_t* cr) {
  std::vector<Figure> figures;
  cairo_path_t* path = cairo_copy_path_flat(cr);
  if (path->status != CAIRO_STATUS_SUCCESS) {
    cairo_path_destroy(path);
    throw std::bad_alloc();
  }
  for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
    const cairo_path_data_t& d = path->data[i];
    switch (d.header.type) {
      case CAIRO_PATH_MOVE_TO:
        figures.emplace_back();
        figures.back().pts.push_back({path->data[i + 1].point.x, path->data[i + 1].point.y});
        break;
      case CAIRO_PATH_LINE_TO: {
        if (figures.empty()) figures.emplace_back();
        const Pt p{path->data[i + 1].point.x, path->data[i + 1].point.y};
        std::vector<Pt>& pts = figures.back().pts;
        if (pts.empty() || std::hypot(p.x - pts.back().x, p.y - pts.back().y) > 1e-9) pts.push_back(p);
        figures.back().drawn = true;
        break;
      }
      case CAIRO_PATH_CLOSE_PATH:
        if (!figures.empty()) figures.back().closed = figures.back().drawn = true;
        break;
      default: break;
    }
  }
  cairo_path_destroy(path);
  // A start that nothing follows strokes nothing, as in cairo: the one
  // that cairo puts at the start point after every close, and one the path
  // ends with. (A line of no length draws the caps of a point.)
  std::erase_if(figures, [](const Figure& f) { return f.pts.empty() || !f.drawn; });
  for (Figure& f : figures) {
    if (f.closed && f.pts.size() > 1 && std::hypot(f.pts.back().x - f.pts.front().x, f.pts.back().y - f.pts.front().y) < 1e-9)
      f.pts.pop_back();
  }
  return figures;
}

// Cuts the figures into the pieces to stroke: at the ends of an open figure
// the pen's start and end caps, at every other end of a dash its dash cap.
// False when there would be too many pieces.
bool CutPieces(const std::vector<Figure>& figures, const GpPen& pen, std::vector<Piece>& pieces) {
  const Cap startCap = LineCapOf(pen.startCap), endCap = LineCapOf(pen.endCap), dashCap = DashCapOf(pen.dashCap);
  const double unit = DashUnit(pen);
  std::vector<double> pattern;
  for (REAL d : pen.dashes) pattern.push_back(d * unit);
  if (pattern.size() % 2) pattern.insert(pattern.end(), pattern.begin(), pattern.end());
  double period = 0;
  for (double d : pattern) period += d;
  for (const Figure& f : figures) {
    std::vector<Pt> pts = f.pts;
    if (f.closed && pts.size() > 1) pts.push_back(pts.front());
    if (pattern.empty() || !(period > 0)) {
      Piece piece;
      piece.pts = f.pts;
      piece.loop = f.closed && f.pts.size() > 1;
      piece.startCap = startCap;
      piece.endCap = endCap;
      pieces.push_back(std::move(piece));
      continue;
    }
    double length = 0;
    for (size_t i = 1; i < pts.size(); ++i) length += std::hypot(pts[i].x - pts[i - 1].x, pts[i].y - pts[i - 1].y);
    if (length / period * static_cast<double>(pattern.size()) + static_cast<double>(pieces.size()) >
        static_cast<double>(kMaxDashPieces))
      return false;
    // The pattern starts anew with each figure, shifted by the offset.
    size_t index = 0;
    double remaining = pattern[0];
    double shift = std::fmod(static_cast<double>(pen.dashOffset) * unit, period);
    if (shift < 0) shift += period;
    while (shift > 0) {
      if (shift < remaining) {
        remaining -= shift;
        break;
      }
      shift -= remaining;
      index = (index + 1) % pattern.size();
      remaining = pattern[index];
    }
    const size_t first = pieces.size();
    bool on = index % 2 == 0;
    bool startedAtFigureStart = on;
    if (on) pieces.push_back(Piece{{pts.front()}, f.closed ? dashCap : startCap, dashCap, false});
    for (size_t i = 1; i < pts.size(); ++i) {
      const Pt a = pts[i - 1], b = pts[i];
      const double len = std::hypot(b.x - a.x, b.y - a.y);
      double t = 0;
      while (len - t > 1e-9) {
        const double step = std::min(remaining, len - t);
        t += step;
        remaining -= step;
        const Pt p{a.x + (b.x - a.x) * t / len, a.y + (b.y - a.y) * t / len};
        // A dash of no length stays one point: it draws as a point does.
        if (on && std::hypot(p.x - pieces.back().pts.back().x, p.y - pieces.back().pts.back().y) > 1e-9)
          pieces.back().pts.push_back(p);
        if (remaining <= 1e-9) {
          index = (index + 1) % pattern.size();
          remaining = pattern[index];
          on = !on;
          if (on) pieces.push_back(Piece{{p}, dashCap, dashCap, false});
        }
      }
    }
    const bool endsOn = on;
    if (on) {
      if (f.closed && startedAtFigureStart && pieces.size() - first > 1) {
        // The dash over the closing point continues into the first one.
        Piece& last = pieces.back();
        Piece& head = pieces[first];
        last.pts.insert(last.pts.end(), head.pts.begin() + 1, head.pts.end());
        last.endCap = head.endCap;
        head = std::move(last);
        pieces.pop_back();
      } else if (f.closed && startedAtFigureStart) {
        pieces.back().loop = true;  // never interrupted
      } else if (!f.closed) {
        pieces.back().endCap = endCap;
      }
    }
    (void)endsOn;
  }
  return true;
}

// Draws the cap at end (direction: the way the stroke leaves there).
void AppendCap(cairo_t* cr, Cap cap, Pt end, double dx, double dy, double half) {
  const double nx = -dy, ny = dx;
  switch (cap) {
    case Cap::Round:
      cairo_new_sub_path(cr);
      cairo_arc(cr, end.x, end.y, half, 0, 2 * M_PI);
      cairo_close_path(cr);
      break;
    case Cap::Triangle:
      // Reaches back half a pixel into the stroke so that no seam shows.
      cairo_move_to(cr, end.x + nx * half - dx * 0.5, end.y + ny * half - dy * 0.5);
      cairo_line_to(cr, end.x + nx * half, end.y + ny * half);
      cairo_line_to(cr, end.x + dx * half, end.y + dy * half);
      cairo_line_to(cr, end.x - nx * half, end.y - ny * half);
      cairo_line_to(cr, end.x - nx * half - dx * 0.5, end.y - ny * half - dy * 0.5);
      cairo_close_path(cr);
      break;
    default: break;
  }
}

// Strokes the context's current path with the pen's own caps at the ends
// of its figures and at the ends of its dashes. The pieces are drawn
// opaque into a group of coverage alone (a byte a pixel) that then masks
// the pen's colour, so that overlaps do not darken; an opaque pen whose
// pieces all end flat or square needs none (see below). The group covers
// only box, the device box of all that the stroke reaches: one the size of
// the page would be cleared and laid over the whole page for every stroke.
bool StrokeWithCaps(cairo_t* cr, const GpPen& pen, double width, const TDeviceBox& box) {
  std::vector<Piece> pieces;
  if (!CutPieces(FlatFigures(cr), pen, pieces)) return false;
  cairo_new_path(cr);
  const double half = width / 2;
  // Far beyond any surface, yet within what cairo's coordinates hold.
  constexpr double kFar = double{1 << 23};
  cairo_save(cr);
  // Pieces that all end flat or square are one stroke of cairo's (its
  // coverage is that of their union). An opaque colour painted over what
  // is there through that coverage gives what the group's mask would: it
  // is stroked with it at once.
  // (A dash of one point with a flat or triangle start draws nothing: a
  // line whose length is a multiple of the dash period ends in one.)
  const bool flatEnds = std::all_of(pieces.begin(), pieces.end(), [](const Piece& piece) {
    if (piece.pts.size() == 1) return piece.startCap != Cap::Round && piece.startCap != Cap::Square;
    return (piece.startCap == Cap::Flat || piece.startCap == Cap::Square) &&
           (piece.endCap == Cap::Flat || piece.endCap == Cap::Square);
  });
  ARGB color = 0;
  const bool direct = flatEnds && cairo_get_operator(cr) == CAIRO_OPERATOR_OVER && PenPlainColor(pen, color) &&
                      (color >> 24) == 0xFF;
  if (direct) SetPenSource(cr, pen);
  if (!direct) {
    ClipToDeviceBox(cr, box, TDeviceBox{-kFar, -kFar, kFar, kFar});
    cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  }
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_dash(cr, nullptr, 0, 0);
  // Square caps lengthen the piece; round and triangle caps are filled
  // shapes. A piece of one point draws only round and square caps, as a
  // point stroked by cairo does.
  std::vector<std::pair<Cap, std::array<double, 4>>> caps;  // cap, end point, direction
  for (Piece& piece : pieces) {
    if (piece.pts.size() == 1) {
      const Pt p = piece.pts.front();
      if (piece.startCap == Cap::Round) caps.push_back({Cap::Round, {p.x, p.y, 1, 0}});
      if (piece.startCap == Cap::Square) cairo_rectangle(cr, p.x - half, p.y - half, width, width);
      continue;
    }
    if (piece.loop) {
      cairo_move_to(cr, piece.pts[0].x, piece.pts[0].y);
      for (size_t i = 1; i < piece.pts.size(); ++i) cairo_line_to(cr, piece.pts[i].x, piece.pts[i].y);
      cairo_close_path(cr);
      continue;
    }
    const size_t n = piece.pts.size();
    double sx = piece.pts[0].x - piece.pts[1].x, sy = piece.pts[0].y - piece.pts[1].y;
    double ex = piece.pts[n - 1].x - piece.pts[n - 2].x, ey = piece.pts[n - 1].y - piece.pts[n - 2].y;
    const double sl = std::hypot(sx, sy), el = std::hypot(ex, ey);
    sx /= sl, sy /= sl, ex /= el, ey /= el;
    Pt start = piece.pts[0], end = piece.pts[n - 1];
    if (piece.startCap == Cap::Square) start = Pt{start.x + sx * half, start.y + sy * half};
    if (piece.endCap == Cap::Square) end = Pt{end.x + ex * half, end.y + ey * half};
    cairo_move_to(cr, start.x, start.y);
    for (size_t i = 1; i + 1 < n; ++i) cairo_line_to(cr, piece.pts[i].x, piece.pts[i].y);
    cairo_line_to(cr, end.x, end.y);
    caps.push_back({piece.startCap, {piece.pts[0].x, piece.pts[0].y, sx, sy}});
    caps.push_back({piece.endCap, {piece.pts[n - 1].x, piece.pts[n - 1].y, ex, ey}});
  }
  cairo_stroke(cr);
  if (direct) {
    cairo_restore(cr);
    return true;
  }
  for (const auto& [cap, e] : caps) AppendCap(cr, cap, Pt{e[0], e[1]}, e[2], e[3], half);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_fill(cr);
  cairo_pattern_t* mask = cairo_pop_group(cr);
  SetPenSource(cr, pen);
  cairo_mask(cr, mask);
  cairo_pattern_destroy(mask);
  cairo_restore(cr);
  return true;
}

// A dash pattern whose period covers less than this many device pixels
// cannot show its dashes: the stroke is drawn whole with the ink they carry.
constexpr double kShortestVisibleDashPeriod = 0.5;

// The share of a stroke's area that the pen's dashes cover, when they are
// too short to show at the device's resolution or too many to cut into
// pieces (kMaxDashPieces): the stroke is then drawn solid at that share.
// Negative when the dashes are to be drawn as they are.
double UnseenDashCoverage(cairo_t* cr, const GpPen& pen, const GpPath& path, double width) {
  if (pen.dashes.empty()) return -1;
  const double unit = DashUnit(pen);
  std::vector<double> pattern(pen.dashes.begin(), pen.dashes.end());
  if (pattern.size() % 2) pattern.insert(pattern.end(), pattern.begin(), pattern.end());
  // A gap no longer than the least the painting backend hands over (it has
  // no dashes or gaps of no length) stands for none.
  constexpr double kNoGap = 1.001 / 1024;
  double period = 0, on = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    period += pattern[i] * unit;
    if (i % 2 == 0 || pattern[i] <= kNoGap) on += pattern[i] * unit;
  }
  if (!(period > 0) || !std::isfinite(period)) return -1;
  // Lengths on the device: user lengths through the scale of the matrix.
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  const double scale = std::sqrt(std::fabs(m.xx * m.yy - m.xy * m.yx));
  // The length of the path's lines and control polygons: no less than what
  // the dashes run along.
  double length = 0;
  for (size_t i = 1; i < path.points.size(); ++i)
    if ((path.types[i] & kPathTypeMask) != kPathTypeStart)
      length += std::hypot(path.points[i].X - path.points[i - 1].X, path.points[i].Y - path.points[i - 1].Y);
  const bool tooShort = period * scale < kShortestVisibleDashPeriod;
  const bool tooMany = length / period * static_cast<double>(pattern.size()) > static_cast<double>(kMaxDashPieces);
  if (!tooShort && !tooMany) return -1;
  // Round and triangular dash ends reach half a width beyond each dash.
  if (DashCapOf(pen.dashCap) != Cap::Flat) on += static_cast<double>(pattern.size() / 2) * width;
  return std::min(on / period, 1.0);
}

bool PathIsFinite(const GpPath& path) {
  return std::all_of(path.points.begin(), path.points.end(),
                     [](const GpPointF& p) { return std::isfinite(p.X) && std::isfinite(p.Y); });
}

}  // namespace

bool SetBrushSource(cairo_t* cr, const GpBrush& brush) { return SetBrush(cr, brush); }

GpStatus GdipCreateFromHDC(HDC hdc, GpGraphics** graphics) {
  GDIP_CHECK(hdc && graphics);
  INT vectorWidth = 0, vectorHeight = 0;
  if (cairo_surface_t* page = hdc->VectorSurface(vectorWidth, vectorHeight)) {
    if (cairo_surface_status(page) != CAIRO_STATUS_SUCCESS || vectorWidth <= 0 || vectorHeight <= 0)
      return InvalidParameter;
    return Guarded([&] {
      auto g = std::make_unique<GpGraphics>();
      g->vector = true;
      g->width = vectorWidth;
      g->height = vectorHeight;
      g->dpiX = static_cast<REAL>(hdc->LogPixelsX);
      g->dpiY = static_cast<REAL>(hdc->LogPixelsY);
      g->surface = cairo_surface_reference(page);
      g->cr = cairo_create(g->surface);
      if (cairo_status(g->cr) != CAIRO_STATUS_SUCCESS) return OutOfMemory;
      *graphics = g.release();
      return Ok;
    });
  }
  TBitmap* bitmap = hdc->Bitmap();
  if (!bitmap || bitmap->Empty()) return OutOfMemory;
  const TPixelFormat format = bitmap->PixelFormat();
  if (format != TPixelFormat::pf24bit && format != TPixelFormat::pf32bit) return InvalidParameter;
  return Guarded([&] {
    auto g = std::make_unique<GpGraphics>();
    g->bitmap = bitmap;
    g->widens = format == TPixelFormat::pf24bit;
    g->width = bitmap->Width();
    g->height = bitmap->Height();
    g->dpiX = static_cast<REAL>(hdc->LogPixelsX);
    g->dpiY = static_cast<REAL>(hdc->LogPixelsY);
    if (g->widens) {
      Attach(*g);
    } else {
      g->surface = cairo_image_surface_create_for_data(bitmap->Rows(), CAIRO_FORMAT_RGB24, bitmap->Width(),
                                                       bitmap->Height(), static_cast<int>(bitmap->RowBytes()));
      if (cairo_surface_status(g->surface) != CAIRO_STATUS_SUCCESS) return OutOfMemory;
      g->cr = cairo_create(g->surface);
    }
    if (cairo_surface_status(g->surface) != CAIRO_STATUS_SUCCESS) return OutOfMemory;
    if (cairo_status(g->cr) != CAIRO_STATUS_SUCCESS) return OutOfMemory;
    *graphics = g.release();
    return Ok;
  });
}

GpStatus GdipDeleteGraphics(GpGraphics* graphics) {
  GDIP_CHECK(graphics);
  cairo_surface_flush(graphics->surface);
  // Deleting a metafile's graphics ends its recording.
  if (graphics->image && graphics->image->recordingGraphics == graphics) {
    if (graphics->recorder) graphics->recorder->Finish();
    graphics->image->recordingGraphics = nullptr;
  }
  delete graphics;
  return Ok;
}

GpStatus GdipFlush(GpGraphics* g, GpFlushIntention) {
  GDIP_CHECK(g);
  if (g->recorder || g->vector) return Ok;
  // The pixels hold all that was drawn, and what the caller writes into
  // them is what the next call draws over. The graphics is left set up as
  // a drawing call leaves it (its clip cut with the smoothing in force), so
  // that what follows draws as it would after any drawing call.
  return Guarded([&] {
    PrepareGraphics(*g, true, nullptr, TPaintedRows::None());
    cairo_surface_flush(g->surface);
    cairo_surface_mark_dirty(g->surface);
    return Ok;
  });
}

GpStatus GdipSetSmoothingMode(GpGraphics* g, SmoothingMode mode) {
  GDIP_CHECK(g && mode >= SmoothingModeDefault && mode <= SmoothingModeAntiAlias + 1);
  g->smoothing = mode;
  // A clip is cut with the smoothing in force when the next call cuts it,
  // not with that of the call before (a picture's, say).
  if (g->cr) cairo_set_antialias(g->cr, Smoothed(*g) ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
  return Ok;
}

GpStatus GdipSetPixelOffsetMode(GpGraphics* g, PixelOffsetMode mode) {
  GDIP_CHECK(g && mode >= PixelOffsetModeDefault && mode <= PixelOffsetModeHalf);
  g->pixelOffset = mode;
  return Ok;
}

GpStatus GdipSetInterpolationMode(GpGraphics* g, InterpolationMode mode) {
  GDIP_CHECK(g && mode >= InterpolationModeDefault && mode <= InterpolationModeHighQualityBicubic);
  g->interpolation = mode;
  return Ok;
}

GpStatus GdipGetSmoothingMode(GpGraphics* g, SmoothingMode* mode) {
  GDIP_CHECK(g && mode);
  *mode = g->smoothing;
  return Ok;
}

GpStatus GdipGetPixelOffsetMode(GpGraphics* g, PixelOffsetMode* mode) {
  GDIP_CHECK(g && mode);
  *mode = g->pixelOffset;
  return Ok;
}

GpStatus GdipGetInterpolationMode(GpGraphics* g, InterpolationMode* mode) {
  GDIP_CHECK(g && mode);
  *mode = g->interpolation;
  return Ok;
}

GpStatus GdipGetCompositingMode(GpGraphics* g, CompositingMode* mode) {
  GDIP_CHECK(g && mode);
  *mode = g->compositing;
  return Ok;
}

GpStatus GdipSetCompositingMode(GpGraphics* g, CompositingMode mode) {
  GDIP_CHECK(g && (mode == CompositingModeSourceOver || mode == CompositingModeSourceCopy));
  g->compositing = mode;
  return Ok;
}

GpStatus GdipSetCompositingQuality(GpGraphics* g, CompositingQuality) {
  GDIP_CHECK(g);
  return Ok;
}

namespace {

// The farthest the world's move takes the device's origin, in device
// pixels: coordinates stay well inside what cairo's fixed point holds.
constexpr double kMaxWorldMove = 1 << 22;

}  // namespace

GpStatus GdipSetPageUnit(GpGraphics* g, GpUnit unit) {
  GDIP_CHECK(g);
  if (unit < UnitWorld || unit > UnitMillimeter) return InvalidParameter;
  // World units cannot be a page unit.
  if (unit == UnitWorld) return InvalidParameter;
  const GpUnit was = g->unit;
  g->unit = unit;
  // The world's move stays within the device's reach in the new unit.
  double dx, dy;
  WorldMove(*g, dx, dy);
  if (!(std::fabs(dx) <= kMaxWorldMove) || !(std::fabs(dy) <= kMaxWorldMove)) {
    g->unit = was;
    return InvalidParameter;
  }
  return Ok;
}

GpStatus GdipGraphicsClear(GpGraphics* g, ARGB color) {
  GDIP_CHECK(g);
  return Guarded([&] {
    if (g->recorder) g->recorder->Clear(color);
    PrepareGraphics(*g);
    cairo_set_operator(g->cr, CAIRO_OPERATOR_SOURCE);
    // Device contexts have no alpha; images keep the colour's.
    SetColor(g->cr, g->image ? color : color | 0xFF000000u);
    cairo_paint(g->cr);
    FinishGraphics(*g);
    return Ok;
  });
}

namespace {

// cairo's fast anti-aliasing (4 x 4 samples a pixel, nearer to GDI+'s own
// 8 x 4 than the full mode and quicker on glyphs) keeps room for one span a pixel column of the box it
// fills, and for 64 spans at least. A pixel row whose coverage changes at
// every column of the box and once more at its right end needs one span
// more, and the scan converter writes it past the end of its buffer: a row
// of small shapes one column apart, such as the dots of a leader line, does
// that. In a row, spans start only at the box's two ends, in a column that
// an edge crosses and in the one right after it; edges (curves stay inside
// their control points, a clip only takes away) cross only the columns of
// their subpath's bounding box. A box of 64 columns or more overflows only
// when every column between its ends holds a span. So subpaths whose
// columns, each with the column after it, make no unbroken run of 63 are
// safe to fill together in the fast mode, and so is a path narrower than
// 64 columns. Subpaths of different runs share no pixel column and do not
// wind around each other's pixels: filled apart, they cover what they
// covered together. A path whose every edge (the closing ones too) runs
// along a device axis never reaches that scan converter: cairo fills it as
// boxes, whatever the anti-aliasing.
constexpr double kFastStrip = 48;

// Whether a path of boxes filled here in one piece paints what the strips
// paint: a plain colour within a clip of whole-pixel boxes (a clip of
// another shape, or a gradient sampled over another extent, can round
// differently).
bool FillsAsBoxes(cairo_t* cr) {
  if (cairo_pattern_get_type(cairo_get_source(cr)) != CAIRO_PATTERN_TYPE_SOLID) return false;
  cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
  const bool boxes = clip->status == CAIRO_STATUS_SUCCESS;
  cairo_rectangle_list_destroy(clip);
  return boxes;
}

struct Subpath {
  double first, last;  // columns: the first of its box, and the one after the box
  size_t begin, end;   // points
};

struct FillSplit {
  bool allFast = false;
  GpPath fast;                   // when not all fast: the subpaths of short runs
  std::vector<Subpath> strips;   // and those of long ones, from left to right
  std::vector<double> cuts;      // columns before which no long-run subpath reaches on
};

// The subpaths of a path, as one path.
void AddSubpath(GpPath& to, const GpPath& from, const Subpath& s) {
  to.points.insert(to.points.end(), from.points.begin() + s.begin, from.points.begin() + s.end);
  to.types.insert(to.types.end(), from.types.begin() + s.begin, from.types.begin() + s.end);
  to.types[to.types.size() - (s.end - s.begin)] = kPathTypeStart;
}

FillSplit SplitForFastFill(cairo_t* cr, const GpPath& path) {
  FillSplit split;
  // Device coordinates are rounded to 1/256 of a pixel before the scan.
  constexpr double kSlack = 1.0 / 128;
  std::vector<Subpath> subpaths;
  const size_t n = std::min(path.points.size(), path.types.size());
  double left = INFINITY, right = -INFINITY;
  // Whether every edge so far runs along an axis: from the point before,
  // and (closing the subpath) back to its start.
  bool boxes = true;
  double startX = 0, startY = 0, lastX = 0, lastY = 0;
  for (size_t i = 0; i < n; ++i) {
    double x = path.points[i].X, y = path.points[i].Y;
    cairo_user_to_device(cr, &x, &y);
    const BYTE type = path.types[i] & kPathTypeMask;
    if (subpaths.empty() || type == kPathTypeStart) {
      if (!subpaths.empty()) subpaths.back().end = i;
      subpaths.push_back({INFINITY, -INFINITY, i, n});
      boxes = boxes && (lastX == startX || lastY == startY);
      startX = lastX = x, startY = lastY = y;
    }
    if (type == kPathTypeBezier) boxes = false;
    boxes = boxes && (x == lastX || y == lastY);
    lastX = x, lastY = y;
    subpaths.back().first = std::min(subpaths.back().first, x), subpaths.back().last = std::max(subpaths.back().last, x);
  }
  if (boxes && (lastX == startX || lastY == startY) && FillsAsBoxes(cr)) {
    split.allFast = true;
    return split;
  }
  for (Subpath& s : subpaths) {
    s.first = std::floor(s.first - kSlack), s.last = std::floor(s.last + kSlack) + 1;
    left = std::min(left, s.first), right = std::max(right, s.last);
  }
  if (subpaths.empty() || right - left < 64) {
    split.allFast = true;
    return split;
  }
  std::vector<size_t> order(subpaths.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return subpaths[a].first < subpaths[b].first; });
  std::vector<bool> longRun(subpaths.size(), false);
  bool anyLong = false;
  for (size_t i = 0; i < order.size();) {
    double end = subpaths[order[i]].last;
    size_t j = i + 1;
    while (j < order.size() && subpaths[order[j]].first <= end + 1) end = std::max(end, subpaths[order[j++]].last);
    if (end - subpaths[order[i]].first + 1 >= 63) {
      for (size_t k = i; k < j; ++k) longRun[order[k]] = true;
      anyLong = true;
    }
    i = j;
  }
  if (!anyLong) {
    split.allFast = true;
    return split;
  }
  double reach = -INFINITY;
  for (size_t i : order) {
    if (!longRun[i]) continue;
    // A subpath lies left of the line before column c when its box's
    // last column (one before the counted one) is left of c.
    if (reach > -INFINITY && reach <= subpaths[i].first) split.cuts.push_back(subpaths[i].first);
    reach = std::max(reach, subpaths[i].last);
  }
  split.fast.fillMode = path.fillMode;
  for (size_t i = 0; i < subpaths.size(); ++i)
    if (!longRun[i]) AddSubpath(split.fast, path, subpaths[i]);
  for (size_t i : order)
    if (longRun[i]) split.strips.push_back(subpaths[i]);
  return split;
}

}  // namespace

GpStatus GdipFillPath(GpGraphics* g, GpBrush* brush, GpPath* path) {
  GDIP_CHECK(g && brush && path);
  if (!PathIsFinite(*path)) return InvalidParameter;
  return Guarded([&] {
    if (g->recorder) g->recorder->FillPath(*brush, *path, PageScale(*g));
    // A path of no points covers nothing in either compositing mode (a
    // text object whose glyphs were all painted from masks leaves one).
    if (path->points.empty()) return Ok;
    if (FillUprightBox(*g, *brush, *path)) return Ok;
    // A small fill in a plain colour through the clip's mask is painted
    // straight into the pixels, without a group of its own; under the clip
    // of the fill before, which went that way, without setting up the
    // context again (a page of many small fills under one clip).
    if (MaskHoldsWholeClip(*g) && FillThroughClipMask(*g, *brush, *path)) return Ok;
    // The device box of the path's points (curves stay inside theirs).
    const TDeviceBox paints = DeviceBoxOf(*g, path->points.data(), path->points.size());
    PrepareGraphics(*g, true, &paints, TPaintedRows::Box(paints));
    if (g->maskPending && g->maskIsWholeClip && FillThroughClipMask(*g, *brush, *path)) {
      g->maskPending = false;
      return Ok;
    }
    if (!SetBrush(g->cr, *brush)) return InvalidParameter;
    AppendPath(g->cr, *path);
    cairo_set_fill_rule(g->cr, FillRuleOf(path->fillMode));
    const TDeviceBox box = PathDeviceBox(g->cr, 0);
    if (BeginClippedPaint(*g, box)) AppendPath(g->cr, *path);
    // The finest smoothing mode keeps the full sampling, and so does a copy
    // (it clears what its parts leave out). The context goes back to the
    // full sampling after the fill, so a clip cut with it stays.
    const cairo_antialias_t antialias = cairo_get_antialias(g->cr);
    if (g->vector || antialias != CAIRO_ANTIALIAS_DEFAULT || g->smoothing == SmoothingModeAntiAlias + 1 ||
        g->compositing == CompositingModeSourceCopy) {
      cairo_fill(g->cr);
    } else if (const FillSplit split = SplitForFastFill(g->cr, *path); split.allFast) {
      cairo_set_antialias(g->cr, CAIRO_ANTIALIAS_FAST);
      cairo_fill(g->cr);
      cairo_set_antialias(g->cr, antialias);
    } else {
      cairo_new_path(g->cr);
      AppendPath(g->cr, split.fast);
      cairo_set_antialias(g->cr, CAIRO_ANTIALIAS_FAST);
      cairo_fill(g->cr);
      cairo_set_antialias(g->cr, antialias);
      // Long runs are filled in strips of whole pixel columns, each
      // narrower than 64 (the scan converter's box is the strip) and each
      // with the subpaths that reach into it. A strip ends where no subpath
      // crosses its edge if it can: such a clip cuts no edge and leaves
      // every pixel as one fill paints it.
      cairo_matrix_t user;
      cairo_get_matrix(g->cr, &user);
      // Only the surface's columns are cut into strips: a subpath wholly
      // beside them winds around none of their pixels.
      double right = -INFINITY;
      for (const Subpath& s : split.strips) right = std::max(right, s.last);
      right = std::min(right, static_cast<double>(std::max(g->width, 1)));
      size_t cut = 0;
      for (double x = std::max(split.strips.front().first, 0.0); x < right;) {
        double end = x + kFastStrip;
        while (cut < split.cuts.size() && split.cuts[cut] <= x) ++cut;
        for (size_t c = cut; c < split.cuts.size() && split.cuts[c] < x + 64; ++c) end = split.cuts[c];
        GpPath strip;
        strip.fillMode = path->fillMode;
        for (const Subpath& s : split.strips)
          if (s.first < end && s.last > x) AddSubpath(strip, *path, s);
        if (!strip.points.empty()) {
          cairo_save(g->cr);
          cairo_identity_matrix(g->cr);
          cairo_rectangle(g->cr, x, 0, end - x, std::max(g->height, 1));
          cairo_clip(g->cr);
          cairo_set_matrix(g->cr, &user);
          AppendPath(g->cr, strip);
          cairo_set_antialias(g->cr, CAIRO_ANTIALIAS_FAST);
          cairo_fill(g->cr);
          cairo_restore(g->cr);
        }
        x = end;
      }
    }
    FinishGraphics(*g);
    return Ok;
  });
}

namespace {

// The device box of all a pen can paint along a path: its points' box (a
// curve stays inside its points'), widened by how far the pen reaches past
// the path, as the stroke below measures it, at the least width it draws
// and whether or not its transform is taken.
TDeviceBox StrokeReachBox(const GpGraphics& g, const GpPen& pen, const GpPath& path) {
  const GpMatrix& m = pen.transform;
  const bool shaped = m.m11 != 1 || m.m12 != 0 || m.m21 != 0 || m.m22 != 1;
  const double stretch = shaped ? std::max(NibStretch(m), 1.0) : 1.0;
  const double reach = PenReach(std::max<double>(pen.width, 1.0), pen.miterLimit) * stretch * PageScale(g);
  TDeviceBox box = DeviceBoxOf(g, path.points.data(), path.points.size());
  box.x1 -= reach, box.y1 -= reach, box.x2 += reach, box.y2 += reach;
  return box;
}

}  // namespace

GpStatus GdipDrawPath(GpGraphics* g, GpPen* pen, GpPath* path) {
  GDIP_CHECK(g && pen && path);
  if (!PathIsFinite(*path)) return InvalidParameter;
  return Guarded([&] {
    if (g->recorder) g->recorder->DrawPath(*pen, *path, PageScale(*g));
    // Only the rows the stroke reaches are readied: a text page's rules
    // would otherwise have every row of the page written, and packed.
    PrepareGraphics(*g, true, nullptr, TPaintedRows::Box(StrokeReachBox(*g, *pen, *path)));
    SetPen(g->cr, *pen);
    // Dashes that cannot show are drawn as one solid stroke of their ink.
    const double coverage = UnseenDashCoverage(g->cr, *pen, *path, cairo_get_line_width(g->cr));
    GpPen solid;
    const GpPen* drawn = pen;
    if (coverage >= 0) {
      solid = *pen;
      solid.dashes.clear();
      solid.dashOffset = 0;
      drawn = &solid;
      SetPen(g->cr, solid);
    }
    // A pen transform shapes the nib: the path is stroked in the pen's own
    // space (where its width and dashes are measured), which the transform
    // takes to the device. The nib's shape left aside, only invertible
    // transforms are taken.
    cairo_matrix_t shape;
    cairo_matrix_init(&shape, pen->transform.m11, pen->transform.m12, pen->transform.m21, pen->transform.m22, 0, 0);
    cairo_matrix_t inverse = shape;
    const bool shaped = (shape.xx != 1 || shape.yx != 0 || shape.xy != 0 || shape.yy != 1) &&
                        cairo_matrix_invert(&inverse) == CAIRO_STATUS_SUCCESS;
    if (coverage < 0 && !shaped && DrawThinStroke(*g, *pen, *path)) return Ok;
    AppendPath(g->cr, *path);
    // A shaped nib reaches as far as its transform stretches it most.
    const double width = cairo_get_line_width(g->cr);
    const double stretch = shaped ? NibStretch(pen->transform) : 1.0;
    const TDeviceBox box = PathDeviceBox(g->cr, PenReach(width, cairo_get_miter_limit(g->cr)) * stretch);
    if (BeginClippedPaint(*g, box)) AppendPath(g->cr, *path);
    const bool faded = coverage >= 0 && coverage < 1;
    if (faded) cairo_push_group(g->cr);
    if (shaped) {
      // The path stays where it was added; the source keeps the space it
      // was set in.
      cairo_matrix_t user, stroking;
      cairo_get_matrix(g->cr, &user);
      cairo_matrix_multiply(&stroking, &shape, &user);
      cairo_set_matrix(g->cr, &stroking);
      cairo_stroke(g->cr);
      cairo_set_matrix(g->cr, &user);
    } else if (CairoCapsSuffice(*drawn) || !StrokeWithCaps(g->cr, *drawn, width, box)) {
      cairo_stroke(g->cr);
    }
    if (faded) {
      cairo_pop_group_to_source(g->cr);
      cairo_paint_with_alpha(g->cr, coverage);
    }
    cairo_new_path(g->cr);
    FinishGraphics(*g);
    return Ok;
  });
}

GpStatus GdipCreateRegion(GpRegion** region) {
  GDIP_CHECK(region);
  return Guarded([&] {
    *region = new GpRegion;
    return Ok;
  });
}

GpStatus GdipDeleteRegion(GpRegion* region) {
  GDIP_CHECK(region);
  delete region;
  return Ok;
}

GpStatus GdipGetClip(GpGraphics* g, GpRegion* region) {
  GDIP_CHECK(g && region);
  // Regions share their nodes, which never change once made; the clip is
  // kept on the device and given in the world's coordinates.
  return Guarded([&] {
    double dx, dy;
    WorldMove(*g, dx, dy);
    region->root = MovedRegion(g->clip.root, -dx, -dy);
    return Ok;
  });
}

namespace {

GpStatus CombineClip(GpGraphics* g, CombineMode mode, const std::shared_ptr<const GpRegionNode>& other) {
  GpRegion combined = g->clip;
  const GpStatus status = CombineRegion(combined, mode, other);
  if (status != Ok) return status;
  g->clip = std::move(combined);
  if (g->recorder) g->recorder->SetClip(g->clip);
  return Ok;
}

}  // namespace

GpStatus GdipSetClipRegion(GpGraphics* g, GpRegion* region, CombineMode mode) {
  GDIP_CHECK(g && region);
  return Guarded([&] {
    double dx, dy;
    WorldMove(*g, dx, dy);
    return CombineClip(g, mode, MovedRegion(region->root, dx, dy));
  });
}

GpStatus GdipSetClipPath(GpGraphics* g, GpPath* path, CombineMode mode) {
  GDIP_CHECK(g && path);
  if (!PathIsFinite(*path)) return InvalidParameter;
  if (mode < CombineModeReplace || mode > CombineModeComplement) return InvalidParameter;
  // The clip is kept in device pixels.
  return Guarded([&] {
    double dx, dy;
    WorldMove(*g, dx, dy);
    return CombineClip(g, mode, MovedRegion(PathNode(*path, PageScale(*g)), dx, dy));
  });
}

GpStatus GdipGetVisibleClipBounds(GpGraphics* g, GpRectF* rect) {
  GDIP_CHECK(g && rect);
  return Guarded([&] {
    const double left = 0, top = 0;
    const double right = g->width, bottom = g->height;
    double x1 = left, y1 = top, x2 = right, y2 = bottom;
    std::vector<const GpPath*> paths;
    bool empty = false;
    // A clip that bounded calls paint through as a mask is not cut for
    // this; one not yet masked is cut (cairo bounds it without filling it).
    PrepareGraphics(*g, true, nullptr, TPaintedRows::None(), true);
    DropGroup(*g);
    if (RegionPaths(g->clip, paths, empty)) {
      cairo_identity_matrix(g->cr);
      cairo_clip_extents(g->cr, &x1, &y1, &x2, &y2);
      if (g->maskPending) {
        // The paths cut, and those masked.
        x1 = std::max(x1, g->clipMaskBox.x1), y1 = std::max(y1, g->clipMaskBox.y1);
        x2 = std::min(x2, g->clipMaskBox.x2), y2 = std::min(y2, g->clipMaskBox.y2);
        if (x2 <= x1 || y2 <= y1) x1 = y1 = x2 = y2 = 0;
      }
      if (empty) x2 = x1, y2 = y1;
    } else {
      // The bounds of the covered pixels.
      cairo_surface_t* mask = g->clipMask;
      const uint8_t* data = cairo_image_surface_get_data(mask);
      const int stride = cairo_image_surface_get_stride(mask);
      const int w = cairo_image_surface_get_width(mask), h = cairo_image_surface_get_height(mask);
      int left = w, right = 0, top = h, bottom = 0;
      for (int y = 0; y < h; ++y) {
        const uint8_t* row = data + static_cast<size_t>(y) * stride;
        for (int x = 0; x < w; ++x) {
          if (!row[x]) continue;
          left = std::min(left, x), right = std::max(right, x + 1);
          top = std::min(top, y), bottom = std::max(bottom, y + 1);
        }
      }
      if (left >= right) left = right = top = bottom = 0;
      x1 = left + g->clipMaskX, x2 = right + g->clipMaskX, y1 = top + g->clipMaskY, y2 = bottom + g->clipMaskY;
    }
    g->maskPending = false;
    x1 = std::max(x1, left);
    y1 = std::max(y1, top);
    x2 = std::min(x2, right);
    y2 = std::min(y2, bottom);
    if (x2 < x1) x2 = x1;
    if (y2 < y1) y2 = y1;
    // Device pixels to the world's coordinates.
    const double scale = PageScale(*g);
    *rect = GpRectF{static_cast<REAL>(x1 / scale - g->worldX), static_cast<REAL>(y1 / scale - g->worldY),
                    static_cast<REAL>((x2 - x1) / scale), static_cast<REAL>((y2 - y1) / scale)};
    return Ok;
  });
}

GpStatus GdipResetWorldTransform(GpGraphics* g) {
  GDIP_CHECK(g);
  g->worldX = g->worldY = 0;
  return Ok;
}

GpStatus GdipTranslateWorldTransform(GpGraphics* g, REAL dx, REAL dy, GpMatrixOrder order) {
  GDIP_CHECK(g && (order == MatrixOrderPrepend || order == MatrixOrderAppend));
  // A recording keeps page units as drawn.
  if (g->recorder) return NotImplemented;
  // (Moves compose alike in either order.)
  const double x = g->worldX + dx, y = g->worldY + dy, scale = PageScale(*g);
  if (!(std::fabs(x * scale) <= kMaxWorldMove) || !(std::fabs(y * scale) <= kMaxWorldMove)) return InvalidParameter;
  g->worldX = x, g->worldY = y;
  return Ok;
}
