// The image decoder: plain samples (no image coding left) to bitmaps, for
// every colour space, bit depth and mask kind.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "CorvanPDFLibraryDecodeBudget.h"
#include "CorvanPDFLibraryExtra.h"
#include "CorvanPDFLibraryFlate.h"
#include "CorvanPDFLibraryImageDecoder.h"
#include "CorvanPDFLibraryPNG.h"
#include "CorvanPDFLibraryPictureReducer.h"
#include "Classes.h"
#include "Graphics.h"
#include "LargeBlocks.h"
#include "Rtl.h"

namespace {

// The most sample bytes (Height x bytes per row) an image may need; an
// image asking for more is refused like a bitmap that cannot get its size.
constexpr int64_t kMaxSampleBytes = int64_t{1} << 30;
// The most samples a picture is read from a row at a time: a reader
// decodes no more than a gibibyte, so a picture that claims far more is
// mostly samples no stream holds, and reading them would cost time in
// proportion to the claim alone.
constexpr int64_t kMaxReadSampleBytes = int64_t{1} << 31;

int32_t ComponentsOf(const std::string& colorSpace, int32_t deviceNCount) {
  if (colorSpace == "DeviceRGB" || colorSpace == "Lab" || colorSpace == "ICCBased") return 3;
  if (colorSpace == "DeviceCMYK") return 4;
  if (colorSpace == "DeviceN") return std::max(deviceNCount, 1);
  return 1;
}

int64_t RowBytesOf(int32_t bits, int64_t components, int64_t width) {
  const int64_t samples = components * width;
  switch (bits) {
    case 1: return (samples + 7) / 8;
    case 2: return (samples + 3) / 4;
    case 4: return (samples + 1) / 2;
    case 8: return samples;
    case 16: return 2 * samples;
    default: return width;
  }
}

bool ExtractsSamples(int32_t bits) { return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16; }

// Rows of samples converted at a time.
constexpr int32_t kSampleBandRows = 64;

// Samples read as one grey level each: grey and single-colorant pictures,
// and the coverage of a stencil.
bool ReadAsGrey(const std::string& colorSpace, uint8_t maskKind) {
  return colorSpace == "DeviceGray" || colorSpace == "Separation" || maskKind == 1;
}

// A row of 8-bit grey levels (each complemented with invert) as blue, green
// and red alike.
void GreyRowToPixels(const uint8_t* __restrict row, uint8_t* __restrict line, int32_t width, bool invert) {
  const uint8_t flip = invert ? 0xFF : 0x00;
  for (int32_t x = 0; x < width; ++x) {
    const uint8_t g = row[x] ^ flip;
    line[3 * x] = line[3 * x + 1] = line[3 * x + 2] = g;
  }
}

// Samples of 8-bit red, green and blue (three components, taken as they
// are and converted after, if at all).
bool RGBSampleBytes(const std::string& colorSpace, uint8_t maskKind, int32_t bits) {
  return bits == 8 && !ReadAsGrey(colorSpace, maskKind) && ComponentsOf(colorSpace, 0) == 3;
}

// A row of 8-bit red, green and blue samples as blue, green and red.
void RGBRowToPixels(const uint8_t* __restrict row, uint8_t* __restrict line, int32_t width) {
  const size_t bytes = 3 * static_cast<size_t>(width);
  for (size_t k = 0; k < bytes; k += 3) {
    const uint8_t r = row[k], g = row[k + 1], b = row[k + 2];
    line[k] = b;
    line[k + 1] = g;
    line[k + 2] = r;
  }
}

// The raw value of sample k of a row (for 16 bits the high byte).
inline uint32_t RawSample(const uint8_t* row, int32_t bits, int64_t k) {
  switch (bits) {
    case 1: return (row[k >> 3] >> (7 - (k & 7))) & 1u;
    case 2: return (row[k >> 2] >> (6 - 2 * (k & 3))) & 3u;
    case 4: return (row[k >> 1] >> (4 - 4 * (k & 1))) & 15u;
    case 8: return row[k];
    case 16: return row[2 * k];
    default: return 0;
  }
}

// The 8-bit value of sample k of a row.
inline uint8_t Sample8(const uint8_t* row, int32_t bits, int64_t k) {
  const uint32_t v = RawSample(row, bits, k);
  switch (bits) {
    case 1: return v ? 255 : 0;
    case 2: return static_cast<uint8_t>(v * 255 / 3);
    case 4: return static_cast<uint8_t>(v * 255 / 15);
    default: return static_cast<uint8_t>(v);
  }
}

inline void PutPacked(uint8_t* pixel, int32_t color) {
  pixel[0] = static_cast<uint8_t>((color >> 16) & 0xFF);
  pixel[1] = static_cast<uint8_t>((color >> 8) & 0xFF);
  pixel[2] = static_cast<uint8_t>(color & 0xFF);
}

// A PNG of bit depth 1 with a palette from rows of bits, each after its
// filter byte (0).
void WriteOneBitPNGRows(int32_t width, int32_t height, const std::vector<TRGBQuad>& entries, const std::string& raw,
                        TStream& stream) {
  static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  stream.WriteBuffer(signature, 8);
  auto be32 = [](std::string& s, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xFF));
  };
  std::string header;
  be32(header, static_cast<uint32_t>(width));
  be32(header, static_cast<uint32_t>(height));
  header += std::string("\x01\x03\x00\x00\x00", 5);
  WritePNGChunk(stream, "IHDR", header);
  std::string palette;
  for (const TRGBQuad& entry : entries) {
    palette.push_back(static_cast<char>(entry.rgbRed));
    palette.push_back(static_cast<char>(entry.rgbGreen));
    palette.push_back(static_cast<char>(entry.rgbBlue));
  }
  WritePNGChunk(stream, "PLTE", palette);
  // Small stencils (glyphs of bitmap fonts, drawn once per use) are stored:
  // they are read back straight away, and compressing them costs more
  // than it saves.
  constexpr size_t kStoredLimit = 64 * 1024;
  WritePNGChunk(stream, "IDAT", raw.size() <= kStoredLimit ? StoreFlateString(raw) : EncodeFlateString(raw));
  WritePNGChunk(stream, "IEND", std::string());
}

