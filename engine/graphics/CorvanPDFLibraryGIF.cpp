/*
 * Turns a bitmap into a GIF87a file. SetBitmap converts it to 24 bits, builds an octree of its
 * colours and merges nodes until the leaf count fits 256. The leaf averages become the palette,
 * and each pixel is mapped to the nearest palette entry through a cell cache. SaveToStream writes
 * the header and the 256-entry colour table, then strips row padding from the index rows.
 * TGIFEncoder LZW-codes those rows, keeping its string table in THashTable and its bytes in
 * TGIFStream's 255-byte sub-blocks, and the trailer follows.
 */
#include "CorvanPDFLibraryGIF.h"

#include <cstdlib>
#include <cstring>

#include "Graphics.h"
#include "Rtl.h"

// ---------------------------------------------------------------------------
// Octree quantiser

TOctreeNode::TOctreeNode(int level, int colorBits, int32_t& leafCount,
                         std::array<TOctreeNode*, 8>& reducibleNodes) {
  // A node at depth colorBits_ is a leaf that holds colour sums. Every shallower node is pushed
  // onto the front of its level's reducible list, so ReduceTree takes the most recently created
  // node first.
  IsLeaf = level == colorBits;
  if (IsLeaf) {
    ++leafCount;
  } else {
    Next = reducibleNodes[static_cast<size_t>(level)];
    reducibleNodes[static_cast<size_t>(level)] = this;
  }
}

TOctreeNode::~TOctreeNode() = default;

TColorQuantizer::TColorQuantizer(int32_t maxColors, int32_t colorBits)
    : maxColors_(maxColors), colorBits_(colorBits < 1 ? 1 : (colorBits > 8 ? 8 : colorBits)) {}

TColorQuantizer::~TColorQuantizer() = default;

void TColorQuantizer::AddColor(std::unique_ptr<TOctreeNode>& node, uint8_t r, uint8_t g, uint8_t b,
                               int level) {
  // The tree is at most colorBits_ + 1 levels deep, so this walks instead of
  // recursing.
  std::unique_ptr<TOctreeNode>* slot = &node;
  for (;;) {
    // A child is created on first visit, so only colours actually seen grow the tree.
    if (!*slot) *slot = std::make_unique<TOctreeNode>(level, colorBits_, leafCount_, reducibleNodes_);
    TOctreeNode* current = slot->get();
    if (current->IsLeaf) {
      ++current->PixelCount;
      current->RedSum += r;
      current->GreenSum += g;
      current->BlueSum += b;
      return;
    }
    const int shift = 7 - level;
    // Bit (7 - level) of red, green and blue picks the child. For example, at level 0 with r=200,
    // g=100 and b=130, the bits are 1, 0 and 1, giving child 5.
    const int index = (((r >> shift) & 1) << 2) | (((g >> shift) & 1) << 1) | ((b >> shift) & 1);
    slot = &current->Child[static_cast<size_t>(index)];
    ++level;
  }
}

void TColorQuantizer::ReduceTree() {
  // Reduction starts at the deepest non-leaf level and moves up only when that level's list is
  // empty. Merging the finest nodes first loses the least colour detail.
  int level = colorBits_ - 1;
  while (level > 0 && reducibleNodes_[static_cast<size_t>(level)] == nullptr) --level;
  TOctreeNode* node = reducibleNodes_[static_cast<size_t>(level)];
  if (node == nullptr) return;
  reducibleNodes_[static_cast<size_t>(level)] = node->Next;
  node->Next = nullptr;

  int64_t red = 0, green = 0, blue = 0;
  int32_t children = 0;
  for (auto& child : node->Child) {
    if (!child) continue;
    red += child->RedSum;
    green += child->GreenSum;
    blue += child->BlueSum;
    node->PixelCount += child->PixelCount;
    child.reset();
    ++children;
  }
  // The merged node becomes a leaf that keeps the summed colours. Later AddColor calls that reach
  // it stop here and add to those sums.
  node->IsLeaf = true;
  node->RedSum = red;
  node->GreenSum = green;
  node->BlueSum = blue;
  // Merging k children into one leaf removes k leaves and adds one. For example, 260 leaves with a
  // node of 6 children become 255.
  leafCount_ = leafCount_ - children + 1;
}

