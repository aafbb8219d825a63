// TCPLImage: the raw raster of an image stream once its filters are undone.
// Width x Height pixels of Components samples, each 1, 2, 4, 8 or 16 bits,
// rows byte-aligned and not padded further, low-depth samples packed from the
// most significant bit, 16-bit samples big-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

using TCPLImageByteArray = std::vector<uint8_t>;
using TCPLImageIntegerArray = std::vector<int32_t>;

class TCPLImage {
public:
  // Largest sample data an image may hold; a larger one raises EOutOfMemory.
  static constexpr int64_t kMaxDataSize = int64_t{1} << 30;

  // All samples 0. An invalid set-up (a size or component count below 1, a
  // depth other than 1, 2, 4, 8 or 16) gives a 1 x 1 image of one 8-bit
  // sample.
  TCPLImage(int32_t width, int32_t height, int32_t components, int32_t bitsPerComponent);

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  int32_t Stride() const { return stride_; }
  int32_t Components() const { return components_; }
  int32_t BitsPerComponent() const { return bitsPerComponent_; }
  const TCPLImageByteArray& Bytes() const { return bytes_; }

  int32_t DataSize() const { return static_cast<int32_t>(bytes_.size()); }
  uint8_t* Data() { return bytes_.data(); }
  const uint8_t* Data() const { return bytes_.data(); }
  // The first byte of a row, or nullptr for a row outside the image.
  uint8_t* ScanLine(int32_t row);

  // Unpacks a row into Width * Components values; empty for a row outside
  // the image.
  void GetRow(int32_t row, TCPLImageIntegerArray& samples) const;
  // Packs exactly Width * Components values into a row, keeping the low
  // BitsPerComponent bits of each; anything else is ignored.
  void SetRow(int32_t row, const TCPLImageIntegerArray& samples);
  // Copies min(size, DataSize) bytes from source; the rest stays as it was.
  void LoadData(const void* source, size_t size);

  void ChangeBitsPerComponent(int32_t newBits, bool rescale);
  void ExpandPalette(const TCPLImageByteArray& palette);
  void Invert();
  void Resize(int32_t newWidth, int32_t newHeight);
  void AddAlphaChannel(const TCPLImage& mask);

private:
  void TakeFrom(TCPLImage& other);

  TCPLImageByteArray bytes_;
  int32_t width_ = 1;
  int32_t height_ = 1;
  int32_t stride_ = 1;
  int32_t components_ = 1;
  int32_t bitsPerComponent_ = 8;
};