// A 1-bit bitmap as a PNG of bit depth 1 with its two-entry palette.
void WriteOneBitPNG(const TBitmap& bitmap, TStream& stream) {
  const size_t rowBytes = (static_cast<size_t>(bitmap.Width()) + 7) / 8;
  std::string raw;
  raw.reserve((rowBytes + 1) * static_cast<size_t>(bitmap.Height()));
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    raw.push_back('\0');
    raw.append(reinterpret_cast<const char*>(bitmap.ScanLine(y)), rowBytes);
  }
  WriteOneBitPNGRows(bitmap.Width(), bitmap.Height(), bitmap.Palette(), raw, stream);
}

}  // namespace

int64_t TPDFImageDecoder::SampleRowBytes() const {
  if (Width <= 0 || Height <= 0) return 0;
  return RowBytesOf(BitsPerComponent, ComponentsOf(ColorSpace, DeviceNComponentCount()), Width);
}

int64_t TPDFImageDecoder::SampleBytes() const {
  const int64_t rowBytes = SampleRowBytes();
  return rowBytes > 0 && rowBytes <= kMaxSampleBytes / Height ? rowBytes * Height : 0;
}

uint8_t TPDFImageDecoder::MissingSampleByte() const {
  return MaskKind == 1 && !InvertedDecode(Decode) ? 0xFF : 0x00;
}

