// Black-and-white conversion by error diffusion: the Stucki kernel, a
// serpentine scan and a luminance threshold.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class TBitmap;

// Luminance limit of the monochrome lookup (127 * 256).
extern const uint32_t Threshold;

class TColorLookup {
public:
  TColorLookup() = default;
  virtual ~TColorLookup() = default;
  // Returns the palette index of the chosen colour and writes its components
  // to r, g and b.
  virtual uint8_t Lookup(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b) = 0;
  int32_t Colors = 0;
};

class TMonochromeLookup : public TColorLookup {
public:
  TMonochromeLookup() { Colors = 2; }
  uint8_t Lookup(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b) override;
};

class TDitherEngine {
public:
  TDitherEngine(int32_t width, TColorLookup& lookup) : Lookup(&lookup), Width(width) {}
  virtual ~TDitherEngine() = default;
  virtual uint8_t Dither(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b);
  virtual void NextLine();

  int32_t Direction = 1;
  int32_t Column = 0;
  TColorLookup* Lookup;  // not owned
  int32_t Width;
};

// Error diffusion over the current row and the two below it. Each error row
// has two spare entries at both ends for the kernel's spill-over.
class T5by3Ditherer : public TDitherEngine {
public:
  T5by3Ditherer(int32_t width, TColorLookup& lookup);
  uint8_t Dither(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b) override;
  void NextLine() override;

protected:
  // Spreads one channel's error; the cursors are entry indexes of the
  // current pixel in the current, next and after-next rows.
  virtual void Propagate(std::vector<int32_t>& errors0, std::vector<int32_t>& errors1, int32_t error,
                         std::vector<int32_t>& errors2, size_t cursor) = 0;

  // rows_[channel][0 current, 1 next, 2 after next]; channels red, green, blue.
  std::array<std::array<std::vector<int32_t>, 3>, 3> rows_;
  size_t cursor_ = 2;  // the nine cursors always stand on the same entry
  int32_t Direction2 = 2;
  int32_t Divisor = 1;
};

class TStuckiDitherer : public T5by3Ditherer {
public:
  TStuckiDitherer(int32_t width, TColorLookup& lookup);

protected:
  void Propagate(std::vector<int32_t>& errors0, std::vector<int32_t>& errors1, int32_t error,
                 std::vector<int32_t>& errors2, size_t cursor) override;
};

// Dithers a pf24bit source into dest (pf8bit, at least as large): each pixel
// of dest receives 0 for black or 1 for white. Raises EBitmapError when the
// formats or sizes do not fit.
void ConvertBitmapTo1Bit(const TBitmap& source, TBitmap& dest);
