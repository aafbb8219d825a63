// Coverage masks: the box a path's mask needs, and a colour painted
// through masks and the clip straight into 32-bit premultiplied pixels.
// Both painting backends paint glyph masks, thin strokes and stencils
// through here.
#include <algorithm>
#include <cmath>
#include <vector>

#include "CorvanPDFLibraryRaster.h"

namespace raster {

bool MaskBox(const std::vector<Pt>& points, bool fastScan, int32_t maxSide, PixelBox& box) {
  box = PixelBox{};
  Pt low, high;
  if (!PointsExtent(points, low, high)) return false;
  // (Device coordinates are rounded to 1/256 of a pixel before a scan.)
  constexpr double kSlack = 1.0 / 128;
  if (fastScan && low.x <= high.x && std::floor(high.x + kSlack) + 1 - std::floor(low.x - kSlack) >= 64) return false;
  return CoverageBox(low, high, maxSide, box);
}

void CoverageLevels(uint32_t color, uint32_t levels[256]) {
  for (uint32_t i = 0; i < 256; ++i) {
    levels[i] = 0;
    for (int shift = 0; shift < 32; shift += 8)
      levels[i] |= uint32_t{ScaleByCoverage((color >> shift) & 0xFF, i)} << shift;
  }
}

PixelClip PixelClip::None() {
  constexpr int64_t kFar = int64_t{1} << 40;
  PixelClip clip;
  for (int i = 0; i < 4; ++i) clip.inner[i] = clip.outer[i] = i < 2 ? -kFar : kFar;
  return clip;
}

namespace {

// A box of device pixels, edges included on the left and top.
struct Span {
  int64_t x1, y1, x2, y2;
  bool Empty() const { return x2 <= x1 || y2 <= y1; }
};

}  // namespace

bool PaintMasks(const PixelRows& target, int64_t left, int64_t top, const CoverageMask* masks, int64_t count,
                const PixelClip& clip, uint32_t color, const PixelsReady& ready) {
  // The pixels a mask may reach: the target's, within what the clip
  // touches (and within the box of its coverage, where it has one).
  Span reach{std::max(left, clip.outer[0]), std::max(top, clip.outer[1]), std::min(left + target.width, clip.outer[2]),
             std::min(top + target.height, clip.outer[3])};
  if (clip.coverage) {
    const PixelBox& c = clip.covered;
    reach = Span{std::max<int64_t>(reach.x1, c.left), std::max<int64_t>(reach.y1, c.top),
                 std::min<int64_t>(reach.x2, int64_t{c.left} + c.width),
                 std::min<int64_t>(reach.y2, int64_t{c.top} + c.height)};
  }
  auto visible = [&](const CoverageMask& m) {
    return Span{std::max(reach.x1, m.x), std::max(reach.y1, m.y), std::min(reach.x2, m.x + m.width),
                std::min(reach.y2, m.y + m.height)};
  };
  auto whole = [&](const Span& v) {
    return v.x1 >= clip.inner[0] && v.y1 >= clip.inner[1] && v.x2 <= clip.inner[2] && v.y2 <= clip.inner[3];
  };
  // (Masks within a clip that holds all the pixels they may reach whole, as
  // most are, need no look.)
  if (!clip.coverage && !reach.Empty() && !whole(reach))
    for (int64_t i = 0; i < count; ++i) {
      const Span v = visible(masks[i]);
      if (!v.Empty() && !whole(v)) return false;
    }
  if (color == 0 || reach.Empty()) return true;  // a colour of no alpha paints nothing
  auto pixelAt = [&](int64_t x, int64_t y) { return target.data + (y - top) * target.stride + 4 * (x - left); };
  thread_local std::vector<uint8_t> clipped;
  thread_local std::vector<uint32_t> sources;
  uint32_t covered[256];
  if (clip.coverage && clip.over) CoverageLevels(color, covered);
  for (int64_t i = 0; i < count; ++i) {
    const CoverageMask& m = masks[i];
    const Span v = visible(m);
    if (v.Empty()) continue;
    if (ready.ready) ready.ready(ready.context, v.x1, v.y1, v.x2, v.y2);
    const int64_t width = v.x2 - v.x1, room = target.width - (v.x1 - left);
    const uint8_t* cover = m.data + (v.y1 - m.y) * m.stride + (v.x1 - m.x);
    if (!clip.coverage || whole(v)) {
      BlendRows(pixelAt(v.x1, v.y1), target.stride, cover, m.stride, width, v.y2 - v.y1, color, room);
      continue;
    }
    // Row by row: the mask's coverage times the clip's, or the colour
    // through the mask painted through the clip.
    const size_t size = static_cast<size_t>(width) + 8;
    if (clipped.size() < size) clipped.resize(size);
    if (clip.over && sources.size() < size) sources.resize(size);
    const bool wide = ((width + 7) & ~int64_t{7}) <= room;
    for (int64_t y = v.y1; y < v.y2; ++y, cover += m.stride) {
      const uint8_t* by = clip.coverage + (y - clip.covered.top) * clip.coverageStride + (v.x1 - clip.covered.left);
      if (!clip.over) {
        for (int64_t x = 0; x < width; ++x) clipped[x] = ScaleByCoverage(cover[x], by[x]);
        BlendRows(pixelAt(v.x1, y), target.stride, clipped.data(), 0, width, 1, color, room);
        continue;
      }
      for (int64_t x = 0; x < width; ++x) sources[x] = covered[cover[x]];
      std::copy(by, by + width, clipped.begin());
      std::fill(clipped.begin() + width, clipped.begin() + static_cast<int64_t>(size), uint8_t{0});
      BlendSourceRow(reinterpret_cast<uint32_t*>(pixelAt(v.x1, y)), sources.data(), clipped.data(), width, wide);
    }
  }
  return true;
}

}  // namespace raster
