/*
 * Reads a PNG stream chunk by chunk, keeping the header fields, palette, transparency table,
 * resolution, ICC profile and the concatenated IDAT data, then turns the pixel data into separate
 * colour and alpha streams. When the image is neither interlaced nor has an alpha channel, the
 * IDAT data is kept as it stands, still filtered, and Predicted is set; otherwise DecodeSamples
 * undoes the filters and interlacing and deflates the unfiltered samples again. ToBitmap then
 * builds a 24- or 32-bit bitmap from either form, but only for 8-bit samples. The shared helpers
 * also write chunks with their CRC.
 */
#include "CorvanPDFLibraryPNG.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "Classes.h"
#include "CorvanPDFLibraryFlate.h"
#include "Graphics.h"
#include "Rtl.h"

// ---------------------------------------------------------------------------
// Shared helpers

namespace {

// Built once, on the first call, by the static initialiser; entry n is byte n after eight
// shift-and-xor steps of the CRC-32 that PNG chunks carry.
const std::array<uint32_t, 256>& CrcTable() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  return table;
}

// Reads four bytes most significant first; the caller must supply four readable bytes.
uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Compared with the first eight bytes of the stream; a mismatch makes ReadFromStream return with
// nothing read.
const uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// Colour channels (without alpha) and whether an alpha channel follows.
int ColorChannels(uint8_t colorType) { return colorType == 2 || colorType == 6 ? 3 : 1; }
// Together with ColorChannels: type 6 has 3+1 channels, type 4 has 1+1, type 2 has 3, and types 0
// and 3 (palette indexes) have 1.
bool HasAlpha(uint8_t colorType) { return colorType == 4 || colorType == 6; }

// The bit depths the PNG format allows for each colour type.
bool ValidHeader(uint8_t colorType, uint32_t depth) {
  // Any colour type or depth outside these pairs gives false, so DecodeSamples and ToBitmap then
  // produce nothing.
  switch (colorType) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6: return depth == 8 || depth == 16;
    default: return false;
  }
}

// Bytes per complete pixel for the row filters, at least 1.
int FilterDistance(uint8_t colorType, uint32_t depth) {
  // Filters compare a byte with the byte this many positions earlier, e.g. type 6 at depth 16
  // gives 8. Depths below 8 and palette images use 1, the previous byte.
  const int wide = depth == 16 ? 2 : 1;
  switch (colorType) {
    case 2: return 3 * wide;
    case 4: return 2 * wide;
    case 6: return 4 * wide;
    case 0: return wide;
    default: return 1;
  }
}

// A pass takes the pixels at columns colStart + k*colStep and rows rowStart + r*rowStep; kWhole
// takes every pixel in one pass.
struct Pass {
  uint32_t colStart, colStep, rowStart, rowStep;
};
const Pass kAdam7[7] = {{0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4},
                        {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2}};
const Pass kWhole = {0, 1, 0, 1};

// Counts the positions start, start+step, ... that fall below size. Example: size 13, start 4,
// step 8 gives (13-4-1)/8+1 = 2, namely 4 and 12; size 4 gives 0.
uint32_t PassSize(uint32_t size, uint32_t start, uint32_t step) {
  return size <= start ? 0 : (size - start - 1) / step + 1;
}

// Bytes of a row of count pixels of bitsPerPixel bits; callers keep count
// and bitsPerPixel small enough (checked against the sample budget).
uint64_t RowBytes(uint64_t count, uint64_t bitsPerPixel) { return (count * bitsPerPixel + 7) / 8; }

// The image's pixels as the file holds them (all channels, alpha included),
// row after row without filter bytes, each row RowBytes(width, channels *
// depth) long, with the row filters and interlacing undone. Rows missing
// from the data read as filter 0 with every byte 255.
struct RawImage {
  std::string bytes;
  // Length of one full-width row of the final image, not of an interlace pass.
  size_t rowBytes = 0;
};