void TPDFImageDecoder::SamplesToBitmap() {
  PictureReady = true;
  bool invert = TextStartsWith(Decode, "[ 1 0");
  if (MaskKind == 1) invert = !invert;
  const bool stencil = MaskKind == 1;
  const int32_t components = ComponentsOf(ColorSpace, DeviceNComponentCount());
  const int64_t rowBytes = RowBytesOf(BitsPerComponent, components, std::max(Width, 0));
  // More samples than a picture is decoded whole from.
  const bool oversized = ExceedsPixelBudget(Width, Height) || int64_t{Height} * rowBytes > kMaxSampleBytes;
  // Whether the samples can be read a row at a time, however many there
  // are (the product is not formed: it may not fit).
  const bool readable =
      SampleReader && (rowBytes == 0 || std::max(Height, 0) <= kMaxReadSampleBytes / std::max<int64_t>(rowBytes, 1));
  // A stencil drawn much smaller than its samples becomes its coverage; an
  // Indexed colour key keeps its mask of the full size.
  if (stencil)
    Reduction = StencilReduction(Width, Height);
  else if ((ColorSpace == "Indexed" && MaskKind == 4) || OutputMode != 0)
    Reduction = 1;
  else if (oversized && readable)
    // Samples read a row at a time that could not be held whole are made
    // smaller by as much as the drawing allows, as a stencil is, so that
    // the picture too stays near the size it is drawn at.
    Reduction = StencilMaskReduction(Width, Height, DrawnWidth, DrawnHeight);
  else
    Reduction = ImageReduction(Width, Height, DrawnWidth, DrawnHeight);

  if (ColorSpace == "DeviceGray" && BitsPerComponent == 1 && !stencil && Reduction == 1) {
    SamplesToOneBitGray(invert);
    if (Failed) return;
    if (!ICCProfile.empty() && Bitmap) ApplyICCProfile(*Bitmap);
    return;
  }

  const bool bitStencil = stencil && BitsPerComponent == 1 && components == 1;
  if (bitStencil && Reduction == 1 && Width > 0 && Height > 0) {
    if (StencilShrinks(Width, Height))
      ShrinkStencilSamples(invert, rowBytes);
    else
      EncodeStencilSamples(invert, rowBytes);
    return;
  }
  try {
    if (!Bitmap) Bitmap = std::make_unique<TBitmap>();
    Bitmap->SetSize(1, 1);
    Bitmap->SetPixelFormat(TPixelFormat::pf24bit);
    // Samples read a row at a time into a picture made smaller are never
    // held: the picture is what must fit.
    const bool rowByRow = SampleReader && Reduction > 1;
    if (oversized && !readable) throw EOutOfMemory("Image too large");
    if (rowByRow ? ExceedsPixelBudget(ReducedSide(Width, Reduction), ReducedSide(Height, Reduction)) : oversized)
      throw EOutOfMemory("Image too large");
    // A fresh bitmap of the size: its pixels are zero, as a resized one's.
    // A stencil of bits made smaller is counted straight into its reducer.
    if (!(bitStencil && Reduction > 1))
      *Bitmap = TBitmap(ReducedSide(Width, Reduction), ReducedSide(Height, Reduction), TPixelFormat::pf24bit);
  } catch (const std::exception&) {
    Failed = true;
    return;
  }
  if (!SampleReader) Data.resize(static_cast<size_t>(int64_t{Height} * rowBytes), static_cast<char>(MissingSampleByte()));

  if (ColorSpace == "Indexed" && MaskKind == 4) {
    try {
      MaskBitmap.reset();
      auto mask = std::make_unique<TBitmap>(Width, Height, TPixelFormat::pf8bit);
      std::vector<TRGBQuad> gray(256);
      for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<uint8_t>(i);
        gray[static_cast<size_t>(i)] = {v, v, v, 0};
      }
      mask->SetPalette(gray);
      if (Width > 0)
        for (int32_t y = 0; y < Height; ++y) std::memset(mask->ScanLine(y), 255, static_cast<size_t>(Width));
      MaskBitmap = std::move(mask);
    } catch (const std::exception&) {
      MaskBitmap.reset();
      Failed = true;
      return;
    }
  }

  if (stencil && Reduction > 1) {
    try {
      if (bitStencil) {
        // Rows of bits counted as they are, a row repeating the one
        // before costing a count; painting samples stand for white (the
        // 0 bits when inverted, as in the full picture).
        TPictureReducer reducer(Width, Height, Reduction, true);
        const TRGBQuad white{255, 255, 255, 0}, black{};
        const TRGBQuad& zero = invert ? white : black;
        const TRGBQuad& one = invert ? black : white;
        std::vector<uint8_t> before(static_cast<size_t>(rowBytes));
        for (int32_t y = 0; y < Height; ++y)
          reducer.AddOrRepeat(before.data(), SampleRows(y, 1, rowBytes), before.size(),
                              [&](const uint8_t* kept) { reducer.AddBitRow(kept, zero, one); });
        KeepReducedStencil(reducer.Take());
      } else {
        ConvertSamplesReduced(invert);
        KeepReducedStencil(*Bitmap);
      }
    } catch (const std::exception&) {
      Failed = true;
    }
    SampleReader.reset();
    SampleBand = {};
    return;
  }

  try {
    if (Reduction > 1) {
      ConvertSamplesReduced(invert);
    } else {
      // A band of rows at a time, so that rows inflated as they are
      // converted are held a band at a time.
      for (int32_t y = 0; y < Height; y += kSampleBandRows)
        ConvertSamples(invert, y, std::min(kSampleBandRows, Height - y), *Bitmap, y);
    }
  } catch (const std::exception&) {
    // The picture keeps what was converted so far.
  }
  SampleReader.reset();
  SampleBand = {};
  IndexedPalette = {};
  DeviceNColors = {};

  if (ColorSpace == "Indexed" && MaskKind == 4 && MaskBitmap) {
    try {
      MaskBitmap->SetPixelFormat(TPixelFormat::pf24bit);
      MaskKind = 2;
    } catch (const std::exception&) {
      MaskBitmap.reset();
      Failed = true;
      return;
    }
  }

  try {
    if (!ICCProfile.empty()) ApplyICCProfile(*Bitmap);
    if (ColorSpace == "Lab" || (ColorSpace == "Indexed" && BaseColorSpace == "Lab")) ApplyLabToBitmap(*Bitmap);
    if (ColorSpace == "Separation") ApplySeparationToBitmap(*Bitmap);
  } catch (const std::exception&) {
  }

  if (stencil) {
    try {
      EncodeStencil();
    } catch (const std::exception&) {
    }
    return;
  }
  // A picture decoded for drawing keeps its pixels, which are drawn as they
  // are; others are kept compressed.
  if (DrawnWidth > 0 && DrawnHeight > 0 && OutputMode == 0) {
    Data.clear();
    Data.shrink_to_fit();
  } else if (MaskKind == 0 && !IsMaskDecoder && OutputMode != 1) {
    KeepAsPNG();
  }
}

