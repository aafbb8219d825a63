// Upright boxes: a box whose edges lie anywhere between pixels painted
// straight into 32-bit premultiplied pixels, each pixel covered by the
// product of the box's shares of its column and its row, in a colour or
// with the pixels of a picture tiled on whole pixels.
#include <algorithm>
#include <cstring>

#include "CorvanPDFLibraryRaster.h"

namespace raster {

namespace {

// How much of the pixels from at on (256 a pixel) the span low..high covers.
int32_t Overlap(int32_t low, int32_t high, int64_t at) {
  const int64_t from = std::max<int64_t>(low, at * 256), to = std::min<int64_t>(high, at * 256 + 256);
  return static_cast<int32_t>(std::max<int64_t>(to - from, 0));
}

// Row y of the pixels from left on, count of them, through the coverage,
// with the picture's pixels over it, laid out first in sources. Wide: the
// row's pixels reach on to the next multiple of eight, and the coverage
// and the sources hold that many, with none past the count.
void BlendTilesRow(uint8_t* row, int64_t y, int64_t left, int64_t count, const uint8_t* coverage,
                   const TiledPicture& tiles, uint32_t* sources, bool wide) {
  auto wrapped = [](int64_t v, int64_t n) { return ((v % n) + n) % n; };
  const auto* tileRow =
      reinterpret_cast<const uint32_t*>(tiles.data + wrapped(y + tiles.dy, tiles.height) * tiles.stride);
  int64_t u = wrapped(left + tiles.dx, tiles.width);
  for (int64_t i = 0; i < count;) {
    const int64_t run = std::min(count - i, tiles.width - u);
    std::memcpy(sources + i, tileRow + u, static_cast<size_t>(run) * 4);
    i += run, u = 0;
  }
  BlendSourceRow(reinterpret_cast<uint32_t*>(row), sources, coverage, count, wide);
}

}  // namespace

PixelBox BoxPixels(const FixedBox& box, int64_t width, int64_t height) {
  const int64_t left = std::max<int64_t>(box.x1 >> 8, 0), right = std::min<int64_t>((int64_t{box.x2} + 255) >> 8, width);
  const int64_t top = std::max<int64_t>(box.y1 >> 8, 0), bottom = std::min<int64_t>((int64_t{box.y2} + 255) >> 8, height);
  if (box.x1 >= box.x2 || box.y1 >= box.y2 || left >= right || top >= bottom) return PixelBox{};
  return PixelBox{static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right - left),
                  static_cast<int32_t>(bottom - top)};
}

void FillBox(const PixelRows& target, const FixedBox& box, uint32_t color, const TiledPicture* tiles,
             std::vector<uint8_t>& coverage, std::vector<uint32_t>& sources) {
  const PixelBox pixels = BoxPixels(box, target.width, target.height);
  if (pixels.width == 0 || (tiles == nullptr && color == 0)) return;
  const int64_t left = pixels.left, count = pixels.width;
  const int64_t top = pixels.top, bottom = top + pixels.height;
  // (No coverage past the count, for rows painted eight pixels at a time.)
  coverage.assign(static_cast<size_t>(count) + 8, 0);
  if (tiles != nullptr) sources.assign(static_cast<size_t>(count) + 8, 0);
  const bool wide = left + ((count + 7) & ~int64_t{7}) <= target.width;
  int32_t shown = -1;
  for (int64_t y = top; y < bottom;) {
    const int32_t rowShare = Overlap(box.y1, box.y2, y);
    // The rows of this share: all but the first and the last are whole.
    const int64_t rows = rowShare == 256 ? std::max<int64_t>(std::min<int64_t>(bottom, box.y2 >> 8) - y, 1) : 1;
    if (rowShare != shown) {
      // Only the first and the last column can be covered in part; the
      // full product counts as 255.
      std::memset(coverage.data(), std::min<int32_t>(255, rowShare), static_cast<size_t>(count));
      for (const int64_t x : {left, left + count - 1})
        coverage[static_cast<size_t>(x - left)] =
            static_cast<uint8_t>(std::min<int32_t>(255, (Overlap(box.x1, box.x2, x) * rowShare) >> 8));
      shown = rowShare;
    }
    uint8_t* first = target.data + y * target.stride + 4 * left;
    if (tiles != nullptr) {
      for (int64_t row = 0; row < rows; ++row)
        BlendTilesRow(first + row * target.stride, y + row, left, count, coverage.data(), *tiles, sources.data(),
                      wide);
    } else {
      BlendRows(first, target.stride, coverage.data(), 0, count, rows, color, target.width - left,
                (color >> 24) == 0xFF ? Rounding::Mix : Rounding::Composite);
    }
    y += rows;
  }
}

}  // namespace raster