// The inflated size a complete image needs, or -1 when it exceeds the
// sample budget.
int64_t InflatedSize(uint32_t width, uint32_t height, uint32_t bitsPerPixel, bool interlaced) {
  // Sums, for each pass, the rows times the row length plus one filter byte. Example: 3x2 RGB at
  // depth 8, not interlaced: RowBytes(3, 24) = 9, so (9+1)*2 = 20. Checking after each pass stops
  // the sum as soon as it passes kMaxSampleBytes.
  uint64_t total = 0;
  for (const Pass& pass : interlaced ? std::vector<Pass>(kAdam7, kAdam7 + 7) : std::vector<Pass>{kWhole}) {
    const uint64_t cols = PassSize(width, pass.colStart, pass.colStep);
    const uint64_t rows = PassSize(height, pass.rowStart, pass.rowStep);
    if (cols == 0 || rows == 0) continue;
    total += (RowBytes(cols, bitsPerPixel) + 1) * rows;
    if (total > static_cast<uint64_t>(TPNGReader::kMaxSampleBytes)) return -1;
  }
  return static_cast<int64_t>(total);
}

// Walks the inflated data pass by pass, unfilters each row against the previous row of the same
// pass, and places its pixels at their final positions in the full image.
RawImage Reconstruct(const std::string& inflated, uint32_t width, uint32_t height, uint8_t colorType,
                     uint32_t depth, bool interlaced) {
  const uint32_t channels = static_cast<uint32_t>(ColorChannels(colorType) + (HasAlpha(colorType) ? 1 : 0));
  const uint32_t bitsPerPixel = channels * depth;
  const size_t d = static_cast<size_t>(FilterDistance(colorType, depth));
  RawImage raw;
  raw.rowBytes = static_cast<size_t>(RowBytes(width, bitsPerPixel));
  // Zero-filled, because sub-byte pixels are OR-ed into place below.
  raw.bytes.assign(raw.rowBytes * height, '\0');
  const uint8_t* data = reinterpret_cast<const uint8_t*>(inflated.data());
  size_t pos = 0;
  std::vector<uint8_t> row, prev;
  for (const Pass& pass : interlaced ? std::vector<Pass>(kAdam7, kAdam7 + 7) : std::vector<Pass>{kWhole}) {
    const uint32_t cols = PassSize(width, pass.colStart, pass.colStep);
    const uint32_t rows = PassSize(height, pass.rowStart, pass.rowStep);
    if (cols == 0 || rows == 0) continue;
    const size_t length = static_cast<size_t>(RowBytes(cols, bitsPerPixel));
    // Each pass starts with a zero previous row, since its first row has no row above for the Up,
    // Average and Paeth filters.
    prev.assign(length, 0);
    row.resize(length);
    for (uint32_t r = 0; r < rows; ++r) {
      // A row needs its filter byte plus length bytes; once the data runs short, pos keeps
      // advancing, so this row and every later one read as 255.
      if (pos < inflated.size() && inflated.size() - pos >= length + 1) {
        std::memcpy(row.data(), data + pos + 1, length);
        UnfilterPNGRow(data[pos], row.data(), prev.data(), length, d);
      } else {
        std::fill(row.begin(), row.end(), 0xFF);
      }
      pos += length + 1;
      // The r-th row of this pass is image row rowStart + r*rowStep.
      uint8_t* target = reinterpret_cast<uint8_t*>(raw.bytes.data()) + (pass.rowStart + static_cast<size_t>(r) * pass.rowStep) * raw.rowBytes;
      if (!interlaced) {
        std::memcpy(target, row.data(), length);
      } else if (bitsPerPixel >= 8) {
        // Whole-byte pixels are copied one pixel at a time to column colStart + k*colStep.
        const size_t pixelBytes = bitsPerPixel / 8;
        for (uint32_t k = 0; k < cols; ++k)
          std::memcpy(target + (pass.colStart + static_cast<size_t>(k) * pass.colStep) * pixelBytes,
                      row.data() + static_cast<size_t>(k) * pixelBytes, pixelBytes);
      } else {
        // Sub-byte pixels are packed most significant bit first. Example at 2 bits: source pixel 3
        // lies at bit 6 and is shifted by 8-2-6 = 0, while the first pixel of pass 2 (column 4)
        // lands at bit 8, byte 1, shifted by 6.
        const uint32_t mask = (1u << bitsPerPixel) - 1;
        for (uint32_t k = 0; k < cols; ++k) {
          const size_t srcBit = static_cast<size_t>(k) * bitsPerPixel;
          const uint32_t value = (row[srcBit / 8] >> (8 - bitsPerPixel - srcBit % 8)) & mask;
          const size_t dstBit = (pass.colStart + static_cast<size_t>(k) * pass.colStep) * bitsPerPixel;
          target[dstBit / 8] = static_cast<uint8_t>(target[dstBit / 8] | (value << (8 - bitsPerPixel - dstBit % 8)));
        }
      }
      // The row just unfiltered becomes the row above for the next one; the old previous buffer is
      // overwritten next time.
      std::swap(row, prev);
    }
  }
  return raw;
}

