// GIF writer: turns a bitmap into a GIF87a file with one image and a local
// colour table of 256 entries. Colours are reduced with an octree quantiser,
// pixels are mapped to the palette through a cached nearest-colour lookup,
// and the indexes are compressed with a variable-code-size LZW encoder.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class TBitmap;
class TStream;

// One entry of a logical palette: red, green, blue and a flags byte.
struct TPaletteEntry {
  uint8_t peRed = 0;
  uint8_t peGreen = 0;
  uint8_t peBlue = 0;
  uint8_t peFlags = 0;
  bool operator==(const TPaletteEntry&) const = default;
};

using TGIFPalette = std::array<TPaletteEntry, 256>;

class TOctreeNode {
public:
  TOctreeNode(int level, int colorBits, int32_t& leafCount, std::array<TOctreeNode*, 8>& reducibleNodes);
  ~TOctreeNode();

  bool IsLeaf = false;
  int32_t PixelCount = 0;
  int64_t RedSum = 0;
  int64_t GreenSum = 0;
  int64_t BlueSum = 0;
  TOctreeNode* Next = nullptr;  // next node of the same level's reducible list
  std::array<std::unique_ptr<TOctreeNode>, 8> Child;
  int32_t PaletteIndex = -1;
};

class TColorQuantizer {
public:
  TColorQuantizer(int32_t maxColors, int32_t colorBits);
  ~TColorQuantizer();

  // A new pf8bit bitmap of the same size holding palette indexes; the
  // caller owns it.
  std::unique_ptr<TBitmap> Quantize(const TBitmap& bitmap);

  // The palette of the leaves in depth-first order. Returns the number of
  // entries set; the remaining entries of the table are black.
  int32_t MakePalette(TGIFPalette& palette);

  int32_t LeafCount() const { return leafCount_; }

private:
  void AddColor(std::unique_ptr<TOctreeNode>& node, uint8_t r, uint8_t g, uint8_t b, int level);
  void ReduceTree();
  void FillPalette(TOctreeNode* node, TGIFPalette& palette, int32_t& index);

  std::unique_ptr<TOctreeNode> tree_;
  int32_t leafCount_ = 0;
  std::array<TOctreeNode*, 8> reducibleNodes_{};
  int32_t maxColors_;
  int32_t colorBits_;
};

// Nearest palette entry by the sum of channel differences, cached per
// 5-5-5 colour cell.
class TFastColorLookup {
public:
  // Reads up to 256 entries of the palette.
  explicit TFastColorLookup(const std::vector<TPaletteEntry>& palette);
  uint8_t Lookup(uint8_t r, uint8_t g, uint8_t b);

private:
  static int CellOf(uint8_t r, uint8_t g, uint8_t b) { return (b >> 3) * 1024 + (g >> 3) * 32 + (r >> 3); }
  std::vector<TPaletteEntry> entries_;
  std::vector<int16_t> cache_;
};

// Open-addressed string table of the LZW encoder: a used slot holds
// key shl 12 or code.
class THashTable {
public:
  static constexpr int kSize = 8009;
  THashTable();
  void Clear();
  void Insert(int32_t key, uint16_t code);
  // The code stored for key, or 0xFFFF when the table does not hold it.
  int32_t Lookup(int32_t key) const;

private:
  static int Hash(int32_t key) { return (key ^ (key / 16)) % kSize; }
  static int NextSlot(int slot) { return slot == 0 ? kSize - 1 : (2 * slot < kSize ? 2 * slot : 2 * slot - kSize); }
  std::vector<uint32_t> slots_;
};

// Collects bytes into data sub-blocks of at most 255 bytes.
class TGIFStream {
public:
  explicit TGIFStream(TStream& stream);
  void WriteByte(uint8_t value);
  // Writes a pending short sub-block (its length, then its bytes); an empty
  // buffer writes nothing. The encoder calls it when the data ends.
  void Flush();

private:
  uint8_t buffer_[255];
  int count_ = 0;
  TStream& stream_;
};

class TAbstractGIFEncoder {
public:
  virtual ~TAbstractGIFEncoder() = default;
  // Writes the minimum code size, the data sub-blocks and the terminator of
  // a non-interlaced image; data holds width * height index bytes, rows from
  // the top.
  void Encode(TStream& stream, uint8_t bitsPerPixel, const uint8_t* data, int32_t height, int32_t width);

protected:
  virtual void Output(int32_t code);
  virtual void Clear() {}
  virtual void Compress() = 0;

  uint8_t bitsPerPixel_ = 0;
  TStream* stream_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
  const uint8_t* data_ = nullptr;
  std::unique_ptr<TGIFStream> gifStream_;
  uint32_t bitBuffer_ = 0;
  int32_t bitCount_ = 0;
  bool resetPending_ = false;
  int32_t codeSize_ = 0;
  int32_t initialCodeSize_ = 0;
  int16_t maxCode_ = 0;
  int16_t clearCode_ = 0;
  int16_t endCode_ = 0;
  int16_t baseCode_ = 0;
  int64_t dataPos_ = 0;
  int64_t pixelsLeft_ = 0;
};

class TGIFEncoder : public TAbstractGIFEncoder {
protected:
  void Output(int32_t code) override;
  void Clear() override;
  void Compress() override;

private:
  int16_t prefix_ = 0;
  int16_t freeCode_ = 0;
  std::unique_ptr<THashTable> hashTable_;
};

class TPDFGIFWriter {
public:
  TPDFGIFWriter();
  ~TPDFGIFWriter();

  // Converts bitmap to pf24bit (the caller's bitmap is changed) and
  // quantises it to 256 colours.
  void SetBitmap(TBitmap& bitmap);
  // Raises EInvalidGraphic for an image wider or taller than a GIF can
  // describe (65535 pixels), before anything is written.
  void SaveToStream(TStream& stream) const;

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  const TBitmap* QuantizedBitmap() const { return bitmap_.get(); }
  const TGIFPalette& Palette() const { return palette_; }

private:
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::unique_ptr<TBitmap> bitmap_;
  TGIFPalette palette_{};
};
