/*
 * Implements TCPLImage: a size-checked constructor, conversion of packed rows to and from one int
 * per sample, and transforms of the whole raster. Apart from Invert, which rewrites rows in place,
 * each transform builds a new TCPLImage in the target layout. It fills that image row by row
 * through GetRow and SetRow or by direct byte copies, then swaps it in with TakeFrom. Width,
 * height, stride, components and depth therefore change together, and only after the new data is
 * complete. A constructor that throws EOutOfMemory leaves the image untouched.
 */
#include "CorvanPDFLibraryImageTransform.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Rtl.h"

namespace {

// The bit-packing branch of GetRow and SetRow steps through each byte in whole samples, which
// works because 1, 2 and 4 all divide 8.
bool ValidDepth(int32_t bits) { return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16; }

// Stride of a row, checked against the data budget together with the
// height; raises EOutOfMemory when the image would not fit.
int32_t StrideFor(int32_t width, int32_t height, int32_t components, int32_t bits) {
  // The product is taken in 128 bits because width, component count and depth together can exceed
  // 64 bits: 2^31 * 2^31 * 16 is 2^66.
  const unsigned __int128 rowBits =
      static_cast<unsigned __int128>(width) * static_cast<uint64_t>(components) * static_cast<uint64_t>(bits);
  // Rounds up to whole bytes: width 10, one component and 1 bit give 10 bits and a stride of 2
  // bytes, the last 6 bits being padding.
  const unsigned __int128 stride = (rowBits + 7) / 8;
  // Height is at least 1 here, so a stride that passes is at most 2^30 and the cast to int32 below
  // cannot overflow.
  if (stride * static_cast<uint64_t>(height) > static_cast<uint64_t>(TCPLImage::kMaxDataSize))
    throw EOutOfMemory("Out of memory");
  return static_cast<int32_t>(stride);
}

}  // namespace

TCPLImage::TCPLImage(int32_t width, int32_t height, int32_t components, int32_t bitsPerComponent) {
  // Members are assigned only after StrideFor returns, so a throw leaves none of them half-set.
  if (width > 0 && height > 0 && components > 0 && ValidDepth(bitsPerComponent)) {
    stride_ = StrideFor(width, height, components, bitsPerComponent);
    width_ = width;
    height_ = height;
    components_ = components;
    bitsPerComponent_ = bitsPerComponent;
  }
  // Sized from stride_ and height_ rather than the arguments, so the default case allocates
  // exactly one zero byte.
  bytes_.assign(static_cast<size_t>(stride_) * static_cast<size_t>(height_), 0);
}

// The swap hands this image's old buffer to other, which every caller passes as a local result
// that is destroyed right after; other's remaining fields are left as they were.
void TCPLImage::TakeFrom(TCPLImage& other) {
  bytes_.swap(other.bytes_);
  width_ = other.width_;
  height_ = other.height_;
  stride_ = other.stride_;
  components_ = other.components_;
  bitsPerComponent_ = other.bitsPerComponent_;
}

uint8_t* TCPLImage::ScanLine(int32_t row) {
  if (row < 0 || row >= height_) return nullptr;
  return bytes_.data() + static_cast<size_t>(row) * static_cast<size_t>(stride_);
}

// Count is the number of samples in the row; padding bits at the end of the row's last byte are
// never read.
void TCPLImage::GetRow(int32_t row, TCPLImageIntegerArray& samples) const {
  if (row < 0 || row >= height_) {
    samples.clear();
    return;
  }
  const size_t count = static_cast<size_t>(width_) * static_cast<size_t>(components_);
  samples.resize(count);
  const uint8_t* p = bytes_.data() + static_cast<size_t>(row) * static_cast<size_t>(stride_);
  switch (bitsPerComponent_) {
    case 16:
      // 16-bit samples are big-endian: bytes 0x01 0x2C give 300.
      for (size_t i = 0; i < count; ++i, p += 2) samples[i] = p[0] * 256 + p[1];
      break;
    case 8:
      for (size_t i = 0; i < count; ++i) samples[i] = p[i];
      break;
    // Depths 1, 2 and 4: shift starts at the top sample of a byte and falls by the depth. At 2
    // bits the byte 0xB4 yields 2, 3, 1, 0 at shifts 6, 4, 2, 0, then p moves to the next byte.
    default: {
      const int bits = bitsPerComponent_;
      const int top = 8 - bits;
      const int valueMask = (1 << bits) - 1;
      int shift = top;
      for (size_t i = 0; i < count; ++i) {
        samples[i] = (*p >> shift) & valueMask;
        shift -= bits;
        if (shift < 0) {
          ++p;
          shift = top;
        }
      }
    }
  }
}

