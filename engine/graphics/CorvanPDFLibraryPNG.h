// The engine's own PNG code. TPNGWriter writes a bitmap (and optionally an
// alpha mask) as an 8-bit RGB or RGBA PNG; TPNGReader parses a PNG file into
// its header values, palette, transparency, resolution and ICC profile, and
// produces the colour and alpha samples as separate zlib streams, ready to be
// stored as PDF image data and soft mask.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TBitmap;
class TStream;

// CRC-32 of the PNG format over len bytes.
uint32_t PNGCRC32(const uint8_t* data, size_t len, uint32_t crc = 0);
// The Paeth predictor: the one of left, above and upper-left nearest to
// left + above - upperLeft, ties in that order.
uint8_t PNGPaeth(uint8_t left, uint8_t above, uint8_t upperLeft);
// Writes one chunk: big-endian length, the four-letter type, data, CRC.
void WritePNGChunk(TStream& stream, const char* type, const std::string& data);

class TPNGReader {
public:
  // Largest unpacked sample data the reader produces; a bigger image reads
  // its header but yields no sample streams.
  static constexpr int64_t kMaxSampleBytes = int64_t{1} << 28;

  TPNGReader() = default;

  // Reads one PNG from the stream's position. Never raises on bad data:
  // reading stops quietly with what was read.
  void ReadFromStream(TStream& stream);
  // A new bitmap of the image: pf32bit when 8-bit colour and alpha samples
  // are held, pf24bit when 8-bit colour samples alone are, nullptr
  // otherwise.
  std::unique_ptr<TBitmap> ToBitmap() const;

  // Header values.
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint32_t BitDepth = 0;
  uint8_t ColorType = 0;
  uint8_t CompressionMethod = 0;
  uint8_t FilterMethod = 0;
  uint8_t InterlaceMethod = 0;

  uint32_t ColorDepth = 0;
  uint32_t AlphaDepth = 0;
  int32_t PaletteCount = 0;
  std::string PaletteBytes;
  std::string TransparencyBytes;
  std::string IDATBytes;
  std::string ColorStream;
  std::string AlphaStream;
  uint32_t DPIX = 96;
  uint32_t DPIY = 96;
  bool Predicted = false;
  bool HeaderOnly = false;
  int64_t PaletteOffset = 0;
  int64_t TransparencyOffset = 0;
  int64_t FirstIDATOffset = 0;
  std::string ICCProfileStream;

private:
  void DecodeSamples();
};

class TPNGWriter {
public:
  // A pf24bit bitmap is used as it is and must outlive the writer; any other
  // is copied and converted to pf24bit.
  explicit TPNGWriter(const TBitmap& bitmap);
  ~TPNGWriter();

  // The blue value of each mask pixel becomes the alpha (complemented when
  // invert is set); ignored for nullptr or an empty mask.
  void SetMask(const TBitmap* mask, bool invert);
  // Resolution for pHYs; 0 means 96.
  void SetDPI(int32_t value);
  // Packed colour R + G * 256 + B * 65536, written as tRNS (RGB images only).
  void SetTransparentColor(int32_t color);
  void SetICCProfile(const std::string& profile);
  void SaveToStream(TStream& stream);
  // The pixels the file would hold, premultiplied by their alpha (opaque
  // without a mask), four bytes each in the order B, G, R, alpha, rows top
  // down without padding.
  std::unique_ptr<uint8_t[]> PixelsPremultiplied() const;

private:
  // Row y of the file's samples: R, G, B (and alpha with a mask), or with
  // bgra B, G, R, alpha. maskColumn gives the mask column of each pixel.
  void FillRow(int32_t y, const std::vector<int32_t>& maskColumn, bool bgra, uint8_t* out) const;
  std::vector<int32_t> MaskColumns() const;
  // The mask row that image row y takes its alpha from.
  const uint8_t* MaskRow(int32_t y) const;

  int32_t resolution_ = 0;
  const TBitmap* bitmap_ = nullptr;
  bool hasMask_ = false;
  std::vector<std::vector<uint8_t>> mask_;
  bool hasTransparentColor_ = false;
  int32_t transparentColor_ = 0;
  std::string compressedProfile_;
  std::unique_ptr<TBitmap> ownedBitmap_;
};