void TColorQuantizer::FillPalette(TOctreeNode* node, TGIFPalette& palette, int32_t& index) {
  if (node == nullptr) return;
  if (node->IsLeaf) {
    // Leaves beyond the palette's size are still counted but get no entry or PaletteIndex.
    if (index < static_cast<int32_t>(palette.size())) {
      // A count of 0 is treated as 1 so that a leaf with no pixels cannot divide by zero.
      const int32_t count = node->PixelCount > 0 ? node->PixelCount : 1;
      TPaletteEntry& entry = palette[static_cast<size_t>(index)];
      entry.peRed = static_cast<uint8_t>(node->RedSum / count);
      entry.peGreen = static_cast<uint8_t>(node->GreenSum / count);
      entry.peBlue = static_cast<uint8_t>(node->BlueSum / count);
      entry.peFlags = 0;
      node->PaletteIndex = index;
    }
    ++index;
    return;
  }
  for (auto& child : node->Child) FillPalette(child.get(), palette, index);
}

int32_t TColorQuantizer::MakePalette(TGIFPalette& palette) {
  palette.fill(TPaletteEntry{});
  int32_t index = 0;
  FillPalette(tree_.get(), palette, index);
  // The count of filled entries is capped at the palette size, because FillPalette counts every
  // leaf it visits.
  return index < static_cast<int32_t>(palette.size()) ? index : static_cast<int32_t>(palette.size());
}

std::unique_ptr<TBitmap> TColorQuantizer::Quantize(const TBitmap& bitmap) {
  const TBitmap* source = &bitmap;
  std::unique_ptr<TBitmap> converted;
  // A copy is converted when needed, so the caller's bitmap keeps its format.
  if (bitmap.PixelFormat() != TPixelFormat::pf24bit) {
    converted = std::make_unique<TBitmap>(bitmap);
    converted->SetPixelFormat(TPixelFormat::pf24bit);
    source = converted.get();
  }
  const int32_t width = source->Width();
  const int32_t height = source->Height();

  // A leaf's colour sums reach 255 times the pixel count, which exceeds 32
  // bits for large uniform areas; they are kept in 64 bits.
  static_assert(TBitmap::kMaxPixels * 255 < INT64_MAX);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = source->ScanLine(y);
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* p = row + static_cast<size_t>(x) * 3;
      // Scan lines hold blue, green and red in that byte order, so p[2] is red.
      AddColor(tree_, p[2], p[1], p[0], 0);
    }
    while (leafCount_ > maxColors_) ReduceTree();
  }

  auto result = std::make_unique<TBitmap>(width, height, TPixelFormat::pf8bit);
  TGIFPalette palette;
  const int32_t used = MakePalette(palette);
  std::vector<TRGBQuad> quads(palette.size());
  for (size_t i = 0; i < palette.size(); ++i)
    quads[i] = TRGBQuad{palette[i].peBlue, palette[i].peGreen, palette[i].peRed, 0};
  result->SetPalette(quads);

  // Only the filled entries are searched, so an unused zero entry cannot be chosen as the nearest
  // colour.
  TFastColorLookup lookup(std::vector<TPaletteEntry>(palette.begin(), palette.begin() + used));
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = source->ScanLine(y);
    uint8_t* out = result->ScanLine(y);
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* p = row + static_cast<size_t>(x) * 3;
      out[x] = lookup.Lookup(p[2], p[1], p[0]);
    }
  }
  return result;
}

// ---------------------------------------------------------------------------
// Nearest-colour lookup