void TPDFImageDecoder::SamplesToOneBitGray(bool invert) {
  const int64_t rowBytes = (int64_t{std::max(Width, 0)} + 7) / 8;
  try {
    if (!Bitmap) Bitmap = std::make_unique<TBitmap>();
    Bitmap->SetSize(1, 1);
    Bitmap->SetPixelFormat(TPixelFormat::pf1bit);
    if (ExceedsPixelBudget(Width, Height))
      throw EOutOfMemory("Image too large");
    *Bitmap = TBitmap(Width, Height, TPixelFormat::pf1bit);
  } catch (const std::exception&) {
    Failed = true;
    return;
  }
  // Rows beyond the end of the data read as zero bytes.
  if (!SampleReader) Data.resize(static_cast<size_t>(int64_t{Height} * rowBytes), '\0');
  for (int32_t y = 0; y < Height; ++y) {
    const uint8_t* row = SampleRows(y, 1, rowBytes);
    uint8_t* line = Bitmap->ScanLine(y);
    for (int64_t i = 0; i < rowBytes; ++i) line[i] = invert ? static_cast<uint8_t>(~row[i]) : row[i];
  }
  SampleReader.reset();
  SampleBand = {};
  Decode = "[ 0 1 ]";
}

const uint8_t* TPDFImageDecoder::SampleRows(int32_t first, int32_t count, int64_t rowBytes) {
  // Every row of samples is paid for from the page's decoding budget as it
  // is decoded, as the coded pictures pay for theirs; a picture begun within
  // the budget is finished.
  if (Budget != nullptr) Budget->SpendPast(int64_t{count} * rowBytes * 8 / std::max(BitsPerComponent, 1));
  if (!SampleReader) return reinterpret_cast<const uint8_t*>(Data.data()) + int64_t{first} * rowBytes;
  const auto bytes = static_cast<size_t>(int64_t{count} * rowBytes);
  if (SampleBand.size() < bytes) SampleBand.resize(bytes);
  const size_t got = SampleReader->Read(SampleBand.data(), bytes);
  std::fill(SampleBand.begin() + static_cast<std::ptrdiff_t>(got), SampleBand.begin() + static_cast<std::ptrdiff_t>(bytes),
            MissingSampleByte());
  return SampleBand.data();
}

void TPDFImageDecoder::ConvertSamples(bool invert, int32_t firstRow, int32_t count, TBitmap& target,
                                      int32_t targetRow) {
  const int32_t bits = BitsPerComponent;
  const int32_t components = ComponentsOf(ColorSpace, DeviceNComponentCount());
  const int64_t rowBytes = RowBytesOf(bits, components, Width);
  const int32_t rows = std::min({count, target.Height() - targetRow, Height - firstRow});
  if (rows <= 0) return;
  const uint8_t* data = SampleRows(firstRow, rows, rowBytes);

  if (ReadAsGrey(ColorSpace, MaskKind)) {
    if (bits == 8) {
      for (int32_t y = 0; y < rows; ++y)
        GreyRowToPixels(data + int64_t{y} * rowBytes, target.ScanLine(targetRow + y), Width, invert);
    } else if (ExtractsSamples(bits)) {
      for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* row = data + int64_t{y} * rowBytes;
        uint8_t* line = target.ScanLine(targetRow + y);
        for (int32_t x = 0; x < Width; ++x) {
          uint8_t g = Sample8(row, bits, x);
          if (invert) g = static_cast<uint8_t>(~g);
          line[3 * x] = line[3 * x + 1] = line[3 * x + 2] = g;
        }
      }
    }
    Decode = "[ 0 1 ]";
  } else if (ColorSpace == "DeviceRGB" || ColorSpace == "Lab" || ColorSpace == "ICCBased") {
    if (ExtractsSamples(bits)) {
      for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* row = data + int64_t{y} * rowBytes;
        uint8_t* line = target.ScanLine(targetRow + y);
        if (bits == 8) {
          RGBRowToPixels(row, line, Width);
          continue;
        }
        for (int32_t x = 0; x < Width; ++x) {
          const int64_t k = 3 * int64_t{x};
          line[3 * x + 2] = Sample8(row, bits, k);
          line[3 * x + 1] = Sample8(row, bits, k + 1);
          line[3 * x] = Sample8(row, bits, k + 2);
        }
      }
    }
    Decode = "[ 0 1 0 1 0 1 ]";
  } else if (ColorSpace == "DeviceN") {
    if (ExtractsSamples(bits)) {
      std::vector<double> values(static_cast<size_t>(components));
      // The tint transform runs once for each combination of up to eight
      // 8-bit samples (a bounded number of them remembered, over the whole
      // picture).
      constexpr size_t kMaxRemembered = 1 << 16;
      std::unordered_map<uint64_t, int32_t>& remembered = DeviceNColors;
      const bool remember = components <= 8;
      for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* row = data + int64_t{y} * rowBytes;
        uint8_t* line = target.ScanLine(targetRow + y);
        for (int32_t x = 0; x < Width; ++x) {
          uint64_t key = 0;
          for (int32_t c = 0; c < components; ++c) {
            const uint8_t v = Sample8(row, bits, int64_t{x} * components + c);
            key = key << 8 | v;
            values[static_cast<size_t>(c)] = v / 255.0;
          }
          if (remember) {
            if (const auto it = remembered.find(key); it != remembered.end()) {
              PutPacked(line + 3 * x, it->second);
              continue;
            }
          }
          const int32_t color = DeviceNToPacked(values);
          if (remember) {
            if (remembered.size() >= kMaxRemembered) remembered.clear();
            remembered.emplace(key, color);
          }
          PutPacked(line + 3 * x, color);
        }
      }
    }
  } else if (ColorSpace == "DeviceCMYK") {
    if (ExtractsSamples(bits)) {
      for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* row = data + int64_t{y} * rowBytes;
        uint8_t* line = target.ScanLine(targetRow + y);
        for (int32_t x = 0; x < Width; ++x) {
          const int64_t k = 4 * int64_t{x};
          PutPacked(line + 3 * x, CMYKToPacked(Sample8(row, bits, k), Sample8(row, bits, k + 1),
                                               Sample8(row, bits, k + 2), Sample8(row, bits, k + 3)));
        }
      }
    }
  } else if (ColorSpace == "Indexed") {
    ConvertIndexed(data, rowBytes, firstRow, rows, target, targetRow);
  }
}

