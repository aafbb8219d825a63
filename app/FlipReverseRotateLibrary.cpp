/*
 * Rotates 24-bit bitmaps by quarter turns, copying each 3-byte source pixel into a newly allocated
 * result at a mapped position. Turn runs the copy loop for a given coordinate map; each
 * RotateBitmap function supplies its map and swaps width and height where the turn needs it, and
 * Rotate90 checks format and angle, then picks one of them.
 */
#include "FlipReverseRotateLibrary.h"

#include <cstring>

#include "Graphics.h"

namespace {

// Source pixel (x, y) of a W x H bitmap goes to map(x, y) of the result.
template <typename Map>
std::unique_ptr<TBitmap> Turn(const TBitmap& source, int32_t width, int32_t height, Map map) {
  auto result = std::make_unique<TBitmap>(width, height, source.PixelFormat());
  for (int32_t y = 0; y < source.Height(); ++y) {
    const uint8_t* row = source.ScanLine(y);
    for (int32_t x = 0; x < source.Width(); ++x) {
      const auto [dx, dy] = map(x, y);
      // Pixels are taken as 3 bytes each; since each map is one-to-one, every result pixel is
      // written once.
      std::memcpy(result->ScanLine(dy) + static_cast<size_t>(dx) * 3, row + static_cast<size_t>(x) * 3, 3);
    }
  }
  return result;
}

}  // namespace

std::unique_ptr<TBitmap> CopyBitmap24(const TBitmap& bitmap) {
  auto result = std::make_unique<TBitmap>(bitmap.Width(), bitmap.Height(), bitmap.PixelFormat());
  const size_t rowBytes = static_cast<size_t>(bitmap.Width()) * 3;
  for (int32_t y = 0; y < bitmap.Height(); ++y)
    if (rowBytes > 0) std::memcpy(result->ScanLine(y), bitmap.ScanLine(y), rowBytes);
  return result;
}

std::unique_ptr<TBitmap> RotateBitmap90(const TBitmap& bitmap) {
  const int32_t w = bitmap.Width();
  // For a 4x2 source the result is 2x4 and pixel (0,0) lands at (0,3): the top-left corner goes to
  // the bottom-left, a counterclockwise quarter turn.
  return Turn(bitmap, bitmap.Height(), w, [w](int32_t x, int32_t y) { return std::pair{y, w - 1 - x}; });
}

std::unique_ptr<TBitmap> RotateBitmap180(const TBitmap& bitmap) {
  const int32_t w = bitmap.Width(), h = bitmap.Height();
  return Turn(bitmap, w, h, [w, h](int32_t x, int32_t y) { return std::pair{w - 1 - x, h - 1 - y}; });
}

std::unique_ptr<TBitmap> RotateBitmap270(const TBitmap& bitmap) {
  const int32_t h = bitmap.Height();
  return Turn(bitmap, h, bitmap.Width(), [h](int32_t x, int32_t y) { return std::pair{h - 1 - y, x}; });
}

std::unique_ptr<TBitmap> Rotate90(int32_t angle, const TBitmap& bitmap) {
  if (bitmap.PixelFormat() != TPixelFormat::pf24bit && bitmap.PixelFormat() != TPixelFormat::pfDevice)
    throw EBitmapError("Can Rotate90 only 24-bit bitmap");
  if (angle % 90 != 0) throw EBitmapError("Rotate90:  Angle not positive multiple of 90 degrees");
  // A negative angle turns the other way: the quarter count is taken modulo
  // 4 into 0..3.
  const int32_t q = ((angle / 90) % 4 + 4) % 4;
  switch (q) {
    case 0: return CopyBitmap24(bitmap);
    case 1: return RotateBitmap90(bitmap);
    case 2: return RotateBitmap180(bitmap);
    default: return RotateBitmap270(bitmap);
  }
}