void TCPLImage::SetRow(int32_t row, const TCPLImageIntegerArray& samples) {
  if (row < 0 || row >= height_) return;
  const size_t count = static_cast<size_t>(width_) * static_cast<size_t>(components_);
  if (samples.size() != count) return;
  uint8_t* p = bytes_.data() + static_cast<size_t>(row) * static_cast<size_t>(stride_);
  switch (bitsPerComponent_) {
    case 16:
      for (size_t i = 0; i < count; ++i, p += 2) {
        p[0] = static_cast<uint8_t>((samples[i] >> 8) & 0xFF);
        p[1] = static_cast<uint8_t>(samples[i] & 0xFF);
      }
      break;
    case 8:
      for (size_t i = 0; i < count; ++i) p[i] = static_cast<uint8_t>(samples[i] & 0xFF);
      break;
    default: {
      // The row is zeroed first because samples are OR-ed into place; this also leaves the
      // trailing padding bits at 0.
      std::memset(p, 0, static_cast<size_t>(stride_));
      const int bits = bitsPerComponent_;
      const int top = 8 - bits;
      const int valueMask = (1 << bits) - 1;
      int shift = top;
      for (size_t i = 0; i < count; ++i) {
        *p = static_cast<uint8_t>(*p | ((samples[i] & valueMask) << shift));
        shift -= bits;
        if (shift < 0) {
          ++p;
          shift = top;
        }
      }
    }
  }
}

void TCPLImage::LoadData(const void* source, size_t size) {
  if (source == nullptr) return;
  std::memcpy(bytes_.data(), source, std::min(size, bytes_.size()));
}

// The same depth or an unsupported one leaves the image unchanged.
void TCPLImage::ChangeBitsPerComponent(int32_t newBits, bool rescale) {
  if (newBits == bitsPerComponent_ || !ValidDepth(newBits)) return;
  // If the new depth makes the data too large, this throws before anything in this image is
  // modified.
  TCPLImage result(width_, height_, components_, newBits);
  // One table entry per possible old value.
  const int32_t oldMax = (1 << bitsPerComponent_) - 1;
  const int32_t newMax = (1 << newBits) - 1;
  // The table has at most 65536 entries (for a 16-bit source), so each sample is mapped by a
  // lookup instead of per-pixel arithmetic.
  std::vector<int32_t> map(static_cast<size_t>(oldMax) + 1);
  for (int32_t v = 0; v <= oldMax; ++v) {
    // With rescale the range is stretched or squeezed: 4-bit to 8-bit maps 7 to round(7/15*255) =
    // 119 and 15 to 255. Without it values are kept and clamped: an 8-bit 200 becomes 15 at 4
    // bits.
    if (rescale)
      map[static_cast<size_t>(v)] = static_cast<int32_t>(
          std::nearbyint(static_cast<double>(v) / static_cast<double>(oldMax) * static_cast<double>(newMax)));
    else
      map[static_cast<size_t>(v)] = std::min(v, newMax);
  }
  TCPLImageIntegerArray samples;
  for (int32_t y = 0; y < height_; ++y) {
    GetRow(y, samples);
    // GetRow yields values 0..oldMax at every depth, so s is always a valid index into map.
    for (int32_t& s : samples) s = map[static_cast<size_t>(s)];
    result.SetRow(y, samples);
  }
  TakeFrom(result);
}

// The palette is RGB byte triples; a length that is not a multiple of 3 leaves the image as it is.
// The result always has three 8-bit components.
void TCPLImage::ExpandPalette(const TCPLImageByteArray& palette) {
  if (palette.size() % 3 != 0) return;
  const size_t entries = palette.size() / 3;
  TCPLImage result(width_, height_, 3, 8);
  TCPLImageIntegerArray samples;
  for (int32_t y = 0; y < height_; ++y) {
    GetRow(y, samples);
    uint8_t* out = result.ScanLine(y);
    for (int32_t x = 0; x < width_; ++x, out += 3) {
      // The index for pixel x is sample x of the unpacked row.
      const size_t index = static_cast<size_t>(samples[static_cast<size_t>(x)]);
      // Indices past the palette leave the output pixel at the constructor's 0, 0, 0.
      if (index < entries) {
        out[0] = palette[3 * index];
        out[1] = palette[3 * index + 1];
        out[2] = palette[3 * index + 2];
      }
    }
  }
  TakeFrom(result);
}