void TPDFImageDecoder::BuildIndexedPalette() {
  // 256 entries of blue, green, red.
  IndexedPalette.assign(256 * 3, 0);
  const auto palette = [this](int32_t i) { return IndexedPalette.data() + 3 * i; };
  const int64_t lookupSize = static_cast<int64_t>(LookupTable.size());
  const auto* lookup = reinterpret_cast<const uint8_t*>(LookupTable.data());
  const std::string& base = BaseColorSpace;
  const bool rgbLike = base == "DeviceRGB" || base == "CalRGB" || base == "ICCBased" || base == "Lab" || base.empty();
  const bool grayLike = base == "DeviceGray" || base == "CalGray";
  // Other bases give no picture; a colour key still gives its mask.
  const bool paint = rgbLike || grayLike || base == "DeviceCMYK" || base == "DeviceN" || base == "Separation";
  const int64_t n = base == "DeviceN" ? std::max(DeviceNComponentCount(), 1) : 1;
  std::vector<double> values(static_cast<size_t>(n));
  for (int32_t i = 0; i < 256; ++i) {
    const int64_t e = std::min<int64_t>(i, HighValue);
    uint8_t* entry = palette(i);
    if (e < 0 || !paint) continue;
    if (rgbLike) {
      if (lookupSize < 3 * e + 3) continue;
      entry[2] = lookup[3 * e];
      entry[1] = lookup[3 * e + 1];
      entry[0] = lookup[3 * e + 2];
    } else if (grayLike) {
      if (lookupSize < e + 1) continue;
      entry[0] = entry[1] = entry[2] = lookup[e];
    } else if (base == "DeviceCMYK") {
      if (lookupSize < 4 * e + 4) continue;
      PutPacked(entry, CMYKToPacked(lookup[4 * e], lookup[4 * e + 1], lookup[4 * e + 2], lookup[4 * e + 3]));
    } else if (base == "DeviceN") {
      if (lookupSize < n * (e + 1)) continue;
      for (int64_t c = 0; c < n; ++c) values[static_cast<size_t>(c)] = lookup[n * e + c] / 255.0;
      PutPacked(entry, DeviceNToPacked(values));
    } else {
      if (lookupSize < e + 1) continue;
      PutPacked(entry, TintToPacked(lookup[e] / 255.0));
    }
  }
}

void TPDFImageDecoder::ConvertIndexed(const uint8_t* samples, int64_t rowBytes, int32_t firstRow, int32_t count,
                                      TBitmap& target, int32_t targetRow) {
  if (IndexedPalette.size() != 256 * 3) BuildIndexedPalette();
  // (A base that gives no picture has a black palette: its pixels stay as
  // the fresh bitmap's.)
  const uint8_t* palette = IndexedPalette.data();
  const int32_t bits = BitsPerComponent;
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8) return;
  const double keyLow = ColorKey.size() > 0 ? ColorKey[0] : 0.0;
  const double keyHigh = ColorKey.size() > 1 ? ColorKey[1] : 0.0;
  const bool keyed = MaskKind == 4 && MaskBitmap;
  std::vector<uint8_t> maskRow(static_cast<size_t>(Width));
  for (int32_t y = 0; y < count; ++y) {
    const uint8_t* row = samples + int64_t{y} * rowBytes;
    uint8_t* line = target.ScanLine(targetRow + y);
    if (keyed) std::fill(maskRow.begin(), maskRow.end(), uint8_t{255});
    for (int32_t x = 0; x < Width; ++x) {
      const uint32_t v = RawSample(row, bits, x);
      std::memcpy(line + 3 * x, palette + 3 * v, 3);
      if (keyed && keyLow <= v && v <= keyHigh) maskRow[static_cast<size_t>(x)] = 0;
    }
    if (keyed && Width > 0) std::memcpy(MaskBitmap->ScanLine(firstRow + y), maskRow.data(), maskRow.size());
  }
}