TFastColorLookup::TFastColorLookup(const std::vector<TPaletteEntry>& palette) : cache_(32768, -1) {
  // Entries past 256 are dropped, because an index must fit in the 8-bit result.
  const size_t count = palette.size() < 256 ? palette.size() : 256;
  entries_.assign(palette.begin(), palette.begin() + static_cast<std::ptrdiff_t>(count));
  for (size_t i = 0; i < entries_.size(); ++i) {
    int16_t& cell = cache_[static_cast<size_t>(CellOf(entries_[i].peRed, entries_[i].peGreen, entries_[i].peBlue))];
    // When two palette colours share a cell, the lower index keeps it.
    if (cell < 0) cell = static_cast<int16_t>(i);
  }
}

uint8_t TFastColorLookup::Lookup(uint8_t r, uint8_t g, uint8_t b) {
  int16_t& cell = cache_[static_cast<size_t>(CellOf(r, g, b))];
  // Any colour in an already claimed cell gets that cell's index, even when another entry is
  // nearer.
  if (cell >= 0) return static_cast<uint8_t>(cell);
  int best = 0;
  int bestDistance = 1 << 30;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const TPaletteEntry& e = entries_[i];
    // The distance is the sum of the absolute channel differences. Ties go to the lower index, and
    // with no entries the result is 0.
    const int distance = std::abs(r - e.peRed) + std::abs(g - e.peGreen) + std::abs(b - e.peBlue);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = static_cast<int>(i);
    }
  }
  cell = static_cast<int16_t>(best);
  return static_cast<uint8_t>(best);
}

// ---------------------------------------------------------------------------
// LZW string table

THashTable::THashTable() : slots_(kSize, 0xFFFFFFFFu) {}

void THashTable::Clear() { std::fill(slots_.begin(), slots_.end(), 0xFFFFFFFFu); }

void THashTable::Insert(int32_t key, uint16_t code) {
  int slot = Hash(key);
  // The probe path visits at least 4004 slots and the encoder stores at most
  // 3837 strings between two clear codes, so a free slot is always found;
  // the bound only keeps a full table from looping.
  for (int i = 0; i < kSize; ++i) {
    if (slots_[static_cast<size_t>(slot)] == 0xFFFFFFFFu) {
      // Each slot packs the 20-bit key above a 12-bit code. The all-ones value marks an empty
      // slot.
      slots_[static_cast<size_t>(slot)] = (static_cast<uint32_t>(key) << 12) | (code & 0xFFFu);
      return;
    }
    slot = NextSlot(slot);
  }
}

int32_t THashTable::Lookup(int32_t key) const {
  int slot = Hash(key);
  for (int i = 0; i < kSize; ++i) {
    const uint32_t value = slots_[static_cast<size_t>(slot)];
    if (value == 0xFFFFFFFFu) break;
    if ((value >> 12) == static_cast<uint32_t>(key)) return static_cast<int32_t>(value & 0xFFFu);
    slot = NextSlot(slot);
  }
  // 0xFFFF is not a valid 12-bit code, so it signals that the key is absent.
  return 0xFFFF;
}

// ---------------------------------------------------------------------------
// Sub-block writer

TGIFStream::TGIFStream(TStream& stream) : stream_(stream) {}

void TGIFStream::WriteByte(uint8_t value) {
  // A sub-block holds at most 255 bytes, so a full buffer is written out at once.
  buffer_[count_++] = value;
  if (count_ == 255) Flush();
}

void TGIFStream::Flush() {
  if (count_ == 0) return;
  const uint8_t length = static_cast<uint8_t>(count_);
  // Each sub-block is written as its length byte followed by its data.
  stream_.WriteBuffer(&length, 1);
  stream_.WriteBuffer(buffer_, count_);
  count_ = 0;
}

// ---------------------------------------------------------------------------
// LZW encoder

