// Quarter turns of 24-bit bitmaps. Each routine returns a new bitmap of the
// source's pixel format that the caller owns; the source is not changed.
#pragma once

#include <cstdint>
#include <memory>

class TBitmap;

// Angle in degrees counterclockwise, a multiple of 90. Raises EBitmapError
// for a bitmap that is not 24-bit or an angle that is not a multiple of 90.
// A negative angle turns clockwise (-90 equals 270).
std::unique_ptr<TBitmap> Rotate90(int32_t angle, const TBitmap& bitmap);

std::unique_ptr<TBitmap> CopyBitmap24(const TBitmap& bitmap);
std::unique_ptr<TBitmap> RotateBitmap90(const TBitmap& bitmap);
std::unique_ptr<TBitmap> RotateBitmap180(const TBitmap& bitmap);
std::unique_ptr<TBitmap> RotateBitmap270(const TBitmap& bitmap);