void TCPLImage::Invert() {
  // At 1 bit every bit is one sample, so flipping whole bytes inverts all samples at once; padding
  // bits flip too.
  if (bitsPerComponent_ == 1) {
    for (uint8_t& b : bytes_) b = static_cast<uint8_t>(~b);
    return;
  }
  const int32_t max = (1 << bitsPerComponent_) - 1;
  TCPLImageIntegerArray samples;
  for (int32_t y = 0; y < height_; ++y) {
    GetRow(y, samples);
    // Example: 8-bit 30 becomes 225, and 4-bit 3 becomes 12.
    for (int32_t& s : samples) s = max - s;
    SetRow(y, samples);
  }
}

// Nearest-neighbour scaling with floor mapping; non-positive sizes are ignored.
void TCPLImage::Resize(int32_t newWidth, int32_t newHeight) {
  if (newWidth <= 0 || newHeight <= 0) return;
  TCPLImage result(newWidth, newHeight, components_, bitsPerComponent_);
  const size_t comps = static_cast<size_t>(components_);
  TCPLImageIntegerArray source, target(static_cast<size_t>(newWidth) * comps);
  int32_t loadedRow = -1;
  for (int32_t y = 0; y < newHeight; ++y) {
    // The source row is floor(height * y / newHeight), computed in 64 bits so the product cannot
    // overflow. Height 3 scaled to 6 uses rows 0, 0, 1, 1, 2, 2.
    const int32_t sourceRow = static_cast<int32_t>(int64_t{height_} * y / newHeight);
    // Consecutive target rows often share a source row, which is then unpacked only once.
    if (sourceRow != loadedRow) {
      GetRow(sourceRow, source);
      loadedRow = sourceRow;
    }
    for (int32_t x = 0; x < newWidth; ++x) {
      // Columns map the same way: width 4 scaled to 2 takes columns 0 and 2.
      const size_t sourceColumn = static_cast<size_t>(int64_t{width_} * x / newWidth);
      std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(sourceColumn * comps), comps,
                  target.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(x) * comps));
    }
    result.SetRow(y, target);
  }
  TakeFrom(result);
}

void TCPLImage::AddAlphaChannel(const TCPLImage& mask) {
  // The mask must be a single component with the same size and depth as the image; otherwise
  // nothing changes.
  if (mask.bitsPerComponent_ != bitsPerComponent_ || mask.width_ != width_ || mask.height_ != height_ ||
      mask.components_ != 1)
    return;
  TCPLImage result(width_, height_, CheckedAdd(components_, 1), bitsPerComponent_);
  const size_t comps = static_cast<size_t>(components_);
  // At 8 bits each sample is one byte and rows carry no padding, so samples are copied as bytes
  // without unpacking.
  if (bitsPerComponent_ == 8) {
    for (int32_t y = 0; y < height_; ++y) {
      const uint8_t* in = bytes_.data() + static_cast<size_t>(y) * static_cast<size_t>(stride_);
      const uint8_t* alpha = mask.bytes_.data() + static_cast<size_t>(y) * static_cast<size_t>(mask.stride_);
      uint8_t* out = result.ScanLine(y);
      for (int32_t x = 0; x < width_; ++x) {
        std::memcpy(out, in, comps);
        // The mask has one 8-bit component, so its byte x is the alpha of pixel x.
        out[comps] = alpha[x];
        out += comps + 1;
        in += comps;
      }
    }
  } else {
    // Other depths go through integer rows: for RGB, pixel x's samples fill merged[4x..4x+2] and
    // its alpha fills merged[4x+3].
    TCPLImageIntegerArray samples, alpha, merged(static_cast<size_t>(width_) * (comps + 1));
    for (int32_t y = 0; y < height_; ++y) {
      GetRow(y, samples);
      mask.GetRow(y, alpha);
      for (size_t x = 0; x < static_cast<size_t>(width_); ++x) {
        std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(x * comps), comps,
                    merged.begin() + static_cast<std::ptrdiff_t>(x * (comps + 1)));
        merged[x * (comps + 1) + comps] = alpha[x];
      }
      result.SetRow(y, merged);
    }
  }
  TakeFrom(result);
}