void TAbstractGIFEncoder::Encode(TStream& stream, uint8_t bitsPerPixel, const uint8_t* data, int32_t height,
                                 int32_t width) {
  // The minimum code size is clamped to 2..8. For 8, the clear code is 256, the end code 257, the
  // first free code 258, and codes start 9 bits wide.
  if (bitsPerPixel < 2) bitsPerPixel = 2;
  if (bitsPerPixel > 8) bitsPerPixel = 8;
  bitsPerPixel_ = bitsPerPixel;
  stream_ = &stream;
  width_ = width;
  height_ = height;
  data_ = data;
  stream.WriteBuffer(&bitsPerPixel, 1);

  initialCodeSize_ = bitsPerPixel + 1;
  codeSize_ = initialCodeSize_;
  maxCode_ = static_cast<int16_t>((1 << codeSize_) - 1);
  clearCode_ = static_cast<int16_t>(1 << bitsPerPixel);
  endCode_ = static_cast<int16_t>(clearCode_ + 1);
  baseCode_ = static_cast<int16_t>(clearCode_ + 2);
  bitBuffer_ = 0;
  bitCount_ = 0;
  resetPending_ = false;
  dataPos_ = 0;
  // The pixel count is computed in 64 bits because width times height can exceed 32 bits. A
  // non-positive size writes only the end code.
  pixelsLeft_ = width > 0 && height > 0 ? int64_t{width} * height : 0;

  gifStream_ = std::make_unique<TGIFStream>(stream);
  if (data != nullptr && width > 0 && height > 0) Compress();
  Output(endCode_);
  gifStream_->Flush();
  gifStream_.reset();
  const uint8_t terminator = 0;
  // A zero-length sub-block ends the image data.
  stream.WriteBuffer(&terminator, 1);
}

void TAbstractGIFEncoder::Output(int32_t code) {
  // Codes are packed least significant bit first. Fewer than 8 bits stay buffered, so a 12-bit
  // code never pushes the buffer past 20 bits.
  bitBuffer_ |= static_cast<uint32_t>(code) << bitCount_;
  bitCount_ += codeSize_;
  while (bitCount_ >= 8) {
    gifStream_->WriteByte(static_cast<uint8_t>(bitBuffer_ & 0xFF));
    bitBuffer_ >>= 8;
    bitCount_ -= 8;
  }
  // The end code is the last code, so its partial byte is written padded with zeros.
  if (code == endCode_ && bitCount_ > 0) {
    gifStream_->WriteByte(static_cast<uint8_t>(bitBuffer_ & 0xFF));
    bitBuffer_ = 0;
    bitCount_ = 0;
  }
}

void TGIFEncoder::Output(int32_t code) {
  TAbstractGIFEncoder::Output(code);
  // A clear code is written at the current width, and only after it does the width drop back to
  // the initial size.
  if (resetPending_) {
    codeSize_ = initialCodeSize_;
    maxCode_ = static_cast<int16_t>((1 << codeSize_) - 1);
    resetPending_ = false;
  } else if (freeCode_ > maxCode_) {
    ++codeSize_;
    // At 12 bits, maxCode_ is set to 4096, which freeCode_ never exceeds, so the width stops
    // growing at 12.
    maxCode_ = codeSize_ == 12 ? int16_t{4096} : static_cast<int16_t>((1 << codeSize_) - 1);
  }
}

void TGIFEncoder::Clear() {
  // The flag must be set before Output so that the width resets right after the clear code is
  // written.
  resetPending_ = true;
  Output(clearCode_);
  hashTable_->Clear();
  freeCode_ = static_cast<int16_t>(clearCode_ + 2);
}

void TGIFEncoder::Compress() {
  hashTable_ = std::make_unique<THashTable>();
  freeCode_ = baseCode_;
  Clear();
  // The stream starts with a clear code, and the first pixel begins the first string.
  prefix_ = data_[dataPos_++];
  --pixelsLeft_;
  while (pixelsLeft_ > 0) {
    const int32_t c = data_[dataPos_++];
    --pixelsLeft_;
    const int32_t key = static_cast<int32_t>(prefix_) * 256 + c;
    const int32_t code = hashTable_->Lookup(key);
    // When prefix plus pixel is already a known string, the current string grows by one pixel.
    if (code != 0xFFFF) {
      prefix_ = static_cast<int16_t>(code);
      continue;
    }
    Output(prefix_);
    prefix_ = static_cast<int16_t>(c);
    // Once code 4094 has been assigned, the table is cleared instead of adding to it.
    if (freeCode_ > 4094) {
      Clear();
    } else {
      hashTable_->Insert(key, static_cast<uint16_t>(freeCode_));
      ++freeCode_;
    }
  }
  Output(prefix_);
}