void TPDFImageDecoder::ConvertSamplesReduced(bool invert) {
  const int32_t factor = Reduction;
  TBoxReducer reducer(Width, factor);
  // Rows of samples at the full width, summed as they come: grey levels of
  // 8 bits are summed as they are (complemented first where they
  // are inverted), and so are 8-bit red, green and blue, the means put in
  // blue, green and red order after (each of the three is summed on its
  // own); other samples become pixels first.
  const bool levels = BitsPerComponent == 8 && ReadAsGrey(ColorSpace, MaskKind);
  const bool rgb = RGBSampleBytes(ColorSpace, MaskKind, BitsPerComponent);
  const int64_t rowBytes = rgb ? 3 * int64_t{Width} : Width;
  std::vector<uint8_t> flipped(levels && invert ? static_cast<size_t>(Width) : 0);
  // One row at a time, converted into a row of pixels first where it must
  // be: a row read through the filters is all that is held of the samples.
  std::optional<TBitmap> band;
  if (!levels && !rgb) band.emplace(Width, 1, TPixelFormat::pf24bit);
  for (int32_t y = 0; y < Bitmap->Height(); ++y) {
    const int32_t rows = std::min(factor, Height - y * factor);
    for (int32_t r = 0; r < rows; ++r) {
      if (band) {
        ConvertSamples(invert, y * factor + r, 1, *band, 0);
        reducer.AddOnce(band->ScanLine(0), 3);
        continue;
      }
      const uint8_t* row = SampleRows(y * factor + r, 1, rowBytes);
      if (levels && invert) {
        for (size_t x = 0; x < flipped.size(); ++x) flipped[x] = static_cast<uint8_t>(~row[x]);
        row = flipped.data();
      }
      reducer.AddOnce(row, rgb ? 3 : 1);
    }
    // (Each row is written whole, in order.)
    uint8_t* out = Bitmap->ScanLineToFill(y);
    reducer.Emit(out, Bitmap->Width());
    if (rgb)
      for (int32_t x = 0; x < Bitmap->Width(); ++x) std::swap(out[3 * x], out[3 * x + 2]);
  }
  if (levels) Decode = "[ 0 1 ]";
  if (rgb) Decode = "[ 0 1 0 1 0 1 ]";
}

void TPDFImageDecoder::ReduceDecodedBitmap() {
  if (!Bitmap || Bitmap->Empty() || MaskKind == 1 || OutputMode != 0 || !(DrawnWidth > 0 && DrawnHeight > 0))
    return;
  const TPixelFormat format = Bitmap->PixelFormat();
  const bool paletted = format == TPixelFormat::pf1bit || format == TPixelFormat::pf8bit;
  if (!paletted && format != TPixelFormat::pf24bit) return;
  const int32_t width = Bitmap->Width(), height = Bitmap->Height();
  const int32_t factor = ImageReduction(width, height, DrawnWidth, DrawnHeight);
  if (factor <= 1) return;
  // The palette as blue, green and red; indices beyond it are black.
  std::vector<uint8_t> colors(256 * 3, 0);
  const std::vector<TRGBQuad>& palette = Bitmap->Palette();
  for (size_t i = 0; i < std::min<size_t>(palette.size(), 256); ++i) {
    colors[3 * i] = palette[i].rgbBlue;
    colors[3 * i + 1] = palette[i].rgbGreen;
    colors[3 * i + 2] = palette[i].rgbRed;
  }
  std::vector<uint8_t> row(paletted ? static_cast<size_t>(width) * 3 : 0);
  TBitmap reduced = ReducedPicture(width, height, factor, [&](int32_t y) {
    const uint8_t* line = Bitmap->ScanLine(y);
    if (!paletted) return line;
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t index = format == TPixelFormat::pf8bit ? line[x] : (line[x >> 3] >> (7 - (x & 7))) & 1u;
      std::memcpy(&row[3 * static_cast<size_t>(x)], &colors[3 * index], 3);
    }
    return static_cast<const uint8_t*>(row.data());
  });
  *Bitmap = std::move(reduced);
  Reduction *= factor;
}

bool TPDFImageDecoder::StencilFitsDrawing() const {
  return MaskKind == 1 && !IsMaskDecoder && OutputMode == 0 && !CollectRequested && !ForEPS && !KeepStencilSize;
}

int32_t TPDFImageDecoder::StencilReduction(int64_t width, int64_t height) const {
  if (!StencilFitsDrawing()) return 1;
  return StencilMaskReduction(width, height, DrawnWidth, DrawnHeight);
}

int32_t StencilDrawnSide(double drawn, int32_t side) {
  return std::isfinite(drawn) && drawn >= 1 && drawn < side ? static_cast<int32_t>(std::lround(drawn)) : side;
}

bool StencilDrawnDirectly(double drawn, int32_t side) {
  return side >= 1 && drawn >= kDirectStencilLeast * side && drawn <= kDirectStencilMost * side;
}