// Reads up to count bytes (no more than the stream still holds) into out;
// true when all count bytes were read.
bool ReadChunkData(TStream& stream, uint32_t count, std::string& out) {
  // Clamps the read to what the stream still holds, so a declared length past the end reads only
  // the remaining bytes. A negative Read result leaves out empty.
  const int64_t left = std::max<int64_t>(0, stream.Size() - stream.Position());
  const int64_t want = std::min<int64_t>(count, left);
  out.resize(static_cast<size_t>(want));
  const int64_t got = want > 0 ? stream.Read(out.data(), want) : 0;
  out.resize(static_cast<size_t>(std::max<int64_t>(got, 0)));
  return got == static_cast<int64_t>(count);
}

}  // namespace

// Table-driven CRC with the value inverted before and after, so a result passed back as crc
// continues the checksum over another block, as WritePNGChunk does for the type and then the data.
uint32_t PNGCRC32(const uint8_t* data, size_t len, uint32_t crc) {
  const auto& table = CrcTable();
  uint32_t c = crc ^ 0xFFFFFFFFu;
  for (size_t i = 0; i < len; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

uint8_t PNGPaeth(uint8_t left, uint8_t above, uint8_t upperLeft) { return PaethPredictor(left, above, upperLeft); }

// Writes a 4-byte big-endian length, the 4-byte type, the data, then a CRC over type and data;
// type must point to four bytes.
void WritePNGChunk(TStream& stream, const char* type, const std::string& data) {
  // The length field cannot hold more than 0x7FFFFFFF, the largest chunk length PNG allows.
  if (data.size() > 0x7FFFFFFFu) throw EWriteError("PNG chunk too large");
  std::string chunk(8, '\0');
  const uint32_t length = static_cast<uint32_t>(data.size());
  for (int i = 0; i < 4; ++i) chunk[static_cast<size_t>(i)] = static_cast<char>(length >> (24 - 8 * i));
  std::memcpy(chunk.data() + 4, type, 4);
  uint32_t crc = PNGCRC32(reinterpret_cast<const uint8_t*>(type), 4);
  crc = PNGCRC32(reinterpret_cast<const uint8_t*>(data.data()), data.size(), crc);
  stream.WriteBuffer(chunk.data(), 8);
  if (!data.empty()) stream.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  uint8_t tail[4];
  for (int i = 0; i < 4; ++i) tail[i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
  stream.WriteBuffer(tail, 4);
}

// ---------------------------------------------------------------------------
// Reader

void TPNGReader::ReadFromStream(TStream& stream) {
  uint8_t signature[8];
  // A short read or a wrong signature leaves every field as it was.
  if (stream.Read(signature, 8) != 8 || std::memcmp(signature, kSignature, 8) != 0) return;
  bool first = true;
  bool sawIDAT = false;
  std::string data;
  for (;;) {
    // The chunk start, the position of its length field, which tRNS and the first IDAT record.
    const int64_t chunkPos = stream.Position();
    uint8_t head[8];
    if (stream.Read(head, 4) < 4) break;
    if (stream.Read(head + 4, 4) < 4) break;
    const uint32_t length = BigEndian32(head);
    const std::string type(reinterpret_cast<const char*>(head + 4), 4);
    // A stream whose first chunk is not IHDR is read no further.
    if (first && type != "IHDR") break;
    first = false;
    if (type == "IEND") break;

    if (type == "IHDR") {
      const bool complete = ReadChunkData(stream, length, data);
      uint8_t h[13] = {};
      // A short IHDR is padded with zeros to its 13 bytes before the fields are taken.
      std::memcpy(h, data.data(), std::min<size_t>(data.size(), 13));
      Width = BigEndian32(h);
      Height = BigEndian32(h + 4);
      BitDepth = h[8];
      ColorType = h[9];
      CompressionMethod = h[10];
      FilterMethod = h[11];
      InterlaceMethod = h[12];
      if (!complete) break;
    } else if (type == "PLTE") {
      // Unlike the tRNS and IDAT offsets, this is the position of the palette data, after the
      // chunk header.
      PaletteOffset = stream.Position();
      const bool complete = ReadChunkData(stream, length, PaletteBytes);
      PaletteCount = static_cast<int32_t>(PaletteBytes.size() / 3);
      if (!complete) break;
    } else if (type == "tRNS") {
      TransparencyOffset = chunkPos;
      const bool complete = ReadChunkData(stream, length, data);
      // Padding to 256 entries with 255 lets any 8-bit index be looked up in DecodeSamples, and
      // indexes without an entry read as opaque.
      if (data.size() < 256) {  // a truncated chunk holds fewer bytes than it declares
        TransparencyBytes.assign(256, '\xFF');
        TransparencyBytes.replace(0, data.size(), data);
      } else {
        TransparencyBytes = data;
      }
      if (!complete) break;
    } else if (type == "IDAT") {
      // Only the first IDAT is recorded; the data of every IDAT is appended in order.
      if (!sawIDAT) FirstIDATOffset = chunkPos;
      sawIDAT = true;
      if (HeaderOnly) {
        // In header-only mode the data is skipped, and a length running past the end stops
        // reading.
        if (stream.Size() - stream.Position() < length) break;
        stream.Seek(length, TSeekOrigin::soCurrent);
      } else {
        const bool complete = ReadChunkData(stream, length, data);
        IDATBytes += data;
        if (!complete) break;
      }
    } else if (type == "pHYs") {
      const bool complete = ReadChunkData(stream, length, data);
      if (data.size() >= 9) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(data.data());
        const uint64_t x = BigEndian32(p), y = BigEndian32(p + 4);
        // Unit 1 is pixels per metre: 3780 * 254 / 10000 = 96 dpi. Any other unit gives only the
        // aspect ratio, so X is 96 and Y is scaled by y/x: x=1, y=2 gives DPIY 192.
        if (x == 0 || y == 0) {
          DPIX = DPIY = 96;
        } else if (p[8] == 1) {
          DPIX = static_cast<uint32_t>(x * 254 / 10000);
          DPIY = static_cast<uint32_t>(y * 254 / 10000);
        } else {
          DPIY = static_cast<uint32_t>(y * 96 / x);
          DPIX = 96;
        }
      }
      if (!complete) break;
    } else if (type == "iCCP") {
      const bool complete = ReadChunkData(stream, length, data);
      const size_t nul = data.find('\0');
      // The profile name must end within the first 80 bytes and be followed by a zero
      // compression-method byte; the bytes after that are kept still compressed.
      if (nul != std::string::npos && nul < 80 && nul + 1 < data.size() && data[nul + 1] == '\0')
        ICCProfileStream = data.substr(nul + 2);
      else
        ICCProfileStream.clear();
      if (!complete) break;
    } else {
      // Unknown chunks are skipped unread; one whose length passes the end stops the loop.
      if (stream.Size() - stream.Position() < length) break;
      stream.Seek(length, TSeekOrigin::soCurrent);
    }
    uint8_t crc[4];
    // Steps over the four CRC bytes to the next chunk's length field.
    if (stream.Read(crc, 4) < 4) break;
  }
  // Samples are decoded only for a non-empty picture using compression and filter method 0, with
  // data present and not in header-only mode.
  if (Width != 0 && Height != 0 && CompressionMethod == 0 && FilterMethod == 0 && !HeaderOnly &&
      !IDATBytes.empty())
    DecodeSamples();
}

void TPNGReader::DecodeSamples() {
  // A header the format does not allow describes no samples we could place.
  if (!ValidHeader(ColorType, BitDepth)) return;
  const bool alpha = HasAlpha(ColorType);
  const bool interlaced = InterlaceMethod == 1;
  const uint32_t channels = static_cast<uint32_t>(ColorChannels(ColorType));
  const uint32_t bitsPerPixel = (channels + (alpha ? 1 : 0)) * BitDepth;
  // A picture whose complete inflated data would pass the budget is left undecoded.
  const int64_t needed = InflatedSize(Width, Height, bitsPerPixel, interlaced);
  if (needed < 0) return;
  // An 8-bit palette image with a tRNS chunk gets an alpha channel built from that table.
  const bool paletteAlpha = ColorType == 3 && BitDepth == 8 && !TransparencyBytes.empty();

  // With no alpha and no interlacing, the IDAT data serves directly as the still-filtered colour
  // stream, which ToBitmap unfilters. It is inflated here only to build palette alpha.
  Predicted = !alpha && !interlaced;
  RawImage raw;
  if (Predicted) {
    ColorDepth = BitDepth;
    ColorStream = IDATBytes;
    if (!paletteAlpha) return;
    raw = Reconstruct(DecodeFlateString(IDATBytes, static_cast<size_t>(needed)), Width, Height, ColorType,
                      BitDepth, false);
  } else {
    // Otherwise the unfiltered samples are deflated again, so ColorStream then holds plain
    // samples.
    raw = Reconstruct(DecodeFlateString(IDATBytes, static_cast<size_t>(needed)), Width, Height, ColorType,
                      BitDepth, interlaced);
    ColorDepth = BitDepth;
    AlphaDepth = BitDepth;
    if (alpha) {
      // Valid headers for types 4 and 6 allow only depths 8 and 16, so sampleBytes is 1 or 2.
      // Example: RGBA at 16 bits gives 6 colour bytes plus 2 alpha bytes per pixel.
      const size_t sampleBytes = BitDepth / 8;
      const size_t colorBytes = channels * sampleBytes;
      std::string color(static_cast<size_t>(Width) * Height * colorBytes, '\0');
      std::string alphaSamples(static_cast<size_t>(Width) * Height * sampleBytes, '\0');
      const uint8_t* src = reinterpret_cast<const uint8_t*>(raw.bytes.data());
      char* c = color.data();
      char* a = alphaSamples.data();
      for (size_t i = 0, n = static_cast<size_t>(Width) * Height; i < n; ++i) {
        std::memcpy(c, src, colorBytes);
        std::memcpy(a, src + colorBytes, sampleBytes);
        src += colorBytes + sampleBytes;
        c += colorBytes;
        a += sampleBytes;
      }
      ColorStream = EncodeFlateString(color);
      AlphaStream = EncodeFlateString(alphaSamples);
    } else {
      ColorStream = EncodeFlateString(raw.bytes);
    }
  }
  // At depth 8 each raw byte is one palette index, so alpha is looked up per byte; type 3 never
  // takes the split above, so AlphaStream is still empty here.
  if (paletteAlpha && AlphaStream.empty()) {
    std::string alphaSamples(raw.bytes.size(), '\0');
    for (size_t i = 0; i < raw.bytes.size(); ++i) alphaSamples[i] = TransparencyBytes[static_cast<uint8_t>(raw.bytes[i])];
    AlphaStream = EncodeFlateString(alphaSamples);
    AlphaDepth = 8;
  }
}

std::unique_ptr<TBitmap> TPNGReader::ToBitmap() const {
  // Only 8-bit samples can be turned into a bitmap; any other depth gives null.
  if (ColorDepth != 8 || ColorStream.empty() || !ValidHeader(ColorType, BitDepth)) return nullptr;
  // Width and height must fit a 32-bit signed value, and their product must stay within
  // kMaxPixels.
  if (Width == 0 || Height == 0 || Width > 0x7FFFFFFFu || Height > 0x7FFFFFFFu ||
      static_cast<uint64_t>(Width) * Height > static_cast<uint64_t>(TBitmap::kMaxPixels))
    return nullptr;
  // Alpha at 16 bits is left out, so the bitmap is then 24-bit.
  const bool withAlpha = AlphaDepth == 8 && !AlphaStream.empty();
  const uint32_t channels = static_cast<uint32_t>(ColorChannels(ColorType));
  const size_t pixels = static_cast<size_t>(Width) * Height;

  std::string color;
  if (Predicted) {
    // The predicted stream is still filtered and has no alpha, so it is unfiltered here at 8 bits
    // per channel.
    const int64_t needed = InflatedSize(Width, Height, channels * 8, false);
    if (needed < 0) return nullptr;
    color = Reconstruct(DecodeFlateString(ColorStream, static_cast<size_t>(needed)), Width, Height, ColorType,
                        8, false)
                .bytes;
  } else {
    // Here the stream already holds unfiltered colour samples; short data is padded with 255.
    color = DecodeFlateString(ColorStream, pixels * channels);
    color.resize(pixels * channels, '\xFF');
  }
  std::string alpha;
  if (withAlpha) {
    alpha = DecodeFlateString(AlphaStream, pixels);
    alpha.resize(pixels, '\xFF');
  }

  auto bitmap = std::make_unique<TBitmap>(static_cast<int32_t>(Width), static_cast<int32_t>(Height),
                                          withAlpha ? TPixelFormat::pf32bit : TPixelFormat::pf24bit);
  const size_t outBytes = withAlpha ? 4 : 3;
  const uint8_t* src = reinterpret_cast<const uint8_t*>(color.data());
  const uint8_t* palette = reinterpret_cast<const uint8_t*>(PaletteBytes.data());
  for (uint32_t y = 0; y < Height; ++y) {
    uint8_t* out = bitmap->ScanLine(static_cast<int32_t>(y));
    for (uint32_t x = 0; x < Width; ++x, out += outBytes, src += channels) {
      uint8_t r, g, b;
      if (ColorType == 3) {
        // An index beyond the palette yields black.
        const int32_t index = src[0];
        if (index < PaletteCount) {
          r = palette[3 * index], g = palette[3 * index + 1], b = palette[3 * index + 2];
        } else {
          r = g = b = 0;
        }
      } else if (channels == 1) {
        r = g = b = src[0];
      } else {
        r = src[0], g = src[1], b = src[2];
      }
      // Pixels are stored blue, green, red, then alpha when present.
      out[0] = b, out[1] = g, out[2] = r;
      if (withAlpha) out[3] = static_cast<uint8_t>(alpha[static_cast<size_t>(y) * Width + x]);
    }
  }
  return bitmap;
}