// ---------------------------------------------------------------------------
// Writer

TPDFGIFWriter::TPDFGIFWriter() = default;
TPDFGIFWriter::~TPDFGIFWriter() = default;

void TPDFGIFWriter::SetBitmap(TBitmap& bitmap) {
  bitmap_.reset();
  // The caller's bitmap itself is converted to 24 bits.
  bitmap.SetPixelFormat(TPixelFormat::pf24bit);
  TColorQuantizer quantizer(256, 8);
  bitmap_ = quantizer.Quantize(bitmap);
  width_ = bitmap_->Width();
  height_ = bitmap_->Height();
  const std::vector<TRGBQuad>& quads = bitmap_->Palette();
  for (size_t i = 0; i < palette_.size(); ++i) {
    const TRGBQuad q = i < quads.size() ? quads[i] : TRGBQuad{};
    // Palette slots the quantised bitmap lacks stay black.
    palette_[i] = TPaletteEntry{q.rgbRed, q.rgbGreen, q.rgbBlue, 0};
  }
}

namespace {

void PutWord(uint8_t* p, int32_t value) {
  // GIF stores words little-endian.
  p[0] = static_cast<uint8_t>(value & 0xFF);
  p[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

}  // namespace

void TPDFGIFWriter::SaveToStream(TStream& stream) const {
  // GIF stores each dimension in 16 bits.
  if (width_ > 0xFFFF || height_ > 0xFFFF)
    throw EInvalidGraphic("Image too large for a GIF file: " + IntToStr(width_) + " x " + IntToStr(height_));

  // The buffer holds 6 signature bytes, the 7-byte screen descriptor, the 10-byte image descriptor
  // at offset 13, and a table of 256 RGB triples at offset 23.
  uint8_t header[791] = {};
  std::memcpy(header, "GIF87a", 6);
  PutWord(header + 6, width_);
  PutWord(header + 8, height_);
  // 0x70 means no global colour table and a colour resolution of 8 bits.
  header[10] = 0x70;
  header[11] = 0;
  header[12] = 0;
  header[13] = 0x2C;
  PutWord(header + 14, 0);
  PutWord(header + 16, 0);
  PutWord(header + 18, width_);
  PutWord(header + 20, height_);
  // 0x87 marks a local colour table of 2^(7+1) = 256 entries, which the loop below fills.
  header[22] = 0x87;
  for (size_t i = 0; i < palette_.size(); ++i) {
    header[23 + 3 * i] = palette_[i].peRed;
    header[24 + 3 * i] = palette_[i].peGreen;
    header[25 + 3 * i] = palette_[i].peBlue;
  }
  stream.WriteBuffer(header, sizeof header);

  // The encoder takes the indexes without the bitmap's row padding.
  std::vector<uint8_t> indexes;
  if (bitmap_ && width_ > 0 && height_ > 0) {
    indexes.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_));
    for (int32_t y = 0; y < height_; ++y)
      std::memcpy(indexes.data() + static_cast<size_t>(y) * static_cast<size_t>(width_), bitmap_->ScanLine(y),
                  static_cast<size_t>(width_));
  }
  TGIFEncoder encoder;
  // With no pixels, a null pointer is passed, so the encoder skips compression.
  encoder.Encode(stream, 8, indexes.empty() ? nullptr : indexes.data(), height_, width_);
  // 0x3B ends the GIF file.
  const uint8_t trailer = 0x3B;
  stream.WriteBuffer(&trailer, 1);
}
