/*
 * Turns a 24-bit bitmap into palette indexes 0 and 1 by serpentine error diffusion.
 * ConvertBitmapTo1Bit walks each row in the engine's current direction, and TStuckiDitherer adds
 * the error carried to each pixel before the monochrome lookup thresholds its luminance. The error
 * left in each channel is then spread over three error rows. NextLine must be called after each
 * row, because it rotates those rows and reverses the direction.
 */
#include "CorvanPDFLibraryDither.h"

#include <algorithm>

#include "Graphics.h"
#include "Rtl.h"

const uint32_t Threshold = 0x7F00;

// The weights sum to 256, so l is the luminance times 256, from 0 to 65280. Mid grey 128 gives
// 32768, which is above the threshold and turns white, while 127 gives exactly 32512 and stays
// black.
uint8_t TMonochromeLookup::Lookup(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b) {
  const uint32_t l = 77u * red + 150u * green + 29u * blue;
  if (l > Threshold) {
    r = g = b = 255;
    return 1;
  }
  r = g = b = 0;
  return 0;
}

uint8_t TDitherEngine::Dither(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b) {
  const uint8_t index = Lookup->Lookup(red, green, blue, r, g, b);
  // Moving Column after the lookup is what ends a row, since the caller loops until Column leaves
  // 0..Width-1.
  Column += Direction;
  return index;
}

void TDitherEngine::NextLine() {
  Direction = -Direction;
  // Rows alternate direction, and each starts at the edge where the previous one ended.
  Column = Direction == 1 ? 0 : Width - 1;
}

T5by3Ditherer::T5by3Ditherer(int32_t width, TColorLookup& lookup) : TDitherEngine(width, lookup) {
  if (width < 0) throw ERangeError("Range check error");
  // Two spare entries on each side take the kernel's reach of two columns past either edge.
  const size_t entries = static_cast<size_t>(width) + 4;
  for (auto& channel : rows_)
    for (auto& row : channel) row.assign(entries, 0);
}

uint8_t T5by3Ditherer::Dither(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b) {
  const int32_t half = Divisor / 2;
  const uint8_t input[3] = {red, green, blue};
  int32_t value[3];
  for (int c = 0; c < 3; ++c) {
    const int32_t pending = rows_[c][0][cursor_];
    // Pending errors are stored multiplied by the kernel weights, so they are divided by Divisor,
    // with half of it added first to round, and the result is clamped to a sample.
    value[c] = std::clamp(input[c] + (pending + half) / Divisor, 0, 255);
  }
  const uint8_t index = TDitherEngine::Dither(static_cast<uint8_t>(value[0]), static_cast<uint8_t>(value[1]),
                                              static_cast<uint8_t>(value[2]), r, g, b);
  const uint8_t chosen[3] = {r, g, b};
  // The error is the clamped value minus the chosen component, for example 200 - 255 = -55, and it
  // is spread unscaled because Propagate's weights carry the scale that Divisor later removes.
  for (int c = 0; c < 3; ++c) Propagate(rows_[c][0], rows_[c][1], value[c] - chosen[c], rows_[c][2], cursor_);
  cursor_ = static_cast<size_t>(static_cast<std::ptrdiff_t>(cursor_) + Direction);
  return index;
}

void T5by3Ditherer::NextLine() {
  for (auto& channel : rows_) {
    // The finished row is cleared before the rotation so that it comes back as the empty
    // after-next row.
    std::fill(channel[0].begin(), channel[0].end(), 0);
    std::swap(channel[0], channel[1]);  // current := next
    std::swap(channel[1], channel[2]);  // next := after next, after next := cleared row
  }
  TDitherEngine::NextLine();
  Direction2 = 2 * Direction;
  // Entry 2 is column 0 and entry Width+1 is column Width-1, each sitting just past the two spare
  // entries.
  cursor_ = Direction == 1 ? 2 : static_cast<size_t>(Width) + 1;
}

TStuckiDitherer::TStuckiDitherer(int32_t width, TColorLookup& lookup) : T5by3Ditherer(width, lookup) {
  // 42 is the sum of the twelve Stucki weights, so the diffused parts add up to the whole error.
  Divisor = 42;
}

void TStuckiDitherer::Propagate(std::vector<int32_t>& errors0, std::vector<int32_t>& errors1, int32_t error,
                                std::vector<int32_t>& errors2, size_t cursor) {
  if (error == 0) return;
  const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(cursor);
  const std::ptrdiff_t d1 = Direction, d2 = Direction2;
  auto add = [&](std::vector<int32_t>& row, std::ptrdiff_t offset, int32_t weight) {
    row[static_cast<size_t>(at + offset)] += error * weight;
  };
  // Offsets run from -2 to 2 around the cursor, mirrored by Direction. The spare entries keep them
  // in range at both edges, so column 0 at entry 2 reaches back to entry 0.
  add(errors0, d1, 8);
  add(errors0, d2, 4);
  add(errors1, -d2, 2);
  add(errors1, -d1, 4);
  add(errors1, 0, 8);
  add(errors1, d1, 4);
  add(errors1, d2, 2);
  add(errors2, -d2, 1);
  add(errors2, -d1, 2);
  add(errors2, 0, 4);
  add(errors2, d1, 2);
  add(errors2, d2, 1);
}

void ConvertBitmapTo1Bit(const TBitmap& source, TBitmap& dest) {
  if (source.PixelFormat() != TPixelFormat::pf24bit) throw EBitmapError("Dithering needs a 24-bit source bitmap");
  if (dest.PixelFormat() != TPixelFormat::pf8bit || dest.Width() < source.Width() ||
      dest.Height() < source.Height())
    throw EBitmapError("Dithering needs an 8-bit destination of at least the source's size");
  TMonochromeLookup lookup;
  TStuckiDitherer engine(source.Width(), lookup);
  for (int32_t i = 0; i < source.Height(); ++i) {
    const uint8_t* in = source.ScanLine(i);
    uint8_t* out = dest.ScanLine(i);
    // The inner loop follows the engine's own Column, which runs right to left on every other row.
    while (engine.Column >= 0 && engine.Column < engine.Width) {
      const uint8_t* p = in + static_cast<size_t>(engine.Column) * 3;
      const int32_t column = engine.Column;
      uint8_t r, g, b;
      // 24-bit scan lines hold blue, green, red, hence p[2] is passed as red. Each byte written is
      // the lookup's index, 0 or 1.
      out[column] = engine.Dither(p[2], p[1], p[0], r, g, b);
    }
    engine.NextLine();
  }
}