bool TPDFImageDecoder::ServesDrawing(double drawnWidth, double drawnHeight) const {
  // Stencils, and JPEG pictures the library made an eighth of their size,
  // are made smaller by up to 64, other pictures by up to 8: the most a
  // drawing allows is measured against the larger bound.
  if (Reduction > StencilMaskReduction(Width, Height, drawnWidth, drawnHeight)) return false;
  // A stencil brought to the size it was drawn at serves drawings no
  // larger (a pixel short being no loss).
  // Rows of bits kept whole serve drawings that would not make them
  // smaller by a power of two, and no larger than they are drawn sample by
  // sample.
  if (!StencilBits.empty())
    return StencilMaskReduction(StencilWidth, StencilHeight, drawnWidth, drawnHeight) == 1 &&
           !(drawnWidth > kDirectStencilMost * StencilWidth) && !(drawnHeight > kDirectStencilMost * StencilHeight);
  return StencilPixels.empty() || (!(drawnWidth > StencilWidth + 1) && !(drawnHeight > StencilHeight + 1));
}

void TPDFImageDecoder::KeepReducedStencil(const TBitmap& coverage) {
  // Made smaller by a power of two, the coverage is mostly still larger
  // than where it is drawn: it is brought to the drawn size by the areas
  // its pixels share with each device pixel, which the drawing would
  // otherwise filter for every pixel it paints.
  const int32_t width = coverage.Width(), height = coverage.Height();
  const int32_t toWidth = StencilDrawnSide(DrawnWidth, width), toHeight = StencilDrawnSide(DrawnHeight, height);
  // The coverage is the first byte of each pixel: of three, or the grey
  // level of a picture of greys.
  const size_t pixelStep = coverage.PixelFormat() == TPixelFormat::pf8bit ? 1 : 3;
  if (toWidth < width || toHeight < height) {
    TAreaMeans means(width, height, toWidth, toHeight);
    for (int32_t y = 0; y < height; ++y) means.AddRow(coverage.ScanLine(y), pixelStep);
    KeepStencilMeans(means);
    return;
  }
  KeepStencilPixels(width, height, pixelStep, [&](int32_t y) { return coverage.ScanLine(y); });
}

bool TPDFImageDecoder::StencilShrinks(int32_t width, int32_t height) const {
  return StencilFitsDrawing() && width > 0 && height > 0 && !ExceedsPixelBudget(width, height) &&
         (StencilDrawnSide(DrawnWidth, width) < width || StencilDrawnSide(DrawnHeight, height) < height);
}

void TPDFImageDecoder::KeepStencilMeans(TAreaMeans& areaMeans) {
  const int32_t width = areaMeans.ToWidth(), height = areaMeans.ToHeight();
  KeepStencilCoverage(areaMeans.Take(), width, height);
}

void TPDFImageDecoder::KeepStencilPixels(int32_t width, int32_t height, size_t step,
                                         const std::function<const uint8_t*(int32_t)>& rowAt) {
  // One coverage byte a pixel; the colour is laid on only while a drawing
  // lasts.
  std::vector<uint8_t> coverage(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* out = coverage.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
    const uint8_t* in = rowAt(y);
    for (int32_t x = 0; x < width; ++x, in += step) out[x] = *in;
  }
  KeepStencilCoverage(std::move(coverage), width, height);
}

void TPDFImageDecoder::KeepStencilCoverage(std::vector<uint8_t> coverage, int32_t width, int32_t height) {
  StencilPixels = std::move(coverage);
  StencilWidth = width;
  StencilHeight = height;
  Bitmap.reset();
  EncodedImage.reset();
  Data.clear();
  Data.shrink_to_fit();
  PictureReady = true;
}

void TPDFImageDecoder::KeepReducedPicture(TBitmap picture) {
  if (MaskKind == 1) {
    KeepReducedStencil(picture);
    return;
  }
  if (!Bitmap) Bitmap = std::make_unique<TBitmap>();
  *Bitmap = std::move(picture);
}

void TPDFImageDecoder::EncodeStencil() {
  EncodedImage = std::make_unique<TMemoryStream>();
  // A stencil decoded at one bit a pixel is written as it is, not copied.
  if (Bitmap->PixelFormat() == TPixelFormat::pf1bit) {
    WriteOneBitPNG(*Bitmap, *EncodedImage);
  } else {
    TBitmap oneBit(*Bitmap);
    oneBit.SetPixelFormat(TPixelFormat::pf1bit);
    WriteOneBitPNG(oneBit, *EncodedImage);
  }
  Bitmap.reset();
}

// A stencil of one bit a sample goes from its rows into its PNG without a
// picture of its own: a painting sample is a 1 bit (white), as the picture
// converted to one bit would have it. Rows the data lacks are 0 (black).
void TPDFImageDecoder::EncodeStencilSamples(bool invert, int64_t rowBytes) {
  Bitmap.reset();
  const int64_t bytes = (rowBytes + 1) * int64_t{Height};
  if (ExceedsPixelBudget(Width, Height) || int64_t{Height} * rowBytes > kMaxSampleBytes) {
    Failed = true;
    return;
  }
  std::string rows;
  try {
    rows.reserve(static_cast<size_t>(bytes));
    if (!SampleReader) Data.resize(static_cast<size_t>(int64_t{Height} * rowBytes), static_cast<char>(MissingSampleByte()));
  } catch (const std::exception&) {
    Failed = true;
    return;
  }
  const uint8_t flip = invert ? 0xFF : 0x00;
  // Bits past the width stay 0, as in a picture made at one bit.
  const auto last = static_cast<uint8_t>(Width % 8 ? 0xFF << (8 - Width % 8) : 0xFF);
  // A band of rows at a time, as a picture is converted.
  try {
    for (int32_t first = 0; first < Height; first += kSampleBandRows) {
      const int32_t count = std::min(kSampleBandRows, Height - first);
      const uint8_t* band = SampleRows(first, count, rowBytes);
      for (int32_t y = 0; y < count; ++y) {
        const uint8_t* row = band + int64_t{y} * rowBytes;
        rows.push_back('\0');
        for (int64_t i = 0; i < rowBytes; ++i) rows.push_back(static_cast<char>(row[i] ^ flip));
        rows.back() = static_cast<char>(static_cast<uint8_t>(rows.back()) & last);
      }
    }
  } catch (const std::exception&) {
    // The bands read so far are kept.
  }
  SampleReader.reset();
  SampleBand = {};
  Decode = "[ 0 1 ]";
  try {
    rows.resize(static_cast<size_t>(bytes), '\0');
    const std::vector<TRGBQuad> palette = TBitmap::DefaultPalette(TPixelFormat::pf1bit);
    EncodeStencilRows(Width, Height, palette[0], palette[1], rows);
  } catch (const std::exception&) {
  }
}

// A stencil of one bit a sample drawn smaller than its samples keeps its
// rows of bits, a band at a time: a painting sample is a 1 bit,
// complemented when inverted. Rows the data lacks paint nothing.
void TPDFImageDecoder::ShrinkStencilSamples(bool invert, int64_t rowBytes) {
  Bitmap.reset();
  if (int64_t{Height} * rowBytes > kMaxSampleBytes) {
    Failed = true;
    return;
  }
  StencilWidth = Width;
  StencilHeight = Height;
  try {
    StencilBits.clear();
    StencilBits.reserve(static_cast<size_t>(int64_t{Height} * rowBytes));
    if (!SampleReader) Data.resize(static_cast<size_t>(int64_t{Height} * rowBytes), static_cast<char>(MissingSampleByte()));
  } catch (const std::exception&) {
    Failed = true;
    return;
  }
  const uint8_t flip = invert ? 0xFF : 0x00;
  try {
    for (int32_t first = 0; first < Height; first += kSampleBandRows) {
      const int32_t count = std::min(kSampleBandRows, Height - first);
      const uint8_t* band = SampleRows(first, count, rowBytes);
      for (int32_t y = 0; y < count; ++y) AddStencilBitRow(band + int64_t{y} * rowBytes, flip);
    }
  } catch (const std::exception&) {
    // The bands read so far are kept.
  }
  SampleReader.reset();
  SampleBand = {};
  KeepStencilBits(0x00);
}

void TPDFImageDecoder::AddStencilBitRow(const uint8_t* bits, uint8_t flip) {
  const size_t rowBytes = (static_cast<size_t>(StencilWidth) + 7) / 8;
  const size_t at = StencilBits.size();
  StencilBits.append(reinterpret_cast<const char*>(bits), rowBytes);
  if (flip)
    for (size_t i = at; i < StencilBits.size(); ++i) StencilBits[i] = static_cast<char>(StencilBits[i] ^ flip);
}

void TPDFImageDecoder::KeepStencilBits(uint8_t missing) {
  // Rows never given.
  const size_t rowBytes = (static_cast<size_t>(StencilWidth) + 7) / 8;
  StencilBits.resize(rowBytes * static_cast<size_t>(StencilHeight), static_cast<char>(missing));
  Bitmap.reset();
  EncodedImage.reset();
  Data.clear();
  Data.shrink_to_fit();
  PictureReady = true;
}

void TPDFImageDecoder::EncodeStencilRows(int32_t width, int32_t height, const TRGBQuad& zero, const TRGBQuad& one,
                                         const std::string& rows) {
  EncodedImage = std::make_unique<TMemoryStream>();
  WriteOneBitPNGRows(width, height, {zero, one}, rows, *EncodedImage);
  Bitmap.reset();
}

void TPDFImageDecoder::KeepAsPNG() {
  Data.clear();
  Data.shrink_to_fit();
  EncodedImage = std::make_unique<TMemoryStream>();
  {
    TPNGWriter writer(*Bitmap);
    writer.SaveToStream(*EncodedImage);
  }
  if (!ForEPS) Bitmap.reset();
  KeptDataKind = 4;
}
